// engine::Database on a server register: opening one, the entry window's
// Confirm from several desks at once (numbers, history rows), locks and a
// lost connection in the engine's messages, cursors, indexes and the
// checks that differ from a file's.
#include "RegisterFixture.h"
#include "ServerRegisters.h"
#include "engine/server/PgConnection.h"

#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"

#include <QElapsedTimer>
#include <QtTest>


using namespace Qt::StringLiterals;

using namespace zelvar::engine;
using namespace zelvar::testing;

namespace {

// Puts the arguments in the order these tests use and hands confirmEntry's result back unchanged.
// The result tells success from failure, and the number and message come back through the two
// pointers.
zelvar::NumberResult confirm(Database &db, const QString &autore, const QString &day, const QString &eu,
                             qint64 *number, QString *error)
{
    return confirmEntry(db, autore, day, eu, number, error);
}

} // namespace

// The slots share one server database and run in the order they are declared, and some need rows
// that earlier ones stored. The rollback test needs the "Desk" entries of the test with several
// desks, and the index test finds the "alberto" that the cursor test added. Each test keeps to
// years of its own (2027, 2040, 2041, 2042), so the numbers and counts of one do not disturb
// another. A new slot should take an unused year and author.
class TestPgDatabase : public QObject
{
    Q_OBJECT

    ServerDatabase m_server;

    // Every call makes a new connection, so two results behave as two desks. A failure is printed
    // and comes back as null, which callers must check before using the result.
    std::unique_ptr<Database> open()
    {
        QString err;
        auto db = Database::open(m_server.uri(), &err);
        if (!db)
            qWarning() << err;
        return db;
    }

private Q_SLOTS:
    // The order matters: both refusals are tried while the database is still empty, and only then
    // is the register made that the other slots open.
    void initTestCase()
    {
        QString err;
        QVERIFY2(m_server.create(u"pgdatabase"_s, &err), qPrintable(err));
        // A database without a register is refused, and left as it was.
        QVERIFY(!Database::open(m_server.uri(), &err));
        QVERIFY2(err.contains(u"holds no Zelvar register"_s), qPrintable(err));
        QVERIFY(!Database::create(m_server.uri(), zelvar::testing::registerLocale(), &err));
        QVERIFY2(err.contains(u"not a file"_s), qPrintable(err));
        // Counting the tables over the fixture's own connection shows that neither refused call
        // left anything behind. PostgreSQL's count is a bigint, hence the qint64.
        QCOMPARE(m_server.values(u"SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"_s),
                 QVariantList{qint64(0)});
        // The register is made through PgConnection, since Database::create has just refused a
        // server address. When the connection itself fails, c is null and the message has to come
        // from err.
        auto c = PgConnection::open(m_server.uri(), &err);
        QVERIFY2(c && c->ensureRegister(zelvar::zelvarinoTableDef(), zelvar::testing::registerLocale()),
                 qPrintable(c ? c->lastError() : err));
    }

    void opensWithTheSameApi()
    {
        auto db = open();
        QVERIFY(db);
        QVERIFY(db->features().testFlag(Database::Feature::SeriesLocks) && db->isOpen());
        // There is no file behind a server register, so code that asks for the handle must be
        // ready for null.
        QVERIFY(!db->handle());
        QCOMPARE(db->displayName(), PgAddress::parse(m_server.uri())->displayName());
        // The display name ends up in messages shown to the user, as the lost connection test
        // checks, so the password must not be part of it.
        QVERIFY(!db->displayName().contains(qEnvironmentVariable("PGPASSWORD")));
        QCOMPARE(db->locale(), zelvar::testing::registerLocale());
        QVERIFY(db->hasTable(u"Zelvarino"_s));
        QVERIFY(db->quickCheck());
        // A server register is copied by the server's tools, never by ours.
        QVERIFY(!db->backupTo(QDir::temp().filePath(u"never-written.mdb"_s)));
        QVERIFY2(db->lastError().contains(u"pg_dump"_s), qPrintable(db->lastError()));
        // The refusal has to come before the target is created: an empty file left there could
        // pass for a backup.
        QVERIFY(!QFile::exists(QDir::temp().filePath(u"never-written.mdb"_s)));
        // The statement deadline is the server's statement timeout (never
        // shorter than a lock wait, which ends with the lock message).
        QCOMPARE(db->statementDeadlineMs(), int(Database::InteractiveDeadlineMs));
        // The lock wait is brought down to 100 ms because the deadline is never shorter than it.
        // With a longer wait, the 300 ms set next would not be the limit that applies.
        db->setBusyTimeoutMs(100);
        db->setStatementDeadlineMs(300);
        QElapsedTimer t;
        t.start();
        QVERIFY(!db->executeSql(u"SELECT pg_catalog.pg_sleep(5)"_s));
        // The sleep would last 5000 ms and the deadline is 300 ms. A limit of 4000 ms leaves a
        // slow machine plenty of room and still proves that the statement was cut short.
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        // Running into the deadline ends the statement and not the session, so the same connection
        // must still answer.
        QVERIFY(db->quickCheck());
        db->close();
        QVERIFY(!db->isOpen());
        // After close() a request gives null, so a caller that holds on to a closed database gets
        // an ordinary failure.
        QVERIFY(!db->openRecordset(u"Zelvarino"_s));
    }

    void confirmsFromSeveralDesksNeverDoubleANumber()
    {
        {
            // The proof tables are made once, before the desks start, so that the desks do not all
            // try to create them together. The inner block closes this connection first.
            auto db = open();
            QVERIFY(db);
            QString err;
            QVERIFY2(zelvar::ensureProofTables(*db, &err), qPrintable(err));
        }
        constexpr int Desks = 5;
        constexpr int Entries = 12;
        // Each desk opens its own connection inside the lambda and returns how many of its entries
        // failed. The test accepts only a result of 0.
        const int failures = runDesks(Desks, [&](int desk) {
            QString err;
            auto db = Database::open(m_server.uri(), &err);
            // A desk that cannot connect reports all 12 of its entries as failed, so it cannot
            // drop out unnoticed.
            if (!db)
                return Entries;
            // Desks of one direction queue for the same series. The long wait lets a desk sit
            // through the others' transactions; a short one would turn ordinary queueing into
            // failures.
            db->setBusyTimeoutMs(30000);
            // History is switched on for each connection. Without this call the entries would be
            // stored but the history count below would not reach 60.
            zelvar::recordHistory(*db);
            // Desks 0, 2 and 4 write direction "1" and desks 1 and 3 write "2". Two series are
            // thus contended at once, with 3 * 12 = 36 and 2 * 12 = 24 entries.
            const QString eu = desk % 2 ? u"2"_s : u"1"_s;
            int failed = 0;
            for (int n = 0; n < Entries; ++n) {
                qint64 number = 0;
                if (confirm(*db, u"Desk"_s, u"05/05/2027"_s, eu, &number, &err) != zelvar::NumberResult::Ok) {
                    qWarning() << err;
                    ++failed;
                }
            }
            return failed;
        });
        QCOMPARE(failures, 0);
        auto db = open();
        QVERIFY(db);
        for (const auto &[eu, count] : {std::pair{u"1"_s, 3 * Entries}, std::pair{u"2"_s, 2 * Entries}}) {
            auto rs = db->openRecordset(u"select Zelvarino from Zelvarino where Autore = \"Desk\" and EntrataUscita = \""_s
                                        + eu + u"\" order by Zelvarino"_s);
            QVERIFY2(rs, qPrintable(db->lastError()));
            QCOMPARE(rs->recordCount(), count);
            // Read in ascending order, the numbers must be exactly 1 to 36 and 1 to 24. A number
            // given twice would repeat a value and a lost one would skip a value, and either
            // breaks the comparison at that row.
            qint64 expected = 1;
            for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext())
                QCOMPARE(rs->value(0).toLongLong(), expected++);
        }
        // Every stored entry left its history row in the same transaction.
        std::vector<QVariantList> rows;
        // Both counts must be 5 * 12 = 60. The plain count catches a missing row, and the distinct
        // one catches an entry recorded twice in place of another. Tests that run before this one
        // must therefore not record history.
        QVERIFY2(db->querySql(u"SELECT count(*), count(DISTINCT entry_key) FROM ZelvarHistory WHERE action = 'new'"_s,
                              {}, &rows),
                 qPrintable(db->lastError()));
        QCOMPARE(rows.front(), (QVariantList{qint64(Desks * Entries), qint64(Desks * Entries)}));
        QList<zelvar::HistoryEvent> events;
        QString err;
        QVERIFY2(zelvar::historyOfNumber(*db, 1, 2027, &events, &err), qPrintable(err));
        QCOMPARE(events.size(), 2); // number 1 of each direction
    }

    void aHeldSeriesGivesTheLockMessage()
    {
        auto holder = open();
        auto waiter = open();
        QVERIFY(holder && waiter);
        // The holder leaves its transaction open on purpose: the series lock belongs to it and
        // stays until the rollback further down.
        QVERIFY(holder->beginWrite() && holder->lockSeries(u"1"_s, 2040));
        waiter->setBusyTimeoutMs(300);
        QCOMPARE(waiter->busyTimeoutMs(), 300);
        qint64 n = 0;
        QString err;
        QCOMPARE(confirm(*waiter, u"Waiting"_s, u"01/02/2040"_s, u"1"_s, &n, &err), zelvar::NumberResult::QueryFailed);
        QVERIFY2(err.startsWith(u"The database is locked by another user"_s), qPrintable(err));
        // A failed Confirm must end its own transaction. Otherwise the next Confirm on this
        // connection would start inside one that has already failed.
        QVERIFY(!waiter->inTransaction());
        // The other direction of the year is another series.
        QCOMPARE(confirm(*waiter, u"Other"_s, u"01/02/2040"_s, u"2"_s, &n, &err), zelvar::NumberResult::Ok);
        QVERIFY(holder->rollback());
        QCOMPARE(confirm(*waiter, u"Waiting"_s, u"01/02/2040"_s, u"1"_s, &n, &err), zelvar::NumberResult::Ok);
        // The attempt that met the lock used up no number, so the first entry stored in this
        // series still gets 1.
        QCOMPARE(n, qint64(1));
        QVERIFY(!waiter->lockSeries(u"1"_s, 2040)); // only inside a write transaction
    }

    void aRollbackTakesTheAddedRowsOutOfTheSet()
    {
        auto db = open();
        auto holder = open();
        QVERIFY(db && holder);
        // These are the 60 entries of the test with several desks. Sorted by Indice, the last row
        // is the newest, and its key and the count are the state to come back to.
        auto rs = db->openRecordset(u"select * from Zelvarino where Autore = \"Desk\" order by Indice"_s);
        QVERIFY(rs && rs->moveLast());
        const int before = rs->recordCount();
        const qint64 last = rs->currentKey();
        // Adds through the open record set rs rather than through a new one, because the test is
        // about how this set follows the transaction. The chain stops at the first step that
        // fails, and rs->lastError() then tells why.
        const auto add = [&] {
            return rs->addNew() && rs->setValue(u"Autore"_s, u"Desk"_s) && rs->setValue(u"Destinatario"_s, u"X"_s)
                && rs->setValue(u"Data"_s, QDate(2027, 7, 7)) && rs->setValue(u"Tipo"_s, u"1"_s)
                && rs->setValue(u"EntrataUscita"_s, u"1"_s) && rs->update();
        };
        QVERIFY(db->beginWrite());
        QVERIFY2(add(), qPrintable(rs->lastError()));
        // A statement that fails inside the transaction fails alone, as in a file.
        QVERIFY(!db->executeSql(u"SELECT 1 / 0"_s));
        // PostgreSQL refuses further statements once one has failed in a transaction, unless the
        // failure is contained. This second add succeeds only if the division by zero was.
        QVERIFY2(add(), qPrintable(rs->lastError()));
        // The set counts rows that are added but not yet committed: 60 + 2 = 62.
        QCOMPARE(rs->recordCount(), before + 2);
        // A series held elsewhere spoils the transaction on the server, as it does a Confirm.
        QVERIFY(holder->beginWrite() && holder->lockSeries(u"1"_s, 2042));
        db->setBusyTimeoutMs(100);
        QVERIFY(!db->lockSeries(u"1"_s, 2042));
        QVERIFY(db->rollback());
        QCOMPARE(rs->recordCount(), before);
        // The set must not stay on a row that the rollback took away. It has to stand again on the
        // row that was current before the two adds.
        QVERIFY2(rs->hasCurrent(), qPrintable(rs->lastError()));
        QCOMPARE(rs->currentKey(), last);
        // A new query reads the count from the server, so the result does not rest on what the old
        // set remembers.
        auto again = db->openRecordset(u"select * from Zelvarino where Autore = \"Desk\""_s);
        QCOMPARE(again->recordCount(), before);
        QVERIFY(holder->rollback());
    }

    void aLostConnectionFailsOnceThenReconnects()
    {
        auto db = open();
        QVERIFY(db);
        auto rs = db->openRecordset(u"select * from Zelvarino"_s);
        QVERIFY(rs);
        QString err;
        // Ends all other sessions on this database and spares the one that runs the statement. The
        // fixture's connection therefore survives and can serve for later checks.
        QVERIFY2(m_server.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND pid <> pg_backend_pid()"_s,
                               &err),
                 qPrintable(err));
        std::optional<QVariant> last;
        // The client learns of the loss with its next statement. That one fails rather than being
        // repeated silently, and its message names the register.
        QVERIFY(!db->lastValueOf(u"select Zelvarino from Zelvarino order by Zelvarino"_s, &last));
        QVERIFY2(db->lastError().contains(db->displayName()), qPrintable(db->lastError()));
        // The next action connects again; the open record set reads on.
        QVERIFY2(db->lastValueOf(u"select Zelvarino from Zelvarino order by Zelvarino"_s, &last),
                 qPrintable(db->lastError()));
        QVERIFY(last && !last->isNull());
        QVERIFY2(rs->moveLast(), qPrintable(rs->lastError()));
        // Lost inside a transaction: it fails to the end, nothing is stored, then all is well.
        QVERIFY(db->beginWrite());
        QVERIFY(m_server.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid()"_s,
                              &err));
        // Filling in the new row still works on the dead connection, so the loss shows up only
        // when update() sends the row.
        QVERIFY(rs->addNew() && rs->setValue(u"Autore"_s, u"Lost"_s) && rs->setValue(u"Tipo"_s, u"1"_s)
                && rs->setValue(u"EntrataUscita"_s, u"1"_s) && rs->setValue(u"Destinatario"_s, u"X"_s));
        QVERIFY(!rs->update());
        // Connecting again in the middle of a transaction would let the commit succeed without the
        // work done before the loss. The commit must therefore fail as well, and it must clear the
        // transaction state so that the next call can reconnect.
        QVERIFY(!db->commit());
        QVERIFY(!db->inTransaction());
        QVERIFY2(db->quickCheck(), qPrintable(db->lastError()));
        QCOMPARE(m_server.values(u"SELECT count(*) FROM \"Zelvarino\" WHERE \"Autore\" = 'Lost'"_s),
                 QVariantList{qint64(0)});
    }

    void cursorsOrderAndRewind()
    {
        auto db = open();
        QVERIFY(db);
        QVERIFY(db->beginWrite());
        auto rs = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(rs);
        // The rows go in unsorted, and two share 2 February, so the second sort key has something
        // to decide. Upper and lower case and an accent test the order of texts.
        for (const auto &[autore, day] : {std::pair{u"bianchi"_s, QDate(2041, 3, 1)}, {u"Álvaro"_s, QDate(2041, 1, 2)},
                                          {u"Zeta"_s, QDate(2041, 2, 2)}, {u"alberto"_s, QDate(2041, 2, 2)}}) {
            QVERIFY(rs->addNew() && rs->setValue(u"Autore"_s, autore) && rs->setValue(u"Destinatario"_s, u"X"_s)
                    && rs->setValue(u"Data"_s, day) && rs->setValue(u"Tipo"_s, u"1"_s)
                    && rs->setValue(u"EntrataUscita"_s, u"2"_s));
            QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        }
        QVERIFY(db->commit());
        const QString year = u"select Autore, Data from Zelvarino where Data between #01/01/2041# and #12/31/2041#"_s;
        // The flag beside a field means descending: newest date first, and authors ascending
        // within one date.
        auto c = db->openCursor(year, {{u"Data"_s, true}, {u"Autore"_s, false}});
        QVERIFY2(c, qPrintable(db->lastError()));
        QStringList seen;
        for (int pass = 0; pass < 2; ++pass) {
            while (c->next()) {
                seen << c->value(0).toString() + u' ' + c->value(1).toDate().toString(Qt::ISODate);
                // The register's own statements go on while the cursor reads.
                QVERIFY(db->openRecordset(year));
            }
            // next() also returns false on an error, so the empty message is what shows that the
            // pass really reached the end.
            QVERIFY(c->lastError().isEmpty());
            QVERIFY(c->rewind());
            // A row another desk stores meanwhile is not among the rows read again.
            auto other = open();
            // Setting the same value again changes nothing to the eye, but PostgreSQL writes a new
            // version of the row. The second pass must still give it once and in its old place.
            QVERIFY(other && other->execute(u"update Zelvarino set Autore = \"Zeta\" where Autore = \"Zeta\""_s));
            auto more = other->openRecordset(u"Zelvarino"_s);
            QVERIFY(more && more->addNew() && more->setValue(u"Autore"_s, u"Later"_s)
                    && more->setValue(u"Destinatario"_s, u"X"_s) && more->setValue(u"Data"_s, QDate(2041, 5, 5))
                    && more->setValue(u"Tipo"_s, u"1"_s) && more->setValue(u"EntrataUscita"_s, u"2"_s) && more->update());
        }
        // "alberto" comes before "Zeta" only because case is ignored; by bytes, Z (0x5A) would
        // come before a (0x61).
        const QStringList once{u"bianchi 2041-03-01"_s, u"alberto 2041-02-02"_s, u"Zeta 2041-02-02"_s,
                               u"Álvaro 2041-01-02"_s};
        QCOMPARE(seen, once + once);
        // A record set sorted by a text column: case ignored, as on a file.
        auto all = db->openRecordset(year);
        QVERIFY(all && all->sortBy(0, false));
        QStringList sorted;
        for (bool ok = all->moveFirst(); ok; ok = all->moveNext())
            sorted << all->value(0).toString();
        // Each of the two passes stored one "Later", hence two. "Álvaro" folds to á (U+00E1),
        // which lies beyond z (U+007A), so it comes last and not among the names with a.
        QCOMPARE(sorted, (QStringList{u"alberto"_s, u"bianchi"_s, u"Later"_s, u"Later"_s, u"Zeta"_s, u"Álvaro"_s}));
    }

    void indexesAndTableDefinitions()
    {
        auto db = open();
        QVERIFY(db);
        using K = Database::IndexKey;
        QVERIFY2(db->ensureKeyIndex(u"Zelvarino"_s, u"autore_nocase"_s, {K{u"Autore"_s, K::IgnoringAsciiCase}}),
                 qPrintable(db->lastError()));
        // Asking again for an index that exists is a success, so callers need not look first.
        QVERIFY(db->ensureKeyIndex(u"Zelvarino"_s, u"autore_nocase"_s, {K{u"Autore"_s, K::IgnoringAsciiCase}}));
        // Ignoring case has a meaning only for texts, so such a key on a date field is refused.
        QVERIFY(!db->ensureKeyIndex(u"Zelvarino"_s, u"bad"_s, {K{u"Data"_s, K::IgnoringAsciiCase}}));
        QVERIFY2(db->ensureIndex(u"ZelvarHistory"_s, u"by_action"_s, {u"action"_s}), qPrintable(db->lastError()));
        QVERIFY(!db->ensureIndex(u"NoSuchTable"_s, u"x"_s, {u"a"_s}));
        QVERIFY2(db->ensureSubstringIndex(u"Zelvarino"_s, {u"Autore"_s}), qPrintable(db->lastError()));
        const QVariantList names = m_server.values(u"SELECT indexname FROM pg_indexes WHERE schemaname = 'public' "
                                                   "AND indexname LIKE 'zelvar_%' ORDER BY 1"_s);
        QVERIFY2(names.contains(u"zelvar_idx_Zelvarino_autore_nocase"_s), qPrintable(QVariant(names).toStringList().join(u',')));
        QVERIFY(names.contains(u"zelvar_idx_zelvarhistory_by_action"_s));
        // The run's server has pg_trgm and its role may add it.
        QVERIFY(names.contains(u"zelvar_trgm_Zelvarino_Autore"_s));
        // A search gives the same rows with the indexes as without.
        auto rs = db->openRecordset(u"select * from Zelvarino where Autore like \"*ALB*\""_s);
        QVERIFY(rs);
        // "*ALB*" finds the one "alberto" of the cursor test whatever its case; "Álvaro" does not
        // match, because folding keeps the accent.
        QCOMPARE(rs->recordCount(), 1);

        // Table definitions change on the server as in a file.
        TableDef codes;
        codes.name = u"Codici"_s;
        codes.fields = {zelvar::testing::field(u"Codice"_s, FieldType::Text, 10, true),
                        zelvar::testing::field(u"Nome"_s, FieldType::Text, 40)};
        // The key names the field in lower case although it is defined as "Codice": field names
        // are matched without regard to case.
        codes.primaryKey = {u"codice"_s};
        QVERIFY2(db->createTable(codes), qPrintable(db->lastError()));
        QVERIFY(!db->createTable(codes));
        QVERIFY2(db->appendField(u"Codici"_s, zelvar::testing::field(u"Quando"_s, FieldType::Date)), qPrintable(db->lastError()));
        auto t = db->openRecordset(u"Codici"_s, RecordsetType::Table);
        QVERIFY(t && t->addNew() && t->setValue(u"Codice"_s, u"K1"_s) && t->setValue(u"Quando"_s, QDate(2001, 2, 3)));
        QVERIFY2(t->update(), qPrintable(t->lastError()));
        // The stored key is "K1" and the search is for "k1", so the primary key has to ignore case
        // as well.
        QVERIFY(t->setIndex(u"primaryKey"_s) && t->seek(u"="_s, {u"k1"_s}) && !t->noMatch());
        QCOMPARE(t->value(u"Quando"_s), QVariant(QDate(2001, 2, 3)));
        QVERIFY(db->deleteField(u"Codici"_s, u"Nome"_s));
        // Codice and Nome, with Quando appended and Nome removed, leave 2 fields.
        QCOMPARE(db->tableDef(u"codici"_s)->fields.size(), 2);
        QVERIFY(db->deleteTable(u"Codici"_s));
        QVERIFY(!db->hasTable(u"Codici"_s));
        QCOMPARE(m_server.values(u"SELECT count(*) FROM pg_tables WHERE tablename = 'Codici'"_s),
                 QVariantList{qint64(0)});
    }

    // A search first translated inside a transaction, where the fold index
    // is not asked after, takes the index once asked outside one.
    void aSearchFirstMadeInATransactionTakesTheIndexLater()
    {
        {
            auto db = open();
            using K = Database::IndexKey;
            QVERIFY(db && db->ensureKeyIndex(u"Zelvarino"_s, u"autore_nocase"_s, {K{u"Autore"_s, K::IgnoringAsciiCase}}));
        }
        auto db = open(); // a session that knows nothing of the index yet
        QVERIFY(db);
        const QString search = u"select * from Zelvarino where Autore = \"Nessuno\""_s;
        QVERIFY(db->beginWrite());
        QVERIFY2(db->openRecordset(search), qPrintable(db->lastError()));
        QVERIFY(db->commit());
        QVERIFY2(db->openRecordset(search), qPrintable(db->lastError()));
        std::vector<QVariantList> rows;
        // PostgreSQL lists only the asking session's prepared statements here, so the question
        // must go through db. The statement sought compares the folded author, the form that can
        // use the index. The last condition leaves out this query itself, whose text contains the
        // same words.
        QVERIFY2(db->querySql(u"SELECT statement FROM pg_prepared_statements "
                              "WHERE statement LIKE '%zelvar_fold(CAST(\"Autore\" AS pg_catalog.text)) COLLATE pg_catalog.\"C\" "
                              "OPERATOR(pg_catalog.=) %' "
                              "AND statement NOT LIKE '%pg_prepared_statements%'"_s,
                              {}, &rows),
                 qPrintable(db->lastError()));
        QVERIFY(!rows.empty());
    }

    // A desk keeps the catalogue and its translations from one Confirm to
    // the next; another desk's change of a definition is seen by the next.
    void anotherDesksDefinitionIsSeenByTheNextConfirm()
    {
        // Desk a plays the one that confirms and keeps what it has learned, while b changes the
        // definitions behind its back.
        auto a = open(), b = open();
        QVERIFY(a && b);
        using zelvar::testing::field;
        QVERIFY2(b->createTable({u"Serie"_s, {field(u"Codice"_s, FieldType::Text, 10), field(u"Numero"_s, FieldType::Long)}, {}}),
                 qPrintable(b->lastError()));
        const auto add = [&](const QVariant &numero) {
            auto rs = b->openRecordset(u"Serie"_s, RecordsetType::Table);
            const bool ok = rs && rs->addNew() && rs->setValue(u"Numero"_s, numero) && rs->update();
            if (!ok)
                qWarning() << b->lastError() << (rs ? rs->lastError() : QString());
            return ok;
        };
        // Takes the steps of a Confirm: whole write, series lock, last value, commit. It is true
        // only if a row was read, though that row's value may be null.
        const auto highest = [&](const QString &field, std::optional<QVariant> *v) {
            const bool ok = a->beginWholeWrite() && a->lockSeries(u"1"_s, 2020)
                && a->lastValueOf(u"select %1 from Serie order by %1"_s.arg(field), v) && a->commit();
            if (!ok)
                qWarning() << a->lastError();
            return ok && v->has_value();
        };
        std::optional<QVariant> v;
        QVERIFY(add(9) && add(10));
        QVERIFY(highest(u"Numero"_s, &v));
        QCOMPARE(v->toLongLong(), 10);
        // toLongLong() would also turn the text "10" into 10, so the type is checked on its own.
        QVERIFY(v->metaType().id() != QMetaType::QString);
        // The same text again, the field now a text: ordered as texts, read as one.
        QVERIFY(b->deleteField(u"Serie"_s, u"Numero"_s) && b->appendField(u"Serie"_s, field(u"Numero"_s, FieldType::Text, 10)));
        QVERIFY(add(u"9"_s) && add(u"10"_s));
        QVERIFY(highest(u"Numero"_s, &v));
        // As texts "9" comes after "10", because 9 is greater than 1 in the first place. The two
        // older rows hold nulls in the new field, and these sort first and stay out of the way.
        QCOMPARE(*v, QVariant(u"9"_s));
        // A field added meanwhile is known inside the next transaction.
        QVERIFY(b->appendField(u"Serie"_s, field(u"Nota"_s, FieldType::Text, 20)));
        // No row holds a Nota, so the value read is a null; the call still succeeds, because a row
        // was there.
        QVERIFY(highest(u"Nota"_s, &v));
        // A register made without the token gets one from the next desk that opens it.
        QCOMPARE(m_server.values(u"DELETE FROM zelvar_meta WHERE key = 'catalogue' RETURNING 1"_s), QVariantList{1});
        QVERIFY(open());
        QCOMPARE(m_server.values(u"SELECT count(*) FROM zelvar_meta WHERE key = 'catalogue'"_s), QVariantList{qint64(1)});
        QVERIFY(b->deleteField(u"Serie"_s, u"Nota"_s));
        // Desk a has just used this field with success. Its kept translation must be given up once
        // b has removed the field.
        QVERIFY(!highest(u"Nota"_s, &v));
        QVERIFY(b->deleteTable(u"Serie"_s));
    }
};

QTEST_GUILESS_MAIN(TestPgDatabase)
#include "test_pgdatabase.moc"
