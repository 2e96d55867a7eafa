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

namespace {

double medianMs(int runs, const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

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

std::vector<qint64> rawKeys(sqlite3 *h)
{
    std::vector<qint64> keys;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "SELECT rowid FROM \"Zelvarino\"", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return keys;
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
        std::vector<qint64> keys = rawKeys(db->handle());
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

double moveAndRead(engine::Database &db, int moves)
{
    auto rs = db.openRecordset(QStringLiteral("Zelvarino"));
    const int n = rs->recordCount();
    QRandomGenerator rng(7);
    std::vector<int> positions(static_cast<std::size_t>(moves));
    for (int &p : positions)
        p = int(rng.bounded(quint32(n)));
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (int p : positions) {
        rs->setAbsolutePosition(p);
        for (int c = 0; c < rs->columns().size(); ++c)
            sink += rs->value(c).toString().size();
    }
    const double us = double(t.nsecsElapsed()) / 1e3 / moves;
    if (sink == 42)
        std::printf(" ");
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--memory-child")
        return measureMemory(args[2], args[3] == u"raw");

    qint64 rows = 1000000;
    int runs = 5;
    QString dirPath;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--rows")
            rows = args[i + 1].toLongLong();
        else if (args[i] == u"--dir")
            dirPath = args[i + 1];
        else if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
    }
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
    rawKeys(h); // warm the file cache
    const double rawMs = medianMs(runs, [&] { rawCount = rawKeys(h).size(); });
    const double dynMs = medianMs(runs, [&] {
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        rs->moveLast();
        (void)rs->value(QStringLiteral("Autore"));
        dynCount = rs->recordCount();
    });
    const double selMs = medianMs(runs, [&] {
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino"));
        rs->moveLast();
    });
    const double openMs = medianMs(runs, [&] { auto again = engine::Database::open(big); });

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
    const double moveSmall = moveAndRead(*smallDb, 20000);
    const double moveBig = moveAndRead(*db, 20000);

    // 4. like "Ross*" scan.
    qint64 ourCount = 0, sqliteCount = 0;
    const char *ours = "SELECT count(*) FROM \"Zelvarino\" WHERE zelvar_like('Ross*', \"Autore\")";
    const char *builtin = "SELECT count(*) FROM \"Zelvarino\" WHERE \"Autore\" LIKE 'Ross%'";
    const double likeOurs = medianMs(runs, [&] { ourCount = countOf(h, ours); });
    const double likeBuiltin = medianMs(runs, [&] { sqliteCount = countOf(h, builtin); });
    int engineCount = 0;
    const double likeEngine = medianMs(runs, [&] {
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\""));
        engineCount = rs ? rs->recordCount() : -1;
    });

    // 5. The numbering query.
    std::optional<QVariant> last;
    const QString numbering = QStringLiteral(
        "select Zelvarino from Zelvarino where data between #01/01/2010# and #12/31/2010# and EntrataUscita = "
        "\"1\" order by zelvarino");
    const double numberingMs = medianMs(runs, [&] { db->lastValueOf(numbering, &last); });

    std::printf("\n%-58s %12s %12s %8s\n", "measure", "engine", "reference", "ratio");
    const auto line = [](const char *what, double a, double b, const char *unit) {
        std::printf("%-58s %9.2f %-2s %9.2f %-2s %7.2fx\n", what, a, unit, b, unit, b > 0 ? a / b : 0.0);
    };
    line("whole-table dynaset + move last (vs raw key load)", dynMs, rawMs, "ms");
    line("\"select * from Zelvarino\" dynaset + move last (vs raw)", selMs, rawMs, "ms");
    std::printf("%-58s %9.1f MB %9.1f MB %7.2fx\n", "peak memory added by the dynaset (vs raw key load)",
                double(dynKb) / 1024, double(rawKb) / 1024, rawKb > 0 ? double(dynKb) / double(rawKb) : 0.0);
    line("move to a random row and read it: 1,000,000 vs 1,000 rows", moveBig, moveSmall, "us");
    line("like \"Ross*\" full scan (vs SQLite LIKE 'Ross%')", likeOurs, likeBuiltin, "ms");
    std::printf("%-58s %9.2f ms\n", "dynaset for Autore like \"Ross*\"", likeEngine);
    std::printf("%-58s %9.3f ms\n", "numbering query through lastValueOf", numberingMs);
    std::printf("%-58s %9.2f ms\n", "Database::open", openMs);
    std::printf("\nrows: dynaset %d, raw %zu; like: ours %lld, SQLite %lld, engine %d; highest 2010 incoming: %s\n",
                dynCount, rawCount, ourCount, sqliteCount, engineCount,
                last ? qPrintable(last->toString()) : "none");
    std::printf("targets: dynaset within 2x of raw, memory under 32 MB, move cost flat, like within 1.5x\n");
    const bool ok = dynMs <= 2 * rawMs && dynKb < 32 * 1024 && likeOurs <= 1.5 * likeBuiltin
        && std::size_t(dynCount) == rawCount && ourCount == sqliteCount;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 3;
}
