// What each back end's store says it can do, what it refuses, and the
// transaction as the door keeps it over the store.
#include "Backends.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

using namespace enginetest;

namespace {

int rowCount(Database &db)
{
    auto rs = db.openRecordset(u"select Indice from Zelvarino"_s, RecordsetType::Snapshot);
    return rs ? rs->recordCount() : -1;
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

    Registers m_registers;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void featuresSayWhatTheBackEndDoes()
    {
        auto db = m_registers.sample(u"features"_s);
        QVERIFY(db);
        using F = Database::Feature;
        const Database::Features expected
            = m_registers.onServer() ? Database::Features(F::SeriesLocks | F::BulkCopy) : (F::Backup | F::SubstringIndex);
        QCOMPARE(db->features(), expected);
        QCOMPARE(bool(db->handle()), !m_registers.onServer());

        // What the back end cannot do fails with its reason and changes nothing.
        const int rows = rowCount(*db);
        const QString copy = m_dir.filePath(u"copy.mdb"_s);
        QCOMPARE(db->backupTo(copy), db->features().testFlag(F::Backup));
        QCOMPARE(QFile::exists(copy), db->features().testFlag(F::Backup));
        if (!db->features().testFlag(F::Backup))
            QVERIFY(!db->lastError().isEmpty());
        if (!db->features().testFlag(F::BulkCopy)) {
            const auto row = [](QVariantList *) { return Database::CopyStep::End; };
            const auto sink = [](QByteArrayView) { return true; };
            const std::optional<TableDef> def = db->tableDef(u"Zelvarino"_s);
            QVERIFY(def);
            for (const bool ok : {db->ensureRegister(*def, zelvar::testing::registerLocale()),
                                  db->copyRows(u"Zelvarino"_s, {u"Autore"_s}, row),
                                  db->copySqlRows(u"Zelvarino"_s, {u"Autore"_s}, row),
                                  db->canonicalRows(*def, {}, {}, sink), db->canonicalSqlRows(*def, sink)}) {
                QVERIFY(!ok);
                QVERIFY(!db->lastError().isEmpty());
            }
        }
        QCOMPARE(rowCount(*db), rows);
    }

    // A row a record set added in a transaction leaves the set again when
    // the transaction does not store it: rolled back, or a whole write whose
    // step failed, refused at its commit.
    void endedTransactionTakesBackAddedRows_data()
    {
        QTest::addColumn<int>("end");
        QTest::newRow("commit") << 0;
        QTest::newRow("rollback") << 1;
        QTest::newRow("whole write with a failed step") << 2;
    }
    void endedTransactionTakesBackAddedRows()
    {
        QFETCH(int, end);
        auto db = m_registers.sample(u"ended"_s);
        QVERIFY(db);
        auto rs = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(rs && rs->moveLast());
        const int count = rs->recordCount();
        const qint64 last = rs->currentKey();
        QVERIFY(end == 2 ? db->beginWholeWrite() : db->beginWrite());
        QVERIFY2(addRow(*rs, sampleRows().first()), qPrintable(rs->lastError()));
        QCOMPARE(rs->recordCount(), count + 1);
        if (end == 2) {
            db->setChangeHook([](Database &, const RowChange &, QString *error) {
                *error = u"refused"_s;
                return false;
            });
            QVERIFY(!addRow(*rs, sampleRows().first()));
            QCOMPARE(rs->recordCount(), count + 1);
        }
        const bool stored = end == 0 ? db->commit() : end == 1 ? db->rollback() : db->commit();
        QCOMPARE(stored, end != 2);
        QVERIFY(!db->inTransaction());
        QCOMPARE(rs->recordCount(), end == 0 ? count + 1 : count);
        QCOMPARE(rowCount(*db), end == 0 ? count + 1 : count);
        if (end != 0) {
            // Back on the row it was on before the add.
            QVERIFY(rs->hasCurrent());
            QCOMPARE(rs->currentKey(), last);
        }
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
