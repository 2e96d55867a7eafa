// Register files from elsewhere: a file holding objects the program does
// not make is refused before anything of ours runs in it; a statement past
// its deadline is stopped with the lock given back; a COMMIT that fails
// leaves no rolled-back row in a record set.

#include "EngineFixture.h"
#include "RawSqlite.h"

using namespace Qt::StringLiterals;

using namespace enginetest;

namespace {

using zelvar::testing::rawCount;
using zelvar::testing::rawExec;

// The register table again, with its columns as given.
QByteArray recreated(const QByteArray &columns, const QByteArray &tail = {})
{
    // The old table is renamed, a new one is made with the given columns, and the rows are copied
    // by position, so the columns must keep the number and order of the old ones. OR IGNORE skips
    // rows that a planted UNIQUE, CHECK, NOT NULL or key clause rejects; without it the script
    // would stop before the file is ready for the test. The tail goes after the closing
    // parenthesis, where table options belong.
    return "ALTER TABLE Zelvarino RENAME TO vecchio; CREATE TABLE Zelvarino(" + columns + ")" + tail
        + "; INSERT OR IGNORE INTO Zelvarino SELECT * FROM vecchio; DROP TABLE vecchio;";
}

// The rows below derive their variants by replacing exact pieces of this text. A piece that no
// longer matches is left as it is without any error, and the row would then build an ordinary
// table, so change both together. QByteArray::replace edits in place, which is why the rows work
// on a copy.
const QByteArray plainColumns = "Autore TEXT, Destinatario TEXT, Data TEXT, Descrizione TEXT, Tipo TEXT, "
                                "EntrataUscita TEXT, Zelvarino INTEGER, Indice INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "Fax INTEGER, AppoggioPerStampaNote TEXT";

} // namespace

// The tests plant their objects through raw SQLite and then look at the result through the engine,
// so the engine's own checks cannot get in the way of the setup.
class TestHostile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Register of the current test or data row, set by init() before the test body runs.
    QString m_path;

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so what one
    // row plants cannot reach the next.
    void init()
    {
        // The row's tag becomes the file name: "without rowid" gives without_rowid.mdb. A test
        // without data rows has no tag and gets plain .mdb.
        m_path = m_dir.filePath(QStringLiteral("%1.mdb").arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'_'));
        // Tests without a tag share one name, so the file of the previous one has to go first. The
        // result is not checked because often there is nothing to remove.
        QFile::remove(m_path);
        QVERIFY(makeSampleDb(m_path));
    }

    // Each row gives the SQL to plant and the problem that opening must then report: its kind, the
    // object and the column. For clauses in the table text the last field holds the clause's first
    // keyword instead of a column name.
    void foreignFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("column");
        using K = FileProblem::Kind;
        // With this trigger in place, a single insert would empty the table.
        QTest::newRow("trigger deleting rows on insert")
            << QByteArray("CREATE TRIGGER wipe AFTER INSERT ON Zelvarino BEGIN DELETE FROM Zelvarino; END;")
            << int(K::ForeignObject) << "wipe" << "";
        // Name and rows stay the same and a SELECT would notice nothing; what differs is the type
        // of the object in the schema.
        QTest::newRow("view in place of the table")
            << QByteArray("ALTER TABLE Zelvarino RENAME TO vero; CREATE VIEW Zelvarino AS SELECT * FROM vero;")
            << int(K::ForeignObject) << "Zelvarino" << "";
        QTest::newRow("view in place of the catalogue")
            << QByteArray("ALTER TABLE zelvar_fields RENAME TO f2; CREATE VIEW zelvar_fields AS SELECT * FROM f2;")
            << int(K::ForeignObject) << "zelvar_fields" << "";
        // A declared column of this name hides SQLite's built-in row id, so a statement asking for
        // rowid would get ordinary data instead of the key.
        QTest::newRow("column called rowid") << QByteArray("ALTER TABLE Zelvarino ADD COLUMN rowid INTEGER;")
                                             << int(K::RowidColumn) << "Zelvarino" << "rowid";
        // SQLite compares column names without regard to case, so the capitals must be caught too.
        // The report keeps the spelling found in the file.
        QTest::newRow("column called _rowid_") << QByteArray("ALTER TABLE Zelvarino ADD COLUMN _ROWID_ TEXT;")
                                               << int(K::RowidColumn) << "Zelvarino" << "_ROWID_";
        // With TEXT affinity numbers are stored and compared as text, and '10' sorts before '9'.
        QTest::newRow("number column declared TEXT")
            << QByteArray("ALTER TABLE Zelvarino DROP COLUMN Zelvarino; ALTER TABLE Zelvarino ADD COLUMN Zelvarino TEXT;")
            << int(K::ColumnAffinity) << "Zelvarino" << "Zelvarino";
        // A column without a type converts nothing on storing, so text, numbers and blobs could
        // stand side by side in it.
        QTest::newRow("date column declared without a type")
            << recreated(QByteArray(plainColumns).replace("Data TEXT", "Data"))
            << int(K::ColumnAffinity) << "Zelvarino" << "Data";
        // INTEGER PRIMARY KEY turns the column into an alias of the row id, so the register number
        // would take the place of Indice. The key clause is removed from Indice because a table
        // can have one primary key.
        QTest::newRow("register number as the row key")
            << recreated(QByteArray(plainColumns)
                             .replace("Zelvarino INTEGER,", "Zelvarino INTEGER PRIMARY KEY,")
                             .replace("Indice INTEGER PRIMARY KEY AUTOINCREMENT", "Indice INTEGER"))
            << int(K::KeyColumn) << "Zelvarino" << "Zelvarino";
        // SQLite rejects AUTOINCREMENT on such a table, so the column text is cut before that word
        // and joined again at ", Fax", leaving "Indice INTEGER PRIMARY KEY, Fax INTEGER, ...".
        QTest::newRow("without rowid") << recreated(plainColumns.left(plainColumns.indexOf(" AUTOINCREMENT"))
                                                        + plainColumns.mid(plainColumns.indexOf(", Fax")),
                                                    " WITHOUT ROWID")
                                       << int(K::NotOrdinaryTable) << "Zelvarino" << "";
        QTest::newRow("generated column")
            << QByteArray("ALTER TABLE Zelvarino ADD COLUMN copia TEXT GENERATED ALWAYS AS (Autore) VIRTUAL;")
            << int(K::HiddenColumn) << "Zelvarino" << "copia";
        QTest::newRow("column the catalogue does not know")
            << QByteArray("ALTER TABLE Zelvarino ADD COLUMN extra TEXT;") << int(K::ExtraColumn) << "Zelvarino"
            << "extra";
        // Just the table changes here; the catalogue still lists the field.
        QTest::newRow("field without its column")
            << QByteArray("ALTER TABLE Zelvarino DROP COLUMN AppoggioPerStampaNote;") << int(K::MissingColumn)
            << "Zelvarino" << "AppoggioPerStampaNote";
        QTest::newRow("table of another program") << QByteArray("CREATE TABLE estranea(x);")
                                                  << int(K::ForeignObject) << "estranea" << "";
        // Creating an FTS5 table also creates its shadow tables. The report has to name the
        // virtual table itself, not one of those.
        QTest::newRow("foreign virtual table") << QByteArray("CREATE VIRTUAL TABLE spia USING fts5(x);")
                                               << int(K::ForeignObject) << "spia" << "";
        // The name is the accepted one, so the refusal has to come from the module.
        QTest::newRow("search index of another module")
            << QByteArray("CREATE VIRTUAL TABLE ZelvarSearch USING rtree(id, a, b);") << int(K::ForeignObject)
            << "ZelvarSearch" << "";
        // Only the trigram index as the engine writes it.
        QTest::newRow("search index reading another table")
            << QByteArray("CREATE VIRTUAL TABLE \"ZelvarSearch\" USING fts5(\"Autore\", content='Zelvarino', "
                          "tokenize='trigram', columnsize=0);")
            << int(K::ForeignObject) << "ZelvarSearch" << "";
        QTest::newRow("search index with another tokenizer")
            << QByteArray("CREATE VIRTUAL TABLE \"ZelvarSearch\" USING fts5(\"Autore\", tokenize='unicode61', "
                          "columnsize=0);")
            << int(K::ForeignObject) << "ZelvarSearch" << "";
        QTest::newRow("search index with a trailing option")
            << QByteArray("CREATE VIRTUAL TABLE \"ZelvarSearch\" USING fts5(\"Autore\", tokenize='trigram', "
                          "columnsize=0, content='');")
            << int(K::ForeignObject) << "ZelvarSearch" << "";
        // The name carries the accepted prefix, as in the index rows that follow, so the refusal
        // must rest on what is indexed and how.
        QTest::newRow("index on an expression")
            << QByteArray("CREATE INDEX zelvar_idx_Zelvarino_x ON Zelvarino(lower(Autore));")
            << int(K::ForeignIndex) << "zelvar_idx_Zelvarino_x" << "";
        // The year keys the engine writes are the only expression taken.
        QTest::newRow("year key of another length")
            << QByteArray("CREATE INDEX \"zelvar_idx_Zelvarino_y\" ON \"Zelvarino\"(substr(\"Data\", 1, 5));")
            << int(K::ForeignIndex) << "zelvar_idx_Zelvarino_y" << "";
        // The first term is a year key of four characters, which gives "2001" for 2001-01-01. The
        // second term must still get the whole index refused.
        QTest::newRow("year key beside another expression")
            << QByteArray("CREATE INDEX \"zelvar_idx_Zelvarino_z\" ON \"Zelvarino\"(substr(\"Data\", 1, 4),"
                          "lower(\"Autore\"));")
            << int(K::ForeignIndex) << "zelvar_idx_Zelvarino_z" << "";
        QTest::newRow("partial index")
            << QByteArray("CREATE INDEX zelvar_idx_Zelvarino_p ON Zelvarino(Autore) WHERE Fax;")
            << int(K::ForeignIndex) << "zelvar_idx_Zelvarino_p" << "";
        // A unique index would refuse every second entry of a day, or every
        // second history row of an entry: no speed index of ours is unique.
        QTest::newRow("unique speed index")
            << QByteArray("CREATE UNIQUE INDEX zelvar_idx_Zelvarino_giorno ON Zelvarino(Data);")
            << int(K::ForeignIndex) << "zelvar_idx_Zelvarino_giorno" << "";
        // The clause makes SQLite build an automatic index with no CREATE INDEX text of its own,
        // so it has to be found in the table's definition.
        QTest::newRow("unique column in the register table")
            << recreated(QByteArray(plainColumns).replace("Data TEXT", "Data TEXT UNIQUE"))
            << int(K::ColumnClause) << "Zelvarino" << "UNIQUE";
        // Clauses the engine never writes: each refuses or changes a store.
        QTest::newRow("check constraint")
            << recreated(plainColumns + ", CHECK(Autore <> 'Rossi')") << int(K::ColumnClause) << "Zelvarino"
            << "CHECK";
        QTest::newRow("default value") << recreated(QByteArray(plainColumns).replace("Tipo TEXT", "Tipo TEXT DEFAULT '3'"))
                                       << int(K::ColumnClause) << "Zelvarino" << "DEFAULT";
        QTest::newRow("not null")
            << recreated(QByteArray(plainColumns).replace("Descrizione TEXT", "Descrizione TEXT NOT NULL"))
            << int(K::ColumnClause) << "Zelvarino" << "NOT";
        // The grammar wants the conflict clause between PRIMARY KEY and AUTOINCREMENT. With
        // REPLACE, storing a key that exists would silently delete the older row.
        QTest::newRow("conflict clause on the counter")
            << recreated(QByteArray(plainColumns).replace("PRIMARY KEY AUTOINCREMENT", "PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT"))
            << int(K::ColumnClause) << "Zelvarino" << "ON";
        // RTRIM ignores trailing spaces, so 'Rossi' and 'Rossi  ' would compare as equal.
        QTest::newRow("collation") << recreated(QByteArray(plainColumns).replace("Autore TEXT", "Autore TEXT COLLATE RTRIM"))
                                   << int(K::ColumnClause) << "Zelvarino" << "COLLATE";
        QTest::newRow("unique index on the history")
            << QByteArray("CREATE TABLE ZelvarHistory(id INTEGER PRIMARY KEY, entry_key INTEGER);"
                          "CREATE UNIQUE INDEX ZelvarHistory_once ON ZelvarHistory(entry_key);")
            << int(K::ForeignIndex) << "ZelvarHistory_once" << "";
        QTest::newRow("index not ours") << QByteArray("CREATE INDEX spia ON Zelvarino(Autore);")
                                        << int(K::ForeignIndex) << "spia" << "";
        // The prefix fits ZelvarHistory but the index sits on Zelvarino, so the name has to be
        // checked against the table it really belongs to.
        QTest::newRow("index named after another table")
            << QByteArray("CREATE TABLE ZelvarHistory(id INTEGER PRIMARY KEY, a TEXT);"
                          "CREATE INDEX ZelvarHistory_a ON Zelvarino(Autore);")
            << int(K::ForeignIndex) << "ZelvarHistory_a" << "";
        // sqlite_sequence exists because Indice uses AUTOINCREMENT. Listing it in the catalogue
        // must not make it pass as a register table.
        QTest::newRow("catalogue naming a table of SQLite")
            << QByteArray("INSERT INTO zelvar_tables(name) VALUES ('sqlite_sequence');") << int(K::ForeignObject)
            << "sqlite_sequence" << "";
    }
    void foreignFilesAreRefusedUntouched()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, kind);
        QFETCH(QString, object);
        QFETCH(QString, column);
        QString rawError;
        QVERIFY2(rawExec(m_path, sql, &rawError), qPrintable(rawError));
        // Taken after planting and before opening, so any byte that differs later was written by
        // the open.
        const QByteArray before = readAll(m_path);
        QString error;
        FileProblem problem;
        auto db = Database::open(m_path, &error, &problem);
        QVERIFY(!db);
        QCOMPARE(int(problem.kind), kind);
        QCOMPARE(problem.object, object);
        QCOMPARE(problem.column, column);
        QVERIFY2(error.contains(object), qPrintable(error));
        // The refusal must leave no trace: the same bytes, and no journal beside the file that a
        // later open would have to deal with.
        QCOMPARE(readAll(m_path), before);
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-journal")));
    }

    // What the program and the parts beside it add to a register passes.
    void ownObjectsPass()
    {
        {
            auto db = Database::open(m_path);
            QVERIFY(db);
            QVERIFY(db->ensureIndex(QStringLiteral("Zelvarino"), QStringLiteral("numero"), {QStringLiteral("Zelvarino")}));
            QVERIFY(db->createTable(registerLayout(QStringLiteral("Archivio"))));
        }
        // Adds what must be tolerated beside the register: plain tables, a non-unique index with
        // the right prefix, and the trigram index with its shadow tables. ANALYZE adds SQLite's
        // own statistics table, which must not count as foreign either.
        QVERIFY(rawExec(m_path, "CREATE TABLE ZelvarHistory(id INTEGER PRIMARY KEY, indice INTEGER, fatto TEXT);"
                                "CREATE TABLE ZelvarFingerprint(indice INTEGER, hash BLOB);"
                                "CREATE INDEX ZelvarHistory_indice ON ZelvarHistory(indice, id);"
                                "CREATE VIRTUAL TABLE \"ZelvarSearch\" USING fts5(\"testo\", tokenize='trigram', "
                                "columnsize=0);"
                                "INSERT INTO ZelvarSearch(testo) VALUES ('Ordine viti');"
                                "ANALYZE;"));
        {
            auto db = Database::open(m_path);
            QVERIFY(db);
            QVERIFY2(db->ensureIndex(QStringLiteral("ZelvarHistory"), QStringLiteral("indice"), {QStringLiteral("indice")}),
                     qPrintable(db->lastError()));
            // SQLite cannot index a virtual table, so the call has to report failure.
            QVERIFY(!db->ensureIndex(QStringLiteral("ZelvarSearch"), QStringLiteral("x"), {QStringLiteral("testo")}));
        }
        QString error;
        FileProblem problem;
        // Opened a third time so that the index just made on ZelvarHistory goes through the check
        // as well.
        auto db = Database::open(m_path, &error, &problem);
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(int(problem.kind), int(FileProblem::Kind::None));
        QVERIFY(db->quickCheck());
        // The full-text index works on a connection set up for files of
        // unknown origin.
        sqlite3_stmt *st = nullptr;
        // The trigram tokenizer splits 'viti' into "vit" and "iti", both found in 'Ordine viti',
        // so one row matches. A term under three characters would match nothing.
        QCOMPARE(sqlite3_prepare_v2(db->handle(), "SELECT count(*) FROM ZelvarSearch WHERE testo MATCH 'viti'", -1,
                                    &st, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 1);
        // An unfinalized statement would keep the connection from closing cleanly.
        sqlite3_finalize(st);
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\""));
        QVERIFY2(rs, qPrintable(db->lastError()));
        QCOMPARE(rs->recordCount(), 4);
    }

    // Our matcher cannot be called from a file's schema.
    void ownFunctionsAreForStatementsOnly()
    {
        auto db = Database::open(m_path);
        QVERIFY(db);
        char *msg = nullptr;
        // sqlite3_exec stops at the first statement that fails, so the refusal may come at any of
        // the three. The SELECT is needed because a generated column is VIRTUAL by default and is
        // computed when read.
        const int rc = sqlite3_exec(db->handle(),
                                    "CREATE TABLE t(a TEXT, b INTEGER GENERATED ALWAYS AS (zelvar_like(a, 'x*')));"
                                    "INSERT INTO t(a) VALUES ('xy'); SELECT b FROM t;",
                                    nullptr, nullptr, &msg);
        const QString why = QString::fromUtf8(msg ? msg : "");
        // The message belongs to SQLite and is freed only after its text is copied; sqlite3_free
        // accepts null.
        sqlite3_free(msg);
        QVERIFY2(rc != SQLITE_OK, "a generated column called the program's function");
        QVERIFY2(why.contains(QLatin1StringView("unsafe use")) || why.contains(QLatin1StringView("prohibited")),
                 qPrintable(why));
    }

    // Opening does not read every page, so a damaged file still opens here and it is quickCheck
    // that must find the damage.
    void damagedPagesFailTheQuickCheck()
    {
        {
            auto db = Database::open(m_path);
            auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
            // 300 rows with 200 characters of description each make at least 60,000 bytes, enough
            // to spread the table over many pages. The block then closes the record set and the
            // handle before the file is altered from outside.
            for (int i = 0; i < 300; ++i)
                QVERIFY(addRow(*rs, {QStringLiteral("Autore %1").arg(i), QStringLiteral("Dest"), QDate(2001, 1, 1),
                                     QString(200, u'x'), u"1"_s, u"1"_s, i, false}));
        }
        QVERIFY(zelvar::testing::damageAPage(m_path));
        auto db = Database::open(m_path);
        QVERIFY(db);
        QVERIFY(!db->quickCheck());
        QVERIFY2(db->lastError().contains(QLatin1StringView("damaged")), qPrintable(db->lastError()));
    }

    // A statement past its deadline is stopped, changes nothing and leaves
    // the file to others.
    void deadlineInterruptsAndReleasesTheLock_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("statement on its own") << false;
        QTest::newRow("inside a transaction") << true;
    }
    void deadlineInterruptsAndReleasesTheLock()
    {
        QFETCH(bool, inTransaction);
        // 100,000 rows make sure that the update below cannot finish within one millisecond.
        QVERIFY(rawExec(m_path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                "INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, Zelvarino, Fax) "
                                "SELECT 'a' || i, 'b', '2001-01-01', '1', '1', i, 0 FROM n;"));
        const QByteArray before = readAll(m_path);
        auto db = Database::open(m_path);
        QVERIFY(db);
        QCOMPARE(db->statementDeadlineMs(), Database::InteractiveDeadlineMs);
        db->setStatementDeadlineMs(1);
        if (inTransaction)
            QVERIFY(db->beginWrite());
        QVERIFY(!db->execute(QStringLiteral("update Zelvarino set Descrizione = \"cambiata\"")));
        QVERIFY2(db->lastError().contains(QLatin1StringView("took too long")), qPrintable(db->lastError()));
        // SQLite rolls back the whole transaction when a writing statement is interrupted, so the
        // one begun above must be gone too, without a call to rollback().
        QVERIFY(!db->inTransaction());
        // Another handle can take the write lock at once.
        auto other = Database::open(m_path);
        QVERIFY(other);
        // With no waiting time, a lock still held by the first handle, which stays open, shows up
        // as an immediate failure.
        other->setBusyTimeoutMs(0);
        QVERIFY2(other->beginWrite(), qPrintable(other->lastError()));
        QVERIFY(other->rollback());
        other.reset();
        // Without a deadline the same work is done.
        db->setStatementDeadlineMs(0);
        // Zero switches the deadline off. The same handle is used again to show that an
        // interrupted statement does not spoil it.
        QVERIFY2(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"cambiata\" where Indice = 1")),
                 qPrintable(db->lastError()));
        // Closes the handle before the bytes are compared.
        db.reset();
        QVERIFY(readAll(m_path) != before);
    }

    void textsBeyondTheLengthLimitAreRefused()
    {
        auto db = Database::open(m_path);
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        const int n = rs->recordCount();
        Row r = sampleRows().first();
        // 9 * 1024 * 1024 is 9,437,184 characters, one byte each in UTF-8, and that must lie above
        // the connection's limit.
        r.descrizione = QString(9 * 1024 * 1024, u'x');
        QVERIFY(!addRow(*rs, r));
        QVERIFY2(rs->lastError().contains(QLatin1StringView("too big"))
                     || rs->lastError().contains(QLatin1StringView("larger")),
                 qPrintable(rs->lastError()));
        // Ends the pending add, so the refused row cannot be stored later; the count is then taken
        // from the file, not from the set.
        rs->cancelUpdate();
        QCOMPARE(rawCount(m_path), n);
    }

    // A COMMIT another program's read lock blocks: rolled back, the set
    // holds no key of the row, and the retry stores it once.
    void failedCommitLeavesNoRowBehind()
    {
        auto db = Database::open(m_path);
        QVERIFY(db);
        // Keeps the blocked COMMIT below from waiting long before it fails.
        db->setBusyTimeoutMs(50);
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        const int n = rs->recordCount();
        // A position inside the set, so that the test can see whether the rollback brings the
        // current row back.
        QVERIFY(rs->setAbsolutePosition(2));
        const qint64 keyBefore = rs->currentKey();

        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_path).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // The SELECT takes a shared lock, and BEGIN keeps it after the rows are read. Without
        // BEGIN the lock would end with the statement and the COMMIT would succeed.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Zelvarino;", nullptr, nullptr, nullptr), SQLITE_OK);

        // With a rollback journal a writer can begin and change rows while another connection
        // reads; only the COMMIT needs the file to itself. So the insert works and the failure
        // comes at the last step.
        QVERIFY(db->beginWrite());
        Row r = sampleRows().first();
        r.autore = QStringLiteral("Nuovo");
        QVERIFY(addRow(*rs, r));
        QCOMPARE(rs->recordCount(), n + 1);
        QVERIFY(!db->commit());
        QVERIFY2(db->lastError().contains(QLatin1StringView("locked")), qPrintable(db->lastError()));
        // A COMMIT that fails because the file is busy leaves the transaction open, so it has to
        // be rolled back explicitly.
        QVERIFY(db->rollback());
        QCOMPARE(rs->recordCount(), n);
        QCOMPARE(rs->currentKey(), keyBefore);
        QVERIFY(!columnValues(*rs, QStringLiteral("Autore")).contains(QStringLiteral("Nuovo")));

        // Ends the read transaction and with it the shared lock, so the retry can commit.
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QVERIFY(db->beginWrite());
        QVERIFY(addRow(*rs, r));
        QVERIFY2(db->commit(), qPrintable(db->lastError()));
        QCOMPARE(rs->recordCount(), n + 1);
        QCOMPARE(rawCount(m_path), n + 1);
        // The set must list the new row once: a key left from the failed attempt would show up
        // here as a second one.
        QCOMPARE(columnValues(*rs, QStringLiteral("Autore")).count(QStringLiteral("Nuovo")), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
