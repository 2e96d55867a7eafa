#pragma once
// The print-list dialog: direction, date range, preview, print, PDF export
// and printer set-up. One instance at a time, not modal.
//
// The main window opens it with
//     zelvar::Elenchi::instance(this)->Avvia(NomeDatabase);
// (or elenchiInstance(this)->Avvia(...)). instance() creates the window on
// first use; while it is open every call returns the same window, and
// Avvia sets the path again and brings it forward. Closing the window
// discards it; the next instance() makes a new, empty one.

#include "platform/CommonDialog.h"

#include <QMainWindow>
#include <QPointer>

#include <QRect>

#include <memory>

class QLineEdit;
class QPrinter;

namespace Ui {
class Elenchi;
}

namespace zelvar {

namespace printing {
enum class Destination;
}

class Elenchi : public QMainWindow
{
    Q_OBJECT
public:
    // The open window, or a new one (parent = the main window).
    static Elenchi *instance(QWidget *parent = nullptr);
    // The open window, or null.
    static Elenchi *existing();

    ~Elenchi() override;

    // Shows the window for the register NomeDelDatabase and brings it forward.
    void Avvia(const QString &NomeDelDatabase);
    // Every caption and menu entry in the language of OffsetLingua.
    void SettaLinguaFormElenchi();

    // The register database path the runs use (set by Avvia).
    QString databaseName() const { return m_databaseName; }
    // The printer a confirmed set-up chose; null until then (runs then use
    // the system's default printer). The choice lasts for the rest of the
    // program's life, also after this window is closed and opened again.
    static QPrinter *chosenPrinter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Refused while a dialog of this window runs (the window deletes itself).
    void closeEvent(QCloseEvent *event) override;

private:
    explicit Elenchi(QWidget *parent);

    void opt1_Click();
    void opt2_Click();
    void cmdAnteprima_Click();
    void cmdStampa_Click();
    void cmdAnnulla_Click();
    void mnuFileImposta_Click();
    void mnuFileEsportaPdf_Click();
    void mnuFileFine_Click();

    // The check on leaving a date box; false when the text was refused.
    bool dateBoxLeft(QLineEdit *box, Qt::FocusReason reason);
    void runWith(printing::Destination destination, const QString &pdfPath = QString());

    static QPointer<Elenchi> s_instance;

    std::unique_ptr<Ui::Elenchi> ui;
    QRect m_opt1Designed; // the options' places in the form, before any growing
    QRect m_opt2Designed;

    QString m_databaseName; // Data1's database name
    platform::CommonDialog m_commonDialog;
    bool m_checking = false;
};

inline Elenchi *elenchiInstance(QWidget *parent) { return Elenchi::instance(parent); }

} // namespace zelvar
