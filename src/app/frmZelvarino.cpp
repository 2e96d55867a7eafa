// The main window's frame: its controls and menus, the start-up sequence,
// the captions, Idle, and the end of the program. The entry commands and
// the mode transitions are in frmZelvarinoModes.cpp, the menu commands in
// frmZelvarinoMenus.cpp.

#include "app/frmZelvarino.h"
#include "ui_frmZelvarino.h"

#include "app/SelectionWindow.h"
#include "dialogs/ServerPasswordDialog.h"
#include "dialogs/frmSelezionaLingua.h"
#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "platform/RecordNavigator.h"
#include "register/Proof.h"
#include "register/RegisterTable.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "settings/TextFile.h"
#include "util/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>

namespace zelvar {

using platform::MessageBox;

namespace {
constexpr int kMaxDescrizione = 10000;
const QLatin1StringView kBoundFields[Slot::Count]
    = {RegisterColumn::Autore,    RegisterColumn::Destinatario, RegisterColumn::Data,
       RegisterColumn::Descrizione, RegisterColumn::Zelvarino,  RegisterColumn::Tipo,
       RegisterColumn::EntrataUscita};
} // namespace

frmZelvarino::frmZelvarino(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::frmZelvarino>())
    , m_CommonDialog1(this)
{
    ui->setupUi(this);
    // The layout was drawn for an 8-point system font; captions keep fitting
    // their controls with the same size here.
    QFont small = font();
    small.setPointSizeF(8);
    centralWidget()->setFont(small);
    ui->Label1->setFont([&] { QFont f = small; f.setPointSize(24); return f; }());
    ui->Label5->setFont([&] { QFont f = small; f.setPointSize(12); f.setBold(true); return f; }());
    ui->lblIstruzioni->setFont([&] { QFont f = small; f.setPointSizeF(9.75); f.setItalic(true); return f; }());
    // Control arrays keep their element number in the name: txtfields(i) is "txtfields_i".
    m_txtfields = {ui->txtfields_0, ui->txtfields_1, ui->txtfields_2, ui->txtfields_3,
                   ui->txtfields_4, ui->txtfields_5, ui->txtfields_6};
    ui->txtfields_3->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Typing and pasting stop at 10000 characters, like the box always did;
    // a longer stored description is shown and kept whole.
    ui->txtfields_3->setMaxLength(kMaxDescrizione);

    // Labels name their fields for screen readers and access keys.
    ui->lblAutore->setBuddy(ui->txtfields_0);
    ui->lblDesMit->setBuddy(ui->txtfields_1);
    ui->lblLabels_2->setBuddy(ui->txtfields_2);
    ui->lblLabels_3->setBuddy(ui->txtfields_3);
    ui->lblLabels_4->setBuddy(ui->txtfields_4);

    auto *nav = ui->Data1;
    nav->setRecordSource(RegisterTableName);
    // Every store, edit and delete leaves its history row in its own
    // transaction. A register selected since start-up may lack the tables.
    nav->setDatabaseOpened([](engine::Database &db) {
        ensureProofTables(db);
        recordHistory(db);
    });
    for (int i = 0; i < Slot::Count; ++i) {
        const QString field = kBoundFields[i];
        if (auto *e = qobject_cast<QLineEdit *>(m_txtfields[i]))
            nav->bind(e, field);
        else if (auto *p = qobject_cast<QPlainTextEdit *>(m_txtfields[i]))
            nav->bind(p, field);
    }
    nav->bind(ui->txtIndice, RegisterColumn::Indice);
    nav->bind(ui->chkFax, RegisterColumn::Fax);
    nav->setStoreGate([this](platform::RecordNavigator::StoreCause cause) { return storeGate(cause); });
    connect(nav, &platform::RecordNavigator::reposition, this, &frmZelvarino::Data1_Reposition);
    connect(nav, &platform::RecordNavigator::storeFailed, this, [this](const QString &error) {
        if (!saidConnectionLost(error, 431))
            MessageBox::show(this, text(127), text(ProgramTitle));
    });
    // A row that cannot be read shows as empty fields: say why.
    connect(nav, &platform::RecordNavigator::readFailed, this, [this](const QString &error) {
        if (saidConnectionLost(error, 433))
            return;
        MessageBox::show(this, text(152) + u' ' + ui->Data1->openLocation().displayName(), text(ProgramTitle),
                         MessageBox::Ok,
                         MessageBox::Critical);
    });

    for (int i = 0; i < Slot::Count; ++i) {
        if (auto *e = qobject_cast<QLineEdit *>(m_txtfields[i]))
            connect(e, &QLineEdit::textChanged, this, [this, i] { txtfields_Change(i); });
        else if (auto *p = qobject_cast<QPlainTextEdit *>(m_txtfields[i]))
            connect(p, &QPlainTextEdit::textChanged, this, [this, i] { txtfields_Change(i); });
        m_txtfields[i]->installEventFilter(this);
    }
    connect(ui->chkFax, &QCheckBox::clicked, this, [this] {
        // The Fax box is bound like the fields: a click edits the shown record.
        if (m_Modo == Mode::Selection)
            setButtons(false, false, false, true, true);
    });
    for (QRadioButton *opt : {ui->optCli, ui->optFor, ui->optAltro, ui->optTutti, ui->optIn,
                              ui->optOut, ui->optEntrambi})
        connect(opt, &QRadioButton::toggled, this, [this, opt](bool on) {
            if (on)
                optionSelected(opt);
        });

    connect(ui->cmdAdd, &QPushButton::clicked, this, &frmZelvarino::cmdAdd_Click);
    connect(ui->cmdRicerca, &QPushButton::clicked, this, &frmZelvarino::cmdRicerca_Click);
    connect(ui->cmdConferma, &QPushButton::clicked, this, &frmZelvarino::cmdConferma_Click);
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &frmZelvarino::cmdAnnulla_Click);
    connect(ui->cmdDelete, &QPushButton::clicked, this, &frmZelvarino::cmdDelete_Click);
    connect(ui->cmdApri, &QPushButton::clicked, this, &frmZelvarino::cmdApri_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmZelvarino::cmdClose_Click);

    buildMenus();
    setWindowIcon(QIcon(QStringLiteral(":/zelvar/zelvar.png")));
    // The menu bar gets its height only with its captions: the window keeps
    // to its contents' size from then on instead of a size taken now.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmZelvarino::~frmZelvarino() = default;

void frmZelvarino::buildMenus()
{
    QMenuBar *bar = menuBar();
    m_mnuFile = bar->addMenu(QString());
    m_mnuFile->setObjectName(QStringLiteral("mnuFile"));
    m_mnuSetup = m_mnuFile->addMenu(QString());
    m_mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    const auto add = [this](QMenu *menu, const char *name, void (frmZelvarino::*slot)()) {
        QAction *a = menu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_mnuCrea = add(m_mnuSetup, "mnuCrea", &frmZelvarino::mnuCrea_Click);
    m_mnuSeleziona = add(m_mnuSetup, "mnuSeleziona", &frmZelvarino::mnuSeleziona_Click);
    m_mnuVideoscrittura = add(m_mnuSetup, "mnuVideoscrittura", &frmZelvarino::mnuVideoscrittura_Click);
    m_mnuFileImpostaParametri
        = add(m_mnuSetup, "mnuFileImpostaParametri", &frmZelvarino::mnuFileImpostaParametri_Click);
    // One register for the whole office, on a server.
    m_mnuCollegaServer = add(m_mnuFile, "mnuCollegaServer", &frmZelvarino::mnuCollegaServer_Click);
    m_mnuCopiaServer = add(m_mnuFile, "mnuCopiaServer", &frmZelvarino::mnuCopiaServer_Click);
    // Old registers kept in Access files come in with their numbers.
    m_mnuImportaAccess = add(m_mnuFile, "mnuImportaAccess", &frmZelvarino::mnuImportaAccess_Click);
    m_mnuLingua = add(m_mnuFile, "mnuLingua", &frmZelvarino::mnuLingua_Click);
    m_mnuStampaElenchi = add(m_mnuFile, "mnuStampaElenchi", &frmZelvarino::mnuStampaElenchi_Click);
    // The register's proof: history, archive check, daily register.
    m_mnuCronologia = add(m_mnuFile, "mnuCronologia", &frmZelvarino::mnuCronologia_Click);
    m_mnuCronologia->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_mnuVerificaArchivio = add(m_mnuFile, "mnuVerificaArchivio", &frmZelvarino::mnuVerificaArchivio_Click);
    m_mnuRegistroGiornaliero = add(m_mnuFile, "mnuRegistroGiornaliero", &frmZelvarino::mnuRegistroGiornaliero_Click);
    m_mnuStampaEtichetta = add(m_mnuFile, "mnuStampaEtichetta", &frmZelvarino::mnuStampaEtichetta_Click);
    m_mnuElencoSelezione = add(m_mnuFile, "mnuElencoSelezione", &frmZelvarino::mnuElencoSelezione_Click);
    m_mnuElencoSelezione->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_mnuBackup = add(m_mnuFile, "mnuBackup", &frmZelvarino::mnuBackup_Click);
    m_mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuSep"));
    m_mnuFine = add(m_mnuFile, "mnuFine", &frmZelvarino::mnuFine_Click);
    m_mnuInfo = bar->addAction(QString());
    m_mnuInfo->setObjectName(QStringLiteral("mnuInfo"));
    connect(m_mnuInfo, &QAction::triggered, this, &frmZelvarino::mnuInfo_Click);
    m_mnuHelp = bar->addAction(QString());
    m_mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(m_mnuHelp, &QAction::triggered, this, &frmZelvarino::mnuHelp_Click);
}

QWidget *frmZelvarino::txtfields(int i) const { return m_txtfields.value(i); }
platform::RecordNavigator *frmZelvarino::Data1() const { return ui->Data1; }

QString frmZelvarino::fieldText(int i) const
{
    if (auto *e = qobject_cast<QLineEdit *>(m_txtfields.value(i)))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(m_txtfields.value(i)))
        return p->toPlainText();
    return {};
}

void frmZelvarino::setFieldText(int i, const QString &s)
{
    if (auto *e = qobject_cast<QLineEdit *>(m_txtfields.value(i))) {
        if (e->text() != s)
            e->setText(s);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(m_txtfields.value(i))) {
        if (p->toPlainText() != s)
            p->setPlainText(s);
    }
}

// ---------------------------------------------------------------- start-up

frmZelvarino::Startup frmZelvarino::Avvia(const QString &commandLine)
{
    m_commandLine = commandLine;

    // 1-4: the working directory.
    DirectoryLavoro = settings::readSetting(QStringLiteral("Directory"), QString());
    if (DirectoryLavoro.isEmpty()) {
        DirectoryLavoro = QDir::toNativeSeparators(QDir::currentPath());
        if (DirectoryLavoro.contains(QLatin1String("windows"), Qt::CaseInsensitive)) {
            MessageBox::show(this, text(107), text(ProgramTitle));
            return Startup::Terminate;
        }
        settings::writeSetting(QStringLiteral("Directory"), DirectoryLavoro);
    } else if (!QFileInfo(DirectoryLavoro).isDir()) {
        settings::deleteSection();
        MessageBox::show(this, text(108), text(ProgramTitle));
        return Startup::Terminate;
    }
    QDir::setCurrent(DirectoryLavoro);

    // 5-8: language, captions, parameters, position.
    lingua::applyStartupLanguage(this, [this] { SettaLinguaFormPrincipale(); });
    SettaLinguaFormPrincipale();
    VersioneProgramma = 221;
    setWindowTitle(text(StartupTitleText));
    CondizioniIniziali();
    CentraForm(this);

    // 9: the database path.
    QString path;
    if (!settings::readDatabaseIni(DirectoryLavoro, &path)) {
        MessageBox::show(this, text(17), text(ProgramTitle));
        if (!commandLine.isEmpty())
            return Startup::Terminate;
        show();
        return Startup::Ready;
    }
    NomeDatabase = path;
    ui->Data1->setDatabaseName(NomeDatabase);

    // 10-13: check and upgrade the register table, the window already on
    // screen: the first start after an upgrade of the program may take
    // minutes on a large register.
    if (commandLine.isEmpty()) {
        show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!checkRegisterInUse()) {
        show();
        return Startup::Ready;
    }

    // 14.
    if (!commandLine.isEmpty()) {
        startFaxArchiving();
        return m_ending ? Startup::Terminate : Startup::Ready;
    }
    show();
    return Startup::Ready;
}

bool frmZelvarino::checkRegisterInUse()
{
    platform::BusyCursor busy;
    StartupCheck check = StartupCheck::Ok;
    QString error;
    // Work that lasts shows its progress in a modal dialog. Its Cancel
    // stops the step running (rolled back: every step is whole, so a
    // stopped or killed program leaves the file as before the step or after
    // it); the next start goes on from there.
    std::unique_ptr<QProgressDialog> upgrade;
    QElapsedTimer since;
    since.start();
    int done = -1;
    bool cancelled = false, stopSeen = false;
    const auto progress = [&](int permille) {
        if (permille >= 0)
            done = permille;
        if (!upgrade && since.elapsed() >= 200) {
            // TEXT_IDS: 5 700
            upgrade = std::make_unique<QProgressDialog>(text(700), text(5), 0, 1000, this);
            upgrade->setWindowTitle(text(ProgramTitle));
            upgrade->setWindowModality(Qt::ApplicationModal);
            upgrade->setMinimumDuration(0);
            upgrade->setAutoClose(false);
            upgrade->setAutoReset(false);
            connect(upgrade.get(), &QProgressDialog::canceled, this, [&cancelled] { cancelled = true; });
            upgrade->show();
        }
        if (upgrade && !cancelled) {
            // Until a share is known (the conversion of an old layout) the bar
            // shows it is busy.
            upgrade->setMaximum(done < 0 ? 0 : 1000);
            upgrade->setValue(std::max(done, 0));
            QCoreApplication::processEvents();
        }
    };
    // Seen by the upgrade, a Cancel has stopped it.
    const auto stopAsked = [&] {
        stopSeen = stopSeen || cancelled;
        return cancelled;
    };
    const PasswordStep step = withServerPassword(this, chosenRegister(), [&](QString *why) {
        check = checkAndUpgradeRegister(NomeDatabase, &error, progress, stopAsked);
        *why = error;
        return check != StartupCheck::OpenFailed;
    }, nullptr);
    upgrade.reset();
    platform::BusyCursor::restore();
    // No password given: idle, as for a register that is not there.
    if (step == PasswordStep::Cancelled)
        return false;
    // Stopped before the register was whole: idle until the next start.
    if (check == StartupCheck::Stopped) {
        MessageBox::show(this, text(701), text(ProgramTitle)); // TEXT_IDS: 701
        return false;
    }
    if (stopSeen && check == StartupCheck::Ok)
        MessageBox::show(this, text(702), text(ProgramTitle)); // TEXT_IDS: 702
    if (check == StartupCheck::OpenFailed) {
        if (chosenRegister().isServer())
            MessageBox::show(this, text(400).arg(chosenRegister().displayName(), error), text(ProgramTitle),
                             MessageBox::Ok, MessageBox::Critical);
        else
            MessageBox::show(this, text(106), text(ProgramTitle));
        return false;
    }
    if (check == StartupCheck::NoTable) {
        MessageBox::show(this, text(103), text(ProgramTitle));
        return false;
    }
    if (check == StartupCheck::Foreign) {
        MessageBox::show(this, error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    return true;
}

void frmZelvarino::SettaLinguaFormPrincipale()
{
    setWindowTitle(text(ProgramTitle));
    ui->Label1->setText(text(32));
    ui->Label5->setText(text(33));
    ui->lblAutore->setText(text(34));
    ui->lblDesMit->setText(text(37));
    ui->lblLabels_2->setText(text(38));
    ui->lblLabels_3->setText(text(39));
    ui->lblLabels_4->setText(text(40));
    ui->optOut->setText(text(45));
    ui->optIn->setText(text(46));
    ui->optEntrambi->setText(text(47));
    ui->optCli->setText(text(48));
    ui->optFor->setText(text(49));
    ui->optAltro->setText(text(50));
    ui->optTutti->setText(text(51));
    ui->chkFax->setText(text(52));
    ui->cmdApri->setText(text(55));
    ui->cmdAdd->setText(text(60));
    ui->cmdRicerca->setText(text(61));
    ui->cmdDelete->setText(text(62));
    ui->cmdConferma->setText(text(63));
    ui->cmdAnnulla->setText(text(64));
    ui->cmdClose->setText(text(65));
    ui->lblIstruzioni->setText(text(66));
    m_mnuFile->setTitle(text(70));
    m_mnuSetup->setTitle(text(71));
    m_mnuCrea->setText(text(72));
    m_mnuSeleziona->setText(text(73));
    m_mnuCollegaServer->setText(text(402));
    m_mnuCopiaServer->setText(text(403));
    m_mnuImportaAccess->setText(text(550));
    m_mnuVideoscrittura->setText(text(74));
    m_mnuFileImpostaParametri->setText(text(75));
    m_mnuLingua->setText(text(76));
    m_mnuStampaElenchi->setText(text(77));
    m_mnuCronologia->setText(text(350));
    m_mnuVerificaArchivio->setText(text(351));
    m_mnuRegistroGiornaliero->setText(text(352));
    m_mnuFine->setText(text(79));
    m_mnuInfo->setText(text(80));
    m_mnuHelp->setText(text(857));
    m_mnuElencoSelezione->setText(text(392));
    m_mnuBackup->setText(text(395));
    m_mnuStampaEtichetta->setText(text(744));
    lingua::installQtTranslations(OffsetLingua);
    if (auto *list = findChild<SelectionWindow *>(QString(), Qt::FindDirectChildrenOnly))
        list->SettaLinguaFormSelezione();
}

void frmZelvarino::CondizioniIniziali()
{
    m_ArchiviazioneFax = false;
    m_Modo = Mode::Idle;
    // Idle shows no stored entry: the navigator is closed and hidden, as
    // after a fresh start, so nothing typed now can reach a stored row.
    ui->Data1->cancelNew();
    ui->Data1->closeRecordset();
    ui->Data1->setVisible(false);
    ui->Data1->setEnabled(false);
    setNumberTypeable(false);
    setButtons(true, true, false, false, false);
    ui->lblIstruzioni->setText(text(66));
    bool perAnno = m_ZelvarinoPerAnno, inOut = m_ZelvarinoInOut;
    if (settings::readParametriIni(DirectoryLavoro, &perAnno, &inOut)) {
        m_ZelvarinoPerAnno = perAnno;
        m_ZelvarinoInOut = inOut;
    } else {
        MessageBox::show(this, text(95), text(96));
    }
}

bool frmZelvarino::eventFilter(QObject *watched, QEvent *event)
{
    if (m_waitingForLastWindow && event->type() == QEvent::Hide && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow() && watched != this) {
        // Checked once the window is really gone (a deleted one hides first).
        QTimer::singleShot(0, this, [this] {
            if (m_waitingForLastWindow && !isVisible())
                endWithLastWindow();
        });
    }
    // In a one-line field Ctrl+Home and Ctrl+End mean no more than Home and
    // End: they are the navigator's first and last record (the Note box
    // keeps them for its text).
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            event->ignore();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && m_Modo == Mode::Idle && !m_inFocusCheck) {
        const int i = m_txtfields.indexOf(qobject_cast<QWidget *>(watched));
        // Only blanks count as nothing typed; a line break is text.
        const auto blank = [](QChar c) { return c == u' '; };
        const QString t = fieldText(i);
        if (i >= 0 && !std::all_of(t.cbegin(), t.cend(), blank)) {
            m_inFocusCheck = true;
            MessageBox::show(this, text(118), text(96));
            setFieldText(i, QString());
            m_txtfields[Slot::Destinatario]->setFocus();
            m_inFocusCheck = false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmZelvarino::cmdClose_Click()
{
    if (m_Modo == Mode::Selection)
        ui->Data1->closeRecordset();
    close();
}

void frmZelvarino::closeEvent(QCloseEvent *event)
{
    // A message of this window still runs on the stack of the code that
    // showed it, and that code goes on with the record set afterwards.
    if (platform::OpenDialogGuard::keepOpen(this, event))
        return;
    // An open entry is left unstored.
    ui->Data1->closeRecordset();
    QMainWindow::closeEvent(event);
    endWithLastWindow();
}

void frmZelvarino::endWithLastWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool othersOpen = std::any_of(windows.cbegin(), windows.cend(), [this](const QWidget *w) {
        const Qt::WindowType type = w->windowType();
        return w != this && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
    });
    if (othersOpen) {
        // Qt would end the program with its main window; the print list or
        // the settings dialog (with their edits) stay open and end it last.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        if (!m_waitingForLastWindow) {
            m_waitingForLastWindow = true;
            qApp->installEventFilter(this);
        }
        return;
    }
    if (m_waitingForLastWindow) {
        m_waitingForLastWindow = false;
        qApp->removeEventFilter(this);
    }
    m_ending = true;
    QCoreApplication::quit();
}

void frmZelvarino::endProgram()
{
    m_ending = true;
    ui->Data1->closeRecordset();
    hide();
    QCoreApplication::exit(0);
}

} // namespace zelvar
