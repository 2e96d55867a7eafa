// What a clerk waits for, through the real main window driven in process:
// from the click to the painted counter, each figure against the tightest
// raw SQLite C API way to do the same database work on the same file, in
// turns in the same run.
//
//   bench_window [--rows N1,N2,..] [--small-rows M] [--runs R] [--dir DIR]
//                [--only startup,search,confirm]
//
// --only takes parts alone, to profile one: search0 .. search4 one search.
//
// For each register size N (generated into DIR, upgraded by a first start
// of the window, removed at the end; the upgrade's time, when the window
// was first painted and the file's growth are told):
// - start-up to a painted window at N rows vs at M rows (10,000 unless told);
// - searches from the window (Search, the criterion typed, Confirm, the
//   counter painted): "Ross*", an exact name, "*padova*" in the addressee,
//   "*ossi*" in the author, "*sollecito urgente*" in the description, vs
//   raw SQLite on the same index or scan, the keys read and the first row;
// - Confirm of a new entry from the window (Add, author and addressee
//   typed, Confirm, the counter painted) vs raw SQLite doing the same work
//   (number read off its index, entry, trigram row, history row, one
//   transaction, the file's journal and synchronous) and vs a bare insert
//   and commit.
//
// --rows 1000000,5000000 takes about three minutes (the 5M register's
// making and upgrade two of them) and 4 GB under DIR while it runs.
#include "BenchArgs.h"
#include "BenchRaw.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "app/frmZelvarino.h"
#include "platform/MessageBox.h"
#include "register/RegisterTable.h"
#include "settings/SettingsStore.h"
#include "settings/TextFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zelvar;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void row(const QString &what, double ours, double raw, double target)
{
    const double ratio = raw > 0 ? ours / raw : 0;
    std::printf("%-60s %10.3f ms %10.3f ms %7.2fx", qPrintable(what), ours, raw, ratio);
    if (target > 0)
        std::printf("  (target %.1fx) %s", target, ratio <= target ? "ok" : "OVER");
    std::printf("\n");
}

// Paints of a window and its children, to wait for the first.
class PaintWatch : public QObject
{
public:
    int paints = 0;
    QElapsedTimer since;
    double firstMs = -1;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paints++ == 0)
            firstMs = double(since.nsecsElapsed()) / 1e6;
        return false;
    }
};

// Whatever the click left to do, done; then the counter painted.
void settle(frmZelvarino &w)
{
    QCoreApplication::processEvents();
    if (auto *counter = w.findChild<QLabel *>(QStringLiteral("lblInformaRecord")))
        counter->repaint();
}

QString counterText(frmZelvarino &w)
{
    auto *counter = w.findChild<QLabel *>(QStringLiteral("lblInformaRecord"));
    return counter ? counter->text() : QString();
}

void click(frmZelvarino &w, const char *name)
{
    if (auto *b = w.findChild<QAbstractButton *>(QString::fromLatin1(name)); b && b->isEnabled())
        b->click();
}

// The window started on the register of database.ini, until its first paint.
std::unique_ptr<frmZelvarino> startWindow(const QString &work, const QString &path, double *firstPaintMs = nullptr)
{
    settings::writeDatabaseIni(work, path);
    PaintWatch watch;
    watch.since.start();
    auto w = std::make_unique<frmZelvarino>();
    w->installEventFilter(&watch);
    w->Avvia(QString());
    for (int i = 0; i < 1000 && watch.paints == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    w->removeEventFilter(&watch);
    if (firstPaintMs)
        *firstPaintMs = watch.firstMs;
    return w;
}

// The register generated, then upgraded by its first start through the
// window: when the window was first painted, when the start was over.
QString makeRegister(const QString &work, const QString &dir, qint64 rows)
{
    const QString path = dir + QStringLiteral("/zelvar-bench-window-%1.mdb").arg(rows);
    QFile::remove(path);
    QElapsedTimer t;
    t.start();
    bench::RegisterGeneratorOptions o;
    o.rows = rows;
    QString error;
    if (!bench::generateRegister(path, o, &error)) {
        std::fprintf(stderr, "generator: %s\n", qPrintable(error));
        return {};
    }
    const double made = double(t.nsecsElapsed()) / 1e9;
    const qint64 before = QFileInfo(path).size();
    t.restart();
    double painted = -1;
    startWindow(work, path, &painted);
    const double upgraded = double(t.nsecsElapsed()) / 1e9;
    if (checkAndUpgradeRegister(path, &error) != StartupCheck::Ok) {
        std::fprintf(stderr, "upgrade: %s\n", qPrintable(error));
        return {};
    }
    std::printf("register of %lld rows: made in %.1f s; first start (the upgrade) through the window %.1f s, the "
                "window painted after %.0f ms; file %.0f MB -> %.0f MB\n",
                static_cast<long long>(rows), made, upgraded, painted, double(before) / 1e6,
                double(QFileInfo(path).size()) / 1e6);
    return path;
}

// Raw SQLite doing a Confirm's database work: the highest number of the
// series read off its index, the entry, its trigram row and its history
// row, in one write transaction; and a bare insert and commit. Every
// statement is prepared once, as the tightest raw program would keep them.
class RawConfirm
{
public:
    explicit RawConfirm(sqlite3 *h) : m_h(h)
    {
        prepare(Begin, "BEGIN IMMEDIATE");
        prepare(Commit, "COMMIT");
        prepare(Highest, "SELECT max(Zelvarino) FROM Zelvarino WHERE EntrataUscita = '2' AND substr(Data, 1, 4) = '2026'");
        prepare(Entry, "INSERT INTO Zelvarino (Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, Zelvarino, "
                       "Fax) VALUES ('Raw Autore', 'Raw Destinatario', '2026-03-15', NULL, '1', '2', ?1, 0)");
        prepare(Trigrams, "INSERT INTO ZelvarSearch(rowid, Autore, Destinatario) VALUES (?1, 'raw autore', 'raw destinatario')");
        prepare(History,
                "INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, entry_number, "
                "entry_year, entry_direction, changes) VALUES ('2026-03-15T10:00:00.000Z', "
                "'2026-03-15T11:00:00.000+01:00', 'bench', 'host', 'new', ?1, ?2, 2026, '2', "
                "'[{\"field\":\"Autore\",\"before\":null,\"after\":\"Raw Autore\"},{\"field\":\"Destinatario\","
                "\"before\":null,\"after\":\"Raw Destinatario\"}]')");
    }
    ~RawConfirm()
    {
        for (sqlite3_stmt *st : m_st)
            sqlite3_finalize(st);
    }
    RawConfirm(const RawConfirm &) = delete;
    RawConfirm &operator=(const RawConfirm &) = delete;

    bool sameWork()
    {
        if (!done(Begin))
            return false;
        qint64 n = 1;
        if (sqlite3_step(m_st[Highest]) == SQLITE_ROW)
            n = sqlite3_column_int64(m_st[Highest], 0) + 1;
        sqlite3_reset(m_st[Highest]);
        sqlite3_bind_int64(m_st[Entry], 1, n);
        bool ok = done(Entry);
        const qint64 key = sqlite3_last_insert_rowid(m_h);
        sqlite3_bind_int64(m_st[Trigrams], 1, key);
        ok = done(Trigrams) && ok;
        sqlite3_bind_int64(m_st[History], 1, key);
        sqlite3_bind_int64(m_st[History], 2, n);
        ok = done(History) && ok;
        return done(Commit) && ok;
    }

    bool bareInsert(int k)
    {
        if (!done(Begin))
            return false;
        sqlite3_bind_int64(m_st[Entry], 1, 900000 + k);
        const bool ok = done(Entry);
        return done(Commit) && ok;
    }

private:
    enum { Begin, Commit, Highest, Entry, Trigrams, History, Count };
    void prepare(int which, const char *sql) { sqlite3_prepare_v3(m_h, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_st[which], nullptr); }
    bool done(int which)
    {
        const bool ok = sqlite3_step(m_st[which]) == SQLITE_DONE;
        sqlite3_reset(m_st[which]);
        return ok;
    }
    sqlite3 *m_h;
    sqlite3_stmt *m_st[Count] = {};
};

int registerFigures(const QString &work, const QString &path, const QString &smallPath, qint64 rows, qint64 smallRows,
                    int runs, const QStringList &only)
{
    const auto wanted = [&only](const char *part) { return only.isEmpty() || only.contains(QLatin1String(part)); };
    // Start-up to the painted window, here and on the small register.
    if (wanted("startup")) {
        const auto [big, small] = bench::timeBoth(
            runs, [&] { startWindow(work, path); }, [&] { startWindow(work, smallPath); });
        row(QStringLiteral("start-up to a painted window, %1 vs %2 rows").arg(rows).arg(smallRows), big.median,
            small.median, 1.2);
    }

    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    sqlite3_busy_timeout(raw, 5000);
    QByteArray name = "Rossi Mario";
    {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(raw, "SELECT Autore FROM Zelvarino WHERE Autore LIKE 'Ross%' LIMIT 1", -1, &q, nullptr);
        if (sqlite3_step(q) == SQLITE_ROW)
            name = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
    }
    std::unique_ptr<frmZelvarino> w = startWindow(work, path);

    struct Search {
        QString title;
        int slot;
        QString pattern;
        const char *rawSql;
        QList<QByteArray> params;
        double target;
    };
    const QList<Search> searches = {
        {QStringLiteral("\"Ross*\" vs NOCASE index range"), 0, QStringLiteral("Ross*"),
         "SELECT rowid FROM Zelvarino WHERE Autore >= ?1 COLLATE NOCASE AND Autore < ?2 COLLATE NOCASE",
         {"ross", "rost"}, 1.5},
        {QStringLiteral("\"%1\" vs NOCASE index lookup").arg(QString::fromUtf8(name)), 0, QString::fromUtf8(name),
         "SELECT rowid FROM Zelvarino WHERE Autore = ?1 COLLATE NOCASE", {name}, 1.5},
        {QStringLiteral("\"*padova*\" addressee vs trigram index"), 1, QStringLiteral("*padova*"),
         "SELECT rowid FROM ZelvarSearch WHERE Destinatario MATCH ?1", {"\"padova\""}, 1.5},
        {QStringLiteral("\"*ossi*\" author vs trigram index"), 0, QStringLiteral("*ossi*"),
         "SELECT rowid FROM ZelvarSearch WHERE Autore MATCH ?1", {"\"ossi\""}, 1.5},
        {QStringLiteral("\"*sollecito urgente*\" description vs LIKE scan"), 3, QStringLiteral("*sollecito urgente*"),
         "SELECT rowid FROM Zelvarino WHERE Descrizione LIKE ?1", {"%sollecito urgente%"}, 1.0},
    };
    for (const Search &s : searches) {
        const QByteArray alone = "search" + QByteArray::number(qsizetype(&s - searches.data()));
        if (!wanted("search") && !wanted(alone.constData()))
            continue;
        int found = 0;
        const int searchRuns = s.slot == 3 ? std::max(3, runs / 5) : runs;
        QString shown;
        std::vector<double> ours, rawT, handler;
        for (int i = 0; i < searchRuns; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((i + turn) % 2 == 0) {
                    // Search mode and the typed criterion are the clerk's part.
                    click(*w, "cmdAnnulla");
                    click(*w, "cmdRicerca");
                    w->setFieldText(s.slot, s.pattern);
                    QCoreApplication::processEvents();
                    QElapsedTimer t;
                    t.start();
                    click(*w, "cmdConferma");
                    handler.push_back(double(t.nsecsElapsed()) / 1e6);
                    settle(*w);
                    ours.push_back(double(t.nsecsElapsed()) / 1e6);
                    shown = counterText(*w);
                } else {
                    QElapsedTimer t;
                    t.start();
                    found = bench::rawSearch(raw, s.rawSql, s.params);
                    rawT.push_back(double(t.nsecsElapsed()) / 1e6);
                }
            }
        }
        click(*w, "cmdAnnulla");
        const bool same = shown.contains(QString::number(found));
        row(QStringLiteral("%1 (%2 rows%3)").arg(s.title).arg(found).arg(same ? QString() : QStringLiteral(", WINDOW SAID ") + shown),
            median(ours), median(rawT), s.target);
        std::printf("%-60s %10.3f ms\n", "  of which the click's handler, before painting", median(handler));
    }

    // Confirm of a new entry.
    if (wanted("confirm")) {
        RawConfirm rawWork(raw);
        int k = 0;
        std::vector<double> ours, same, bare, handler;
        for (int i = 0; i < runs; ++i) {
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (i + turn) % 3;
                if (which == 0) {
                    click(*w, "cmdAnnulla");
                    click(*w, "cmdAdd");
                    w->setFieldText(0, QStringLiteral("Bench Autore"));
                    w->setFieldText(1, QStringLiteral("Bench Destinatario"));
                    QCoreApplication::processEvents();
                }
                QElapsedTimer t;
                t.start();
                bool ok = true;
                if (which == 0) {
                    click(*w, "cmdConferma");
                    handler.push_back(double(t.nsecsElapsed()) / 1e6);
                    settle(*w);
                    ok = w->Modo() != 1;
                } else if (which == 1) {
                    ok = rawWork.sameWork();
                } else {
                    ok = rawWork.bareInsert(++k);
                }
                const double ms = double(t.nsecsElapsed()) / 1e6;
                if (!ok)
                    std::fprintf(stderr, "confirm %d failed\n", which);
                (which == 0 ? ours : which == 1 ? same : bare).push_back(ms);
            }
        }
        const double o = median(ours), s = median(same), b = median(bare);
        row(QStringLiteral("Confirm from the window vs raw doing the same work"), o, s, 1.2);
        row(QStringLiteral("Confirm from the window vs a bare insert + commit"), o, b, 1.5);
        std::printf("%-60s %10.3f ms\n", "  of which the click's handler, before painting", median(handler));
        if (!platform::MessageBox::shown().isEmpty())
            std::printf("messages shown: %s\n", qPrintable(platform::MessageBox::lastShown().text));
    }
    w.reset();
    sqlite3_close(raw);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bench::BenchArgs::helpAsked(app.arguments())) {
        std::puts("bench_window [--rows N1,N2,..] [--small-rows M] [--runs R] [--dir DIR]\n"
                  "             [--only startup,search,confirm,search0..search4]\n"
                  "Registers of N rows are made under DIR (default: the temporary folder) and removed at the end.");
        return 0;
    }
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const bench::BenchArgs args(app.arguments());
    const QString rowsText = args.text(QStringLiteral("--rows"), QStringLiteral("1000000"));
    const qint64 smallRows = args.number(QStringLiteral("--small-rows"), 10000);
    const int runs = args.runs(21);
    // Parts of the run to take alone, to profile one of them.
    const QStringList only = args.text(QStringLiteral("--only")).split(u',', Qt::SkipEmptyParts);
    const QString dir = args.text(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/zelvar-bench-window");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/lavoro"));
    QDir().mkpath(dir + QStringLiteral("/store"));
    const QString work = dir + QStringLiteral("/lavoro");
    platform::MessageBox::setTestMode(true);
    settings::setStoreDirForTests(dir + QStringLiteral("/store"));
    settings::writeSetting(QStringLiteral("Directory"), work);
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("0"));
    settings::writeParametriIni(work, true, true);

    QElapsedTimer whole;
    whole.start();
    const QString smallPath = makeRegister(work, dir, smallRows);
    if (smallPath.isEmpty())
        return 1;
    int rc = 0;
    for (const QString &n : rowsText.split(u',')) {
        const qint64 rows = n.toLongLong();
        const QString path = makeRegister(work, dir, rows);
        if (path.isEmpty())
            return 1;
        std::printf("register of %lld rows, medians of %d runs%60s %13s %8s\n", static_cast<long long>(rows), runs,
                    "ours", "raw SQLite", "ratio");
        rc |= registerFigures(work, path, smallPath, rows, smallRows, runs, only);
        QFile::remove(path);
    }
    QDir(dir).removeRecursively();
    std::printf("whole run %.0f s\n", double(whole.nsecsElapsed()) / 1e9);
    return rc;
}
