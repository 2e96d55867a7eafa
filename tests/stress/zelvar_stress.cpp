// The stress program: many processes confirming entries into one register
// at once, and processes killed while storing. Prints the figures.
//
//   zelvar_stress [--entries 500] [--processes 2,4,8] [--kills 20]
//
// Exit code 0 only when no entry is lost, no number is stored twice in a
// series, the series have no gaps and the file passes integrity_check.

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
#include <cstdio>

using namespace zelvar::stress;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int entries = 500;
    QList<int> processes = {2, 4, 8};
    int kills = 20;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a.at(i) == QLatin1String("--entries"))
            entries = a.at(i + 1).toInt();
        else if (a.at(i) == QLatin1String("--kills"))
            kills = a.at(i + 1).toInt();
        else if (a.at(i) == QLatin1String("--processes")) {
            processes.clear();
            for (const QString &p : a.at(i + 1).split(u','))
                processes << p.toInt();
        }
    }
    const QString worker = QStringLiteral(ZELVAR_WORKER);
    QTemporaryDir dir;
    bool allGood = true;

    std::printf("%-10s %-9s %-9s %8s %8s %10s %6s %9s\n", "processes", "perAnno", "inOut", "entries", "stored",
                "duplicates", "gaps", "seconds");
    for (const int p : processes) {
        for (const bool perAnno : {false, true}) {
            for (const bool inOut : {false, true}) {
                const QString path = makeRegister(dir.filePath(QStringLiteral("r%1%2%3.mdb").arg(p).arg(perAnno).arg(inOut)));
                QElapsedTimer t;
                t.start();
                QList<QProcess *> procs;
                for (int k = 0; k < p; ++k) {
                    auto *proc = new QProcess;
                    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    proc->start(worker, {path, QString::number(entries), perAnno ? QStringLiteral("1") : QStringLiteral("0"),
                                         inOut ? QStringLiteral("1") : QStringLiteral("0"), QString::number(k)});
                    procs << proc;
                }
                bool exitOk = true;
                for (QProcess *proc : procs) {
                    exitOk &= proc->waitForFinished(-1) && proc->exitStatus() == QProcess::NormalExit
                        && proc->exitCode() == 0;
                    delete proc;
                }
                const QList<Row> rows = readRows(path);
                QSet<QString> authors;
                for (const Row &r : rows)
                    authors.insert(r.autore);
                const SeriesReport rep = checkSeries(rows, perAnno, inOut);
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
    const QString log = dir.filePath(QStringLiteral("done.log"));
    QRandomGenerator rng(4242);
    int survived = 0;
    for (int k = 0; k < kills; ++k) {
        QProcess proc;
        proc.start(worker, {path, QStringLiteral("1000000"), QStringLiteral("1"), QStringLiteral("1"),
                            QStringLiteral("k%1").arg(k), log});
        proc.waitForStarted();
        QThread::msleep(100 + rng.bounded(600));
        ::kill(pid_t(proc.processId()), SIGKILL);
        proc.waitForFinished(10000);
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
    const bool good = survived == kills && missing == 0 && rep.duplicates == 0 && rep.gaps == 0;
    allGood &= good;
    std::printf("\nkills %d, file sound after %d, entries reported done %d, of them missing %d, "
                "stored %lld, duplicates %d, gaps %d %s\n",
                kills, survived, reported, missing, static_cast<long long>(rows.size()), rep.duplicates, rep.gaps,
                good ? "" : "FAILED");
    return allGood ? 0 : 1;
}
