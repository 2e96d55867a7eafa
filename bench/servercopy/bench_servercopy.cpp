// Copying a register file to a server register: the program's copy (rows,
// history, fingerprints, one transaction, read back and summed before the
// commit) against raw libpq doing the same on the same rows in the same run
// (the rows read with the raw SQLite API, COPY FROM STDIN into tables of
// the same columns, every row read back, one transaction).
//
//   source scripts/pgcluster.sh && pg_cluster_start
//   bench_servercopy [--rows N] [--dir DIR] [--runs R] [--only ours|raw]
//
// --only runs one side alone, so that /usr/bin/time -v shows its own peak
// memory (the raw side holds every row it reads back at once).
//
// ZELVAR_PG_URI names the server (as for the tests); each run copies into a
// database of its own, dropped afterwards. The register has one history row
// per entry, as a register kept with this program has.
#include "BenchArgs.h"
#include "BenchServer.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "register/ServerCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace zelvar;

namespace {

using bench::pqOk;

int g_round = 0;

// A database name of its own for each run.
QString freshName()
{
    return QStringLiteral("zelvar_bench_copy_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_round);
}

// One history row per entry, as new entries leave them.
bool addHistory(const QString &path)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &h);
    char *msg = nullptr;
    const int rc = sqlite3_exec(
        h,
        "INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, entry_number, "
        "entry_year, entry_direction, changes) SELECT '2026-01-02T10:00:00.000Z', '2026-01-02T11:00:00.000+01:00', "
        "'anna', 'desk-1', 'new', Indice, Zelvarino, CAST(substr(Data, 1, 4) AS INTEGER), EntrataUscita, "
        "json_array(json_object('field', 'Autore', 'before', NULL, 'after', Autore), json_object('field', "
        "'Destinatario', 'before', NULL, 'after', Destinatario), json_object('field', 'Descrizione', 'before', NULL, "
        "'after', Descrizione)) FROM Zelvarino ORDER BY Indice",
        nullptr, nullptr, &msg);
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "%s\n", msg);
    sqlite3_free(msg);
    sqlite3_close(h);
    return rc == SQLITE_OK;
}

// COPY's text form of one value.
void copyValue(QByteArray *out, sqlite3_stmt *st, int i)
{
    if (sqlite3_column_type(st, i) == SQLITE_NULL) {
        out->append("\\N");
        return;
    }
    bench::appendCopyText(out, reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
}

// One table: every row from the file into the server by COPY.
bool copyTable(sqlite3 *h, PGconn *c, const char *select, const char *copy)
{
    if (!pqOk(PQexec(c, copy), c, copy))
        return false;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, select, -1, &st, nullptr);
    QByteArray line;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        line.clear();
        for (int i = 0; i < n; ++i) {
            if (i)
                line.append('\t');
            copyValue(&line, st, i);
        }
        line.append('\n');
        if (PQputCopyData(c, line.constData(), int(line.size())) != 1)
            break;
    }
    sqlite3_finalize(st);
    return PQputCopyEnd(c, nullptr) == 1 && pqOk(PQgetResult(c), c, "COPY end");
}

// Every row back, as the copy reads them for its sum.
bool readBack(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    qint64 bytes = 0;
    for (int i = 0; ok && i < PQntuples(r); ++i)
        for (int j = 0; j < PQnfields(r); ++j)
            bytes += PQgetlength(r, i, j);
    return pqOk(r, c, sql) && bytes >= 0;
}

bool rawCopy(const QString &file, const QString &uri)
{
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    ok = ok && bench::pqExec(c, "BEGIN")
        && bench::pqExec(c, "CREATE TABLE z(\"Autore\" varchar(30), \"Destinatario\" varchar(60), \"Data\" "
                             "timestamp(0), \"Descrizione\" text, \"Tipo\" varchar(1), \"EntrataUscita\" varchar(1), "
                             "\"Zelvarino\" integer, \"Indice\" integer PRIMARY KEY, \"Fax\" boolean, "
                             "\"AppoggioPerStampaNote\" text)")
        && bench::pqExec(c, "CREATE TABLE h(id bigint PRIMARY KEY, at_utc text, at_local text, user_name text, "
                             "host_name text, action text, entry_key bigint, entry_number bigint, entry_year integer, "
                             "entry_direction text, changes text)")
        && copyTable(h,
                     c,
                     "SELECT Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, Zelvarino, Indice, "
                     "CASE WHEN Fax THEN 't' ELSE 'f' END, AppoggioPerStampaNote FROM Zelvarino ORDER BY Indice",
                     "COPY z FROM STDIN")
        && copyTable(h, c, "SELECT * FROM ZelvarHistory ORDER BY id", "COPY h FROM STDIN")
        && readBack(c, "SELECT * FROM z ORDER BY \"Indice\"") && readBack(c, "SELECT * FROM h ORDER BY id")
        && bench::pqExec(c, "COMMIT");
    PQfinish(c);
    sqlite3_close(h);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bench::BenchArgs args(app.arguments());
    const qint64 rows = args.number(QStringLiteral("--rows"), 10000);
    const int runs = args.runs(1);
    bench::BenchServer server;
    if (!server.open())
        return 2;
    QTemporaryDir tmp;
    const QString dir = args.text(QStringLiteral("--dir"), tmp.path());
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QStringLiteral("copy_%1.mdb").arg(rows));
    QElapsedTimer t;
    t.start();
    if (!QFile::exists(file)) {
        bench::RegisterGeneratorOptions o;
        o.rows = rows;
        QString error;
        if (!bench::generateRegister(file, o, &error) || !addHistory(file)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            QFile::remove(file);
            return 1;
        }
        std::printf("register of %lld rows (+ as many history rows) made in %.1f s\n", rows, t.elapsed() / 1000.0);
    }
    const QString only = args.text(QStringLiteral("--only"));
    bool failed = false;
    // Where the time of the program's copy goes: from the start to each
    // phase's first report, summed over the runs.
    constexpr int Phases = 4;
    double phaseMs[Phases + 1] = {};
    const auto [ours, raw] = bench::timeBoth(
        runs,
        [&] {
            if (only == u"raw")
                return;
            const QString name = freshName();
            const QString uri = server.create(name);
            QElapsedTimer clock;
            clock.start();
            double seen[Phases] = {};
            bool reached[Phases] = {};
            const ServerCopyResult r = copyRegisterToServer(file, uri, [&](ServerCopyPhase phase, qint64, qint64) {
                const int p = int(phase);
                if (!reached[p]) {
                    reached[p] = true;
                    seen[p] = double(clock.nsecsElapsed()) / 1e6;
                }
                return true;
            });
            double before = 0;
            for (int p = 0; p < Phases; ++p) {
                phaseMs[p] += reached[p] ? seen[p] - before : 0;
                before = reached[p] ? seen[p] : before;
            }
            phaseMs[Phases] += double(clock.nsecsElapsed()) / 1e6 - before;
            if (r.outcome != ServerCopyResult::Outcome::Copied || r.rows != rows) {
                std::fprintf(stderr, "copy failed: %s\n", qPrintable(r.error));
                failed = true;
            }
            server.drop(name);
        },
        [&] {
            if (only == u"ours")
                return;
            const QString name = freshName();
            failed |= !rawCopy(file, server.create(name));
            server.drop(name);
        });
    if (only.isEmpty())
        std::printf("copy of %lld rows to the server: ours best %.0f ms median %.0f ms (%.1f us a row); "
                    "raw libpq best %.0f ms median %.0f ms; %.2fx\n",
                    rows, ours.best, ours.median, ours.median * 1000.0 / double(std::max<qint64>(rows, 1)), raw.best,
                    raw.median, raw.median > 0 ? ours.median / raw.median : 0.0);
    else
        std::printf("copy of %lld rows to the server, %s alone: best %.0f ms median %.0f ms\n", rows, qPrintable(only),
                    only == u"raw" ? raw.best : ours.best, only == u"raw" ? raw.median : ours.median);
    std::printf("ours by phase (mean of %d runs): opening %.0f ms, entries %.0f ms, history %.0f ms, "
                "fingerprints %.0f ms, check and commit %.0f ms\n",
                runs, phaseMs[0] / runs, phaseMs[1] / runs, phaseMs[2] / runs, phaseMs[3] / runs, phaseMs[4] / runs);
    return failed ? 1 : 0;
}
