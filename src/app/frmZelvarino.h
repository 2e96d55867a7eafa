#pragma once
// The main window: start-up, the mode machine, entering, searching,
// browsing and deleting register entries, and the menus. Its code stands in
// three files by job: frmZelvarino.cpp (controls, menu building, start-up,
// captions, Idle, the end), frmZelvarinoModes.cpp (the entry commands and
// the mode transitions) and frmZelvarinoMenus.cpp (the menu commands).

#include "platform/CommonDialog.h"
#include "platform/OpenRegister.h"
#include "platform/RecordNavigator.h"
#include "register/RegisterSteps.h"
#include "register/RegisterTable.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QCheckBox;
class QPushButton;
class QLabel;
class QMenu;
class QAction;

namespace Ui { class frmZelvarino; }

namespace zelvar {

class AttachmentsPanel;

class frmZelvarino : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmZelvarino(QWidget *parent = nullptr);
    ~frmZelvarino() override;

    // The caption the window has at start-up.
    static constexpr int StartupTitleText = 102; // TEXT_IDS: 102

    enum class Startup { Ready, Terminate };
    // The load sequence. commandLine: empty, or the path of a fax file.
    Startup Avvia(const QString &commandLine);

    // Every caption and menu entry in the language of OffsetLingua.
    void SettaLinguaFormPrincipale();
    // Back to Idle: no entry shown, Add and Search enabled, switches from parametri.ini.
    void CondizioniIniziali();
    // A typed date as a literal of the query language; says so when it is not a date.
    QString DataPerQuery(const QString &s);
    // The letter text or the archived fax of the entry whose Indice is Numero.
    void ApriTesto(qint32 Numero);
    void ApriFax(qint32 Numero);

    // The numbering switches: a new series every year; separate series for in and out.
    bool ZelvarinoPerAnno() const { return m_ZelvarinoPerAnno; }
    void setZelvarinoPerAnno(bool v) { m_ZelvarinoPerAnno = v; }
    bool ZelvarinoInOut() const { return m_ZelvarinoInOut; }
    void setZelvarinoInOut(bool v) { m_ZelvarinoInOut = v; }

    // The mode, as the values of Mode; true while a fax from the command line is archived.
    int Modo() const { return static_cast<int>(m_Modo); }
    bool ArchiviazioneFax() const { return m_ArchiviazioneFax; }
    // True once the program was asked to end (Exit, or the fax flow's end).
    bool ending() const { return m_ending; }

    // Controls, for the windows that work on this one and for tests.
    QWidget *txtfields(int i) const;
    QString fieldText(int i) const;
    void setFieldText(int i, const QString &s);
    platform::RecordNavigator *Data1() const;
    // The documents attached to the entry shown.
    AttachmentsPanel *attachments() const { return m_attachments; }

public Q_SLOTS:
    void cmdAdd_Click();
    void cmdRicerca_Click();
    void cmdConferma_Click();
    void cmdAnnulla_Click();
    void cmdDelete_Click();
    void cmdApri_Click();
    void cmdClose_Click();
    void mnuCrea_Click();
    void mnuSeleziona_Click();
    void mnuCollegaServer_Click();
    void mnuCopiaServer_Click();
    void mnuImportaAccess_Click();
    void mnuVideoscrittura_Click();
    void mnuFileImpostaParametri_Click();
    void mnuLingua_Click();
    void mnuStampaElenchi_Click();
    void mnuCronologia_Click();
    void mnuVerificaArchivio_Click();
    void mnuRegistroGiornaliero_Click();
    void mnuFine_Click();
    void mnuInfo_Click();
    void mnuHelp_Click();
    void mnuElencoSelezione_Click();
    void mnuBackup_Click();
    void mnuStampaEtichetta_Click();
    void mnuScansiona_Click();
    void mnuArchiviaScansite_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void txtfields_Change(int i);
    void optionSelected(QRadioButton *opt);
    void Data1_Reposition();
    void setButtons(bool add, bool search, bool del, bool confirm, bool cancel);
    void browsingState();
    // A shown entry with edits not yet confirmed.
    bool editingSelection() const;
    // The one rule for writing the shown or begun entry (see RecordNavigator).
    platform::RecordNavigator::Edits storeGate(platform::RecordNavigator::StoreCause cause);
    // The "both" and "all" choices are there only while searching.
    void showSearchChoices(bool on);
    // The register number is typed only as a search criterion.
    void setNumberTypeable(bool on);
    // Another register was chosen. A new entry or an edit being typed stays
    // open on the register it was begun in (its Confirm stores it there),
    // criteria being typed search the new one; a selection merely shown is
    // left.
    void registerChanged();
    // The register in use, as database.ini names it (NomeDatabase).
    static engine::RegisterLocation chosenRegister();
    // The register in use, open, for the windows that work on it: the
    // navigator's handle, or while an entry of the register left stays
    // open in the navigator, the handle of m_inUseBeside.
    platform::OpenRegister registerInUse();
    // The register of the entry shown: the navigator's, whichever it is.
    platform::OpenRegister shownRegister();
    // The entry begun or shown belongs to a register other than the one in use.
    bool entryOfOtherRegister() const;
    // No entry shown: idle, the fields empty.
    void dropShownEntry();
    // After a Confirm stored into a register no longer in use: says which,
    // and the window keeps only that entry, so that nothing else of the
    // register left is worked on unawares.
    void saidStoredElsewhere(qint64 number);
    // Ends the program once no other window of ours is left open.
    void endWithLastWindow();
    void confirmNew();
    // What became of the entry whose COMMIT went unanswered (m_unansweredKey):
    // stored (then shown as after its Confirm), not stored, or not known yet
    // (then said, and the entry stays as typed).
    EntryRead settleUnanswered(engine::Database &db, const QString &why = {});
    // Says once per register (and per disagreement) that the register numbers
    // by another rule than this desk's parametri.ini.
    void noteRegisterRule(const engine::NumberingRule &rule);
    // The window once a new entry is stored: selection mode on it.
    void enterStoredEntry(qint64 number, int count);
    void confirmModification();
    void confirmSearch();
    // The field of a slot as its label names it (the field's name when it has none).
    QString fieldCaption(int slot) const;
    // Confirm's checks; before numbering (numbered false) the number is not looked at.
    bool fieldChecks(const QString &title, bool numbered);
    // A failure of the register that is its server's lost connection (or a
    // server that cannot be reached) is said by its own message naming the
    // register, then the text `next` (what the user does now); true when so.
    bool saidConnectionLost(const QString &error, int next);
    // A write or an open the server register's check refused, for what it
    // found on the register's tables: says so (in a message naming it) and
    // gives true.
    bool saidRefused(const QString &error);
    void showConnectionLost(int next, const QString &why = {});
    void startFaxArchiving();
    void endProgram();
    void showRecordCount(int n);
    // The register file picked in the file dialog; empty when none.
    QString askRegisterFile(int titleText, bool save);
    // Writes database.ini and only then uses path; false (and said) when it
    // cannot be written.
    bool takeRegister(const QString &path);
    // The start-up check of the register in use, asking a server's password
    // when it wants one; false (and said, unless cancelled) when it cannot be used.
    bool checkRegisterInUse();
    // Connect's and Copy's work once an address was typed; true when the
    // register in use is then the server register.
    bool connectServer(const engine::RegisterLocation &location);
    bool copyToServer(const engine::RegisterLocation &location);

    std::unique_ptr<Ui::frmZelvarino> ui;
    // The register in use while the navigator still holds the register
    // left for an entry begun there; dropped when the register changes.
    std::unique_ptr<engine::Database> m_inUseBeside;
    QList<QWidget *> m_txtfields;
    platform::CommonDialog m_CommonDialog1;

    Mode m_Modo = Mode::Idle;
    Mode m_ModoPrecedente = Mode::Idle;
    bool m_confirming = false; // inside Confirm, after its checks
    // The key a stored entry got when the connection was lost with only its
    // COMMIT left (-1: none): the server may have stored it.
    qint64 m_unansweredKey = -1;
    bool m_ArchiviazioneFax = false;
    bool m_ZelvarinoPerAnno = false;
    bool m_ZelvarinoInOut = false;
    QString m_ruleSaid; // the register and the two rules last said by noteRegisterRule
    QString m_commandLine;
    bool m_ending = false;
    bool m_inFocusCheck = false;
    bool m_waitingForLastWindow = false; // closed, other windows still open

    QMenu *m_mnuFile = nullptr;
    QMenu *m_mnuSetup = nullptr;
    QAction *m_mnuCrea = nullptr;
    QAction *m_mnuSeleziona = nullptr;
    QAction *m_mnuCollegaServer = nullptr;
    QAction *m_mnuCopiaServer = nullptr;
    QAction *m_mnuImportaAccess = nullptr;
    QAction *m_mnuVideoscrittura = nullptr;
    QAction *m_mnuFileImpostaParametri = nullptr;
    QAction *m_mnuLingua = nullptr;
    QAction *m_mnuStampaElenchi = nullptr;
    QAction *m_mnuCronologia = nullptr;
    QAction *m_mnuVerificaArchivio = nullptr;
    QAction *m_mnuRegistroGiornaliero = nullptr;
    QAction *m_mnuFine = nullptr;
    QAction *m_mnuInfo = nullptr;
    QAction *m_mnuHelp = nullptr;
    QAction *m_mnuElencoSelezione = nullptr;
    QAction *m_mnuBackup = nullptr;
    QAction *m_mnuStampaEtichetta = nullptr;
    QAction *m_mnuScansiona = nullptr;
    QAction *m_mnuArchiviaScansite = nullptr;
    AttachmentsPanel *m_attachments = nullptr;
};

} // namespace zelvar
