// A server register of 100,000 and 1,000,000 rows, each figure against the
// tightest raw libpq way to do the same work on the same database in the
// same run:
// - confirming a new entry (the number of its series, per year and
//   direction, read under the series lock, and the row stored, in one
//   transaction) vs raw libpq taking the same advisory lock, reading the
//   same maximum and running one prepared INSERT, in one transaction; the
//   same with the history row the main window writes, vs raw libpq adding
//   the same row (time, user, every field's value) with a second prepared
//   INSERT; each also against raw libpq making the same checks' reads as
//   the program (the catalogue's token, the numbering rule, the
//   fingerprint of what is on the tables with the lock and again in
//   COMMIT's round trip);
// - searches (the selection opened, its count, its first row read): Autore
//   "Ross*", the exact name "Rossi Andrea", Destinatario "*padova*", vs raw
//   libpq reading the keys off an index (a case-insensitive range, the
//   program's fold index, its trigram index) and the first row by key.
//
//   bench_server [--rows 100000,1000000] [--runs 51] [--keep 1]
//
// --keep 1 leaves the databases (zelvar_bench_<rows>) on the server, to look
// at the plans.
//
// The server: ZELVAR_PG_URI (password in PGPASSWORD or ~/.pgpass), a role
// that may create databases; each size gets a database of its own, filled
// through COPY and dropped at the end. scripts/pgcluster.sh starts a private
// one:  sh -c '. scripts/pgcluster.sh && pg_cluster_start "" && build-rel/bench/server/bench_server'
#include "BenchArgs.h"
#include "BenchEntry.h"
#include "BenchServer.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "engine/Database.h"
#include "engine/server/PgCheck.h"
#include "engine/server/PgConnection.h"
#include "engine/server/PgWire.h"
#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "util/Dates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvar;
using bench::storeEntry;
using bench::pqExec;
using bench::pqOk;

namespace {

// The key space of the program's series locks (pg_advisory_xact_lock's
// first key): the lock is the same one, so that raw and program wait alike.
constexpr int SeriesLockClass = 0x5A454C56;

// Untimed runs of each side first: both connections' statements prepared
// and their plans settled before the clock starts.
constexpr int WarmUp = 20;

void row(const char *what, double ours, double raw, double target)
{
    const double ratio = raw > 0 ? ours / raw : 0;
    std::printf("%-60s %10.3f ms %10.3f ms %7.2fx  (target %.1fx) %s\n", what, ours, raw, ratio, target,
                ratio <= target ? "ok" : "OVER");
}

// The register made as connecting to a server makes it, filled through
// COPY, then the start-up check the program runs on it.
bool makeRegister(const QString &uri, qint64 rows)
{
    QString error;
    {
        auto c = engine::PgConnection::open(uri, &error);
        if (!c || !c->ensureRegister(zelvarinoTableDef(), RegisterLocale)) {
            std::fprintf(stderr, "register: %s\n", qPrintable(c ? c->lastError() : error));
            return false;
        }
    }
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "connect: %s\n", PQerrorMessage(c));
        PQfinish(c);
        return false;
    }
    QElapsedTimer t;
    t.start();
    bool good = pqOk(PQexec(c, "COPY \"Zelvarino\"(\"Autore\", \"Destinatario\", \"Data\", \"Descrizione\", \"Tipo\", "
                             "\"EntrataUscita\", \"Zelvarino\", \"Fax\") FROM STDIN"),
                   c, "COPY");
    bench::RegisterGeneratorOptions o;
    o.rows = rows;
    QByteArray buffer;
    good = good && bench::generateRows(o, [&](const bench::GeneratedRow &r) {
        bench::appendCopyText(&buffer, r.autore.toUtf8());
        buffer += '\t';
        bench::appendCopyText(&buffer, r.destinatario.toUtf8());
        buffer += '\t' + r.data.toString(Qt::ISODate).toLatin1() + '\t';
        bench::appendCopyText(&buffer, r.descrizione.toUtf8());
        buffer += '\t' + r.tipo.toLatin1() + '\t' + QByteArray::number(r.direction) + '\t'
            + QByteArray::number(r.number) + '\t' + (r.fax ? "t" : "f") + '\n';
        if (buffer.size() < (1 << 20))
            return true;
        const bool sent = PQputCopyData(c, buffer.constData(), int(buffer.size())) == 1;
        buffer.clear();
        return sent;
    });
    good = good && PQputCopyData(c, buffer.constData(), int(buffer.size())) == 1;
    good = PQputCopyEnd(c, good ? nullptr : "generator failed") == 1 && good;
    good = pqOk(PQgetResult(c), c, "COPY end") && good;
    // Vacuumed now, so that the server's own vacuum of the new rows does not
    // run during the timed work.
    good = good && pqExec(c, "VACUUM ANALYZE");
    PQfinish(c);
    if (!good)
        return false;
    std::printf("filled %lld rows through COPY in %.1f s\n", static_cast<long long>(rows), double(t.elapsed()) / 1000.0);
    t.start();
    if (checkAndUpgradeRegister(uri, &error) != StartupCheck::Ok) {
        std::fprintf(stderr, "start-up check: %s\n", qPrintable(error));
        return false;
    }
    std::printf("start-up check and upgrade (indexes, tables of ours): %.1f s\n", double(t.elapsed()) / 1000.0);
    return true;
}

// Statements sent in one round trip (BEGIN with the first, a check with
// COMMIT); the answer of the one at keep (its rows, or the first failure)
// into *kept when asked, the others dropped.
bool pqPipeline(PGconn *c, const std::function<bool()> &send, int statements, int keep = -1,
                PGresult **kept = nullptr)
{
    bool good = PQenterPipelineMode(c) == 1 && send() && PQpipelineSync(c) == 1;
    PGresult *failure = nullptr;
    for (int i = 0; good && i < statements; ++i)
        while (PGresult *r = PQgetResult(c)) {
            const ExecStatusType s = PQresultStatus(r);
            if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && !failure)
                failure = r;
            else if (i == keep && kept && !*kept)
                *kept = r;
            else
                PQclear(r);
        }
    for (PGresult *r = good ? PQgetResult(c) : nullptr; r; r = PQgetResult(c)) {
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync)
            break;
    }
    good = PQexitPipelineMode(c) == 1 && good;
    if (failure)
        std::fprintf(stderr, "pipeline: %s\n", PQresultErrorMessage(failure));
    PQclear(failure);
    return good && !failure;
}

// Raw libpq confirming: the series lock, its maximum, one prepared INSERT
// (and, with history, the history row), in one transaction; BEGIN in the
// lock's round trip. Checked, the same reads as the program's: the
// catalogue's token, the numbering rule (FOR SHARE) and the fingerprint of
// the schema's tables with the lock, and the fingerprint again in COMMIT's
// round trip, as a statement that fails when it changed.
struct RawConfirm {
    PGconn *c;
    bool history;
    bool checked = false;
    QByteArray fingerprint;
    QByteArray name(const char *what) const
    {
        return QByteArray(what) + (history ? "_h" : "") + (checked ? "_c" : "");
    }

    bool prepare()
    {
        QByteArray lock = "SELECT pg_advisory_xact_lock($1::integer, $2::integer)";
        if (checked) {
            PGresult *r = PQexec(c, "SELECT CAST(pg_catalog.array_agg(c.oid ORDER BY c.oid) AS text), "
                                    "CAST(pg_catalog.current_schema() AS regnamespace)::oid FROM pg_catalog.pg_class c "
                                    "WHERE c.relnamespace = CAST(pg_catalog.current_schema() AS regnamespace) "
                                    "AND c.relkind = 'r'");
            const QString oids = PQresultStatus(r) == PGRES_TUPLES_OK ? QString::fromLatin1(PQgetvalue(r, 0, 0)) : QString();
            const QString ns = PQresultStatus(r) == PGRES_TUPLES_OK ? QString::fromLatin1(PQgetvalue(r, 0, 1)) : QString();
            if (!pqOk(r, c, "tables"))
                return false;
            const QString print = engine::pg::fingerprintSelect(
                QStringLiteral("CAST('%1' AS pg_catalog.oid[])").arg(oids), QStringLiteral("CAST(%1 AS pg_catalog.oid)").arg(ns));
            r = PQexec(c, print.toUtf8().constData());
            fingerprint = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
            if (!pqOk(r, c, "fingerprint"))
                return false;
            lock += ", (SELECT value FROM zelvar_meta WHERE key = 'catalogue'), "
                    "(SELECT value FROM zelvar_meta WHERE key = 'numbering' FOR SHARE), (" + print.toUtf8() + ')';
            if (!pqOk(PQprepare(c, name("guard").constData(), engine::pg::numbered(engine::pg::fingerprintGuard(print)).constData(),
                                1, nullptr),
                      c, "guard"))
                return false;
        }
        return pqOk(PQprepare(c, name("lock").constData(), lock.constData(), 2, nullptr), c, "lock")
            && pqOk(PQprepare(c, name("highest").constData(),
                            "SELECT max(\"Zelvarino\") FROM \"Zelvarino\" WHERE \"EntrataUscita\" = $1 "
                            "AND \"Data\" >= $2::timestamp AND \"Data\" < $3::timestamp",
                            3, nullptr),
                  c, "highest")
            && pqOk(PQprepare(c, name("insert").constData(),
                            "INSERT INTO \"Zelvarino\"(\"Autore\", \"Destinatario\", \"Data\", \"Descrizione\", "
                            "\"Tipo\", \"EntrataUscita\", \"Zelvarino\", \"Fax\") VALUES ('Bench Autore', "
                            "'Bench Destinatario', $1::timestamp, 'Lettera di prova per la misura dei tempi', '1', $2, "
                            "$3::integer, false) RETURNING \"Indice\"",
                            3, nullptr),
                  c, "insert")
            && (!history
                || pqOk(PQprepare(c, name("history").constData(),
                                "INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, "
                                "entry_number, entry_year, entry_direction, changes) VALUES "
                                "($1, $2, $3, $4, $5, $6::bigint, $7::integer, $8::integer, $9, $10)",
                                10, nullptr),
                      c, "history"));
    }

    bool run(const QDate &date, const QString &eu)
    {
        const QByteArray cls = QByteArray::number(SeriesLockClass);
        const QByteArray key = QByteArray::number(eu.toInt() * 10000 + date.year());
        const QByteArray e = eu.toLatin1();
        const QByteArray from = QDate(date.year(), 1, 1).toString(Qt::ISODate).toLatin1();
        const QByteArray to = QDate(date.year() + 1, 1, 1).toString(Qt::ISODate).toLatin1();
        const QByteArray d = date.toString(Qt::ISODate).toLatin1();
        const char *lockArgs[] = {cls.constData(), key.constData()};
        PGresult *locked = nullptr;
        bool good = pqPipeline(
            c,
            [&] {
                return PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
                    && PQsendQueryPrepared(c, name("lock").constData(), 2, lockArgs, nullptr, nullptr, 0) == 1;
            },
            2, 1, &locked);
        // The program compares what the lock read with what it checked.
        good = good && (!checked || fingerprint == PQgetvalue(locked, 0, 3));
        PQclear(locked);
        qint64 n = 1;
        if (good) {
            const char *args[] = {e.constData(), from.constData(), to.constData()};
            PGresult *r = PQexecPrepared(c, name("highest").constData(), 3, args, nullptr, nullptr, 0);
            if (PQresultStatus(r) == PGRES_TUPLES_OK && !PQgetisnull(r, 0, 0))
                n = QByteArray(PQgetvalue(r, 0, 0)).toLongLong() + 1;
            good = pqOk(r, c, "highest");
        }
        const QByteArray number = QByteArray::number(n);
        QByteArray indice;
        if (good) {
            const char *args[] = {d.constData(), e.constData(), number.constData()};
            PGresult *r = PQexecPrepared(c, name("insert").constData(), 3, args, nullptr, nullptr, 0);
            if (PQresultStatus(r) == PGRES_TUPLES_OK)
                indice = PQgetvalue(r, 0, 0);
            good = pqOk(r, c, "insert");
        }
        if (good && history) {
            // The row the program writes: the time, who, and every field's value.
            const QByteArray year = QByteArray::number(date.year());
            const QByteArray at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
            const QByteArray changes = "[{\"after\":\"Bench Autore\",\"before\":null,\"field\":\"Autore\"},"
                                       "{\"after\":\"Bench Destinatario\",\"before\":null,\"field\":\"Destinatario\"},"
                                       "{\"after\":\"" + d + "\",\"before\":null,\"field\":\"Data\"},"
                                       "{\"after\":\"Lettera di prova per la misura dei tempi\",\"before\":null,"
                                       "\"field\":\"Descrizione\"},{\"after\":\"1\",\"before\":null,\"field\":\"Tipo\"},"
                                       "{\"after\":\"" + e + "\",\"before\":null,\"field\":\"EntrataUscita\"},"
                                       "{\"after\":\"" + number + "\",\"before\":null,\"field\":\"Zelvarino\"},"
                                       "{\"after\":\"0\",\"before\":null,\"field\":\"Fax\"}]";
            const char *args[] = {at.constData(), at.constData(), "bench", "host", "new", indice.constData(),
                                  number.constData(), year.constData(), e.constData(), changes.constData()};
            good = pqOk(PQexecPrepared(c, name("history").constData(), 10, args, nullptr, nullptr, 0), c, "history");
        }
        if (good && checked) {
            const char *guardArgs[] = {fingerprint.constData()};
            good = pqPipeline(
                c,
                [&] {
                    return PQsendQueryParams(c, "SAVEPOINT zelvar_commit", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
                        && PQsendQueryPrepared(c, name("guard").constData(), 1, guardArgs, nullptr, nullptr, 0) == 1
                        && PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
                },
                3);
            return (good || pqExec(c, "ROLLBACK")) && good;
        }
        return pqExec(c, good ? "COMMIT" : "ROLLBACK") && good;
    }
};

// Keys off an index range, then the first row by key: what the program's
// search does with its result. The same work, a prefix ignoring case: the
// range of lower() in code point order, on an index of its own made for the
// baseline (lower() folds less than the program does, never more).
int rawSearch(PGconn *c)
{
    PGresult *r = PQexecPrepared(c, "search", 0, nullptr, nullptr, nullptr, 0);
    std::vector<QByteArray> keys;
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i)
            keys.emplace_back(PQgetvalue(r, i, 0));
    pqOk(r, c, "search");
    if (!keys.empty()) {
        const char *args[] = {keys.front().constData()};
        pqOk(PQexecPrepared(c, "first", 1, args, nullptr, nullptr, 0), c, "first row");
    }
    return int(keys.size());
}

bool benchSize(bench::BenchServer &server, qint64 rows, int runs, bool keep)
{
    const QString name = QStringLiteral("zelvar_bench_%1").arg(rows);
    const QString uri = server.create(name);
    if (uri.isEmpty())
        return false;
    bool good = makeRegister(uri, rows);
    QString error;
    auto db = good ? engine::Database::open(uri, &error) : nullptr;
    PGconn *raw = PQconnectdb(uri.toUtf8().constData());
    if (good && (!db || PQstatus(raw) != CONNECTION_OK)) {
        std::fprintf(stderr, "open: %s %s\n", qPrintable(error), PQerrorMessage(raw));
        good = false;
    }
    RawConfirm plain{raw, false, false, {}}, withHistory{raw, true, false, {}}, plainChecked{raw, false, true, {}},
        historyChecked{raw, true, true, {}};
    good = good && plain.prepare() && plainChecked.prepare();
    if (good) {
        std::printf("server register of %lld rows, median of %d runs\n", static_cast<long long>(rows), runs);
        std::printf("%-60s %13s %13s %8s\n", "", "ours", "raw libpq", "ratio");
        const auto confirm = [&](engine::Database &d, engine::Recordset &rs, int i) {
            const QDate date(2010 + (i % 10), 1 + (i % 12), 10);
            const QString eu = (i % 2) ? QStringLiteral("1") : QStringLiteral("2");
            qint64 n = 0;
            if (numberAndStore(d, formatUserDate(date), eu, true, true,
                               [&](qint64 k) { return storeEntry(rs, date, eu, k); }, &n)
                != NumberResult::Ok)
                std::fprintf(stderr, "confirm failed: %s\n", qPrintable(d.lastError()));
        };
        const auto rawConfirm = [](RawConfirm &r, int j) {
            const QDate date(2010 + (j % 10), 1 + (j % 12), 10);
            if (!r.run(date, (j % 2) ? QStringLiteral("1") : QStringLiteral("2")))
                std::fprintf(stderr, "raw confirm failed\n");
        };
        // Against raw libpq without the checks, and with the same checks' reads.
        const auto confirmRows = [&](engine::Database &d, RawConfirm &bare, RawConfirm &same, const char *what,
                                     const char *whatChecked) {
            auto rs = d.openRecordset(QStringLiteral("select * from Zelvarino where Indice = -1"));
            int i = 0, j = 0, k = 0;
            bench::timeBoth(WarmUp, [&] { confirm(d, *rs, i++); }, [&] { rawConfirm(bare, j++); });
            bench::timeBoth(WarmUp, [&] { confirm(d, *rs, i++); }, [&] { rawConfirm(same, k++); });
            const auto [ours, rawT] = bench::timeBoth(
                runs, [&] { confirm(d, *rs, i++); }, [&] { rawConfirm(bare, j++); });
            row(what, ours.median, rawT.median, 1.3);
            const auto [ours2, rawC] = bench::timeBoth(
                runs, [&] { confirm(d, *rs, i++); }, [&] { rawConfirm(same, k++); });
            row(whatChecked, ours2.median, rawC.median, 1.3);
        };
        confirmRows(*db, plain, plainChecked, "confirm, per year and direction",
                    "  the same vs raw with the checks' reads");
        // The main window's database writes a history row with each entry.
        auto histDb = engine::Database::open(uri, &error);
        if (histDb && withHistory.prepare() && historyChecked.prepare()) {
            recordHistory(*histDb);
            confirmRows(*histDb, withHistory, historyChecked, "confirm with its history row",
                        "  the same vs raw with the checks' reads");
        }

        // Searches from the window: the selection opened, its count, its
        // first row read; raw libpq reads the keys off an index and the
        // first row by key. "Ross*": a range of lower() in code point order,
        // on an index of its own made for the baseline (lower() folds less
        // than the program does, never more); the exact name: equality on
        // the program's own fold index; "*padova*": ILIKE on the program's
        // own trigram index.
        struct Search {
            const char *label;
            const char *query;
            const char *raw;
            double target;
        };
        const Search searches[] = {
            {"Autore \"Ross*\" vs index range", "select * from Zelvarino where Autore like \"Ross*\" ",
             "SELECT \"Indice\" FROM \"Zelvarino\" WHERE lower(\"Autore\") COLLATE \"C\" >= 'ross' "
             "AND lower(\"Autore\") COLLATE \"C\" < 'rost' ORDER BY \"Indice\"",
             2.0},
            {"Autore \"Rossi Andrea\" vs fold equality", "select * from Zelvarino where Autore like \"Rossi Andrea\" ",
             "SELECT \"Indice\" FROM \"Zelvarino\" WHERE zelvar_fold(CAST(\"Autore\" AS text)) COLLATE \"C\" = 'rossi andrea' "
             "ORDER BY \"Indice\"",
             1.5},
            {"Destinatario \"*padova*\" vs trigram", "select * from Zelvarino where Destinatario like \"*padova*\" ",
             "SELECT \"Indice\" FROM \"Zelvarino\" WHERE \"Destinatario\" ILIKE '%padova%' ORDER BY \"Indice\"", 1.5},
        };
        good = good
            && pqExec(raw, "CREATE INDEX IF NOT EXISTS zelvar_bench_raw_autore ON \"Zelvarino\"((lower(\"Autore\") COLLATE \"C\"))")
            && pqExec(raw, "ANALYZE \"Zelvarino\"")
            && pqOk(PQprepare(raw, "first", "SELECT * FROM \"Zelvarino\" WHERE \"Indice\" = $1::integer", 1, nullptr), raw,
                    "first");
        for (const Search &search : searches) {
            if (!good || !pqOk(PQprepare(raw, "search", search.raw, 0, nullptr), raw, "search"))
                break;
            int found = 0, rawFound = 0;
            const auto [ours, rawT] = bench::timeBoth(
                std::max(11, runs / 2),
                [&] {
                    auto sel = db->openRecordset(QString::fromUtf8(search.query));
                    if (!sel) {
                        std::fprintf(stderr, "search: %s\n", qPrintable(db->lastError()));
                        return;
                    }
                    sel->moveLast();
                    found = sel->recordCount();
                    sel->moveFirst();
                    (void)sel->value(QStringLiteral("Autore"));
                    (void)sel->value(QStringLiteral("Descrizione"));
                },
                [&] { rawFound = rawSearch(raw); });
            row(qPrintable(QStringLiteral("%1 (%2; raw %3)").arg(QString::fromUtf8(search.label)).arg(found).arg(rawFound)),
                ours.median, rawT.median, search.target);
            good = good && found == rawFound && found > 0;
            pqExec(raw, "DEALLOCATE search");
        }
        pqExec(raw, "DROP INDEX IF EXISTS zelvar_bench_raw_autore");
    }
    PQfinish(raw);
    db.reset();
    if (!keep)
        server.drop(name);
    return good;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const bench::BenchArgs args(app.arguments());
    QList<qint64> sizes;
    for (const QString &n : args.text(QStringLiteral("--rows"), QStringLiteral("100000,1000000")).split(u','))
        sizes << n.toLongLong();
    const int runs = args.runs(51);
    const bool keep = args.number(QStringLiteral("--keep"), 0) != 0;
    bench::BenchServer server;
    if (!server.open())
        return 2;
    bool good = true;
    for (const qint64 n : sizes)
        good = benchSize(server, n, runs, keep) && good;
    return good ? 0 : 1;
}
