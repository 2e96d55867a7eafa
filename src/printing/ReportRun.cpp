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
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Clock.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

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

// Steps with the register file: open it (Retry/Cancel, 137 path 138), run the
// staging copy on it (Retry/Cancel, 139), close it. False when the user
// cancelled.
bool stageDescriptions(QWidget *parent, const QString &path)
{
    std::unique_ptr<engine::Database> db;
    if (!platform::runWithRetry(parent, text(137) + path + text(138), [&] {
            db = engine::Database::open(path);
            return db != nullptr;
        }))
        return false;
    // The staging copy rewrites every changed row of the register.
    db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    if (!platform::runWithRetry(parent, text(139),
                                [&] { return db->execute(QString::fromLatin1(ReportRun::StagingStatement)); }))
        return false; // db goes out of scope: the connection is released
    db->close();
    return true;
}

// Page set-up that every destination shares before the renderer sets the
// template's orientation and margins.
void preparePdf(QPdfWriter &w, const PreparedReport &r)
{
    w.setTitle(r.tpl.title);
    w.setCreator(QStringLiteral("Zelvar"));
    w.setResolution(300);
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

    if (!stageDescriptions(parent, req.databasePath))
        return false;

    const std::optional<QString> name = templateFileName(req.incoming, OffsetLingua);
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
    const std::optional<PreparedReport> report = prepareReport(rec.templatePath, req.databasePath, *formula, &why);
    if (!report) {
        engineFailure(parent);
        return false;
    }
    for (const ReportColumn &c : report->tpl.columns)
        rec.headings << c.heading;
    rec.rows = report->cells;
    g_last = rec;

    const QString printDate = zelvar::today().toString(report->tpl.dateFormat);
    ReportRenderer renderer(report->tpl, report->cells, printDate);

    if (g_capture && req.destination != Destination::Pdf) {
        // Drawn all the same, into memory, so a test sees the pages it would get.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        preparePdf(writer, *report);
        if (!renderer.render(&writer)) {
            engineFailure(parent);
            return false;
        }
        g_last->pages = renderer.pageCount();
        return true;
    }

    switch (req.destination) {
    case Destination::Pdf: {
        QSaveFile file(req.pdfPath);
        bool ok = file.open(QIODevice::WriteOnly);
        if (ok) {
            BusyCursor busy;
            QPdfWriter writer(&file);
            preparePdf(writer, *report);
            ok = renderer.render(&writer);
        }
        ok = ok && file.commit();
        if (!ok) {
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
        printer->setDocName(report->tpl.title);
        if (!renderer.render(printer)) {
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
        printer->setDocName(report->tpl.title);
        printer->setPageOrientation(report->tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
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
