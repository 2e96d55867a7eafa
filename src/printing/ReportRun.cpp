#include "printing/ReportRun.h"

#include "engine/Database.h"
#include "platform/BusyCursor.h"
#include "platform/DataFiles.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "platform/RetryStep.h"
#include "printing/ReportChoice.h"
#include "printing/ReportData.h"
#include "printing/ReportRenderer.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SafeFile.h"
#include "util/Clock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

namespace zelvar::printing {

namespace {

bool g_capture = false;
std::optional<RunRecord> g_last;

using platform::BusyCursor;
using platform::MessageBox;

void engineFailure(QWidget *parent)
{
    MessageBox::show(parent, text(140), QString(), MessageBox::Ok, MessageBox::Critical);
}

// A run refused for its layout budget names the limit; true when it was so.
bool saidOverBudget(QWidget *parent, LayoutBudget::Limit limit, const QString &templateName)
{
    using L = LayoutBudget::Limit;
    if (limit == L::None)
        return false;
    const int what = limit == L::DateFormatLength ? 673
        : limit == L::CharactersPerCell           ? 677
        : limit == L::LinesPerCell                ? 674
                                                  : 675; // TEXT_IDS: 673 674 675 677
    MessageBox::show(parent, text(672).arg(templateName, text(what).arg(LayoutBudget::limitOf(limit))), QString(),
                     MessageBox::Ok, MessageBox::Critical);
    return true;
}

// Steps with the register file: open it (Retry/Cancel, 137 path 138), run the
// staging copy on it (Retry/Cancel, 139), close it. False when the user
// cancelled.
bool stageDescriptions(QWidget *parent, const QString &path, const QString &templatePath, const QString &formula)
{
    // Its own handle: the print-list window stays open beside the main window,
    // which may change register meanwhile.
    std::unique_ptr<engine::Database> db;
    if (!platform::runWithRetry(parent, text(137) + engine::RegisterLocation(path).displayName() + text(138), [&] {
            db = engine::Database::open(path);
            return db != nullptr;
        }))
        return false;
    // The staging copy rewrites every changed row the list can print (all
    // of them when nothing narrows it).
    db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    const QString whole = QString::fromLatin1(ReportRun::StagingStatement);
    const QString staging = templatePath.isEmpty()
        ? whole
        : ReportStream::stagingStatement(*db, templatePath, formula, whole);
    if (!platform::runWithRetry(parent, text(139), [&] { return db->execute(staging); }))
        return false; // db goes out of scope: the connection is released
    db->close();
    return true;
}

// A long run shows how far it has come and can be cancelled. The dialog is
// modal, so the events it lets through repaint the windows and reach its
// Cancel button, and nothing else starts meanwhile.
class RunProgress
{
public:
    explicit RunProgress(QWidget *parent) : m_dialog(QString(), text(5), 0, 0, parent)
    {
        m_dialog.setWindowTitle(text(31));
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.setMinimumDuration(0);
        m_dialog.hide();
        m_started.start();
        m_lastEvents.start();
    }

    bool operator()(qint64 rows, int page, int pages)
    {
        if (m_lastEvents.elapsed() < 50)
            return !m_dialog.wasCanceled();
        m_lastEvents.restart();
        if (pages == 0) {
            m_dialog.setLabelText(text(455).arg(rows));
        } else {
            if (m_dialog.maximum() != pages)
                m_dialog.setRange(0, pages);
            m_dialog.setValue(page);
            m_dialog.setLabelText(text(456).arg(page).arg(pages));
        }
        if (!m_dialog.isVisible() && m_started.elapsed() >= 500) {
            BusyCursor::restore();
            m_dialog.show();
        }
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_started, m_lastEvents;
};

// Drawing units of a PDF list: fine enough that placing a glyph on them
// loses nothing a printer shows.
constexpr int PdfResolution = 300;

// Page set-up that every destination shares before the renderer sets the
// template's orientation and margins.
void preparePdf(QPdfWriter &w, const ReportTemplate &tpl)
{
    w.setTitle(tpl.title);
    w.setCreator(QStringLiteral("Zelvar"));
    w.setResolution(PdfResolution);
    w.setPageSize(QPageSize(QPageSize::A4));
}

} // namespace

void ReportRun::setCaptureForTests(bool on) { g_capture = on; }
std::optional<RunRecord> ReportRun::lastRun() { return g_last; }
void ReportRun::clearLastRun() { g_last.reset(); }

bool ReportRun::run(QWidget *parent, const RunRequest &req)
{
    // The dialog's check on leaving a box keeps unreadable dates away; should
    // one arrive all the same, nothing runs on a date range nobody typed.
    const std::optional<QString> formula = formulaFromBoxes(req.fromText, req.toText);
    if (!formula) {
        MessageBox::show(parent, text(290), text(291));
        return false;
    }

    const std::optional<QString> name = templateFileName(req.incoming, OffsetLingua);
    if (!stageDescriptions(parent, req.databasePath, name ? platform::findDataFile(*name) : QString(), *formula))
        return false;

    if (!name) {
        MessageBox::show(parent, QStringLiteral("Report don't available for this language"),
                         QGuiApplication::applicationDisplayName());
        return false;
    }

    RunRecord rec;
    rec.templateName = *name;
    rec.templatePath = platform::findDataFile(*name);
    rec.title = text(280);
    rec.destination = int(req.destination);
    rec.formula = *formula;
    g_last = rec;

    if (rec.templatePath.isEmpty()) {
        engineFailure(parent);
        return false;
    }
    QString why;
    const std::unique_ptr<ReportStream> report = ReportStream::open(rec.templatePath, req.databasePath, *formula, &why);
    if (!report) {
        engineFailure(parent);
        return false;
    }
    const ReportTemplate &tpl = report->tpl();
    if (saidOverBudget(parent, templateOverBudget(tpl), rec.templateName))
        return false;
    for (const ReportColumn &c : tpl.columns)
        rec.headings << c.heading;
    g_last = rec;

    // The list is read once, in one read transaction as short as the
    // reading, then laid out and drawn from its copy while other desks
    // may write to the register.
    SpilledRows rows;
    bool copied = false;
    {
        BusyCursor busy;
        RunProgress reading(parent);
        copied = rows.fill(*report, [&](qint64 n) { return reading(n, 0, 0); }, &why);
    }
    report->close();
    if (!copied) {
        if (!rows.cancelled())
            engineFailure(parent);
        return false;
    }

    const QString printDate = zelvar::today().toString(tpl.dateFormat);
    ReportRenderer renderer(tpl, rows, printDate);

    if (g_capture && req.destination != Destination::Pdf) {
        // The rows are kept for the test to see, and drawn all the same,
        // into memory, so it sees the pages it would get.
        QStringList cells;
        while (rows.next(&cells, &why))
            g_last->rows.push_back(cells);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        preparePdf(writer, tpl);
        if (!why.isEmpty() || !renderer.fitsBudget(&writer) || !renderer.render(&writer)) {
            if (!saidOverBudget(parent, renderer.overBudget(), rec.templateName))
                engineFailure(parent);
            return false;
        }
        g_last->pages = renderer.pageCount();
        return true;
    }

    switch (req.destination) {
    case Destination::Pdf: {
        RunProgress progress(parent);
        renderer.setProgress(std::ref(progress));
        const settings::SafeWrite written = [&] {
            BusyCursor busy;
            return settings::writeFileSafely(
                req.pdfPath,
                [&](QIODevice *out, QString *failure) {
                    return renderer.renderPdf(out, QPageSize(QPageSize::A4),
                                              {tpl.title, QStringLiteral("Zelvar"), PdfResolution}, failure);
                },
                &why);
        }();
        if (renderer.cancelled())
            return false; // the user stopped it: no file, nothing to say
        if (saidOverBudget(parent, renderer.overBudget(), rec.templateName))
            return false;
        if (written != settings::SafeWrite::Done) {
            MessageBox::show(parent, text(295) + u' ' + req.pdfPath, text(31), MessageBox::Ok, MessageBox::Critical);
            return false;
        }
        g_last->pages = renderer.pageCount();
        return true;
    }
    case Destination::Printer: {
        std::unique_ptr<QPrinter> own;
        QPrinter *printer = req.printer;
        if (!printer) {
            const QPrinterInfo info = QPrinterInfo::defaultPrinter();
            if (info.isNull()) {
                // Not a failure of the list: say what is missing.
                MessageBox::show(parent, text(398), text(31), MessageBox::Ok, MessageBox::Exclamation);
                return false;
            }
            own = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
            printer = own.get();
        }
        printer->setDocName(tpl.title);
        if (!renderer.fitsBudget(printer)) {
            if (!saidOverBudget(parent, renderer.overBudget(), rec.templateName))
                engineFailure(parent);
            return false;
        }
        RunProgress progress(parent);
        renderer.setProgress(std::ref(progress));
        if (!renderer.render(printer)) {
            if (renderer.cancelled()) {
                printer->abort();
                return false;
            }
            engineFailure(parent);
            return false;
        }
        g_last->pages = renderer.pageCount();
        return true;
    }
    case Destination::Preview: {
        std::unique_ptr<QPrinter> own;
        QPrinter *printer = req.printer;
        if (!printer) {
            own = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer = own.get();
        }
        printer->setDocName(tpl.title);
        printer->setPageOrientation(tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (!renderer.fitsBudget(printer)) {
            if (!saidOverBudget(parent, renderer.overBudget(), rec.templateName))
                engineFailure(parent);
            return false;
        }
        QPrintPreviewDialog preview(printer, parent);
        preview.setWindowTitle(rec.title);
        bool drawn = true;
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&](QPrinter *p) { drawn = renderer.render(p) && drawn; });
        const platform::OpenDialogGuard open(parent);
        preview.exec();
        if (!drawn) {
            engineFailure(parent);
            return false;
        }
        g_last->pages = renderer.pageCount();
        return true;
    }
    }
    return false;
}

} // namespace zelvar::printing
