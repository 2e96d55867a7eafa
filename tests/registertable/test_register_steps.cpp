// The short data steps windows run on a register: one entry by its key, a
// table definition through a connection of its own. Each tells a failure
// from an answer that is empty.
#include "RegisterFixture.h"
#include "engine/Database.h"
#include "util/Dates.h"
#include "register/Register.h"
#include "register/RegisterSteps.h"
#include "register/RegisterTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace zelvar;
using engine::Database;

class TestRegisterSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path; // the register of every case

    // A register with two entries (Indice 1 and 2), closed again.
    QString makeRegister(const QString &name)
    {
        const QString path = testing::registerLocation(m_dir.filePath(name));
        auto db = path.isEmpty() ? nullptr : testing::createRegister(path);
        const bool ok = db
            && testing::addEntries(*db, {{u"Rossi"_s, u"Comune"_s, QDate(1999, 2, 3), QVariant(), u"1"_s, u"2"_s, 7, false},
                                         {u"Bianchi"_s, u"Ditta"_s, QDate(2001, 12, 31), QVariant(), u"2"_s, u"1"_s, 8, true}});
        return ok ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_path = makeRegister(QStringLiteral("r.mdb"));
        QVERIFY(!m_path.isEmpty());
    }

    void readEntry_data()
    {
        QTest::addColumn<int>("indice");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QDate>("data");
        QTest::addColumn<int>("zelvarino");
        QTest::addColumn<QString>("entrataUscita");
        QTest::addColumn<bool>("fax");
        QTest::newRow("outgoing") << 1 << int(EntryRead::Found) << QDate(1999, 2, 3) << 7 << "2" << false;
        QTest::newRow("incoming fax") << 2 << int(EntryRead::Found) << QDate(2001, 12, 31) << 8 << "1" << true;
        QTest::newRow("no such key") << 3 << int(EntryRead::NotFound) << QDate() << 0 << "" << false;
        QTest::newRow("negative key") << -1 << int(EntryRead::NotFound) << QDate() << 0 << "" << false;
    }

    void readEntry()
    {
        QFETCH(int, indice);
        QFETCH(int, outcome);
        auto db = Database::open(m_path);
        QVERIFY(db);
        EntryFields entry;
        QString error;
        QCOMPARE(int(zelvar::readEntry(*db, indice, &entry, &error)), outcome);
        QVERIFY(error.isEmpty());
        if (outcome != int(EntryRead::Found))
            return;
        QTEST(entry.data.toDate(), "data");
        QTEST(entry.zelvarino.toInt(), "zelvarino");
        QTEST(entry.entrataUscita, "entrataUscita");
        QTEST(entry.fax, "fax");
    }

    void readEntryWithoutTheTableFails()
    {
        auto db = Database::create(m_dir.filePath(QStringLiteral("empty.mdb")), RegisterLocale);
        QVERIFY(db);
        EntryFields entry;
        QString error;
        QCOMPARE(zelvar::readEntry(*db, 1, &entry, &error), EntryRead::Failed);
        QVERIFY(!error.isEmpty());
    }

    void readTableDefTellsAMissingFileFromAMissingTable()
    {
        const QString &path = m_path;
        std::optional<engine::TableDef> def;
        QString error;
        QVERIFY(zelvar::readTableDef(path, QStringLiteral("zelvarino"), &def, &error));
        QVERIFY(def);
        QCOMPARE(def->fields.size(), zelvarinoTableDef().fields.size());
        QCOMPARE(def->field(QStringLiteral("Data"))->type, engine::FieldType::Date);

        // Opened, but nothing of that name: an answer, not a failure.
        QVERIFY(zelvar::readTableDef(path, QStringLiteral("Altro"), &def, &error));
        QVERIFY(!def);

        const QString gone = m_dir.filePath(QStringLiteral("manca.mdb"));
        QVERIFY(!zelvar::readTableDef(gone, QStringLiteral("Zelvarino"), &def, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(gone)); // a failed open makes no file
    }

    // The server ends the desk's connection in the middle of a Confirm (a
    // restart, a network fault): that Confirm fails with nothing stored, and
    // the desk's next Confirm connects again and stores.
    void confirmAfterTheConnectionWasLost_data()
    {
        QTest::addColumn<bool>("whileStoring"); // else while the number is read
        QTest::newRow("lost while the number is read") << false;
        QTest::newRow("lost while the entry is stored") << true;
    }

    void confirmAfterTheConnectionWasLost()
    {
        if (!testing::onServer())
            QSKIP("a register file has no connection to lose");
        QFETCH(bool, whileStoring);
        const QString path = makeRegister(QStringLiteral("perso%1.mdb").arg(int(whileStoring)));
        QVERIFY(!path.isEmpty());
        QString error;
        auto db = Database::open(path, &error);
        QVERIFY2(db, qPrintable(error));
        auto rs = db->openRecordset(u"select * from Zelvarino where Indice = -1"_s);
        QVERIFY(rs);
        const QDate day(2001, 12, 31);
        const auto cutOff = [&] {
            return testing::serverExec(path, u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                              "current_database() AND pid <> pg_backend_pid()"_s,
                                       &error);
        };
        const auto store = [&](qint64 n) {
            if (whileStoring && !cutOff())
                return false;
            return rs->addNew() && rs->setValue(u"Autore"_s, u"Verdi"_s) && rs->setValue(u"Destinatario"_s, u"Ditta"_s)
                && rs->setValue(u"Data"_s, day) && rs->setValue(u"Tipo"_s, u"1"_s)
                && rs->setValue(u"EntrataUscita"_s, u"1"_s) && rs->setValue(u"Zelvarino"_s, n)
                && rs->setValue(u"Fax"_s, false) && rs->update();
        };
        // One entry stored first, so the record set has read a row on the
        // connection that is then lost.
        qint64 number = 0;
        const bool cutWhileStoring = whileStoring;
        whileStoring = false;
        QCOMPARE(numberAndStore(*db, formatUserDate(day), u"1"_s, true, true, store, &number, &error), NumberResult::Ok);
        QCOMPARE(number, qint64(9)); // after the 8 of the same year and direction
        whileStoring = cutWhileStoring;
        if (!whileStoring)
            QVERIFY2(cutOff(), qPrintable(error));
        QVERIFY(numberAndStore(*db, formatUserDate(day), u"1"_s, true, true, store, &number, &error) != NumberResult::Ok);
        rs->cancelUpdate();
        QVERIFY(!db->inTransaction());
        whileStoring = false;
        QCOMPARE(numberAndStore(*db, formatUserDate(day), u"1"_s, true, true, store, &number, &error), NumberResult::Ok);
        QCOMPARE(number, qint64(10));
        QCOMPARE(testing::entryCount(path), 4);
    }
};

QTEST_GUILESS_MAIN(TestRegisterSteps)
#include "test_register_steps.moc"
