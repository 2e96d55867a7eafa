#include "printing/Elenchi.h"

#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "printing/ReportChoice.h"
#include "printing/ReportRun.h"
#include "resources/Strings.h"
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

Elenchi::Elenchi(QWidget *parent) : QMainWindow(parent), m_commonDialog(this)
{
    setObjectName(QStringLiteral("Elenchi"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twipsToPixels(3765), twipsToPixels(2640));
    setCentralWidget(client);

    auto place = [client](QWidget *w, const char *name, int l, int t, int wd, int h) {
        w->setParent(client);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(twipsToPixels(l, t, wd, h));
    };
    Label3 = new QLabel;
    place(Label3, "Label3", 240, 0, 3495, 375);
    Label3->setAlignment(Qt::AlignCenter);
    {
        QFont f = Label3->font();
        f.setPointSize(12);
        Label3->setFont(f);
        QPalette pal = Label3->palette();
        pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xC0));
        Label3->setPalette(pal);
    }
    opt1 = new QRadioButton;
    place(opt1, "opt1", 360, 600, 1215, 495);
    opt2 = new QRadioButton;
    place(opt2, "opt2", 2040, 600, 1095, 495);
    label1 = new QLabel;
    place(label1, "label1", 480, 1320, 1095, 255);
    txtDaData = new QLineEdit;
    place(txtDaData, "txtDaData", 1680, 1320, 1215, 285);
    Label2 = new QLabel;
    place(Label2, "Label2", 480, 1680, 1095, 255);
    txtAData = new QLineEdit;
    place(txtAData, "txtAData", 1680, 1680, 1215, 285);
    cmdAnteprima = new QPushButton;
    place(cmdAnteprima, "cmdAnteprima", 120, 2160, 1095, 375);
    cmdStampa = new QPushButton;
    place(cmdStampa, "cmdStampa", 1320, 2160, 1095, 375);
    cmdAnnulla = new QPushButton;
    place(cmdAnnulla, "cmdAnnulla", 2520, 2160, 1095, 375);
    for (QPushButton *b : {cmdAnteprima, cmdStampa, cmdAnnulla})
        b->setAutoDefault(false);

    label1->setBuddy(txtDaData);
    Label2->setBuddy(txtAData);
    setTabOrder(opt1, opt2);
    setTabOrder(opt2, txtDaData);
    setTabOrder(txtDaData, txtAData);
    setTabOrder(txtAData, cmdAnteprima);
    setTabOrder(cmdAnteprima, cmdStampa);
    setTabOrder(cmdStampa, cmdAnnulla);

    mnuFile = menuBar()->addMenu(QString());
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileImposta = mnuFile->addAction(QString());
    mnuFileImposta->setObjectName(QStringLiteral("mnuFileImposta"));
    mnuFileEsportaPdf = mnuFile->addAction(QString());
    mnuFileEsportaPdf->setObjectName(QStringLiteral("mnuFileEsportaPdf"));
    QAction *sep = mnuFile->addSeparator();
    sep->setObjectName(QStringLiteral("mnuSep1"));
    mnuFileFine = mnuFile->addAction(QString());
    mnuFileFine->setObjectName(QStringLiteral("mnuFileFine"));

    connect(opt1, &QRadioButton::clicked, this, &Elenchi::opt1_Click);
    connect(opt2, &QRadioButton::clicked, this, &Elenchi::opt2_Click);
    connect(cmdAnteprima, &QPushButton::clicked, this, &Elenchi::cmdAnteprima_Click);
    connect(cmdStampa, &QPushButton::clicked, this, &Elenchi::cmdStampa_Click);
    connect(cmdAnnulla, &QPushButton::clicked, this, &Elenchi::cmdAnnulla_Click);
    connect(mnuFileImposta, &QAction::triggered, this, &Elenchi::mnuFileImposta_Click);
    connect(mnuFileEsportaPdf, &QAction::triggered, this, &Elenchi::mnuFileEsportaPdf_Click);
    connect(mnuFileFine, &QAction::triggered, this, &Elenchi::mnuFileFine_Click);
    txtDaData->installEventFilter(this);
    txtAData->installEventFilter(this);

    // A new window starts with empty boxes and the incoming direction.
    opt1->setChecked(true);

    adjustSize();
    setFixedSize(sizeHint());
    CentraForm(this);
    SettaLinguaFormElenchi();
}

Elenchi::~Elenchi() = default;

void Elenchi::SettaLinguaFormElenchi()
{
    setWindowTitle(text(280));
    Label3->setText(text(281));
    opt1->setText(text(282));
    opt2->setText(text(283));
    label1->setText(text(284));
    Label2->setText(text(285));
    cmdAnteprima->setText(text(28));
    cmdStampa->setText(text(27));
    cmdAnnulla->setText(text(5));
    mnuFile->setTitle(text(289));
    mnuFileImposta->setText(text(11));
    mnuFileEsportaPdf->setText(text(292));
    mnuFileFine->setText(text(12));

    // The layout was drawn for a narrower system font: an option whose
    // caption would be cut grows to the right, as far as the room it has.
    const QWidget *client = centralWidget();
    const QList<QPair<QRadioButton *, int>> options = {{opt1, opt2->x()}, {opt2, client->width()}};
    for (const auto &[option, limit] : options) {
        const QRect designed = twipsToPixels(option == opt1 ? 360 : 2040, 600, option == opt1 ? 1215 : 1095, 495);
        const int wanted = std::max(designed.width(), option->sizeHint().width());
        option->setGeometry(designed.x(), designed.y(), std::min(wanted, limit - designed.x() - 2), designed.height());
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
        opt1->setChecked(true);
        opt1->setFocus(Qt::OtherFocusReason);
    }
}

bool Elenchi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == txtDaData || watched == txtAData)) {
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

bool Elenchi::dateBoxLeft(QLineEdit *box, Qt::FocusReason reason)
{
    if (m_checking)
        return true;
    const printing::DateBoxCheck check = printing::checkDateBox(box->text());
    if (check.rejected) {
        m_checking = true;
        platform::MessageBox::show(this, text(290), text(291));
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
    opt1->setChecked(true);
    opt2->setChecked(false);
}

void Elenchi::opt2_Click()
{
    opt2->setChecked(true);
    opt1->setChecked(false);
}

void Elenchi::runWith(printing::Destination destination, const QString &pdfPath)
{
    // Neither box may hand an unreadable text to a run.
    for (QLineEdit *box : {txtDaData, txtAData})
        if (!dateBoxLeft(box, Qt::OtherFocusReason))
            return;
    printing::RunRequest req;
    req.databasePath = m_databaseName;
    req.incoming = opt1->isChecked();
    req.fromText = txtDaData->text();
    req.toText = txtAData->text();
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
