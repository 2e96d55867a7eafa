// The stress program: many processes confirming entries into one register
// at once, and processes killed while storing. Prints the figures.
//
//   zelvar_stress [--entries 500] [--processes 2,4,8] [--kills 20]
//   zelvar_stress --server [--entries 500] [--processes 8] [--kills 16]
//                 [--restart "shell command"]
//
// Exit code 0 only when no entry is lost, no number is stored twice in a
// series, the series have no gaps and the file passes integrity_check.
//
// With --server: one register on the run's PostgreSQL server (ZELVAR_PG_URI),
// `processes` desks each storing `entries` reported entries, desks SIGKILLed
// at random moments and started again for the rest, and the restart command
// run once when half the entries are in. Exit code 0 only when every entry
// a desk reported stored is there, no number is doubled and no series has a
// gap.

#include "StressCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>
#include <cstdio>

using namespace zelvar::stress;

namespace {

// Complete lines of a desk's log: the entries it reported stored (a line
// cut by the kill is an entry stored but never reported).
QStringList reportedLines(const QString &log)
{
    // A log that does not exist yet gives an empty list, which is how a desk's first start comes
    // to ask for the full number of entries.
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // "a\nb\n" splits into a, b and an empty piece, "a\nb" into a and b. Dropping the last piece
    // thus keeps both lines in the first case and only the complete one in the second. An empty
    // log still splits into one piece, so there is something to remove.
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeLast(); // after the last newline: empty, or cut
    QStringList out;
    for (const QByteArray &l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// Starts the desks, then polls them in one loop that also does the kills and the restart, and
// compares the logs with the table at the end. A desk leaves the loop when it exits by itself or
// is killed with its log already complete. The returned value is the program's exit code.
int serverRun(int desks, int entries, int kills, const QString &restart)
{
    const QString worker = QStringLiteral(ZELVAR_WORKER);
    QTemporaryDir dir;
    QString error;
    const QString location = zelvar::testing::newServerDatabase(QStringLiteral("stress"), &error);
    if (location.isEmpty() || !zelvar::testing::createRegister(location, &error)) {
        std::fprintf(stderr, "server register not made: %s\n", qPrintable(error));
        return 1;
    }
    // The log and the count of starts outlive the process: a killed desk gets a new proc but goes
    // on with the same file. done means that it is neither polled nor started again.
    struct Desk {
        std::unique_ptr<QProcess> proc;
        QString log;
        int starts = 0;
        bool done = false;
    };
    std::vector<Desk> desk(static_cast<size_t>(desks));
    // Used for the first start and after each kill. With 500 entries and 180 lines in the log, the
    // new worker is asked for 320. A worker counts its entries from 0 each time, so the start
    // number goes into its id: desk 3 writes authors Wd3s0-0, Wd3s0-1 and, after one kill,
    // Wd3s1-0. Without it the same author would appear twice with no fault in the register.
    const auto start = [&](int k) {
        Desk &d = desk[size_t(k)];
        const int left = entries - int(reportedLines(d.log).size());
        d.proc = std::make_unique<QProcess>();
        d.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        d.proc->start(worker, {location, QString::number(left), QStringLiteral("1"), QStringLiteral("1"),
                               QStringLiteral("d%1s%2").arg(k).arg(d.starts++), d.log});
        d.proc->waitForStarted();
    };
    for (int k = 0; k < desks; ++k) {
        desk[size_t(k)].log = dir.filePath(QStringLiteral("desk%1.log").arg(k));
        start(k);
    }
    const auto reportedTotal = [&] {
        int n = 0;
        for (const Desk &d : desk)
            n += int(reportedLines(d.log).size());
        return n;
    };
    // The fixed seed repeats the same draws in each run. The moments at which they strike a desk's
    // work still vary.
    QRandomGenerator rng(20261221);
    QElapsedTimer t, restartTimer;
    t.start();
    int killed = 0, failedExits = 0;
    // With no restart command the restart counts as done, since the verdict below requires it.
    bool restarted = restart.isEmpty();
    double restartSeconds = 0;
    // The first kill falls 300 to 999 ms after the start.
    qint64 nextKill = 300 + rng.bounded(700);
    while (true) {
        int running = 0;
        for (int k = 0; k < desks; ++k) {
            Desk &d = desk[size_t(k)];
            if (d.done)
                continue;
            // No event loop runs here, so state() alone would not notice that a process has ended.
            // waitForFinished(0) makes QProcess look without blocking.
            if (d.proc->state() == QProcess::NotRunning || d.proc->waitForFinished(0)) {
                d.done = true;
                // A desk killed below is replaced or marked done at once, so it does not arrive
                // here. An abnormal end at this point is a real failure.
                if (d.proc->exitStatus() != QProcess::NormalExit || d.proc->exitCode() != 0) {
                    ++failedExits;
                    std::fprintf(stderr, "desk %d ended with exit code %d\n", k, d.proc->exitCode());
                }
                continue;
            }
            ++running;
        }
        if (running == 0)
            break;
        if (t.elapsed() > 600000) {
            std::fprintf(stderr, "the desks did not finish in 10 minutes\n");
            for (Desk &d : desk)
                if (!d.done)
                    d.proc->kill();
            ++failedExits;
            break;
        }
        // Due once half of all entries are reported: 8 desks with 500 entries each give 4000, so
        // at 2000. execute() blocks this loop, so no desk is polled or killed until the command
        // returns, while the desks themselves keep running.
        if (!restarted && reportedTotal() >= desks * entries / 2) {
            restarted = true;
            restartTimer.start();
            const int rc = QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), restart});
            restartSeconds = double(restartTimer.elapsed()) / 1000.0;
            if (rc != 0) {
                std::fprintf(stderr, "restarting the server failed (%d)\n", rc);
                ++failedExits;
            }
        }
        // The draw may hit a desk that is already done. Then nobody is killed, but the next moment
        // is still moved on, so killed can end below kills. The verdict therefore uses killed.
        if (killed < kills && t.elapsed() >= nextKill) {
            const int k = int(rng.bounded(quint32(desks)));
            Desk &d = desk[size_t(k)];
            if (!d.done) {
                ::kill(pid_t(d.proc->processId()), SIGKILL);
                // The log is read only after the process is gone; otherwise a late line could be
                // missed and an entry too many ordered.
                d.proc->waitForFinished(10000);
                ++killed;
                if (int(reportedLines(d.log).size()) < entries)
                    start(k);
                else
                    d.done = true;
            }
            nextKill = t.elapsed() + 100 + rng.bounded(600);
        }
        QThread::msleep(20);
    }
    const double seconds = double(t.elapsed()) / 1000.0;

    const QList<Row> rows = readRows(location);
    QHash<QString, int> byEntry; // "author number" -> rows
    QHash<QString, int> byAuthor;
    for (const Row &r : rows) {
        ++byEntry[r.autore + u' ' + QString::number(r.numero)];
        ++byAuthor[r.autore];
    }
    int reported = 0, missing = 0, short_ = 0;
    for (const Desk &d : desk) {
        const QStringList lines = reportedLines(d.log);
        reported += int(lines.size());
        short_ += lines.size() < entries;
        for (const QString &l : lines) {
            if (byEntry.contains(l))
                continue;
            // Counts each missing entry but prints only the first one.
            if (missing++ == 0)
                std::printf("first entry reported stored and missing: %s\n", qPrintable(l));
        }
    }
    // An author stands for one entry, so three rows under one author add 2. This figure is only
    // printed; in the verdict the extra rows show up in unreported, which counts them as stored
    // without a log line.
    int storedTwice = 0;
    for (const int n : std::as_const(byAuthor))
        storedTwice += n - 1;
    const SeriesReport rep = checkSeries(rows, true, true);
    // A desk killed between its commit and its log line leaves one entry
    // stored but not reported: at most one per kill.
    const qint64 unreported = rows.size() - reported;
    // An empty table fails by itself, because with no rows the checks on doubled numbers and gaps
    // have nothing to find. A negative unreported would mean more reports than rows.
    const bool good = !rows.isEmpty() && failedExits == 0 && short_ == 0 && missing == 0 && rep.duplicates == 0
        && rep.gaps == 0 && unreported >= 0 && unreported <= killed && restarted;
    std::printf("server register: %d desks x %d entries, %d kills, server restarted %s (%.1f s)\n"
                "reported %d, stored %lld, missing %d, stored but not reported %lld, entries stored twice %d, "
                "numbers doubled %d, gaps %d, desks short %d, failed desks %d, %.1f s %s\n",
                desks, entries, killed, restart.isEmpty() ? "never" : "once", restartSeconds, reported,
                static_cast<long long>(rows.size()), missing, static_cast<long long>(unreported), storedTwice,
                rep.duplicates, rep.gaps, short_, failedExits, seconds, good ? "" : "FAILED");
    if (!rep.firstProblem.isEmpty())
        std::printf("first problem: %s\n", qPrintable(rep.firstProblem));
    return good ? 0 : 1;
}

} // namespace

// Without --server it runs each number of processes under the four combinations of perAnno and
// inOut, then a separate round of kills. One bad line makes the exit code 1, but the remaining
// runs still take place.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int entries = 500;
    QList<int> processes = {2, 4, 8};
    // Left unset until given, because the default differs: 16 kills with --server, 20 without.
    std::optional<int> kills;
    bool server = false, processesGiven = false;
    QString restart;
    const QStringList a = app.arguments();
    // --server stands alone, and each other option takes the argument after it, hence the second
    // ++i at the end. An option in last place without a value ends the parsing.
    for (int i = 1; i < a.size(); ++i) {
        if (a.at(i) == QLatin1String("--server")) {
            server = true;
            continue;
        }
        if (i + 1 >= a.size())
            break;
        if (a.at(i) == QLatin1String("--entries"))
            entries = a.at(i + 1).toInt();
        else if (a.at(i) == QLatin1String("--kills"))
            kills = a.at(i + 1).toInt();
        else if (a.at(i) == QLatin1String("--restart"))
            restart = a.at(i + 1);
        else if (a.at(i) == QLatin1String("--processes")) {
            processes.clear();
            for (const QString &p : a.at(i + 1).split(u','))
                processes << p.toInt();
            processesGiven = true;
        }
        ++i;
    }
    // The server run takes a single number of desks, so only the first value of a list such as
    // 2,4,8 is used.
    if (server)
        return serverRun(processesGiven ? processes.constFirst() : 8, entries, kills.value_or(16), restart);
    const QString worker = QStringLiteral(ZELVAR_WORKER);
    QTemporaryDir dir;
    bool allGood = true;

    std::printf("%-10s %-9s %-9s %8s %8s %10s %6s %9s\n", "processes", "perAnno", "inOut", "entries", "stored",
                "duplicates", "gaps", "seconds");
    for (const int p : processes) {
        for (const bool perAnno : {false, true}) {
            for (const bool inOut : {false, true}) {
                // Each combination gets a new file, so the expected counts start from zero. Two
                // processes with perAnno off and inOut on use r201.mdb.
                const QString path = makeRegister(dir.filePath(QStringLiteral("r%1%2%3.mdb").arg(p).arg(perAnno).arg(inOut)));
                QElapsedTimer t;
                t.start();
                QList<QProcess *> procs;
                // All workers are started before the first is waited for, so that they compete for
                // the file.
                for (int k = 0; k < p; ++k) {
                    auto *proc = new QProcess;
                    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    proc->start(worker, {path, QString::number(entries), perAnno ? QStringLiteral("1") : QStringLiteral("0"),
                                         inOut ? QStringLiteral("1") : QStringLiteral("0"), QString::number(k)});
                    procs << proc;
                }
                bool exitOk = true;
                for (QProcess *proc : procs) {
                    // &= evaluates its right side even when exitOk is already false. Each process
                    // is thus waited for before it is deleted.
                    exitOk &= proc->waitForFinished(-1) && proc->exitStatus() == QProcess::NormalExit
                        && proc->exitCode() == 0;
                    delete proc;
                }
                const QList<Row> rows = readRows(path);
                QSet<QString> authors;
                for (const Row &r : rows)
                    authors.insert(r.autore);
                const SeriesReport rep = checkSeries(rows, perAnno, inOut);
                // Rows and authors are both counted: 4 processes with 500 entries need 2000 of
                // each. By the row count alone, one lost entry and one stored twice would cancel
                // out.
                const bool good = exitOk && authors.size() == p * entries && rows.size() == p * entries
                    && rep.duplicates == 0 && rep.gaps == 0 && integrityCheck(path) == "ok";
                allGood &= good;
                std::printf("%-10d %-9s %-9s %8d %8lld %10d %6d %9.1f %s\n", p, perAnno ? "on" : "off",
                            inOut ? "on" : "off", p * entries, static_cast<long long>(rows.size()), rep.duplicates,
                            rep.gaps, double(t.elapsed()) / 1000.0, good ? "" : "FAILED");
                std::fflush(stdout);
            }
        }
    }

    // Kills at random moments while storing.
    const QString path = makeRegister(dir.filePath(QStringLiteral("killed.mdb")));
    // One register and one log serve all the kills, so each worker carries on from the state the
    // previous one was killed in.
    const QString log = dir.filePath(QStringLiteral("done.log"));
    QRandomGenerator rng(4242);
    int survived = 0;
    // A million entries keep the worker busy until it is killed, 100 to 699 ms after its start.
    // The round's number in the id keeps the authors of different workers apart.
    for (int k = 0; k < kills.value_or(20); ++k) {
        QProcess proc;
        proc.start(worker, {path, QStringLiteral("1000000"), QStringLiteral("1"), QStringLiteral("1"),
                            QStringLiteral("k%1").arg(k), log});
        proc.waitForStarted();
        QThread::msleep(100 + rng.bounded(600));
        ::kill(pid_t(proc.processId()), SIGKILL);
        proc.waitForFinished(10000);
        // Checked after each kill, before the next worker writes to the file, so that damage is
        // counted in the round that caused it.
        if (integrityCheck(path) == "ok")
            ++survived;
    }
    QSet<QString> stored;
    const QList<Row> rows = readRows(path);
    for (const Row &r : rows)
        stored.insert(r.autore + u' ' + QString::number(r.numero));
    QFile f(log);
    int reported = 0, missing = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            ++reported;
            if (!stored.contains(QString::fromUtf8(line)))
                ++missing;
        }
    }
    const SeriesReport rep = checkSeries(rows, true, true);
    // Entries stored but never reported are allowed here and not counted against the run, since a
    // kill can fall between the commit and the log line.
    const bool good = survived == kills.value_or(20) && missing == 0 && rep.duplicates == 0 && rep.gaps == 0;
    allGood &= good;
    std::printf("\nkills %d, file sound after %d, entries reported done %d, of them missing %d, "
                "stored %lld, duplicates %d, gaps %d %s\n",
                kills.value_or(20), survived, reported, missing, static_cast<long long>(rows.size()), rep.duplicates, rep.gaps,
                good ? "" : "FAILED");
    return allGood ? 0 : 1;
}
