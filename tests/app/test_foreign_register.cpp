// Register files from elsewhere through the real start-up and the Select
// and Create commands, database.ini that cannot be written, and a Confirm
// whose COMMIT another program blocks.

#include "MainWindowFixture.h"
#include "RawSqlite.h"

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// The rows serve both the start-up test and the Select test. The SQL runs last on a register that
// already holds a row, and the refusal must show the third value between angle brackets.
void hostileData()
{
    QTest::addColumn<bool>("oldLayout");
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("named");
    QTest::newRow("trigger deleting rows on insert")
        << false << QByteArray("CREATE TRIGGER wipe AFTER INSERT ON Zelvarino BEGIN DELETE FROM Zelvarino; END;")
        << "wipe";
    QTest::newRow("old layout with a trigger: no upgrade")
        << true << QByteArray("CREATE TRIGGER wipe AFTER UPDATE ON Zelvarino BEGIN DELETE FROM Zelvarino; END;")
        << "wipe";
    // The view answers a SELECT under the old name just as the table did, so merely reading from
    // Zelvarino would not reveal the swap.
    QTest::newRow("view in place of the table")
        << false << QByteArray("ALTER TABLE Zelvarino RENAME TO vero; CREATE VIEW Zelvarino AS SELECT * FROM vero;")
        << "Zelvarino";
    // In SQLite a real column called rowid takes that name over, and rowid then no longer reaches
    // the table's own row key.
    QTest::newRow("rowid column") << false << QByteArray("ALTER TABLE Zelvarino ADD COLUMN rowid INTEGER;")
                                  << "rowid";
    // SQLite refuses to drop a column that an index uses, so the indexes go first. The number
    // column then comes back under its old name but with TEXT affinity.
    QTest::newRow("number column declared TEXT")
        << false
        << QByteArray("DROP INDEX zelvar_idx_Zelvarino_serie; DROP INDEX zelvar_idx_Zelvarino_anno; "
                      "DROP INDEX zelvar_idx_Zelvarino_direzione; DROP INDEX zelvar_idx_Zelvarino_numero; "
                      "DROP INDEX zelvar_idx_Zelvarino_serie_anno; DROP INDEX zelvar_idx_Zelvarino_numero_anno; "
                      "ALTER TABLE Zelvarino DROP COLUMN Zelvarino; ALTER TABLE Zelvarino ADD COLUMN Zelvarino TEXT;")
        << "Zelvarino";
    // SQLite cannot add a CHECK to an existing table, so the table is rebuilt under its name.
    // INSERT ... SELECT * copies by position, which ties the column order here to the register's
    // own. The stored row is by Rossi and passes the check; it is the constraint itself that must
    // cause the refusal.
    QTest::newRow("check constraint refusing an author")
        << false
        << QByteArray("ALTER TABLE Zelvarino RENAME TO vecchio; CREATE TABLE Zelvarino(Autore TEXT CHECK(Autore <> "
                      "'Verdi'), Destinatario TEXT, Data TEXT, Descrizione TEXT, Tipo TEXT, EntrataUscita TEXT, "
                      "Zelvarino INTEGER, Indice INTEGER PRIMARY KEY AUTOINCREMENT, Fax INTEGER, "
                      "AppoggioPerStampaNote TEXT); INSERT INTO Zelvarino SELECT * FROM vecchio; DROP TABLE vecchio;")
        << "CHECK";
    // A field's type code in the catalogue that no field type has: the file
    // is refused at open, naming the field, rather than failing later.
    QTest::newRow("catalogue entry of an unknown type")
        << false << QByteArray("UPDATE zelvar_fields SET type = 99 WHERE table_name = 'Zelvarino' AND name = 'Destinatario';")
        << "Destinatario";
    // Ours by name only: no change could be recorded in them.
    QTest::newRow("history table of another layout")
        << false << QByteArray("DROP TABLE ZelvarHistory; CREATE TABLE ZelvarHistory(id INTEGER PRIMARY KEY, x TEXT);")
        << "ZelvarHistory";
    QTest::newRow("fingerprint table of another layout")
        << false << QByteArray("DROP TABLE ZelvarFingerprint; CREATE TABLE ZelvarFingerprint(entry_key INTEGER);")
        << "ZelvarFingerprint";
}

// The row goes in before the SQL: with the insert trigger already in place it would be deleted at
// once, and the rebuilt table copies it over. A failed QVERIFY leaves only this helper, not the
// test that called it.
void makeHostile(const QString &path, bool oldLayout, const QByteArray &sql)
{
    if (oldLayout) {
        auto d = engine::Database::open(path);
        QVERIFY(d);
        QVERIFY(createOldLayoutZelvarino(*d));
    }
    Workplace::addRow(path, QStringLiteral("Rossi"), QDate(2026, 1, 3), QStringLiteral("1"), 1);
    QVERIFY(rawExec(path, sql));
}

} // namespace

class TestForeignRegister : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startupRefusesAForeignFile_data() { hostileData(); }
    // A refused register does not stop the program: Avvia still returns Ready, with one critical
    // message and Modo 0. Both languages are tried, so the message is number 310 or 1310.
    void startupRefusesAForeignFile()
    {
        QFETCH(bool, oldLayout);
        QFETCH(QByteArray, sql);
        QFETCH(QString, named);
        for (qint16 offset : {qint16(0), qint16(1000)}) {
            Workplace wp;
            wp.configure(false, false, QString::number(offset));
            makeHostile(wp.db, oldLayout, sql);
            // Taken after the file has been tampered with, so a difference later can only come
            // from the start-up. For the old layout row, equal bytes also prove that no upgrade
            // began before the refusal.
            const QByteArray before = readAll(wp.db);
            frmZelvarino w;
            QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
            QCOMPARE(MessageBox::shown().size(), 1);
            const QString message = MessageBox::lastShown().text;
            // Only the part of the text before its first '<' is compared, because the rest is
            // filled in with the name of the offending part.
            QVERIFY2(message.startsWith(rawText(310 + offset).section(u'<', 0, 0)), qPrintable(message));
            QVERIFY2(message.contains(u'<' + named + u'>'), qPrintable(message));
            QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
            QCOMPARE(readAll(wp.db), before);
            QCOMPARE(w.Modo(), 0);
        }
    }

    // Select refuses a file from elsewhere and one with a damaged page: the
    // register in use and database.ini stay, the file is not written, and a
    // sound register is taken after it.
    void selectRefusesAFile_data()
    {
        hostileData();
        // The empty SQL marks this row: the test then damages a page instead of calling
        // makeHostile, and expects another message, which gives the path and no name.
        QTest::newRow("damaged page") << false << QByteArray() << QString();
    }
    void selectRefusesAFile()
    {
        QFETCH(bool, oldLayout);
        QFETCH(QByteArray, sql);
        QFETCH(QString, named);
        Workplace wp;
        const auto w = wp.startWindow();
        const QString inUse = NomeDatabase;
        const QString other = wp.work + QStringLiteral("/altrui.mdb");
        Workplace::createRegister(other);
        if (sql.isEmpty()) {
            // The authors alone make 300 x 30 = 9000 characters, more than two pages at SQLite's
            // usual 4096 bytes, so the table spreads over several pages before one is damaged.
            for (int i = 0; i < 300; ++i)
                Workplace::addRow(other, QString(30, u'a'), QDate(2026, 1, 3), QStringLiteral("1"), i + 1);
            QVERIFY(damageAPage(other));
        } else {
            makeHostile(other, oldLayout, sql);
        }
        const QByteArray before = readAll(other);
        const QByteArray ini = readAll(wp.work + QStringLiteral("/database.ini"));
        // Queued before the command, because the file dialog is opened and answered inside the
        // click.
        platform::CommonDialog::queueChoice(other);
        w->mnuSeleziona_Click();
        QCOMPARE(MessageBox::shown().size(), 1);
        const QString message = MessageBox::lastShown().text;
        if (sql.isEmpty())
            QCOMPARE(message, rawText(152) + u' ' + other);
        else
            QVERIFY2(message.contains(u'<' + named + u'>'), qPrintable(message));
        // The register in use is held in three places, the global name, the data control and
        // database.ini. A refusal must leave them all alone, or the window and the next start
        // would disagree.
        QCOMPARE(NomeDatabase, inUse);
        QCOMPARE(w->Data1()->databaseName(), inUse);
        QCOMPARE(readAll(wp.work + QStringLiteral("/database.ini")), ini);
        QCOMPARE(readAll(other), before);

        const QString good = wp.work + QStringLiteral("/buono.mdb");
        Workplace::createRegister(good);
        platform::CommonDialog::queueChoice(good);
        w->mnuSeleziona_Click();
        // The list of messages was not cleared, so the one counted here is the earlier refusal:
        // taking the good register shows nothing.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(NomeDatabase, good);
    }

    // database.ini that cannot be replaced (here a folder of that name):
    // Select and Create say so and change nothing.
    void databaseIniThatCannotBeWritten()
    {
        Workplace wp;
        const auto w = wp.startWindow();
        const QString inUse = NomeDatabase;
        const QString ini = wp.work + QStringLiteral("/database.ini");
        // A folder in place of the file blocks the write even for an administrator, whom a
        // read-only flag might not stop.
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkdir(ini));

        const QString other = wp.work + QStringLiteral("/altro.mdb");
        Workplace::createRegister(other);
        platform::CommonDialog::queueChoice(other);
        w->mnuSeleziona_Click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QVERIFY2(MessageBox::lastShown().text.startsWith(rawText(320).section(u'<', 0, 0) + u'<' + ini + u'>'),
                 qPrintable(MessageBox::lastShown().text));
        QCOMPARE(NomeDatabase, inUse);
        QCOMPARE(w->Data1()->databaseName(), inUse);

        const QString created = wp.work + QStringLiteral("/nuovo");
        platform::CommonDialog::queueChoice(created);
        w->mnuCrea_Click();
        // The count runs on from the failed Select, so 2 means one further message for Create.
        QCOMPARE(MessageBox::shown().size(), 2);
        QVERIFY(MessageBox::lastShown().text.contains(u'<' + ini + u'>'));
        QCOMPARE(NomeDatabase, inUse);
        // The name was chosen without an extension, so the new register is looked for with .mdb
        // added. A failed Create must not leave it behind.
        QVERIFY(!QFileInfo::exists(created + QStringLiteral(".mdb")));
        QVERIFY(QFileInfo(ini).isDir());
    }

    // Another program reads the register while Confirm commits: the window
    // stays as it was, and the retry stores the entry once.
    void confirmBlockedByAReaderThenRetried()
    {
        Workplace wp;
        wp.configure();
        // An entry numbered 4 makes the expected number of the next one 4 + 1 = 5, which is
        // checked at the end.
        Workplace::addRow(wp.db, QStringLiteral("A"), QDate(2026, 1, 3), QStringLiteral("2"), 4);
        frmZelvarino w;
        w.Avvia(QString());
        MessageBox::clearShown();
        button(&w, "cmdAdd")->click();
        QCOMPARE(w.Modo(), 1);
        // With 50 ms the blocked Confirm gives up quickly. The timeout belongs to this one
        // connection, so it is set on the handle the window writes through.
        w.Data1()->database()->setBusyTimeoutMs(50);
        w.setFieldText(0, QStringLiteral("Rossi"));
        w.setFieldText(1, QStringLiteral("Bianchi"));
        const QString numberBefore = w.fieldText(4);
        const int keysBefore = w.Data1()->recordset()->recordCount();

        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(wp.db).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // BEGIN alone takes no lock in SQLite; the SELECT takes the shared lock, and the open
        // transaction keeps it. With a rollback journal a writer can then prepare its changes but
        // cannot finish its COMMIT.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Zelvarino;", nullptr, nullptr, nullptr), SQLITE_OK);
        button(&w, "cmdConferma")->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, rawText(144));
        // The draft must survive the failure: same mode, buttons, texts and proposed number, and
        // the record set still adding, so that a second click is enough.
        QCOMPARE(w.Modo(), 1);
        QCOMPARE(buttonStates(&w), QStringLiteral("00011"));
        QCOMPARE(w.fieldText(0), QStringLiteral("Rossi"));
        QCOMPARE(w.fieldText(4), numberBefore);
        QCOMPARE(w.Data1()->recordset()->recordCount(), keysBefore);
        QVERIFY(w.Data1()->recordset()->isAdding());
        // The reader has to let go before the retry. The count that follows is still 1, so the
        // failed COMMIT left no row.
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QCOMPARE(rawCount(wp.db), 1);

        button(&w, "cmdConferma")->click();
        // Still the one message from the blocked attempt: the retry succeeds silently.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(w.Modo(), 9);
        QCOMPARE(rawCount(wp.db), 2);
        QCOMPARE(w.Data1()->recordset()->recordCount(), 2);
        QCOMPARE(child<QLabel>(&w, "lblInformaRecord")->text(), u' ' + QStringLiteral("2") + u' ' + rawText(129));
        auto d = engine::Database::open(wp.db);
        auto rs = d->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Rossi\""));
        // Exactly one row by Rossi shows that the two clicks did not store the entry twice.
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->value(QStringLiteral("Zelvarino")).toLongLong(), 5);
    }
};

QTEST_MAIN(TestForeignRegister)
#include "test_foreign_register.moc"
