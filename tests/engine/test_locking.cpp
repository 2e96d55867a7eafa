// Another process holding the write lock: the caller gets an error within
// its busy timeout, loses nothing, and succeeds once the lock is released.
#include "EngineFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

using namespace Qt::StringLiterals;

using namespace enginetest;

class TestLocking : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Starts the helper and waits until it holds the lock.
    static bool startHolder(QProcess &p, const QString &path, int holdMs)
    {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvar_lockholder"),
                {path, QString::number(holdMs)});
        if (!p.waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains("locked")) {
            if (!p.waitForReadyRead(10000))
                return false;
            out += p.readAllStandardOutput();
        }
        return true;
    }

private Q_SLOTS:
    void lockedWriteFailsThenSucceeds()
    {
        const QString path = m_dir.filePath(QStringLiteral("locked.mdb"));
        QVERIFY(makeSampleDb(path));
        auto db = Database::open(path);
        QVERIFY(db);
        db->setBusyTimeoutMs(400);
        auto rs = db->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QVERIFY(rs);

        QProcess holder;
        QVERIFY(startHolder(holder, path, 3000));

        // Reading goes on while the other process writes.
        auto reader = db->openRecordset(u"Zelvarino"_s, RecordsetType::Snapshot);
        QVERIFY(reader);
        QCOMPARE(reader->recordCount(), 7);
        QVERIFY(rs->setAbsolutePosition(2));
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("ROSSINI Luca"));

        // Writing fails once the busy timeout has passed, not before and not much later.
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue(u"Destinatario"_s, u"Scritto da noi"_s));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!rs->update());
        const qint64 waited = timer.elapsed();
        QVERIFY2(waited >= 300 && waited < 2500, qPrintable(QString::number(waited)));
        QVERIFY2(rs->lastError().contains(QStringLiteral("locked")), qPrintable(rs->lastError()));
        QVERIFY(rs->isEditing()); // the edit is kept for another try
        Row r = sampleRows().first();
        auto adder = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(!addRow(*adder, r));
        QVERIFY(!db->execute(u"update Zelvarino set Tipo = \"2\""_s));
        QVERIFY(!db->beginWrite());
        QVERIFY(!db->inTransaction());

        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY(holder.readAllStandardOutput().contains("released"));

        // After the release the same edit is stored; the other process's write is there too.
        QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        auto check = Database::open(path);
        auto all = check->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QCOMPARE(all->recordCount(), 7);
        for (bool ok = all->moveFirst(); ok; ok = all->moveNext())
            QCOMPARE(all->value(u"AppoggioPerStampaNote"_s).toString(), QStringLiteral("altro processo"));
        QVERIFY(all->setAbsolutePosition(2));
        QCOMPARE(all->value(u"Destinatario"_s).toString(), QStringLiteral("Scritto da noi"));
    }

    void writeWaitsForAShortLock()
    {
        const QString path = m_dir.filePath(QStringLiteral("short.mdb"));
        QVERIFY(makeSampleDb(path));
        auto db = Database::open(path);
        QVERIFY(db);
        QCOMPARE(db->busyTimeoutMs(), 5000);
        QProcess holder;
        QVERIFY(startHolder(holder, path, 600));
        QElapsedTimer timer;
        timer.start();
        QVERIFY2(db->execute(u"update Zelvarino set Tipo = \"2\""_s), qPrintable(db->lastError()));
        QVERIFY(timer.elapsed() >= 300);
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        auto rs = db->openRecordset(u"select * from Zelvarino where Tipo = \"2\" and AppoggioPerStampaNote = \"altro processo\""_s);
        QCOMPARE(rs->recordCount(), 7);
    }
};

QTEST_GUILESS_MAIN(TestLocking)
#include "test_locking.moc"
