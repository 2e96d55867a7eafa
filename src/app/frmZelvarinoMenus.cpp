// The main window's menu commands: creating and selecting the register
// file, connecting to a server register and copying the file to one, and
// opening the other windows.

#include "app/frmZelvarino.h"
#include "app/AttachmentsPanel.h"
#include "ui_frmZelvarino.h"

#include "app/RegisterBackup.h"
#include "documents/FilingWindow.h"
#include "app/ServerRegisterDialog.h"
#include "app/HistoryWindow.h"
#include "app/AccessImportDialog.h"
#include "app/SelectionWindow.h"
#include "dialogs/LabelDialog.h"
#include "dialogs/Parametri.h"
#include "dialogs/ServerPasswordDialog.h"
#include "dialogs/frmInformazioniSu.h"
#include "dialogs/frmSelezionaLingua.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "documents/ArchiveCheckWindow.h"
#include "engine/Database.h"
#include "engine/OwnTables.h"
#include "platform/BusyCursor.h"
#include "platform/CommonDialog.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "printing/Elenchi.h"
#include "printing/DailyRegisterWindow.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "register/ServerCopy.h"
#include "register/ServerRegister.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/TextFile.h"
#include "util/Dates.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

namespace zelvar {

using platform::MessageBox;

void frmZelvarino::mnuCrea_Click()
{
    QString path = askRegisterFile(115, true);
    if (path.isEmpty() || path == QLatin1String("*.mdb"))
        return;
    path = completeMdbName(path);
    // Nor over the register an entry still open is to be stored in.
    if (entryOfOtherRegister() && engine::RegisterLocation(path).sameRegister(ui->Data1->openLocation())) {
        MessageBox::show(this, text(802), text(ProgramTitle));
        return;
    }
    if (!mayWriteOver(this, path, NomeDatabase, 800, 801)) // TEXT_IDS: 800 801
        return;
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return;
    platform::BusyCursor busy;
    auto db = engine::Database::create(path, RegisterLocale);
    if (!db)
        return;
    // The new register numbers by this desk's rule, for every desk.
    const bool ok = CreaZelvarino(*db)
        && engine::storeNumberingRule(*db, engine::NumberingRule{m_ZelvarinoPerAnno, m_ZelvarinoInOut});
    db->close();
    if (!ok)
        return;
    if (!takeRegister(path)) {
        // The new file is of no use while database.ini names another one.
        QFile::remove(path);
        return;
    }
}

QString frmZelvarino::askRegisterFile(int titleText, bool save) // TEXT_IDS: 115 117
{
    m_CommonDialog1.setDialogTitle(text(titleText));
    m_CommonDialog1.setFilter(text(116));
    m_CommonDialog1.setFileName(QString());
    if (!(save ? m_CommonDialog1.showSave() : m_CommonDialog1.showOpen()))
        return {};
    return m_CommonDialog1.fileName();
}

bool frmZelvarino::takeRegister(const QString &path)
{
    QString why;
    if (!settings::writeDatabaseIni(DirectoryLavoro, path, &why)) {
        platform::BusyCursor::restore();
        MessageBox::show(this, text(320).arg(settings::joinPath(DirectoryLavoro, QStringLiteral("database.ini")), why),
                         text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    NomeDatabase = path;
    ui->Data1->setDatabaseName(NomeDatabase);
    m_inUseBeside.reset();
    registerChanged();
    return true;
}

void frmZelvarino::mnuSeleziona_Click()
{
    const QString path = askRegisterFile(117, false);
    if (path.isEmpty())
        return;
    // A file from elsewhere is checked whole before it is taken; a name with
    // no file behind it is taken as always and reported at the next start.
    if (QFileInfo::exists(path)) {
        platform::BusyCursor busy;
        QString message;
        if (!checkChosenRegister(path, &message)) {
            platform::BusyCursor::restore();
            MessageBox::show(this, message, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
    }
    takeRegister(path);
}

void frmZelvarino::mnuCollegaServer_Click()
{
    ServerRegisterDialog dlg(this, ServerRegisterDialog::Purpose::Connect);
    dlg.setLocation(chosenRegister());
    dlg.setAcceptor([this](const engine::RegisterLocation &location) { return connectServer(location); });
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

bool frmZelvarino::connectServer(const engine::RegisterLocation &location)
{
    QString error;
    PasswordStep step = PasswordStep::Failed;
    {
        platform::BusyCursor busy;
        step = withServerPassword(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this,
                                  location, [&](QString *why) {
            return connectServerRegister(location.text(), why) != nullptr;
        }, &error);
    }
    if (step == PasswordStep::Cancelled)
        return false;
    if (step == PasswordStep::Failed) {
        MessageBox::show(this, text(401).arg(location.displayName(), error), text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Critical);
        return false;
    }
    // The register in use already: an entry being typed on it stays open.
    if (location.sameRegister(chosenRegister()))
        return true;
    return takeRegister(location.text());
}

void frmZelvarino::mnuCopiaServer_Click()
{
    if (chosenRegister().isServer()) {
        MessageBox::show(this, text(427).arg(chosenRegister().displayName()), text(ProgramTitle));
        return;
    }
    if (NomeDatabase.isEmpty() || !QFileInfo::exists(NomeDatabase)) {
        MessageBox::show(this, text(428), text(ProgramTitle));
        return;
    }
    ServerRegisterDialog dlg(this, ServerRegisterDialog::Purpose::Copy);
    dlg.setSource(NomeDatabase);
    dlg.setAcceptor([this](const engine::RegisterLocation &location) { return copyToServer(location); });
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuImportaAccess_Click()
{
    platform::CommonDialog dlg(this);
    dlg.setDialogTitle(text(551));
    dlg.setFilter(text(552));
    if (!dlg.showOpen() || dlg.fileName().isEmpty())
        return;
    AccessImportDialog import(this, dlg.fileName(), NomeDatabase, m_ZelvarinoPerAnno, m_ZelvarinoInOut);
    if (!import.loadTables())
        return;
    const platform::OpenDialogGuard open(this);
    import.exec();
}

bool frmZelvarino::copyToServer(const engine::RegisterLocation &location)
{
    const QString file = NomeDatabase;
    // Above the address dialog, which stays open when the copy fails.
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    QProgressDialog progress(owner);
    progress.setObjectName(QStringLiteral("prgCopiaServer"));
    progress.setWindowTitle(text(405));
    progress.setCancelButtonText(text(5));
    progress.setWindowModality(Qt::WindowModal);
    // Shown at once: a copy goes fast enough by phases that a delay would
    // let it first appear in any of them, or not at all with Cancel unseen.
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    ServerCopyResult result;
    platform::BusyCursor busy;
    const PasswordStep step = withServerPassword(owner, location, [&](QString *why) {
        result = copyRegisterToServer(file, location.text(), [&](ServerCopyPhase phase, qint64 done, qint64 total) {
            // TEXT_IDS: 422 437 438 844 423
            const int label = phase == ServerCopyPhase::Entries   ? 422
                : phase == ServerCopyPhase::History               ? 437
                : phase == ServerCopyPhase::Fingerprints          ? 438
                : phase == ServerCopyPhase::Attachments           ? 844
                                                                  : 423;
            progress.setLabelText(text(label).arg(done).arg(total));
            progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
            return !progress.wasCanceled();
        });
        *why = result.error;
        return result.outcome != ServerCopyResult::Outcome::Failed;
    }, nullptr);
    progress.close();
    platform::BusyCursor::restore();
    if (step == PasswordStep::Cancelled)
        return false;
    if (result.outcome == ServerCopyResult::Outcome::Cancelled) {
        MessageBox::show(this, text(426), text(ProgramTitle));
        return false;
    }
    if (result.outcome == ServerCopyResult::Outcome::Failed) {
        MessageBox::show(this, text(425).arg(location.displayName(), result.error), text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    if (!takeRegister(location.text()))
        return false;
    MessageBox::show(this, text(424).arg(location.displayName(), QString::number(result.rows), file),
                     text(ProgramTitle),
                     MessageBox::Ok, MessageBox::Information);
    return true;
}

void frmZelvarino::registerChanged()
{
    // The fax entry of the command line stays on the file it was begun in,
    // the program ends with it; criteria being typed search the register
    // chosen, at the Confirm that opens it.
    if (m_Modo == Mode::Idle || m_Modo == Mode::Searching || m_ArchiviazioneFax)
        return;
    if (m_Modo == Mode::Selection && !editingSelection()) {
        dropShownEntry();
        return;
    }
    // Something typed stays, on the register it was begun in. No move
    // reaches another of its entries, nor Open or Delete one of them as if it
    // were the new register's.
    const bool other = entryOfOtherRegister();
    ui->Data1->setEnabled(!other);
    ui->cmdApri->setEnabled(!other && !fieldText(Slot::Zelvarino).isEmpty());
    if (other) {
        ui->Data1->setVisible(false);
        MessageBox::show(this, text(501).arg(ui->Data1->openLocation().displayName()), text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Information);
    } else if (m_Modo == Mode::Selection) {
        ui->Data1->setVisible(ui->Data1->recordset()->recordCount() > 1);
    }
}

engine::RegisterLocation frmZelvarino::chosenRegister()
{
    return engine::RegisterLocation(NomeDatabase);
}

platform::OpenRegister frmZelvarino::registerInUse()
{
    return {chosenRegister(), [this](QString *error) -> engine::Database * {
        // The navigator's handle when it is on the register in use, or when
        // it has none yet; never one that would close what it shows.
        const bool onIt = ui->Data1->databaseName() == NomeDatabase
            && (!ui->Data1->database() || ui->Data1->openDatabaseName() == NomeDatabase);
        if (onIt) {
            m_inUseBeside.reset();
            return ui->Data1->openDatabase(error);
        }
        if (!m_inUseBeside || !m_inUseBeside->isOpen() || m_inUseBeside->path() != NomeDatabase)
            m_inUseBeside = engine::Database::open(NomeDatabase, error);
        return m_inUseBeside.get();
    }};
}

platform::OpenRegister frmZelvarino::shownRegister()
{
    return {ui->Data1->openLocation(), [this](QString *error) -> engine::Database * {
        engine::Database *db = ui->Data1->database();
        if (!db && error)
            *error = ui->Data1->lastError();
        return db;
    }};
}

bool frmZelvarino::entryOfOtherRegister() const
{
    return (m_Modo == Mode::Adding || m_Modo == Mode::Selection) && ui->Data1->recordset()
        && !ui->Data1->openLocation().sameRegister(chosenRegister());
}

void frmZelvarino::saidStoredElsewhere(qint64 number)
{
    MessageBox::show(this,
                     text(500).arg(QString::number(number), ui->Data1->openLocation().displayName(),
                                   chosenRegister().displayName()),
                     text(ProgramTitle), MessageBox::Ok, MessageBox::Information);
}

void frmZelvarino::dropShownEntry()
{
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, QString());
    ui->txtIndice->clear();
    ui->txtfields_4->setVisible(true);
    showSearchChoices(false);
    ui->lblInformaRecord->clear();
    CondizioniIniziali();
}

void frmZelvarino::mnuVideoscrittura_Click()
{
    documents::frmImpostaVideoscrittura::Mostra(this);
}

void frmZelvarino::mnuFileImpostaParametri_Click()
{
    Parametri dlg(this, [this](bool perAnno, bool inOut) {
        m_ZelvarinoPerAnno = perAnno;
        m_ZelvarinoInOut = inOut;
    });
    // A register that numbers by a rule of its own shows it, and the dialog
    // changes it there for every desk.
    engine::Database *db = nullptr;
    std::optional<engine::NumberingRule> rule;
    if (!NomeDatabase.isEmpty()) {
        platform::BusyCursor busy;
        QString ignored;
        db = registerInUse().database(&ignored);
        if (db && !engine::readNumberingRule(*db, &rule))
            rule.reset();
    }
    if (rule)
        dlg.setRegisterRule(Parametri::RegisterRule{
            chosenRegister().displayName(), *rule, [db](const engine::NumberingRule &chosen) {
                platform::BusyCursor busy;
                return engine::storeNumberingRule(*db, chosen);
            }});
    dlg.Avvia(DirectoryLavoro);
}

void frmZelvarino::mnuLingua_Click()
{
    const platform::OpenDialogGuard open(this);
    lingua::showLanguageDialog(this, [this] { SettaLinguaFormPrincipale(); });
}

void frmZelvarino::mnuStampaElenchi_Click()
{
    Elenchi::instance(this)->Avvia(NomeDatabase);
}

void frmZelvarino::mnuCronologia_Click()
{
    // The shown entry; none while a new one is being entered or searched for.
    engine::Recordset *rs = ui->Data1->recordset();
    const bool shown = m_Modo == Mode::Selection && rs && rs->hasCurrent() && !rs->isAdding();
    const std::optional<QDate> date = parseUserDate(fieldText(Slot::Data));
    HistoryWindow dlg(this, shown ? shownRegister() : registerInUse());
    dlg.showEntry(shown ? rs->currentKey() : -1, shown ? fieldText(Slot::Zelvarino).toLongLong() : 0,
                  shown && date ? date->year() : 0, shown ? fieldText(Slot::EntrataUscita) : QString());
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuStampaEtichetta_Click()
{
    // The shown, numbered entry: a label names a number the register holds.
    engine::Recordset *rs = ui->Data1->recordset();
    const bool shown = m_Modo == Mode::Selection && rs && rs->hasCurrent() && !rs->isAdding();
    const std::optional<QDate> date = parseUserDate(fieldText(Slot::Data));
    bool numbered = false;
    const qint32 number = fieldText(Slot::Zelvarino).trimmed().toInt(&numbered);
    if (!shown || !date || !numbered || number <= 0) {
        MessageBox::show(this, text(754), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
        return;
    }
    const int direction = fieldText(Slot::EntrataUscita) == DirectionCode::Outgoing ? 2 : 1;
    LabelDialog dlg(this, documents::EntryCode{date->year(), direction, number}, *date, DirectoryLavoro);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuScansiona_Click() { m_attachments->scan(); }

void frmZelvarino::mnuArchiviaScansite_Click()
{
    // The register in use, on the handle the window holds (or one beside it
    // while an entry of another register is shown).
    QString error;
    engine::Database *db = registerInUse().database(&error);
    if (!db) {
        if (!saidConnectionLost(error, 433))
            MessageBox::show(this, text(152) + u' ' + chosenRegister().displayName(), text(ProgramTitle),
                             MessageBox::Ok, MessageBox::Critical);
        return;
    }
    documents::FilingWindow dlg(this, *db);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
    // The shown entry may have got documents.
    m_attachments->refresh(true);
}

void frmZelvarino::mnuVerificaArchivio_Click()
{
    documents::ArchiveCheckWindow dlg(this, registerInUse());
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuRegistroGiornaliero_Click()
{
    printing::DailyRegisterWindow dlg(this, NomeDatabase);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuFine_Click()
{
    // Edits of the settings dialog are not dropped unasked.
    if (auto *settings = documents::frmImpostaVideoscrittura::openDialog();
        settings && settings->isVisible() && settings->hasUnsavedEdits()
        && MessageBox::show(this, text(330), text(ProgramTitle), MessageBox::YesNo) != MessageBox::AnswerYes)
        return;
    // Ends at once: a begun entry is not stored.
    m_ending = true;
    QCoreApplication::exit(0);
}

void frmZelvarino::mnuInfo_Click()
{
    frmInformazioniSu dlg(this);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuElencoSelezione_Click()
{
    SelectionWindow::Mostra(this, ui->Data1);
}

void frmZelvarino::mnuBackup_Click()
{
    BackupRegister(this, m_CommonDialog1, registerInUse());
}

void frmZelvarino::mnuHelp_Click()
{
    const QString file = platform::HelpViewer::fileForOffset(OffsetLingua);
    if (!file.isEmpty())
        platform::HelpViewer::showContents(this, file);
}
} // namespace zelvar
