// Several processes confirming entries into one register at the same time:
// every entry is stored, no number is handed out twice in a series, and a
// process killed while storing leaves a sound file with every entry it
// reported done.

#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sqlite3.h>

using namespace zelvar;

namespace {

struct Row {
    QString autore;
    QDate data;
    QString eu;
    qint64 numero;
};

QList<Row> readRows(const QString &path)
{
    QList<Row> rows;
    auto db = engine::Database::open(path);
    if (!db)
        return rows;
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"), engine::RecordsetType::Snapshot);
    for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        rows.append({rs->value(QStringLiteral("Autore")).toString(), rs->value(QStringLiteral("Data")).toDate(),
                     rs->value(QStringLiteral("EntrataUscita")).toString(),
                     rs->value(QStringLiteral("Zelvarino")).toLongLong()});
    return rows;
}

QString seriesKey(const Row &r, bool perAnno, bool inOut)
{
    return (perAnno ? QString::number(r.data.year()) : QString()) + u'/' + (inOut ? r.eu : QString());
}

// No two rows of a series share a number, and each series runs 1..n.
void checkSeries(const QList<Row> &rows, bool perAnno, bool inOut)
{
    QHash<QString, QList<qint64>> series;
    for (const Row &r : rows)
        series[seriesKey(r, perAnno, inOut)].append(r.numero);
    for (auto it = series.begin(); it != series.end(); ++it) {
        QList<qint64> numbers = it.value();
        std::sort(numbers.begin(), numbers.end());
        for (qsizetype i = 0; i < numbers.size(); ++i)
            QVERIFY2(numbers.at(i) == i + 1,
                     qPrintable(QStringLiteral("series %1: position %2 holds %3").arg(it.key()).arg(i).arg(numbers.at(i))));
    }
}

QString makeRegister(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("registro.mdb"));
    auto db = engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"));
    if (!db || !CreaZelvarino(*db))
        return {};
    return path;
}

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void instancesConfirmingAtOnce_data();
    void instancesConfirmingAtOnce();
    void killedWhileStoring();
};

void TestConcurrency::instancesConfirmingAtOnce_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("perAnno");
    QTest::addColumn<bool>("inOut");
    QTest::newRow("2 x 60, one series") << 2 << 60 << false << false;
    QTest::newRow("2 x 60, per year and direction") << 2 << 60 << true << true;
    QTest::newRow("4 x 30, per direction") << 4 << 30 << false << true;
}

void TestConcurrency::instancesConfirmingAtOnce()
{
    QFETCH(int, processes);
    QFETCH(int, entries);
    QFETCH(bool, perAnno);
    QFETCH(bool, inOut);
    QTemporaryDir dir;
    const QString path = makeRegister(dir);
    QVERIFY(!path.isEmpty());
    QList<QProcess *> workers;
    for (int p = 0; p < processes; ++p) {
        auto *proc = new QProcess(this);
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(QStringLiteral(ZELVAR_WORKER),
                    {path, QString::number(entries), perAnno ? QStringLiteral("1") : QStringLiteral("0"),
                     inOut ? QStringLiteral("1") : QStringLiteral("0"), QString::number(p)});
        workers << proc;
    }
    for (QProcess *proc : workers) {
        QVERIFY(proc->waitForFinished(300000));
        QCOMPARE(proc->exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc->exitCode(), 0);
    }
    const QList<Row> rows = readRows(path);
    QCOMPARE(rows.size(), processes * entries);
    QSet<QString> authors;
    for (const Row &r : rows)
        authors.insert(r.autore);
    QCOMPARE(authors.size(), processes * entries);
    checkSeries(rows, perAnno, inOut);
    qDeleteAll(workers);
}

void TestConcurrency::killedWhileStoring()
{
    QTemporaryDir dir;
    const QString path = makeRegister(dir);
    const QString log = dir.filePath(QStringLiteral("done.log"));
    QRandomGenerator rng(20261221);
    int kills = 0;
    for (int round = 0; round < 4; ++round) {
        QProcess proc;
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(ZELVAR_WORKER), {path, QStringLiteral("100000"), QStringLiteral("1"),
                                                   QStringLiteral("1"), QString::number(round), log});
        QVERIFY(proc.waitForStarted());
        QTest::qWait(150 + int(rng.bounded(400)));
        ::kill(pid_t(proc.processId()), SIGKILL);
        QVERIFY(proc.waitForFinished(10000));
        ++kills;
    }
    auto db = engine::Database::open(path);
    QVERIFY(db);
    QByteArray integrity;
    sqlite3_exec(db->handle(), "PRAGMA integrity_check", [](void *out, int, char **values, char **) {
        *static_cast<QByteArray *>(out) += values[0];
        return 0;
    }, &integrity, nullptr);
    QCOMPARE(integrity, QByteArray("ok"));
    db.reset();

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QSet<QString> stored;
    for (const Row &r : readRows(path))
        stored.insert(r.autore + u' ' + QString::number(r.numero));
    int reported = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        ++reported;
        QVERIFY2(stored.contains(QString::fromUtf8(line)), line.constData());
    }
    QVERIFY(reported > 0);
    checkSeries(readRows(path), true, true);
    QCOMPARE(kills, 4);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "test_concurrency.moc"
