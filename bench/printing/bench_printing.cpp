// Speed of printing:
//  1. a list of about 10,000 rows (the incoming items of a 22,200-row
//     register) read, selected, sorted and drawn into a PDF file;
//  2. on a 1,000,000-row register, the staging copy of the descriptions
//     ("update Zelvarino set AppoggioPerStampaNote = Descrizione") against
//     plain SQLite reading the whole table once.
//
// Registers come from the shared generator (descriptions of 50 to 500
// characters, so about half are longer than the 255 of the copy).
//
// bench_printing [--list-register-rows N] [--big-rows N] [--dir D] [--keep-pdf FILE] [--skip-big]
//                [--rounds N] [--only-longest] [--max-description N] [--qt-writer] [--template NAME]
// (--qt-writer: the list drawn through Qt's QPdfWriter instead of our writer)

#include "RegisterGenerator.h"
#include "engine/Database.h"
#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportRun.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

using namespace zelvar;

namespace {

// CPU time of this thread: steadier than the wall clock on a busy machine.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The process's peak resident memory in MB since the last resetPeakMemory().
double peakMemoryMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Every column of every row of one statement, read once with the C API.
double rawScan(const QString &path, const char *sql, qint64 *rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    qint64 n = 0, bytes = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            bytes += sqlite3_column_bytes(st, c);
        ++n;
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    *rows = n + (bytes == -1); // keep the reads
    return t.nsecsElapsed() / 1e9;
}

double rawRead(const QString &path, qint64 *rows)
{
    return rawScan(path, "SELECT * FROM \"Zelvarino\"", rows);
}

// The list's rows (the incoming ones) in the template's order: what reading
// costs without laying out or drawing.
double rawPrintOrder(const QString &path, qint64 *rows)
{
    return rawScan(path,
                   "SELECT * FROM \"Zelvarino\" WHERE \"EntrataUscita\" = '1' "
                   "ORDER BY \"Data\", \"Zelvarino\", rowid",
                   rows);
}

// The staging copy as a print run does it: its own connection, the
// statement, close. *changed = rows actually written.
double staging(const QString &path, int *changed, bool *ok)
{
    QElapsedTimer t;
    t.start();
    auto db = engine::Database::open(path);
    *ok = db && db->execute(QString::fromLatin1(printing::ReportRun::StagingStatement));
    if (!*ok)
        std::fprintf(stderr, "staging failed: %s\n", db ? qPrintable(db->lastError()) : "open");
    *changed = *ok ? sqlite3_changes(db->handle()) : 0;
    db.reset();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addOption({QStringLiteral("list-register-rows"), QStringLiteral("rows of the register listed"), QStringLiteral("n"),
                  QStringLiteral("22200")});
    cl.addOption({QStringLiteral("big-rows"), QStringLiteral("rows of the big register"), QStringLiteral("n"), QStringLiteral("1000000")});
    cl.addOption({QStringLiteral("max-description"), QStringLiteral("longest description of the list's register"),
                  QStringLiteral("n"), QStringLiteral("500")});
    cl.addOption({QStringLiteral("dir"), QStringLiteral("folder for the files"), QStringLiteral("dir")});
    cl.addOption({QStringLiteral("keep-pdf"), QStringLiteral("copy the list's PDF here"), QStringLiteral("file")});
    cl.addOption({QStringLiteral("skip-big"), QStringLiteral("only the list")});
    cl.addOption({QStringLiteral("rounds"), QStringLiteral("runs of each list (the best counts)"), QStringLiteral("n"),
                  QStringLiteral("5")});
    cl.addOption({QStringLiteral("only-longest"), QStringLiteral("only the list with the longest descriptions")});
    cl.addOption({QStringLiteral("qt-writer"), QStringLiteral("draw the list through Qt's QPdfWriter")});
    cl.addOption({QStringLiteral("template"), QStringLiteral("the list's template"), QStringLiteral("name"),
                  QStringLiteral("ElencoIn.rpt")});
    cl.process(app);

    QTemporaryDir tmp;
    const QString dir = cl.isSet(QStringLiteral("dir")) ? cl.value(QStringLiteral("dir")) : tmp.path();
    const QString templ = QStringLiteral(ZELVAR_SOURCE_DIR "/src/printing/templates/")
                          + cl.value(QStringLiteral("template"));
    QString error;

    // 1. The list, with descriptions that fit the print copy (up to 250
    //    characters, as most registers have) and with the generator's
    //    longer ones (up to 500).
    const bool qtWriter = cl.isSet(QStringLiteral("qt-writer"));
    const int maxDescription = cl.value(QStringLiteral("max-description")).toInt();
    for (const int longest : {250, maxDescription}) {
        if (cl.isSet(QStringLiteral("only-longest")) && longest != maxDescription)
            continue;
        bench::RegisterGeneratorOptions listOptions;
        listOptions.rows = cl.value(QStringLiteral("list-register-rows")).toLongLong();
        listOptions.maxDescription = longest;
        listOptions.minDescription = std::min(listOptions.minDescription, longest);
        const QString small = QDir(dir).filePath(QStringLiteral("list.mdb"));
        QFile::remove(small);
        if (!bench::generateRegister(small, listOptions, &error)) {
            std::fprintf(stderr, "cannot make the register: %s\n", qPrintable(error));
            return 1;
        }
        const QString pdf = QDir(dir).filePath(QStringLiteral("list.pdf"));
        qint64 copyBytes = 0;
        double bestPrepare = 1e9, bestRead = 1e9, bestRender = 1e9, bestTotal = 1e9, bestCpu = 1e9,
               bestProcessCpu = 1e9;
        int pages = 0;
        size_t listed = 0;
        const int rounds = std::max(1, cl.value(QStringLiteral("rounds")).toInt());
        resetPeakMemory(); // what the run holds, not what making the register took
        const double memoryBefore = peakMemoryMb();
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuSeconds();
            const double process0 = processCpuSeconds();
            // As a print run does it: one cursor, the rows copied in one
            // read transaction, then counted and drawn from the copy.
            const auto report = printing::ReportStream::open(templ, small, QString(), &error);
            if (!report) {
                std::fprintf(stderr, "prepare failed: %s\n", qPrintable(error));
                return 1;
            }
            const double prepared = t.nsecsElapsed() / 1e9;
            printing::SpilledRows rows;
            if (!rows.fill(*report, {}, &error)) {
                std::fprintf(stderr, "reading failed: %s\n", qPrintable(error));
                return 1;
            }
            report->close();
            bestRead = std::min(bestRead, t.nsecsElapsed() / 1e9 - prepared);
            copyBytes = rows.bytes();
            printing::ReportRenderer r(report->tpl(), rows, QStringLiteral("11/06/2024"));
            bool drawn = false;
            if (qtWriter) {
                QPdfWriter w(pdf);
                w.setResolution(300);
                w.setPageSize(QPageSize(QPageSize::A4));
                drawn = r.render(&w, &error);
            } else {
                QFile out(pdf);
                drawn = out.open(QIODevice::WriteOnly) && r.renderPdf(&out, QPageSize(QPageSize::A4), {}, &error);
            }
            if (!drawn) {
                std::fprintf(stderr, "render failed: %s\n", qPrintable(error));
                return 1;
            }
            const double total = t.nsecsElapsed() / 1e9;
            bestCpu = std::min(bestCpu, cpuSeconds() - cpu0);
            bestProcessCpu = std::min(bestProcessCpu, processCpuSeconds() - process0);
            bestPrepare = std::min(bestPrepare, prepared);
            bestRender = std::min(bestRender, total - prepared);
            bestTotal = std::min(bestTotal, total);
            pages = r.pageCount();
            listed = size_t(r.rowCount());
        }
        std::printf("list, descriptions %d-%d characters: %zu rows, %d pages, PDF %lld bytes\n",
                    listOptions.minDescription, longest, listed, pages, QFileInfo(pdf).size());
        std::printf("  open %.3f s, read+select+format+draw to PDF %.3f s, total %.3f s wall, %.3f s CPU of the "
                    "drawing thread, %.3f s CPU of all threads (best of %d), %.2f us per row, %.0f rows/s\n",
                    bestPrepare, bestRender, bestTotal, bestCpu, bestProcessCpu, rounds,
                    listed ? bestTotal * 1e6 / double(listed) : 0.0, double(listed) / bestTotal);
        std::printf("  the register's read transaction (rows read, selected, formatted and copied): %.3f s; "
                    "the copy on disk %lld MB\n",
                    bestRead, copyBytes >> 20);
        std::printf("  peak resident memory while listing: %.0f MB (%.0f MB before)\n", peakMemoryMb(), memoryBefore);
        qint64 rawRows = 0;
        const double raw = rawPrintOrder(small, &rawRows);
        std::printf("  raw SQLite, the same rows in print order through one cursor: %lld rows, %.3f s (%.1f%% of the run)\n",
                    rawRows, raw, 100.0 * raw / bestTotal);
        if (cl.isSet(QStringLiteral("keep-pdf")) && longest == 250) {
            QFile::remove(cl.value(QStringLiteral("keep-pdf")));
            QFile::copy(pdf, cl.value(QStringLiteral("keep-pdf")));
        }
    }
    if (cl.isSet(QStringLiteral("skip-big")))
        return 0;

    // 2. The staging copy on a big register.
    const int bigRows = cl.value(QStringLiteral("big-rows")).toInt();
    const QString big = QDir(dir).filePath(QStringLiteral("big.mdb"));
    QElapsedTimer gen;
    gen.start();
    bench::RegisterGeneratorOptions bigOptions;
    bigOptions.rows = bigRows;
    QFile::remove(big);
    if (!bench::generateRegister(big, bigOptions, &error)) {
        std::fprintf(stderr, "cannot make the big register: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("big register: %d rows made in %.1f s, file %lld MB\n", bigRows, gen.nsecsElapsed() / 1e9,
                QFileInfo(big).size() >> 20);
    qint64 n = 0;
    rawRead(big, &n); // warm the cache
    const double raw = rawRead(big, &n);
    std::printf("raw SQLite read of the table: %lld rows, %.3f s\n", n, raw);
    bool ok = false;
    int changed = 0;
    const double first = staging(big, &changed, &ok);
    if (!ok)
        return 1;
    std::printf("staging, first run (every copy written): %.3f s, %d rows written, %.2fx raw read\n", first, changed,
                first / raw);
    double repeat = 1e9;
    for (int i = 0; i < 3; ++i) {
        repeat = std::min(repeat, staging(big, &changed, &ok));
        if (!ok)
            return 1;
    }
    std::printf("staging, repeat run (copies current): %.3f s, %d rows written, %.2fx raw read (target <= 1.5x)\n",
                repeat, changed, repeat / raw);
    // A run after a few descriptions changed.
    int edited = 0;
    {
        auto db = engine::Database::open(big);
        sqlite3_exec(db->handle(), "UPDATE \"Zelvarino\" SET \"Descrizione\" = 'cambiata' WHERE \"Indice\" % 10000 = 0",
                     nullptr, nullptr, nullptr);
        edited = sqlite3_changes(db->handle());
    }
    const double few = staging(big, &changed, &ok);
    if (!ok)
        return 1;
    std::printf("staging after %d descriptions were edited: %.3f s, %d rows written, %.2fx raw read\n", edited, few,
                changed, few / raw);
    return 0;
}
