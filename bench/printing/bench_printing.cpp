// Speed of printing:
//  1. a list of about 10,000 rows (the incoming items of a 22,200-row
//     register) read, selected, sorted and drawn into a PDF file;
//  2. on a 1,000,000-row register, the staging copy of the descriptions
//     ("update Zelvarino set AppoggioPerStampaNote = Descrizione") against
//     plain SQLite reading the whole table once;
//  3. with --thousand R1,R2,..: a list of about 1,000 incoming rows (a date
//     range) printed to PDF as a print run does it (staging, read, draw) on
//     registers of each size, against raw SQLite reading the same rows in
//     print order and against the same run staging the whole register,
//     in turns (--runs N each, medians).
//
// Registers come from the shared generator (descriptions of 50 to 500
// characters, so about half are longer than the 255 of the copy).
//
// bench_printing [--list-register-rows N] [--big-rows N] [--dir D] [--keep-pdf FILE] [--skip-big]
//                [--rounds N] [--only-longest] [--max-description N] [--qt-writer] [--template NAME]
//                [--thousand R1,R2,.. [--runs N]]
// (--qt-writer: the list drawn through Qt's QPdfWriter instead of our writer)

#include "BenchMemory.h"
#include "RegisterGenerator.h"
#include "engine/Database.h"
#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportChoice.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportRun.h"
#include "register/RegisterTable.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace zelvar;

namespace {

// CPU time of this thread: steadier than the wall clock on a busy machine.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// peakMemoryMb() (BenchMemory.h) counts from the last resetPeakMemory().
using bench::peakMemoryMb;
using bench::resetPeakMemory;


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

// A print run of the list of [from, to] to a PDF file: the staging copy
// (narrowed as the run narrows it, or of every row) on its own connection,
// then the rows read once and drawn.
bool printRun(const QString &path, const QString &templ, const QString &formula, const QString &pdf, bool wholeStaging,
              qint64 *listed)
{
    {
        auto db = engine::Database::open(path);
        if (db)
            db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
        const QString whole = QString::fromLatin1(printing::ReportRun::StagingStatement);
        if (!db || !db->execute(wholeStaging ? whole : printing::ReportStream::stagingStatement(*db, templ, formula, whole))) {
            std::fprintf(stderr, "staging failed: %s\n", db ? qPrintable(db->lastError()) : "open");
            return false;
        }
    }
    QString error;
    const auto report = printing::ReportStream::open(templ, path, formula, &error);
    printing::SpilledRows rows;
    if (!report || !rows.fill(*report, {}, &error)) {
        std::fprintf(stderr, "reading failed: %s\n", qPrintable(error));
        return false;
    }
    report->close();
    printing::ReportRenderer r(report->tpl(), rows, QStringLiteral("11/06/2024"));
    QFile out(pdf);
    const bool drawn = out.open(QIODevice::WriteOnly) && r.renderPdf(&out, QPageSize(QPageSize::A4), {}, &error);
    *listed = r.rowCount();
    return drawn;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Section 3: one register of each size, generated and upgraded as a first
// start does, removed after its figures.
int thousandRowLists(const QString &dir, const QString &templ, const QString &sizes, int runs)
{
    std::vector<std::pair<qint64, double>> nows;
    for (const QString &sizeText : sizes.split(u',')) {
        const qint64 size = sizeText.toLongLong();
        const QString path = QDir(dir).filePath(QStringLiteral("thousand-%1.mdb").arg(size));
        QFile::remove(path);
        QElapsedTimer gen;
        gen.start();
        bench::RegisterGeneratorOptions o;
        o.rows = size;
        QString error;
        if (!bench::generateRegister(path, o, &error) || checkAndUpgradeRegister(path, &error) != StartupCheck::Ok) {
            std::fprintf(stderr, "cannot make the register: %s\n", qPrintable(error));
            return 1;
        }
        // From 1 January 2010 to the day of the 1,000th incoming row after
        // it, or the day before where that list is nearer 1,000 rows.
        QDate to;
        {
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(h,
                               "SELECT Data FROM Zelvarino WHERE EntrataUscita = '1' AND Data >= '2010-01-01' "
                               "ORDER BY Data LIMIT 1 OFFSET 999",
                               -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW)
                to = QDate::fromString(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))).left(10),
                                       Qt::ISODate);
            sqlite3_finalize(st);
            const auto listed = [&](const QDate &last) {
                sqlite3_stmt *q = nullptr;
                sqlite3_prepare_v2(h, "SELECT count(*) FROM Zelvarino WHERE EntrataUscita = '1' AND Data >= '2010-01-01' "
                                      "AND Data < ?1", -1, &q, nullptr);
                const QByteArray end = last.addDays(1).toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(q, 1, end.constData(), -1, SQLITE_TRANSIENT);
                const qint64 n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
                sqlite3_finalize(q);
                return n;
            };
            if (to.isValid() && std::abs(listed(to.addDays(-1)) - 1000) < std::abs(listed(to) - 1000))
                to = to.addDays(-1);
            sqlite3_close(h);
        }
        const QDate from(2010, 1, 1);
        const std::optional<QString> formula
            = printing::formulaFromBoxes(from.toString(QStringLiteral("dd/MM/yyyy")), to.toString(QStringLiteral("dd/MM/yyyy")));
        if (!to.isValid() || !formula) {
            std::fprintf(stderr, "no date range of 1,000 rows\n");
            return 1;
        }
        const QByteArray rawSql = "SELECT * FROM \"Zelvarino\" WHERE \"EntrataUscita\" = '1' AND \"Data\" >= '"
            + from.toString(Qt::ISODate).toUtf8() + "' AND \"Data\" < '" + to.addDays(1).toString(Qt::ISODate).toUtf8()
            + "' ORDER BY \"Data\", \"Zelvarino\", rowid";
        std::printf("register of %lld rows made and upgraded in %.1f s\n", static_cast<long long>(size),
                    gen.nsecsElapsed() / 1e9);
        const QString pdf = QDir(dir).filePath(QStringLiteral("thousand.pdf"));
        std::vector<double> now, whole, raw;
        qint64 listed = 0, rawRows = 0;
        resetPeakMemory();
        for (int i = 0; i < runs + 1; ++i) {
            // In turns; the first round warms the cache and is not counted.
            QElapsedTimer t;
            t.start();
            if (!printRun(path, templ, *formula, pdf, false, &listed))
                return 1;
            const double a = t.nsecsElapsed() / 1e6;
            t.restart();
            if (!printRun(path, templ, *formula, pdf, true, &listed))
                return 1;
            const double b = t.nsecsElapsed() / 1e6;
            const double c = rawScan(path, rawSql.constData(), &rawRows) * 1e3;
            if (i == 0)
                continue;
            now.push_back(a);
            whole.push_back(b);
            raw.push_back(c);
        }
        std::printf("  list of %lld rows (%s to %s): print run %.1f ms, staging every row %.1f ms, raw read in "
                    "print order %.1f ms (%lld rows); peak memory %.0f MB (medians of %d)\n",
                    static_cast<long long>(listed), qPrintable(from.toString(Qt::ISODate)),
                    qPrintable(to.toString(Qt::ISODate)), medianOf(now), medianOf(whole), medianOf(raw),
                    static_cast<long long>(rawRows), peakMemoryMb(), runs);
        nows.push_back({size, medianOf(now) / double(std::max<qint64>(listed, 1))});
        QFile::remove(path);
        QFile::remove(pdf);
    }
    for (size_t i = 1; i < nows.size(); ++i)
        std::printf("1,000-row list at %lld rows vs at %lld rows, per row listed: %.2fx (target <= 1.2x)\n",
                    static_cast<long long>(nows[i].first), static_cast<long long>(nows.front().first),
                    nows[i].second / nows.front().second);
    return 0;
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
    cl.addOption({QStringLiteral("thousand"), QStringLiteral("sizes of the registers of the 1,000-row list"),
                  QStringLiteral("r1,r2,..")});
    cl.addOption({QStringLiteral("runs"), QStringLiteral("runs of each 1,000-row list"), QStringLiteral("n"),
                  QStringLiteral("5")});
    cl.process(app);

    QTemporaryDir tmp;
    const QString dir = cl.isSet(QStringLiteral("dir")) ? cl.value(QStringLiteral("dir")) : tmp.path();
    const QString templ = QStringLiteral(ZELVAR_SOURCE_DIR "/src/printing/templates/")
                          + cl.value(QStringLiteral("template"));
    QString error;
    if (cl.isSet(QStringLiteral("thousand")))
        return thousandRowLists(dir, templ, cl.value(QStringLiteral("thousand")),
                                std::max(1, cl.value(QStringLiteral("runs")).toInt()));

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
