#include "printing/Elenchi.h"
#include "ui_Elenchi.h"

#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "printing/ReportChoice.h"
#include "printing/ReportRun.h"
#include "resources/Strings.h"
#include "util/Checks.h"
#include "util/Forms.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace zelvar {

QPointer<Elenchi> Elenchi::s_instance;

namespace {
// The printer of the print-list runs, for the whole life of the program.
struct ProgramPrinter {
    QPrinter *printer = nullptr; // made by the first printer set-up
    bool chosen = false;
};
ProgramPrinter g_printer;

QPrinter *programPrinter()
{
    if (!g_printer.printer) {
        g_printer.printer = new QPrinter(QPrinter::HighResolution);
        // Gone with the application, while its print support still stands.
        qAddPostRoutine([] {
            delete g_printer.printer;
            g_printer = ProgramPrinter();
        });
    }
    return g_printer.printer;
}
} // namespace

QPrinter *Elenchi::chosenPrinter() { return g_printer.chosen ? g_printer.printer : nullptr; }

Elenchi *Elenchi::instance(QWidget *parent)
{
    if (!s_instance)
        s_instance = new Elenchi(parent);
    return s_instance;
}

Elenchi *Elenchi::existing() { return s_instance; }

Elenchi::Elenchi(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Elenchi>()), m_commonDialog(this)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    // A form's separators have no names; this one is found by its name.
    ui->mnuSep1->setSeparator(true);
    m_opt1Designed = ui->opt1->geometry();
    m_opt2Designed = ui->opt2->geometry();

    connect(ui->opt1, &QRadioButton::clicked, this, &Elenchi::opt1_Click);
    connect(ui->opt2, &QRadioButton::clicked, this, &Elenchi::opt2_Click);
    connect(ui->cmdAnteprima, &QPushButton::clicked, this, &Elenchi::cmdAnteprima_Click);
    connect(ui->cmdStampa, &QPushButton::clicked, this, &Elenchi::cmdStampa_Click);
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &Elenchi::cmdAnnulla_Click);
    connect(ui->mnuFileImposta, &QAction::triggered, this, &Elenchi::mnuFileImposta_Click);
    connect(ui->mnuFileEsportaPdf, &QAction::triggered, this, &Elenchi::mnuFileEsportaPdf_Click);
    connect(ui->mnuFileFine, &QAction::triggered, this, &Elenchi::mnuFileFine_Click);
    ui->txtDaData->installEventFilter(this);
    ui->txtAData->installEventFilter(this);

    // A new window starts with empty boxes and the incoming direction.
    ui->opt1->setChecked(true);

    adjustSize();
    setFixedSize(sizeHint());
    CentraForm(this);
    SettaLinguaFormElenchi();
}

Elenchi::~Elenchi() = default;

void Elenchi::SettaLinguaFormElenchi()
{
    setWindowTitle(text(280));
    ui->Label3->setText(text(281));
    ui->opt1->setText(text(282));
    ui->opt2->setText(text(283));
    ui->label1->setText(text(284));
    ui->Label2->setText(text(285));
    ui->cmdAnteprima->setText(text(28));
    ui->cmdStampa->setText(text(27));
    ui->cmdAnnulla->setText(text(5));
    ui->mnuFile->setTitle(text(289));
    ui->mnuFileImposta->setText(text(11));
    ui->mnuFileEsportaPdf->setText(text(292));
    ui->mnuFileFine->setText(text(12));

    // The layout was drawn for a narrower system font: an option whose
    // caption would be cut grows to the right, as far as the room it has.
    const QWidget *client = centralWidget();
    const QRect designed[] = {m_opt1Designed, m_opt2Designed};
    const int limits[] = {m_opt2Designed.x(), client->width()};
    QRadioButton *const options[] = {ui->opt1, ui->opt2};
    for (int i = 0; i < 2; ++i) {
        const int wanted = std::max(designed[i].width(), options[i]->sizeHint().width());
        options[i]->setGeometry(designed[i].x(), designed[i].y(), std::min(wanted, limits[i] - designed[i].x() - 2),
                                designed[i].height());
    }
}

void Elenchi::Avvia(const QString &NomeDelDatabase)
{
    m_databaseName = NomeDelDatabase;
    const bool first = !isVisible();
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (first) {
        ui->opt1->setChecked(true);
        ui->opt1->setFocus(Qt::OtherFocusReason);
    }
}

bool Elenchi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == ui->txtDaData || watched == ui->txtAData)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The box handles its own focus loss first; the check may then
        // give the focus back to it.
        watched->event(event);
        // Switching to another window or opening a menu is not leaving the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            dateBoxLeft(static_cast<QLineEdit *>(watched), reason);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {
// The forms the date boxes take, in the user's order and language.
QString dateFormsText()
{
    const QString letters = text(461);
    if (letters.size() != 3)
        return {};
    const QList<DateForm> forms = acceptedDateForms(letters[0], letters[1], letters[2], QDate(2026, 1, 31));
    if (forms.isEmpty())
        return {};
    QStringList patterns;
    for (const DateForm &f : forms)
        patterns << f.pattern;
    // The example in the form with separators and a short year, if taken.
    QString example = forms.back().example;
    for (const DateForm &f : forms)
        if (f.pattern.contains(u'/') && f.pattern.size() == 8)
            example = f.example;
    return text(460).arg(patterns.join(QStringLiteral(", ")), example);
}
} // namespace

bool Elenchi::dateBoxLeft(QLineEdit *box, Qt::FocusReason reason)
{
    if (m_checking)
        return true;
    const printing::DateBoxCheck check = printing::checkDateBox(box->text());
    if (check.rejected) {
        m_checking = true;
        platform::MessageBox::show(this, text(290) + u'\n' + dateFormsText(), text(291));
        box->setFocus(Qt::OtherFocusReason);
        m_checking = false;
        if (reason == Qt::MouseFocusReason) {
            // The click that moved the focus reaches its button after the
            // message; that click must not go on to run anything.
            QTimer::singleShot(0, this, [this] {
                for (QAbstractButton *b : findChildren<QAbstractButton *>())
                    if (b->isDown())
                        b->setDown(false);
            });
        }
        return false;
    }
    if (check.rewritten)
        box->setText(*check.rewritten);
    return true;
}

void Elenchi::opt1_Click()
{
    ui->opt1->setChecked(true);
    ui->opt2->setChecked(false);
}

void Elenchi::opt2_Click()
{
    ui->opt2->setChecked(true);
    ui->opt1->setChecked(false);
}

void Elenchi::runWith(printing::Destination destination, const QString &pdfPath)
{
    // Neither box may hand an unreadable text to a run.
    for (QLineEdit *box : {ui->txtDaData, ui->txtAData})
        if (!dateBoxLeft(box, Qt::OtherFocusReason))
            return;
    printing::RunRequest req;
    req.databasePath = m_databaseName;
    req.incoming = ui->opt1->isChecked();
    req.fromText = ui->txtDaData->text();
    req.toText = ui->txtAData->text();
    req.destination = destination;
    req.printer = chosenPrinter();
    req.pdfPath = pdfPath;
    printing::ReportRun::run(this, req);
}

void Elenchi::cmdAnteprima_Click() { runWith(printing::Destination::Preview); }
void Elenchi::cmdStampa_Click() { runWith(printing::Destination::Printer); }
void Elenchi::cmdAnnulla_Click() { close(); }
void Elenchi::mnuFileFine_Click() { close(); }

void Elenchi::mnuFileImposta_Click()
{
    // A cancelled set-up is no error and changes nothing.
    if (m_commonDialog.showPrinter(programPrinter()))
        g_printer.chosen = true;
}

void Elenchi::closeEvent(QCloseEvent *event)
{
    if (!platform::OpenDialogGuard::keepOpen(this, event))
        QMainWindow::closeEvent(event);
}

void Elenchi::mnuFileEsportaPdf_Click()
{
    m_commonDialog.setFileName(QString());
    m_commonDialog.setDialogTitle(text(293));
    m_commonDialog.setFilter(text(294));
    if (!m_commonDialog.showSave())
        return;
    QString path = m_commonDialog.fileName();
    if (path.trimmed().isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    runWith(printing::Destination::Pdf, path);
}

} // namespace zelvar
