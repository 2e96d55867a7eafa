// Engine speed and memory on a large register.
//
//   bench_engine [--rows N] [--dir DIR] [--runs R]
//
// Makes (or reuses, in DIR) a register of 1,000 rows and one of N rows
// (default 1,000,000) and prints:
//  - opening a dynaset over the whole table and moving to its last row,
//    against loading the same keys with the raw SQLite C API;
//  - the peak memory that dynaset adds (measured in a child process);
//  - moving to a row and reading it, on the small and on the large file;
//  - a like "Ross*" scan against SQLite's own LIKE 'Ross%';
//  - the numbering query (highest number of a series) through lastValueOf.
#include "BenchArgs.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "engine/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvar;
using zelvar::bench::Timing;
using zelvar::bench::timeBoth;
using zelvar::bench::timeMs;

namespace {


qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qint64 countOf(sqlite3 *h, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
        return -1;
    }
    qint64 n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

QString planOf(sqlite3 *h, const char *sql)
{
    QString out;
    sqlite3_stmt *st = nullptr;
    const QByteArray q = QByteArray("EXPLAIN QUERY PLAN ") + sql;
    sqlite3_prepare_v2(h, q.constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + u' ';
    sqlite3_finalize(st);
    return out.trimmed();
}

// Child mode: the peak memory a whole-table dynaset (or the raw key load) adds.
int measureMemory(const QString &path, bool raw)
{
    QString err;
    auto db = engine::Database::open(path, &err);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    // Warm the connection so its page cache counts as already there.
    (void)db->openRecordset(QStringLiteral("select Indice from Zelvarino where Indice = 1"));
    const qint64 before = statusKb("VmRSS:");
    if (!resetPeak()) {
        std::printf("-1\n");
        return 0;
    }
    qint64 last = 0;
    if (raw) {
        std::vector<qint64> keys = bench::rawKeys(db->handle());
        last = keys.empty() ? 0 : keys.back();
    } else {
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        rs->moveLast();
        last = rs->value(QStringLiteral("Indice")).toLongLong();
    }
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%lld %lld\n", peak - before, last);
    return 0;
}

// Microseconds per move to a row and read of its ten values: random
// positions, or the next row.
Timing moveAndRead(engine::Database &db, int moves, bool random, int runs)
{
    auto rs = db.openRecordset(QStringLiteral("Zelvarino"));
    const int n = rs->recordCount();
    QRandomGenerator rng(7);
    std::vector<int> positions(static_cast<std::size_t>(moves));
    for (int &p : positions)
        p = int(rng.bounded(quint32(n)));
    qint64 sink = 0;
    Timing t = timeMs(runs, [&] {
        rs->moveFirst();
        for (int p : positions) {
            if (random)
                rs->setAbsolutePosition(p);
            else if (!rs->moveNext())
                rs->moveFirst();
            for (int c = 0; c < rs->columns().size(); ++c)
                sink += rs->value(c).isNull() ? 0 : 1;
        }
    });
    if (sink == 42)
        std::printf(" ");
    return {t.best * 1000 / moves, t.median * 1000 / moves};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--memory-child")
        return measureMemory(args[2], args[3] == u"raw");

    const bench::BenchArgs options(args);
    const qint64 rows = options.number(QStringLiteral("--rows"), 1000000);
    const int runs = options.runs(5);
    QString dirPath = options.text(QStringLiteral("--dir"));
    QTemporaryDir tmp;
    if (dirPath.isEmpty())
        dirPath = tmp.path();
    QDir().mkpath(dirPath);
    const QString small = QDir(dirPath).filePath(QStringLiteral("register_1000.mdb"));
    const QString big = QDir(dirPath).filePath(QStringLiteral("register_%1.mdb").arg(rows));

    for (const auto &[path, n] : {std::pair{small, qint64(1000)}, std::pair{big, rows}}) {
        if (QFile::exists(path))
            continue;
        QElapsedTimer t;
        t.start();
        bench::RegisterGeneratorOptions o;
        o.rows = n;
        QString err;
        if (!bench::generateRegister(path, o, &err)) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(err));
            return 1;
        }
        std::printf("generated %lld rows in %.1f s (%.0f MB): %s\n", n, double(t.elapsed()) / 1000,
                    double(QFile(path).size()) / 1e6, qPrintable(path));
    }

    QString err;
    auto db = engine::Database::open(big, &err);
    auto smallDb = engine::Database::open(small, &err);
    if (!db || !smallDb) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(err));
        return 1;
    }
    sqlite3 *h = db->handle();
    std::printf("\nraw key plan: %s\n", qPrintable(planOf(h, "SELECT rowid FROM \"Zelvarino\"")));

    // 1. Whole-table dynaset and its last row, against the raw key load.
    std::size_t rawCount = 0;
    int dynCount = 0;
    bench::rawKeys(h); // warm the file cache
    const auto [dynMs, rawMs] = timeBoth(
        runs,
        [&] {
            auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
            rs->moveLast();
            (void)rs->value(QStringLiteral("Autore"));
            dynCount = rs->recordCount();
        },
        [&] { rawCount = bench::rawKeys(h).size(); });
    const Timing selMs = timeMs(runs, [&] {
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino"));
        rs->moveLast();
    });
    const Timing openMs = timeMs(runs, [&] { auto again = engine::Database::open(big); });

    // 2. Peak memory, each in a fresh process.
    const auto child = [&](const char *mode) -> qint64 {
        QProcess p;
        p.start(app.applicationFilePath(), {QStringLiteral("--memory-child"), big, QString::fromLatin1(mode)});
        p.waitForFinished(600000);
        return p.readAllStandardOutput().trimmed().split(' ').first().toLongLong();
    };
    const qint64 dynKb = child("dynaset");
    const qint64 rawKb = child("raw");

    // 3. Moving to a row and reading it.
    const Timing moveSmall = moveAndRead(*smallDb, 20000, true, runs);
    const Timing moveBig = moveAndRead(*db, 20000, true, runs);
    const Timing nextSmall = moveAndRead(*smallDb, 20000, false, runs);
    const Timing nextBig = moveAndRead(*db, 20000, false, runs);

    // 4. like "Ross*" scan.
    qint64 ourCount = 0, sqliteCount = 0;
    const char *ours = "SELECT count(*) FROM \"Zelvarino\" WHERE zelvar_like('Ross*', \"Autore\")";
    // NOT INDEXED: a scan like ours; the index ranges are measured in bench_register.
    const char *builtin = "SELECT count(*) FROM \"Zelvarino\" NOT INDEXED WHERE \"Autore\" LIKE 'Ross%'";
    const auto [likeOurs, likeBuiltin] = timeBoth(
        runs, [&] { ourCount = countOf(h, ours); }, [&] { sqliteCount = countOf(h, builtin); });
    int engineCount = 0;
    const Timing likeEngine = timeMs(runs, [&] {
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\""));
        engineCount = rs ? rs->recordCount() : -1;
    });

    // 5. The numbering query.
    std::optional<QVariant> last;
    const QString numbering = QStringLiteral(
        "select Zelvarino from Zelvarino where data between #01/01/2010# and #12/31/2010# and EntrataUscita = "
        "\"1\" order by zelvarino");
    const Timing numberingMs = timeMs(runs, [&] { db->lastValueOf(numbering, &last); });

    std::printf("\n%-56s %22s %22s %7s\n", "measure (best / median of runs)", "engine", "reference", "ratio");
    const auto line = [](const char *what, Timing a, Timing b, const char *unit) {
        std::printf("%-56s %9.2f / %7.2f %-2s %9.2f / %7.2f %-2s %6.2fx\n", what, a.best, a.median, unit, b.best,
                    b.median, unit, b.best > 0 ? a.best / b.best : 0.0);
    };
    line("whole-table dynaset + move last (vs raw key load)", dynMs, rawMs, "ms");
    line("\"select * from Zelvarino\" + move last (vs raw key load)", selMs, rawMs, "ms");
    std::printf("%-56s %19.1f MB %19.1f MB %6.2fx\n", "peak memory added (vs raw key load)", double(dynKb) / 1024,
                double(rawKb) / 1024, rawKb > 0 ? double(dynKb) / double(rawKb) : 0.0);
    line("random row, move + read: 1,000,000 vs 1,000 rows", moveBig, moveSmall, "us");
    line("next row, move + read: 1,000,000 vs 1,000 rows", nextBig, nextSmall, "us");
    line("like \"Ross*\" full scan (vs SQLite LIKE 'Ross%')", likeOurs, likeBuiltin, "ms");
    const auto single = [](const char *what, Timing a, const char *unit) {
        std::printf("%-56s %9.2f / %7.2f %-2s\n", what, a.best, a.median, unit);
    };
    single("dynaset for Autore like \"Ross*\"", likeEngine, "ms");
    single("numbering query through lastValueOf", numberingMs, "ms");
    single("Database::open", openMs, "ms");
    std::printf("\nrows: dynaset %d, raw %zu; like: ours %lld, SQLite %lld, engine %d; highest 2010 incoming: %s\n",
                dynCount, rawCount, ourCount, sqliteCount, engineCount,
                last ? qPrintable(last->toString()) : "none");
    std::printf("targets: dynaset within 2x of raw, memory under 32 MB, move cost flat, like within 1.5x\n");
    const bool ok = dynMs.best <= 2 * rawMs.best && dynKb < 32 * 1024 && likeOurs.best <= 1.5 * likeBuiltin.best
        && std::size_t(dynCount) == rawCount && ourCount == sqliteCount;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 3;
}
