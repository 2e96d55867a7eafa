// Register work on a large register, each figure against the tightest raw
// SQLite C API way to produce the same result on the same file in the same
// run (prepared statements, one cursor, the same index).
//
//   bench_register [--rows N] [--dir DIR] [--runs R] [--small-rows M]
//
// - confirming a new entry (number of its series + store, one transaction
//   with the file's normal durability) vs a raw insert + commit;
// - the same confirm with its history row against the confirm without it,
//   and raw SQLite doing both inserts (the series maximum computed in the
//   insert) in one transaction;
// - Add (the whole table opened as a record set, a new record begun) at N
//   rows vs at M rows (a second file, 10,000 rows unless told);
// - searches, each showing its first row and its count, vs raw SQLite on
//   the same index or scan: Autore "Ross*" (an index range in SQLite's
//   NOCASE order), an exact name (an index lookup), "*sollecito urgente*"
//   in the description (SQLite's own LIKE over the column), "*ossi*" in
//   the author against the same LIKE scan and, with "*padova*" in the
//   addressee, against the raw query of the trigram index (and that query
//   with each candidate's text read and checked, as the matcher must);
// - the start-up upgrade of the copy (its time and the file's growth) and
//   the trigram index made alone, with its pages as dbstat counts them;
// - moving through a selection of 100,000 rows vs one of 10 (per move).
#include "BenchArgs.h"
#include "BenchEntry.h"
#include "BenchRaw.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "engine/Database.h"
#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "util/Dates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zelvar;
using bench::storeEntry;

namespace {

double medianMs(int runs, const std::function<void()> &f)
{
    return bench::timeMs(runs, f).median;
}

void row(const char *what, double ours, double raw, double target)
{
    const double ratio = raw > 0 ? ours / raw : 0;
    if (target <= 0) {
        std::printf("%-52s %10.3f ms %10.3f ms %7.2fx  (no target)\n", what, ours, raw, ratio);
        return;
    }
    std::printf("%-52s %10.3f ms %10.3f ms %7.2fx  (target %.1fx) %s\n", what, ours, raw, ratio, target,
                ratio <= target ? "ok" : "OVER");
}

// Raw SQLite: series maximum and insert in one write transaction.
bool rawConfirm(sqlite3 *h, const QDate &date, const QString &eu, bool perAnno, bool inOut)
{
    QByteArray sql = "SELECT max(Zelvarino) FROM Zelvarino WHERE 1";
    if (perAnno)
        sql += " AND Data BETWEEN ?1 AND ?2";
    if (inOut)
        sql += " AND EntrataUscita = ?3";
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(h, sql.constData(), -1, &q, nullptr);
    const QByteArray from = QDate(date.year(), 1, 1).toString(Qt::ISODate).toUtf8();
    const QByteArray to = QDate(date.year(), 12, 31).toString(Qt::ISODate).toUtf8();
    const QByteArray e = eu.toUtf8();
    if (perAnno) {
        sqlite3_bind_text(q, 1, from.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, to.constData(), -1, SQLITE_TRANSIENT);
    }
    if (inOut)
        sqlite3_bind_text(q, 3, e.constData(), -1, SQLITE_TRANSIENT);
    qint64 n = 1;
    if (sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int64(q, 0) + 1;
    sqlite3_finalize(q);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO Zelvarino (Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, "
                       "Zelvarino, Fax) VALUES ('Bench Autore', 'Bench Destinatario', ?1, "
                       "'Lettera di prova per la misura dei tempi', '1', ?2, ?3, 0)",
                       -1, &ins, nullptr);
    const QByteArray d = date.toString(Qt::ISODate).toUtf8();
    sqlite3_bind_text(ins, 1, d.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, e.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 3, n);
    const bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_finalize(ins);
    return sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// Raw SQLite: the row inserted with a prepared statement and committed.
bool rawInsert(sqlite3 *h, sqlite3_stmt *ins, const QDate &date, const QString &eu, qint64 n)
{
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    const QByteArray d = date.toString(Qt::ISODate).toUtf8();
    const QByteArray e = eu.toUtf8();
    sqlite3_bind_text(ins, 1, d.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, e.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 3, n);
    const bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    return sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

QString registerFile(const QString &dir, qint64 rows)
{
    const QString master = dir + QStringLiteral("/zelvar-bench-register-%1.mdb").arg(rows);
    if (!QFile::exists(master)) {
        std::printf("generating %lld rows into %s ...\n", static_cast<long long>(rows), qPrintable(master));
        bench::RegisterGeneratorOptions o;
        o.rows = rows;
        QString error;
        if (!bench::generateRegister(master, o, &error)) {
            std::fprintf(stderr, "generator: %s\n", qPrintable(error));
            return {};
        }
    }
    return master;
}

// A working copy with the start-up's speed indexes.
QString workCopy(const QString &master, const QString &name)
{
    const QString path = QFileInfo(master).absolutePath() + u'/' + name;
    QFile::remove(path);
    QFile::copy(master, path);
    QString error;
    const qint64 before = QFileInfo(path).size();
    QElapsedTimer t;
    t.start();
    if (checkAndUpgradeRegister(path, &error) != StartupCheck::Ok) {
        std::fprintf(stderr, "upgrade: %s\n", qPrintable(error));
        return {};
    }
    std::printf("start-up upgrade of %s: %.0f ms, file %.1f MB -> %.1f MB\n", qPrintable(name),
                double(t.nsecsElapsed()) / 1e6, double(before) / 1e6, double(QFileInfo(path).size()) / 1e6);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const bench::BenchArgs args(app.arguments());
    const qint64 rows = args.number(QStringLiteral("--rows"), 1000000);
    const QString dir = args.text(QStringLiteral("--dir"), QDir::tempPath());
    const int runs = args.runs(51);
    const qint64 smallRows = args.number(QStringLiteral("--small-rows"), 10000);
    // A copy per run: the confirms add rows.
    const QString master = registerFile(dir, rows);
    const QString smallMaster = registerFile(dir, smallRows);
    if (master.isEmpty() || smallMaster.isEmpty())
        return 1;
    const QString path = workCopy(master, QStringLiteral("zelvar-bench-register-work.mdb"));
    const QString smallPath = workCopy(smallMaster, QStringLiteral("zelvar-bench-register-small.mdb"));
    if (path.isEmpty() || smallPath.isEmpty())
        return 1;

    auto db = engine::Database::open(path);
    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    sqlite3_busy_timeout(raw, 5000);
    std::printf("register of %lld rows, median of %d runs\n", static_cast<long long>(rows), runs);
    std::printf("%-52s %13s %13s %8s\n", "", "ours", "raw SQLite", "ratio");

    // 0. The numbering query of a series of a year and direction vs the
    // highest number read straight off the index keyed (direction, year,
    // number).
    {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(raw,
                           "SELECT max(Zelvarino) FROM Zelvarino WHERE EntrataUscita = ?1 AND substr(Data, 1, 4) = ?2",
                           -1, &q, nullptr);
        int i = 0, j = 0;
        qint64 ourN = 0, rawN = 0;
        const auto [ours, rawT] = bench::timeBoth(
            runs * 20,
            [&] {
                const QDate date(2000 + (i % 20), 3, 10);
                ProssimoZelvarino(*db, formatUserDate(date), (i++ % 2) ? QStringLiteral("1") : QStringLiteral("2"), true,
                                  true, &ourN);
            },
            [&] {
                const QByteArray y = QByteArray::number(2000 + (j % 20));
                sqlite3_bind_text(q, 1, (j++ % 2) ? "1" : "2", 1, SQLITE_STATIC);
                sqlite3_bind_text(q, 2, y.constData(), int(y.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(q) == SQLITE_ROW)
                    rawN = sqlite3_column_int64(q, 0) + 1;
                sqlite3_reset(q);
            });
        sqlite3_finalize(q);
        row(qPrintable(QStringLiteral("numbering query, year and direction (%1; raw %2)").arg(ourN).arg(rawN)),
            ours.median, rawT.median, 0);
    }

    // 1. Confirming a new entry.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = -1"));
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO Zelvarino (Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, "
                       "Zelvarino, Fax) VALUES ('Bench Autore', 'Bench Destinatario', ?1, "
                       "'Lettera di prova per la misura dei tempi', '1', ?2, ?3, 0)",
                       -1, &ins, nullptr);
    struct Switches { bool perAnno, inOut; const char *name; };
    for (const Switches s : {Switches{true, true, "confirm, per year and direction"},
                             Switches{true, false, "confirm, per year"},
                             Switches{false, true, "confirm, per direction"},
                             Switches{false, false, "confirm, one series"}}) {
        int i = 0, j = 0;
        const auto [ours, rawT] = bench::timeBoth(
            runs,
            [&] {
                const QDate date(2010 + (i % 10), 1 + (i % 12), 10);
                const QString eu = (i++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
                qint64 n = 0;
                const NumberResult r = numberAndStore(*db, formatUserDate(date), eu, s.perAnno, s.inOut,
                                                      [&](qint64 k) { return storeEntry(*rs, date, eu, k); }, &n);
                if (r != NumberResult::Ok)
                    std::fprintf(stderr, "confirm failed\n");
            },
            [&] {
                const QDate date(2010 + (j % 10), 1 + (j % 12), 10);
                const QString eu = (j++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
                if (!rawInsert(raw, ins, date, eu, 900000 + j))
                    std::fprintf(stderr, "raw insert failed\n");
            });
        row(s.name, ours.median, rawT.median, 1.3);
    }
    sqlite3_finalize(ins);

    // 1a. What a confirm writes beyond the raw insert, step by step: raw
    // SQLite adding, in turn, the row of the trigram index (the folded texts,
    // as the program writes them) and the numbering read off its index, each
    // step in one write transaction, against the program's confirm; with the
    // file's normal durability and without waiting for the disk.
    {
        sqlite3_stmt *insRow = nullptr, *insText = nullptr, *highest = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO Zelvarino (Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, "
                           "Zelvarino, Fax) VALUES ('Bench Autore', 'Bench Destinatario', ?1, "
                           "'Lettera di prova per la misura dei tempi', '1', ?2, ?3, 0)",
                           -1, &insRow, nullptr);
        sqlite3_prepare_v2(raw,
                           "INSERT INTO ZelvarSearch(rowid, Autore, Destinatario) VALUES (?1, 'bench autore', "
                           "'bench destinatario')",
                           -1, &insText, nullptr);
        sqlite3_prepare_v2(raw,
                           "SELECT max(Zelvarino) FROM Zelvarino WHERE EntrataUscita = ?1 AND substr(Data, 1, 4) = ?2",
                           -1, &highest, nullptr);
        int step = 0;
        // steps: 0 the row, 1 and its index text, 2 and the number read first
        const auto rawStep = [&](int upTo) {
            const QDate date(2010 + (step % 10), 1 + (step % 12), 10);
            const QByteArray d = date.toString(Qt::ISODate).toUtf8();
            const QByteArray e = (step++ % 2) ? "1" : "2";
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            qint64 n = 900000 + step;
            if (upTo >= 2) {
                const QByteArray year = QByteArray::number(date.year());
                sqlite3_bind_text(highest, 1, e.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(highest, 2, year.constData(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(highest) == SQLITE_ROW)
                    n = sqlite3_column_int64(highest, 0) + 1;
                sqlite3_reset(highest);
            }
            sqlite3_bind_text(insRow, 1, d.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insRow, 2, e.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insRow, 3, n);
            bool ok = sqlite3_step(insRow) == SQLITE_DONE;
            sqlite3_reset(insRow);
            if (upTo >= 1) {
                sqlite3_bind_int64(insText, 1, sqlite3_last_insert_rowid(raw));
                ok = sqlite3_step(insText) == SQLITE_DONE && ok;
                sqlite3_reset(insText);
            }
            if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || !ok)
                std::fprintf(stderr, "raw step failed\n");
        };
        int i = 0;
        const auto oursConfirm = [&] {
            const QDate date(2010 + (i % 10), 1 + (i % 12), 10);
            const QString eu = (i++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
            qint64 n = 0;
            if (numberAndStore(*db, formatUserDate(date), eu, true, true,
                               [&](qint64 k) { return storeEntry(*rs, date, eu, k); }, &n)
                != NumberResult::Ok)
                std::fprintf(stderr, "confirm failed\n");
        };
        const std::vector<std::function<void()>> steps = {[&] { rawStep(0); }, [&] { rawStep(1); },
                                                          [&] { rawStep(2); }, oursConfirm};
        for (const bool durable : {true, false}) {
            if (!durable)
                for (sqlite3 *h : {db->handle(), raw})
                    sqlite3_exec(h, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
            // In turns, so that the disk's drift hits every step alike.
            std::vector<std::vector<double>> t(steps.size());
            for (int r = 0; r < runs * 3; ++r) {
                for (size_t k = 0; k < steps.size(); ++k) {
                    const size_t which = (k + size_t(r)) % steps.size();
                    QElapsedTimer timer;
                    timer.start();
                    steps[which]();
                    t[which].push_back(double(timer.nsecsElapsed()) / 1e6);
                }
            }
            std::vector<double> med;
            for (auto &v : t) {
                std::sort(v.begin(), v.end());
                med.push_back(v[v.size() / 2]);
            }
            std::printf("-- confirm step by step, %s (median of %d)\n",
                        durable ? "normal durability" : "synchronous = OFF", runs * 3);
            row("raw: insert + commit", med[0], med[0], 0);
            row("raw: + the trigram index's row", med[1], med[0], 0);
            row("raw: + the number read off its index", med[2], med[0], 0);
            row("ours: confirm (number + store + index row)", med[3], med[0], 1.3);
            row("ours: confirm vs raw doing the same three", med[3], med[2], 0);
        }
        for (sqlite3 *h : {db->handle(), raw})
            sqlite3_exec(h, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_finalize(insRow);
        sqlite3_finalize(insText);
        sqlite3_finalize(highest);
    }

    // 1b. The history row of a confirm: the same work with and without it,
    // in alternating rounds so that drift of the disk hits both alike.
    {
        auto histDb = engine::Database::open(path);
        recordHistory(*histDb);
        auto histRs = histDb->openRecordset(QStringLiteral("select * from Zelvarino where Indice = -1"));
        int i = 0;
        const auto confirmOn = [&](engine::Database &d, engine::Recordset &r) {
            const QDate date(2010 + (i % 10), 1 + (i % 12), 10);
            const QString eu = (i++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
            qint64 n = 0;
            if (numberAndStore(d, formatUserDate(date), eu, true, true,
                               [&](qint64 k) { return storeEntry(r, date, eu, k); }, &n)
                != NumberResult::Ok)
                std::fprintf(stderr, "confirm failed\n");
        };
        int j = 0;
        // Twice: with the file's normal durability, then without waiting for
        // the disk (PRAGMA synchronous = OFF on every handle), which shows the
        // work the history row itself adds.
        for (const bool durable : {true, false}) {
        if (!durable)
            for (sqlite3 *h : {db->handle(), histDb->handle(), raw})
                sqlite3_exec(h, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        double plain = 1e18, withHistory = 1e18, rawPlain = 1e18, rawHist = 1e18;
        for (int round = 0; round < 3; ++round) {
            plain = std::min(plain, medianMs(runs, [&] { confirmOn(*db, *rs); }));
            withHistory = std::min(withHistory, medianMs(runs, [&] { confirmOn(*histDb, *histRs); }));
            rawPlain = std::min(rawPlain, medianMs(runs, [&] {
                const QDate date(2010 + (j % 10), 1 + (j % 12), 10);
                const QString eu = (j++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
                rawConfirm(raw, date, eu, true, true);
            }));
            rawHist = std::min(rawHist, medianMs(runs, [&] {
                // Confirm and history row in one transaction, as the program does.
                const QDate date(2010 + (j % 10), 1 + (j % 12), 10);
                const QString eu = (j++ % 2) ? QStringLiteral("1") : QStringLiteral("2");
                sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                sqlite3_stmt *ins = nullptr;
                sqlite3_prepare_v2(raw,
                                   "INSERT INTO Zelvarino (Autore, Destinatario, Data, Descrizione, Tipo, "
                                   "EntrataUscita, Zelvarino, Fax) SELECT 'Bench Autore', 'Bench Destinatario', ?1, "
                                   "'Lettera di prova per la misura dei tempi', '1', ?2, "
                                   "coalesce(max(Zelvarino), 0) + 1, 0 FROM Zelvarino WHERE Data BETWEEN ?3 AND ?4 "
                                   "AND EntrataUscita = ?2",
                                   -1, &ins, nullptr);
                const QByteArray d = date.toString(Qt::ISODate).toUtf8(), e = eu.toUtf8();
                const QByteArray from = QDate(date.year(), 1, 1).toString(Qt::ISODate).toUtf8();
                const QByteArray to = QDate(date.year(), 12, 31).toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(ins, 1, d.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 2, e.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 3, from.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 4, to.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_finalize(ins);
                const qint64 key = sqlite3_last_insert_rowid(raw);
                sqlite3_prepare_v2(raw,
                                   "INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, "
                                   "entry_key, entry_number, entry_year, entry_direction, changes) VALUES "
                                   "('2026-01-01T00:00:00.000Z', '2026-01-01T01:00:00.000+01:00', 'bench', 'host', "
                                   "'new', ?1, 1, ?2, ?3, '[{\"field\":\"Autore\",\"before\":null,\"after\":\"Bench "
                                   "Autore\"}]')",
                                   -1, &ins, nullptr);
                sqlite3_bind_int64(ins, 1, key);
                sqlite3_bind_int(ins, 2, date.year());
                sqlite3_bind_text(ins, 3, e.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_finalize(ins);
                sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
            }));
        }
        std::printf("%s\n", durable ? "-- normal durability" : "-- synchronous = OFF");
        row("confirm with history row vs without (ours)", withHistory, plain, 1.2);
        row("confirm with history row vs raw SQLite with it", withHistory, rawHist, 2.0);
        row("raw SQLite: confirm with history row vs without", rawHist, rawPlain, 1.2);
        }
        for (sqlite3 *h : {db->handle(), histDb->handle(), raw})
            sqlite3_exec(h, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        std::vector<QVariantList> count;
        if (histDb->querySql(QStringLiteral("SELECT count(*) FROM ZelvarHistory WHERE action = 'new' AND user_name <> 'bench'"),
                             {}, &count))
            std::printf("history rows written by our confirms: %lld\n", count.front().value(0).toLongLong());
    }

    // 2. Add: the whole table as a record set and a record begun, here and
    // on the small register.
    {
        auto smallDb = engine::Database::open(smallPath);
        const auto add = [](engine::Database &d) {
            auto t = d.openRecordset(QStringLiteral("Zelvarino"));
            if (!t || !t->addNew())
                std::fprintf(stderr, "add failed\n");
        };
        const auto [big, small] = bench::timeBoth(runs, [&] { add(*db); }, [&] { add(*smallDb); });
        row(qPrintable(QStringLiteral("Add at %1 rows vs at %2 rows").arg(rows).arg(smallRows)), big.median,
            small.median, 1.5);
    }

    // 3. Searches.
    const int searchRuns = std::max(3, runs / 5);
    struct Search {
        const char *name;
        QString query;
        const char *rawSql;
        QList<QByteArray> params;
        double target;
    };
    // An author of the register whose name begins with "Ross".
    QByteArray name = "Rossi Mario";
    {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(raw, "SELECT Autore FROM Zelvarino WHERE Autore LIKE 'Ross%' LIMIT 1", -1, &q, nullptr);
        if (sqlite3_step(q) == SQLITE_ROW)
            name = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
    }
    const QByteArray nameTitle = "Autore \"" + name + "\" vs NOCASE index lookup";
    const QList<Search> searches = {
        {"Autore \"Ross*\" vs NOCASE index range", QStringLiteral("select * from Zelvarino where Autore like \"Ross*\" "),
         "SELECT rowid FROM Zelvarino WHERE Autore >= ?1 COLLATE NOCASE AND Autore < ?2 COLLATE NOCASE",
         {"ross", "rost"}, 2.0},
        {nameTitle.constData(),
         QStringLiteral("select * from Zelvarino where Autore like \"%1\" ").arg(QString::fromUtf8(name)),
         "SELECT rowid FROM Zelvarino WHERE Autore = ?1 COLLATE NOCASE", {name}, 2.0},
        {"Descrizione \"*sollecito urgente*\" vs LIKE scan",
         QStringLiteral("select * from Zelvarino where Descrizione like \"*sollecito urgente*\" "),
         "SELECT rowid FROM Zelvarino WHERE Descrizione LIKE ?1", {"%sollecito urgente%"}, 1.2},
        {"Autore \"*ossi*\" vs LIKE scan", QStringLiteral("select * from Zelvarino where Autore like \"*ossi*\" "),
         "SELECT rowid FROM Zelvarino WHERE Autore LIKE ?1", {"%ossi%"}, 1.2},
        {"Autore \"*ossi*\" vs trigram index", QStringLiteral("select * from Zelvarino where Autore like \"*ossi*\" "),
         "SELECT rowid FROM ZelvarSearch WHERE Autore MATCH ?1", {"\"ossi\""}, 2.0},
        // The matcher reads each candidate's text: the same raw query with
        // the rows' texts checked by SQLite's LIKE is the floor of that.
        {"Autore \"*ossi*\" vs trigram index + rows' LIKE",
         QStringLiteral("select * from Zelvarino where Autore like \"*ossi*\" "),
         "SELECT z.rowid FROM ZelvarSearch s JOIN Zelvarino z ON z.rowid = s.rowid WHERE s.Autore MATCH ?1 "
         "AND z.Autore LIKE ?2",
         {"\"ossi\"", "%ossi%"}, 2.0},
        {"Destinatario \"*padova*\" vs trigram index",
         QStringLiteral("select * from Zelvarino where Destinatario like \"*padova*\" "),
         "SELECT rowid FROM ZelvarSearch WHERE Destinatario MATCH ?1", {"\"padova\""}, 2.0},
    };
    for (const Search &q : searches) {
        int found = 0, rawFound = 0;
        const auto [ours, rawT] = bench::timeBoth(
            searchRuns,
            [&] {
                auto sel = db->openRecordset(q.query);
                sel->moveLast();
                found = sel->recordCount();
                sel->moveFirst();
                (void)sel->value(QStringLiteral("Autore"));
                (void)sel->value(QStringLiteral("Descrizione"));
            },
            [&] { rawFound = bench::rawSearch(raw, q.rawSql, q.params); });
        row(qPrintable(QStringLiteral("%1 (%2; raw %3)").arg(QLatin1StringView(q.name)).arg(found).arg(rawFound)),
            ours.median, rawT.median, q.target);
    }

    // 3. Per move through selections of 100,000 and of 10 rows.
    const auto perMoveUs = [&](const QString &query, int *count) {
        auto sel = db->openRecordset(query);
        *count = sel->recordCount();
        const int moves = std::min(*count - 1, 20000);
        QElapsedTimer t;
        double best = 1e18;
        for (int rep = 0; rep < 5; ++rep) {
            sel->moveFirst();
            t.start();
            int done = 0;
            for (int m = 0; m < std::max(moves, 1); ++m) {
                if (!sel->moveNext() || sel->eof())
                    sel->moveFirst();
                (void)sel->value(QStringLiteral("Autore"));
                (void)sel->value(QStringLiteral("Descrizione"));
                ++done;
            }
            best = std::min(best, double(t.nsecsElapsed()) / 1e3 / done);
        }
        return best;
    };
    int big = 0, small = 0;
    const double bigUs = perMoveUs(QStringLiteral("select * from Zelvarino where Indice between 1 and 100000"), &big);
    const double smallUs = perMoveUs(QStringLiteral("select * from Zelvarino where Indice between 1 and 10"), &small);
    std::printf("%-52s %10.2f us %10.2f us %7.2fx  (target about 1x)\n",
                qPrintable(QStringLiteral("per move: %1 rows vs %2 rows").arg(big).arg(small)), bigUs, smallUs,
                smallUs > 0 ? bigUs / smallUs : 0);

    // 4. The trigram index made alone (its record removed, so the upgrade
    // makes it again), and the pages it takes.
    {
        sqlite3_exec(raw, "DELETE FROM zelvar_meta WHERE key = 'substring_index'", nullptr, nullptr, nullptr);
        QElapsedTimer t;
        t.start();
        const bool made = db->ensureSubstringIndex(QStringLiteral("Zelvarino"),
                                                   {QStringLiteral("Autore"), QStringLiteral("Destinatario")});
        const double ms = double(t.nsecsElapsed()) / 1e6;
        sqlite3_stmt *q = nullptr;
        double indexMb = -1, fileMb = -1;
        if (sqlite3_prepare_v2(raw,
                               "SELECT (SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'ZelvarSearch%'), "
                               "(SELECT sum(pgsize) FROM dbstat)",
                               -1, &q, nullptr)
                == SQLITE_OK
            && sqlite3_step(q) == SQLITE_ROW) {
            indexMb = sqlite3_column_double(q, 0) / 1e6;
            fileMb = sqlite3_column_double(q, 1) / 1e6;
        }
        sqlite3_finalize(q);
        std::printf("trigram index made in %.0f ms%s; its tables %.1f MB of %.1f MB\n", ms,
                    made ? "" : " (FAILED)", indexMb, fileMb);
    }

    sqlite3_close(raw);
    db.reset();
    QFile::remove(path);
    QFile::remove(smallPath);
    return 0;
}
