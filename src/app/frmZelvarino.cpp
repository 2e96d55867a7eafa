#include "app/frmZelvarino.h"
#include "ui_frmZelvarino.h"

#include "dialogs/Parametri.h"
#include "dialogs/frmInformazioniSu.h"
#include "dialogs/frmSelezionaLingua.h"
#include "documents/Documents.h"
#include "documents/FaxArchiving.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "documents/frmVerificaArchivio.h"
#include "engine/Database.h"
#include "platform/BusyCursor.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "platform/RecordNavigator.h"
#include "printing/Elenchi.h"
#include "printing/frmRegistroGiornaliero.h"
#include "register/Register.h"
#include "register/Proof.h"
#include "register/RegisterBackup.h"
#include "register/frmSelezione.h"
#include "register/RegisterSteps.h"
#include "register/RegisterTable.h"
#include "register/frmCronologia.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "settings/TextFile.h"
#include "util/Checks.h"
#include "util/Clock.h"
#include "util/Dates.h"
#include "util/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QScopedValueRollback>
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
    connect(nav, &platform::RecordNavigator::storeFailed, this, [this](const QString &) {
        MessageBox::show(this, text(127), text(ProgramTitle));
    });
    // A row that cannot be read shows as empty fields: say why.
    connect(nav, &platform::RecordNavigator::readFailed, this, [this](const QString &) {
        MessageBox::show(this, text(152) + u' ' + ui->Data1->databaseName(), text(ProgramTitle), MessageBox::Ok,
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
    m_mnuLingua = add(m_mnuFile, "mnuLingua", &frmZelvarino::mnuLingua_Click);
    m_mnuStampaElenchi = add(m_mnuFile, "mnuStampaElenchi", &frmZelvarino::mnuStampaElenchi_Click);
    // The register's proof: history, archive check, daily register.
    m_mnuCronologia = add(m_mnuFile, "mnuCronologia", &frmZelvarino::mnuCronologia_Click);
    m_mnuCronologia->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_mnuVerificaArchivio = add(m_mnuFile, "mnuVerificaArchivio", &frmZelvarino::mnuVerificaArchivio_Click);
    m_mnuRegistroGiornaliero = add(m_mnuFile, "mnuRegistroGiornaliero", &frmZelvarino::mnuRegistroGiornaliero_Click);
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

    // 10-13: check and upgrade the register table.
    {
        platform::BusyCursor busy;
        QString error;
        const StartupCheck check = checkAndUpgradeRegister(NomeDatabase, &error);
        platform::BusyCursor::restore();
        if (check == StartupCheck::OpenFailed) {
            MessageBox::show(this, text(106), text(ProgramTitle));
            show();
            return Startup::Ready;
        }
        if (check == StartupCheck::NoTable) {
            MessageBox::show(this, text(103), text(ProgramTitle));
            show();
            return Startup::Ready;
        }
        if (check == StartupCheck::Foreign) {
            MessageBox::show(this, error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            show();
            return Startup::Ready;
        }
    }

    // 14.
    if (!commandLine.isEmpty()) {
        startFaxArchiving();
        return m_ending ? Startup::Terminate : Startup::Ready;
    }
    show();
    return Startup::Ready;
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
    lingua::installQtTranslations(OffsetLingua);
    if (auto *list = findChild<frmSelezione *>(QString(), Qt::FindDirectChildrenOnly))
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

void frmZelvarino::setButtons(bool add, bool search, bool del, bool confirm, bool cancel)
{
    ui->cmdAdd->setEnabled(add);
    ui->cmdRicerca->setEnabled(search);
    ui->cmdDelete->setEnabled(del);
    ui->cmdConferma->setEnabled(confirm);
    ui->cmdAnnulla->setEnabled(cancel);
}

void frmZelvarino::browsingState() { setButtons(true, true, true, false, false); }

bool frmZelvarino::editingSelection() const
{
    return m_Modo == Mode::Selection && ui->cmdConferma->isEnabled();
}

platform::RecordNavigator::Edits frmZelvarino::storeGate(platform::RecordNavigator::StoreCause cause)
{
    using Edits = platform::RecordNavigator::Edits;
    // Stored entries change only through Confirm (a new entry, or the edits
    // of a shown one) and Delete.
    if (cause == platform::RecordNavigator::StoreCause::Confirm)
        return m_confirming && (m_Modo == Mode::Adding || editingSelection()) ? Edits::Store : Edits::Discard;
    // Leaving an edited entry stores it past Confirm's own checks, or stays
    // on it; in any other state a move writes nothing.
    if (!editingSelection())
        return Edits::Discard;
    return fieldChecks(text(ProgramTitle), true) ? Edits::Store : Edits::Keep;
}

void frmZelvarino::setNumberTypeable(bool on)
{
    ui->txtfields_4->setEnabled(on);
    ui->txtfields_4->setReadOnly(!on);
}

// ---------------------------------------------------------- field coupling

void frmZelvarino::txtfields_Change(int i)
{
    const QString t = fieldText(i);
    if (i == Slot::EntrataUscita) {
        if (t == DirectionCode::Incoming) {
            ui->optIn->setChecked(true);
            ui->lblDesMit->setText(text(36));
            ui->lblAutore->setText(text(35));
        } else if (t == DirectionCode::Outgoing) {
            ui->optOut->setChecked(true);
            ui->lblDesMit->setText(text(37));
            ui->lblAutore->setText(text(34));
        }
    }
    if (i == Slot::Tipo) {
        if (t != TypeCode::Customer && t != TypeCode::Supplier && t != TypeCode::Other && !t.isEmpty()) {
            setFieldText(Slot::Tipo, TypeCode::Other); // itself a change, handled there
            return;
        }
        if (t == TypeCode::Customer)
            ui->optCli->setChecked(true);
        else if (t == TypeCode::Supplier)
            ui->optFor->setChecked(true);
        else if (t == TypeCode::Other)
            ui->optAltro->setChecked(true);
    }
    if (m_Modo == Mode::Selection)
        setButtons(false, false, false, true, true);
    if (i == Slot::Zelvarino)
        ui->cmdApri->setEnabled(!t.isEmpty());
}

void frmZelvarino::optionSelected(QRadioButton *opt)
{
    if (opt == ui->optCli)
        setFieldText(Slot::Tipo, TypeCode::Customer);
    else if (opt == ui->optFor)
        setFieldText(Slot::Tipo, TypeCode::Supplier);
    else if (opt == ui->optAltro)
        setFieldText(Slot::Tipo, TypeCode::Other);
    else if (opt == ui->optTutti)
        setFieldText(Slot::Tipo, QString());
    else if (opt == ui->optIn)
        setFieldText(Slot::EntrataUscita, DirectionCode::Incoming);
    else if (opt == ui->optOut)
        setFieldText(Slot::EntrataUscita, DirectionCode::Outgoing);
    else if (opt == ui->optEntrambi)
        setFieldText(Slot::EntrataUscita, QString());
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

// ------------------------------------------------------------------- Add

void frmZelvarino::cmdAdd_Click()
{
    m_ModoPrecedente = m_Modo;
    m_Modo = Mode::Adding;
    if (m_ModoPrecedente != Mode::Selection) {
        ui->Data1->setEnabled(true);
        ui->Data1->setRecordSource(RegisterTableName);
        platform::BusyCursor busy;
        if (!ui->Data1->refresh()) {
            MessageBox::show(this, text(145), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
    }
    if (!ui->Data1->addNew()) {
        MessageBox::show(this, text(144), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return;
    }
    setButtons(false, false, false, true, true);
    ui->optOut->setFocus();
    ui->optOut->setChecked(true);
    ui->optCli->setChecked(true);
    setFieldText(Slot::Tipo, TypeCode::Customer);
    setFieldText(Slot::EntrataUscita, DirectionCode::Outgoing);
    ui->txtfields_4->setVisible(false);
    setFieldText(Slot::Data, formatUserDate(today()));
    ui->lblIstruzioni->setText(text(123));
}

// --------------------------------------------------------------- Confirm

void frmZelvarino::cmdConferma_Click()
{
    const QScopedValueRollback confirming(m_confirming, true);
    if (m_Modo == Mode::Adding)
        confirmNew();
    else if (m_Modo == Mode::Searching)
        confirmSearch();
    else if (m_Modo == Mode::Selection)
        confirmModification();
}

bool frmZelvarino::fieldChecks(const QString &title, bool numbered)
{
    engine::Recordset *rs = ui->Data1->recordset();
    if (!rs)
        return false;
    const engine::TableDef &def = rs->tableDef();
    for (int i = 0; i < Slot::Count; ++i) {
        const engine::Field *f = def.field(ui->Data1->boundField(m_txtfields[i]));
        if (!f || (i == Slot::Zelvarino && !numbered))
            continue;
        const QString t = fieldText(i);
        if (f->required && t.isEmpty()) {
            MessageBox::show(this, text(125), title);
            m_txtfields[i]->setFocus();
            return false;
        }
        if ((f->type == engine::FieldType::Integer || f->type == engine::FieldType::Long) && !SoloCifre(t)) {
            MessageBox::show(this, text(126), title);
            m_txtfields[i]->setFocus();
            return false;
        }
    }
    // An empty date was a missing field above; a typed one must be a date.
    if (!fieldText(Slot::Data).isEmpty() && !parseUserDate(fieldText(Slot::Data))) {
        MessageBox::show(this, text(127), text(ProgramTitle));
        m_txtfields[Slot::Data]->setFocus();
        return false;
    }
    return true;
}

void frmZelvarino::confirmNew()
{
    engine::Database *db = ui->Data1->database();
    engine::Recordset *rs = ui->Data1->recordset();
    if (!db || !rs)
        return;
    // The date places the entry in a series: it is checked before numbering.
    if (!fieldChecks(QString(), false))
        return;
    // The number is the program's: it is taken once, under the write lock,
    // so that two instances confirming at the same moment never store one
    // number twice.
    qint64 number = 0;
    QString error;
    const QString numberBefore = fieldText(Slot::Zelvarino);
    NumberResult r;
    {
        platform::BusyCursor busy;
        r = numberAndStore(*db, fieldText(Slot::Data), fieldText(Slot::EntrataUscita), m_ZelvarinoPerAnno,
                           m_ZelvarinoInOut,
                           [this](qint64 n) {
                               setFieldText(Slot::Zelvarino, QString::number(n));
                               return ui->Data1->store();
                           },
                           &number, &error);
    }
    if (r != NumberResult::Ok) {
        // A store whose COMMIT failed was rolled back, and the engine took
        // its row out of the record set again; the number is taken afresh
        // at the next Confirm.
        setFieldText(Slot::Zelvarino, numberBefore);
        if (!rs->isEditing())
            rs->addNew(); // the begun record stays open to correct and confirm again
        const bool exhausted = r == NumberResult::Exhausted;
        MessageBox::show(this, text(exhausted ? 149 : 127), text(ProgramTitle), MessageBox::Ok,
                         exhausted ? MessageBox::Critical : MessageBox::NoIcon);
        return;
    }

    ui->txtfields_4->setVisible(true);
    int n = 0;
    if (ui->Data1->moveLast())
        n = rs->recordCount();
    if (n > 1)
        ui->Data1->setVisible(true);
    m_Modo = Mode::Selection;
    browsingState();
    showRecordCount(n);
    ui->lblIstruzioni->setText(QString());
    if (m_ArchiviazioneFax) {
        const std::optional<QDate> date = parseUserDate(fieldText(Slot::Data));
        documents::archiveConfirmedFax(this, m_commandLine, date.value_or(QDate()),
                                       static_cast<qint32>(number), ui->Data1->databaseName(), rs->currentKey());
        endProgram();
    }
}

void frmZelvarino::confirmModification()
{
    if (!fieldChecks(text(ProgramTitle), true))
        return;
    platform::BusyCursor busy;
    if (!ui->Data1->store()) {
        platform::BusyCursor::restore();
        MessageBox::show(this, text(127), text(ProgramTitle));
        return;
    }
    ui->lblIstruzioni->setText(QString());
}

void frmZelvarino::showRecordCount(int n) { ui->lblInformaRecord->setText(recordCountText(n)); }

// ---------------------------------------------------------------- Cancel

void frmZelvarino::cmdAnnulla_Click()
{
    switch (m_Modo) {
    case Mode::Adding:
        if (m_ArchiviazioneFax) {
            if (MessageBox::show(this, text(124), text(ProgramTitle), MessageBox::YesNo)
                == MessageBox::AnswerYes)
                endProgram();
            return;
        }
        ui->txtfields_4->setVisible(true);
        ui->Data1->cancelNew();
        CondizioniIniziali();
        return;
    case Mode::Searching:
        for (int i = 0; i < Slot::Count; ++i)
            setFieldText(i, QString());
        ui->optEntrambi->setVisible(false);
        ui->optEntrambi->setEnabled(false);
        ui->optTutti->setVisible(false);
        ui->optTutti->setEnabled(false);
        CondizioniIniziali();
        return;
    case Mode::Selection:
        if (!ui->Data1->reload()) {
            MessageBox::show(this, text(142), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        browsingState();
        return;
    default:
        CondizioniIniziali();
    }
}

// ---------------------------------------------------------------- Search

void frmZelvarino::cmdRicerca_Click()
{
    m_ModoPrecedente = m_Modo;
    m_Modo = Mode::Searching;
    ui->optEntrambi->setVisible(true);
    ui->optEntrambi->setEnabled(true);
    ui->optEntrambi->setChecked(true);
    ui->optTutti->setVisible(true);
    ui->optTutti->setEnabled(true);
    ui->optTutti->setChecked(true);
    if (m_ModoPrecedente == Mode::Selection) {
        ui->Data1->setVisible(false);
        ui->Data1->setEnabled(false);
    }
    // A begun record is not part of a search.
    ui->Data1->cancelNew();
    ui->Data1->closeRecordset();
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, QString());
    ui->txtIndice->clear();
    setButtons(false, false, false, true, true);
    ui->lblIstruzioni->setText(text(135));
    m_txtfields[Slot::Autore]->setFocus();
    setNumberTypeable(true);
    ui->txtfields_4->setVisible(true);
}

QString frmZelvarino::DataPerQuery(const QString &s)
{
    bool valid = false;
    const QString literal = dataPerQueryLiteral(s, &valid);
    if (!valid)
        MessageBox::show(this, text(97), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
    return literal;
}

void frmZelvarino::confirmSearch()
{
    setNumberTypeable(false);
    const QString source = ui->Data1->recordSource();

    std::optional<engine::TableDef> def;
    bool opened = false;
    {
        platform::BusyCursor busy;
        opened = readTableDef(ui->Data1->databaseName(), source, &def);
    }
    if (!opened) {
        MessageBox::show(this, text(137) + ui->Data1->databaseName() + text(138), text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Critical);
        setNumberTypeable(true);
        return;
    }
    QList<Criterion> criteria;
    QStringList saved;
    for (int i = 0; i < Slot::Count; ++i) {
        criteria.append({ui->Data1->boundField(m_txtfields[i]), fieldText(i)});
        saved << fieldText(i);
    }
    const auto typeOf = [&def](const QString &field) {
        const engine::Field *f = def ? def->field(field) : nullptr;
        return f ? f->type : engine::FieldType::Text;
    };
    const SearchQuery query = buildSearchQuery(source, criteria, typeOf,
                                               [this](const QString &s) { return DataPerQuery(s); });

    ui->Data1->setEnabled(true);
    const QString remembered = ui->Data1->recordSource();
    bool ok = false;
    if (query.valid) {
        platform::BusyCursor busy;
        ui->Data1->setRecordSource(query.text);
        ok = ui->Data1->refresh();
        ui->Data1->setRecordSource(remembered);
    }
    if (!ok) {
        MessageBox::show(this, text(141) + query.text, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        setNumberTypeable(true);
        return;
    }
    engine::Recordset *rs = ui->Data1->recordset();
    int n = 0;
    if (rs && rs->recordCount() > 0) {
        rs->moveLast();
        n = rs->recordCount();
        ui->Data1->moveFirst();
    }
    if (n > 1)
        ui->Data1->setVisible(true);
    if (n >= 1) {
        ui->optEntrambi->setVisible(false);
        ui->optEntrambi->setEnabled(false);
        ui->optTutti->setVisible(false);
        ui->optTutti->setEnabled(false);
        m_Modo = Mode::Selection;
        browsingState();
        showRecordCount(n);
        ui->lblIstruzioni->setText(QString());
        return;
    }
    MessageBox::show(this, text(132) + u'\r' + u'\r' + text(133), text(ProgramTitle));
    ui->Data1->setEnabled(false);
    ui->Data1->closeRecordset();
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, saved.at(i));
    setNumberTypeable(true);
}

// -------------------------------------------------------- Browse, Delete

void frmZelvarino::Data1_Reposition()
{
    platform::BusyCursor::restore();
    engine::Recordset *rs = ui->Data1->recordset();
    if (rs && rs->absolutePosition() >= 0)
        ui->Data1->setCaption(QStringLiteral("Record: ") + QString::number(rs->absolutePosition() + 1));
    if (m_Modo == Mode::Selection)
        browsingState();
}

void frmZelvarino::cmdDelete_Click()
{
    if (MessageBox::show(this, text(136), text(ProgramTitle), MessageBox::OkCancel) != MessageBox::AnswerOk)
        return;
    engine::Recordset *rs = ui->Data1->recordset();
    if (!rs || !rs->remove()) {
        MessageBox::show(this, text(146), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return;
    }
    ui->Data1->moveNext();
    if (rs->eof() && rs->recordCount() > 0)
        ui->Data1->moveLast();
    const int n = rs->recordCount();
    showRecordCount(n);
    if (n == 0)
        CondizioniIniziali();
}

// ------------------------------------------------------------- Open, Close

void frmZelvarino::cmdApri_Click()
{
    // The leading numeric part of the key field; empty gives 0.
    const QString key = ui->txtIndice->text();
    qsizetype end = 0;
    while (end < key.size() && key.at(end).isDigit())
        ++end;
    const qint32 n = static_cast<qint32>(key.left(end).toLongLong());
    if (ui->optOut->isChecked())
        ApriTesto(n);
    if (ui->optIn->isChecked() && ui->chkFax->isChecked())
        ApriFax(n);
}

void frmZelvarino::ApriTesto(qint32 Numero) { documents::ApriTesto(this, Numero); }
void frmZelvarino::ApriFax(qint32 Numero) { documents::ApriFax(this, Numero); }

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

// ------------------------------------------------------- fax on the command line

void frmZelvarino::startFaxArchiving()
{
    if (!documents::faxSettingsPresent()) {
        MessageBox::show(this, text(104), text(ProgramTitle));
        m_ending = true;
        return;
    }
    show();
    m_Modo = Mode::Adding;
    m_ArchiviazioneFax = true;
    ui->Data1->setEnabled(true);
    ui->Data1->setRecordSource(RegisterTableName);
    {
        platform::BusyCursor busy;
        if (!ui->Data1->refresh()) {
            MessageBox::show(this, text(143), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            endProgram();
            return;
        }
    }
    if (!ui->Data1->addNew()) {
        MessageBox::show(this, text(144), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        endProgram();
        return;
    }
    setButtons(false, false, false, true, true);
    m_txtfields[Slot::Autore]->setFocus();
    ui->optIn->setChecked(true);
    ui->optIn->setEnabled(false);
    ui->optOut->setEnabled(false);
    ui->optCli->setChecked(true);
    setFieldText(Slot::Tipo, TypeCode::Customer);
    setFieldText(Slot::EntrataUscita, DirectionCode::Incoming);
    ui->chkFax->setChecked(true);
    ui->chkFax->setEnabled(false);
    ui->txtfields_4->setVisible(false);
    setFieldText(Slot::Data, formatUserDate(today()));
    ui->lblIstruzioni->setText(text(105));
}

// ------------------------------------------------------------------ menus

void frmZelvarino::mnuCrea_Click()
{
    m_CommonDialog1.setDialogTitle(text(115));
    m_CommonDialog1.setFilter(text(116));
    m_CommonDialog1.setFileName(QString());
    if (!m_CommonDialog1.showSave())
        return;
    QString path = m_CommonDialog1.fileName();
    if (path.isEmpty() || path == QLatin1String("*.mdb"))
        return;
    path = completeMdbName(path);
    if (QFileInfo::exists(path)) {
        if (sameFile(path, NomeDatabase)) {
            MessageBox::show(this, text(802), text(ProgramTitle));
            return;
        }
        if (MessageBox::show(this, text(800) + u' ' + path + u' ' + text(801), text(ProgramTitle),
                             MessageBox::YesNo)
            != MessageBox::AnswerYes)
            return;
        if (!QFile::remove(path))
            return;
    }
    platform::BusyCursor busy;
    auto db = engine::Database::create(path, RegisterLocale);
    if (!db)
        return;
    const bool ok = CreaZelvarino(*db);
    db->close();
    if (!ok)
        return;
    if (!takeRegister(path)) {
        // The new file is of no use while database.ini names another one.
        QFile::remove(path);
        return;
    }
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
    leaveOpenEntry();
    return true;
}

void frmZelvarino::mnuSeleziona_Click()
{
    m_CommonDialog1.setDialogTitle(text(117));
    m_CommonDialog1.setFilter(text(116));
    m_CommonDialog1.setFileName(QString());
    if (!m_CommonDialog1.showOpen())
        return;
    const QString path = m_CommonDialog1.fileName();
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

void frmZelvarino::leaveOpenEntry()
{
    // The shown entry or selection belongs to the file left: nothing of it is
    // stored, and the next command starts on the new file. The fax entry of
    // the command line stays on the file it was begun in, the program ends
    // with it.
    if (m_Modo == Mode::Idle || m_ArchiviazioneFax)
        return;
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, QString());
    ui->txtIndice->clear();
    ui->txtfields_4->setVisible(true);
    ui->optEntrambi->setVisible(false);
    ui->optEntrambi->setEnabled(false);
    ui->optTutti->setVisible(false);
    ui->optTutti->setEnabled(false);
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
    frmCronologia dlg(this, NomeDatabase);
    dlg.showEntry(shown ? rs->currentKey() : -1, shown ? fieldText(Slot::Zelvarino).toLongLong() : 0,
                  shown && date ? date->year() : 0);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuVerificaArchivio_Click()
{
    documents::frmVerificaArchivio dlg(this, NomeDatabase);
    const platform::OpenDialogGuard open(this);
    dlg.exec();
}

void frmZelvarino::mnuRegistroGiornaliero_Click()
{
    printing::frmRegistroGiornaliero dlg(this, NomeDatabase);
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
    frmSelezione::Mostra(this, ui->Data1);
}

void frmZelvarino::mnuBackup_Click()
{
    BackupRegister(this, m_CommonDialog1, NomeDatabase);
}

void frmZelvarino::mnuHelp_Click()
{
    const QString file = platform::HelpViewer::fileForOffset(OffsetLingua);
    if (!file.isEmpty())
        platform::HelpViewer::showContents(this, file);
}

} // namespace zelvar
