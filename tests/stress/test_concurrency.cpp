// Several processes confirming entries into one register at the same time:
// every entry is stored, no number is handed out twice in a series, and a
// process killed while storing leaves a sound file with every entry it
// reported done.

#include "StressCheck.h"
#include "engine/OwnTables.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace zelvar;

using namespace zelvar::stress;

// The two tests drive the register from separate worker processes, then read it back in the test
// process and judge what was stored. The first runs several workers side by side and lets them all
// finish. The second kills one worker after another in mid-run and compares the worker's own log
// with the rows. Both end in checkSeries, which needs the numbering settings the rows were really
// stored under.
class TestConcurrency : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void instancesConfirmingAtOnce_data();
    void instancesConfirmingAtOnce();
    void killedWhileStoring();
};

// The length of the settings list decides how many processes run, so two settings with 60 entries
// give 120 rows. A setting of "10" numbers per year but not per direction.
void TestConcurrency::instancesConfirmingAtOnce_data()
{
    // Each process's parametri.ini: "<perAnno><inOut>", 1 for true.
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("entries");
    QTest::newRow("2 x 60, one series") << QStringList{u"00"_s, u"00"_s} << 60;
    QTest::newRow("2 x 60, per year and direction") << QStringList{u"11"_s, u"11"_s} << 60;
    QTest::newRow("4 x 30, per direction") << QStringList{u"01"_s, u"01"_s, u"01"_s, u"01"_s} << 30;
    // Desks that disagree all number by the register's rule.
    QTest::newRow("2 x 60, one series and per year and direction") << QStringList{u"00"_s, u"11"_s} << 60;
    QTest::newRow("4 x 30, every setting") << QStringList{u"11"_s, u"00"_s, u"01"_s, u"10"_s} << 30;
}

void TestConcurrency::instancesConfirmingAtOnce()
{
    QFETCH(QStringList, settings);
    QFETCH(int, entries);
    const int processes = int(settings.size());
    QTemporaryDir dir;
    // The returned location may be a server address instead of this file path, so everything below
    // uses the returned value.
    const QString path = makeRegister(dir.filePath(QStringLiteral("registro.mdb")));
    QVERIFY(!path.isEmpty());
    QList<QProcess *> workers;
    for (int p = 0; p < processes; ++p) {
        auto *proc = new QProcess(this);
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The process index becomes the worker id and so part of the author: the fifth entry of
        // worker 1 is stored as "W1-4".
        proc->start(QStringLiteral(ZELVAR_WORKER), {path, QString::number(entries), settings[p].left(1),
                                                    settings[p].mid(1, 1), QString::number(p)});
        workers << proc;
    }
    // Waiting starts only after all workers have been launched, otherwise they would run one after
    // another. A worker exits with 1 if even one entry could not be stored.
    for (QProcess *proc : workers) {
        QVERIFY(proc->waitForFinished(300000));
        QCOMPARE(proc->exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc->exitCode(), 0);
    }
    const QList<Row> rows = readRows(path);
    QCOMPARE(rows.size(), processes * entries);
    // The row count alone would miss one entry stored twice and another lost. As many distinct
    // authors as rows rules that out.
    QSet<QString> authors;
    for (const Row &r : rows)
        authors.insert(r.autore);
    QCOMPARE(authors.size(), processes * entries);
    // The series are those of the rule the register holds: one of the desks'.
    std::optional<engine::NumberingRule> rule;
    {
        auto db = engine::Database::open(path);
        QVERIFY(db && engine::readNumberingRule(*db, &rule) && rule);
    }
    QVERIFY(settings.contains(QString::number(rule->perAnno) + QString::number(rule->inOut)));
    // The check follows the stored rule, since a desk's own setting may differ from it. With "00"
    // and "11" desks and "00" in the register, the 120 rows must form one series from 1 to 120.
    const SeriesReport report = checkSeries(rows, rule->perAnno, rule->inOut);
    QVERIFY2(report.duplicates == 0 && report.gaps == 0, qPrintable(report.firstProblem));
    qDeleteAll(workers);
}

void TestConcurrency::killedWhileStoring()
{
    QTemporaryDir dir;
    const QString path = makeRegister(dir.filePath(QStringLiteral("registro.mdb")));
    QVERIFY(!path.isEmpty());
    const QString log = dir.filePath(QStringLiteral("done.log"));
    // The fixed seed repeats the same delays in each run, between 150 and 549 milliseconds.
    QRandomGenerator rng(20261221);
    int kills = 0;
    for (int round = 0; round < 4; ++round) {
        QProcess proc;
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The count is far beyond what fits in the delay, so the kill finds the worker still
        // storing. The log is opened for appending, so it gathers the lines of all rounds, and the
        // round number as id keeps their authors apart.
        proc.start(QStringLiteral(ZELVAR_WORKER), {path, QStringLiteral("100000"), QStringLiteral("1"),
                                                   QStringLiteral("1"), QString::number(round), log});
        QVERIFY(proc.waitForStarted());
        QTest::qWait(150 + int(rng.bounded(400)));
        ::kill(pid_t(proc.processId()), SIGKILL);
        QVERIFY(proc.waitForFinished(10000));
        ++kills;
    }
    if (!testing::onServer())
        QCOMPARE(integrityCheck(path), QByteArray("ok"));

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QSet<QString> stored;
    // The key has the form of a log line, author, space and number. In the first round the entry
    // with index 4 is the second of its year and direction, which gives "W0-4 2".
    for (const Row &r : readRows(path))
        stored.insert(r.autore + u' ' + QString::number(r.numero));
    int reported = 0;
    // The comparison goes one way only: a kill between commit and log write leaves a stored row
    // without a line, which is allowed. The newline at the end of the log yields an empty last
    // piece, skipped below.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        ++reported;
        QVERIFY2(stored.contains(QString::fromUtf8(line)), line.constData());
    }
    // Without this the test would pass even if no worker had got as far as storing an entry.
    QVERIFY(reported > 0);
    // Later rounds continue the series of the killed workers, so a number lost with an unfinished
    // transaction would show up here as a gap.
    const SeriesReport report = checkSeries(readRows(path), true, true);
    QVERIFY2(report.duplicates == 0 && report.gaps == 0, qPrintable(report.firstProblem));
    QCOMPARE(kills, 4);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "test_concurrency.moc"
