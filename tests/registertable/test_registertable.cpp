// The register table: its creation, and the start-up check and upgrade of
// older files.
#include "RegisterFixture.h"
#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::engine;

namespace {

// Reads the whole file, so two states of a register can be compared byte for byte. A file that
// cannot be opened gives an empty array, the same answer as a file of no length.
QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks SQLite's own schema table through the raw handle, so the answer does not depend on what the
// engine's table definitions report. The list is complete and the statement finalized before it
// returns, which lets a caller drop the indexes while walking the names.
QStringList indexNames(Database &db)
{
    QStringList out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'zelvar_idx_%' ORDER BY name",
                       -1, &st, nullptr);
    // If the statement could not be prepared, st is still null; the step then reports misuse
    // rather than a row and the list stays empty.
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// The first column of the first row a statement gives, as text.
QByteArray firstValue(Database &db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    QByteArray out;
    // The text belongs to the statement and is gone once that is finalized, hence the copy into
    // out first. A failed prepare, a result without rows and an SQL NULL all come back as an empty
    // array, so callers compare with a definite text such as "ok" or "0".
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// Adds one entry to a table of the old layout, where the description column is still called Note.
// numero is the entry's number and also its day in March 1998, so it must lie between 1 and 31;
// its parity sets Fax. With 9 the entry is dated 9 March 1998 and is no fax, with 2 it is one.
bool addOld(Recordset &rs, const QString &autore, const QVariant &note, int numero)
{
    return rs.addNew() && rs.setValue(u"Autore"_s, autore) && rs.setValue(u"Destinatario"_s, u"Comune"_s)
        && rs.setValue(u"Data"_s, QDate(1998, 3, numero)) && rs.setValue(u"Note"_s, note) && rs.setValue(u"Tipo"_s, u"1"_s)
        && rs.setValue(u"EntrataUscita"_s, u"2"_s) && rs.setValue(u"Zelvarino"_s, numero) && rs.setValue(u"Fax"_s, numero % 2 == 0)
        && rs.update();
}

// Rows written past the engine in one statement, as an older program's file
// holds them: the start-up then has the trigram index to make.
bool manyRows(sqlite3 *h, const char *descriptionColumn, int n)
{
    // The recursive query counts from 1 to n, and x goes into the texts and the number of each
    // row: row 11999 has the recipient "Comune di Padova 11999" and the description "nota 11999".
    // The column name is pasted in as SQL text, since a bound parameter cannot stand for a column;
    // the callers pass "Note" or "Descrizione" to suit the layout.
    const QByteArray sql = QByteArray("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ")
        + QByteArray::number(n) + ") INSERT INTO Zelvarino(Autore, Destinatario, Data, " + descriptionColumn
        + ", Tipo, EntrataUscita, Zelvarino, Fax) SELECT 'Rossi ' || x, 'Comune di Padova ' || x, '2001-02-03', "
          "'nota ' || x, '1', '2', x, 0 FROM c";
    return sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

// The cases share one temporary directory that lasts as long as the test object, so each case, and
// each data row that makes a file, needs a file name of its own. Most cases build a register in
// some state, close it, run checkAndUpgradeRegister on the path and open the file again to look at
// the outcome.
class TestRegisterTable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<Database> newFile(const QString &name)
    {
        return zelvar::testing::createFile(m_dir.filePath(name));
    }

private Q_SLOTS:
    void creaZelvarinoMakesTheTenFields()
    {
        auto db = newFile(u"nuovo.mdb"_s);
        QVERIFY(db);
        QVERIFY2(CreaZelvarino(*db), qPrintable(db->lastError()));
        QCOMPARE(db->tableNames(), QStringList{u"Zelvarino"_s});
        const auto def = db->tableDef(u"Zelvarino"_s);
        QVERIFY(def);
        // What one field of the new table must look like; counter stands for the auto-increment
        // attribute.
        struct Expect {
            const char *name;
            FieldType type;
            int size;
            bool required, zeroLength, counter;
        };
        // The order counts as well as the content: the loop below compares by position, so a field
        // moved to another place fails just as a changed one does.
        const Expect expected[] = {
            {"Autore", FieldType::Text, 30, true, false, false},
            {"Destinatario", FieldType::Text, 60, true, false, false},
            {"Data", FieldType::Date, 0, true, false, false},
            {"Descrizione", FieldType::Memo, 0, false, false, false},
            {"Tipo", FieldType::Text, 1, true, false, false},
            {"EntrataUscita", FieldType::Text, 1, true, false, false},
            {"Zelvarino", FieldType::Long, 0, false, false, false},
            {"Indice", FieldType::Long, 0, false, false, true},
            {"Fax", FieldType::Boolean, 0, true, false, false},
            {"AppoggioPerStampaNote", FieldType::Text, 255, false, true, false},
        };
        QCOMPARE(def->fields.size(), 10);
        for (int i = 0; i < 10; ++i) {
            const Field &f = def->fields[i];
            QCOMPARE(f.name, QString::fromLatin1(expected[i].name));
            QCOMPARE(f.type, expected[i].type);
            QCOMPARE(f.size, expected[i].size);
            QCOMPARE(f.required, expected[i].required);
            QCOMPARE(f.allowZeroLength, expected[i].zeroLength);
            QCOMPARE(f.isAutoIncrement(), expected[i].counter);
        }
        // Indice counts by itself but is not declared as a primary key, and the definition read
        // back has to say so.
        QVERIFY(def->primaryKey.isEmpty());
        QCOMPARE(indexNames(*db).size(), 8);
    }

    // Run on a file that already holds a register, CreaZelvarino starts it afresh: the old entry
    // is gone and the layout is the new one, while a table of another name stays.
    void creaZelvarinoReplacesTheTable()
    {
        auto db = newFile(u"sostituito.mdb"_s);
        QVERIFY(db);
        QVERIFY(createOldLayoutZelvarino(*db));
        auto rs = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(addOld(*rs, u"Rossi"_s, u"nota"_s, 1));
        // Lets go of the record set before the table under it is replaced.
        rs.reset();
        TableDef other;
        other.name = u"Altro"_s;
        Field f;
        f.name = u"X"_s;
        f.type = FieldType::Memo;
        other.fields = {f};
        QVERIFY(db->createTable(other));
        QVERIFY(CreaZelvarino(*db));
        QCOMPARE(db->tableNames(), QStringList({u"Altro"_s, u"Zelvarino"_s}));
        QCOMPARE(db->openRecordset(u"Zelvarino"_s)->recordCount(), 0);
        QVERIFY(db->tableDef(u"Zelvarino"_s)->field(u"Descrizione"_s));
    }

    void upgradeKeepsDescriptions()
    {
        const QString path = m_dir.filePath(u"vecchio.mdb"_s);
        // Three texts a careless copy would spoil: one with double quotes, one of 3000 characters,
        // far beyond the 255 a Text field of this table holds, and one with letters outside ASCII.
        const QStringList notes = {u"Ordine di \"viti\""_s, QString(3000, u'n'), u"Àccenti è ü"_s};
        {
            auto db = newFile(u"vecchio.mdb"_s);
            QVERIFY(db);
            QVERIFY(createOldLayoutZelvarino(*db));
            auto rs = db->openRecordset(u"Zelvarino"_s);
            for (int i = 0; i < notes.size(); ++i)
                QVERIFY(addOld(*rs, u"Autore "_s + QString::number(i), notes[i], i + 1));
            // A fourth entry without a description, which must come out null and not as an empty
            // text. Its number is 9 although it is the fourth row, so number and Indice differ
            // here.
            QVERIFY(addOld(*rs, u"Senza nota"_s, QVariant(), 9));
        }
        QString error;
        QCOMPARE(checkAndUpgradeRegister(path, &error), StartupCheck::Ok);
        auto db = Database::open(path);
        QVERIFY(db);
        const auto def = db->tableDef(u"Zelvarino"_s);
        // The lookups are case-sensitive because the exact spelling of the field names is part of
        // what the upgrade has to deliver.
        QCOMPARE(def->indexOf(u"Note"_s, Qt::CaseSensitive), -1);
        const Field *descr = def->field(u"Descrizione"_s, Qt::CaseSensitive);
        QVERIFY(descr);
        QCOMPARE(descr->type, FieldType::Memo);
        QVERIFY(!descr->required);
        const Field *app = def->field(u"AppoggioPerStampaNote"_s, Qt::CaseSensitive);
        QVERIFY(app);
        QCOMPARE(app->type, FieldType::Text);
        QCOMPARE(app->size, 255);
        QVERIFY(!app->required);
        QVERIFY(app->allowZeroLength);
        QCOMPARE(def->fields.size(), 10);
        QCOMPARE(indexNames(*db).size(), 8);

        auto rs = db->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QCOMPARE(rs->recordCount(), 4);
        for (int i = 0; i < notes.size(); ++i) {
            QVERIFY(rs->setAbsolutePosition(i));
            QCOMPARE(rs->value(u"Descrizione"_s).toString(), notes[i]);
            // The counter values must survive the conversion: entries are looked up by Indice, so
            // renumbering them would make a known key point to another entry.
            QCOMPARE(rs->value(u"Indice"_s).toLongLong(), i + 1);
            QCOMPARE(rs->value(u"Zelvarino"_s).toLongLong(), i + 1);
        }
        QVERIFY(rs->moveLast());
        QVERIFY(rs->value(u"Descrizione"_s).isNull());
        rs.reset();
        // Record set and database are closed first, so that the bytes read next are those of a
        // file at rest.
        db.reset();

        // The second run finds nothing to do and writes nothing.
        const QByteArray before = bytes(path);
        QCOMPARE(checkAndUpgradeRegister(path, &error), StartupCheck::Ok);
        QCOMPARE(bytes(path), before);
    }

    // The start-up upgrade killed in the middle of a step (the conversion
    // of the old layout, the filling of the trigram index): the next start
    // opens the file as it was before that step and finishes the upgrade.
    void killedUpgradeLeavesAWholeFile_data()
    {
        QTest::addColumn<bool>("oldLayout");
        QTest::addColumn<int>("killAt"); // the progress told that kills
        // The value -1 is itself a progress figure, told during the conversion, and has to match
        // exactly. A figure from 0 up also matches when it is passed: with 100, a first report of
        // 104 kills as well.
        QTest::newRow("during the conversion") << true << -1;
        QTest::newRow("filling the trigram index") << false << 100;
    }

    void killedUpgradeLeavesAWholeFile()
    {
        QFETCH(bool, oldLayout);
        QFETCH(int, killAt);
        // The search at the end expects rows up to 119999, so the count cannot go below that
        // without changing the expected 11.
        const int rows = 120000;
        const QString name = u"ucciso-%1.mdb"_s.arg(oldLayout);
        const QString path = m_dir.filePath(name);
        {
            auto db = newFile(name);
            QVERIFY(db);
            QVERIFY(oldLayout ? createOldLayoutZelvarino(*db) : CreaZelvarino(*db));
            QVERIFY(manyRows(db->handle(), oldLayout ? "Note" : "Descrizione", rows));
        }
        // The database was closed at the end of the block above, since an SQLite connection must
        // not be carried across a fork. The child works on the file alone while the parent waits
        // for it.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // As the process would be killed: no rollback, no closing.
            checkAndUpgradeRegister(path, nullptr, [&](int permille) {
                // The second half is guarded by killAt >= 0; without the guard, -1 would match any
                // figure from 0 up, and the kill could come outside the conversion.
                if (permille == killAt || (killAt >= 0 && permille > killAt))
                    ::raise(SIGKILL);
            });
            ::_exit(3); // the step to kill in never came
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the upgrade was not killed in its step");
        {
            // Before the step, whole: the journal left behind puts it back.
            auto db = Database::open(path);
            QVERIFY(db);
            QCOMPARE(firstValue(*db, "PRAGMA integrity_check"), QByteArray("ok"));
            const auto def = db->tableDef(u"Zelvarino"_s);
            // Note is still there exactly when the file began in the old layout, so a conversion
            // cut short has not left a renamed or half-copied table.
            QCOMPARE(def->indexOf(u"Note"_s, Qt::CaseSensitive) >= 0, oldLayout);
        }
        QString error;
        QCOMPARE(checkAndUpgradeRegister(path, &error), StartupCheck::Ok);
        auto db = Database::open(path);
        auto rs = db->openRecordset(u"select * from Zelvarino where Destinatario like \"*padova 11999*\""_s);
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), 11); // 11999 and 119990-119999
        QCOMPARE(rs->value(u"Descrizione"_s).toString(), u"nota 11999"_s);
    }

    // The user stopping the upgrade: the step running is rolled back and no
    // other begins. Stopped in the conversion, the file is byte for byte
    // as before and not to be used yet; stopped in the speed indexes, the
    // register is whole and searches still find every row (no trigram index
    // that misses rows is left). The next start finishes the upgrade.
    void stoppedUpgrade_data()
    {
        QTest::addColumn<bool>("oldLayout");
        QTest::addColumn<int>("stopAt"); // the progress told that asks to stop
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("keyIndexes"); // left by the stop
        // Only a stop in the conversion is reported as Stopped. The speed indexes are not needed
        // to use the register, so stopping there still gives Ok, and key indexes already finished
        // are kept: two of them at 620.
        QTest::newRow("during the conversion") << true << -1 << int(StartupCheck::Stopped) << 0;
        QTest::newRow("filling the trigram index") << false << 100 << int(StartupCheck::Ok) << 0;
        QTest::newRow("making the key indexes") << false << 620 << int(StartupCheck::Ok) << 2;
    }

    void stoppedUpgrade()
    {
        QFETCH(bool, oldLayout);
        QFETCH(int, stopAt);
        QFETCH(int, result);
        QFETCH(int, keyIndexes);
        const int rows = 120000;
        const QString name = u"fermato-%1-%2.mdb"_s.arg(oldLayout).arg(stopAt);
        const QString path = m_dir.filePath(name);
        {
            auto db = newFile(name);
            QVERIFY(db);
            QVERIFY(oldLayout ? createOldLayoutZelvarino(*db) : CreaZelvarino(*db));
            QVERIFY(manyRows(db->handle(), oldLayout ? "Note" : "Descrizione", rows));
            // Without the key indexes, which CreaZelvarino made.
            for (const QString &ix : indexNames(*db))
                QCOMPARE(sqlite3_exec(db->handle(), QByteArray("DROP INDEX \"" + ix.toUtf8() + "\"").constData(), nullptr,
                                      nullptr, nullptr),
                         SQLITE_OK);
        }
        const QByteArray before = bytes(path);
        bool asked = false;
        QString error;
        // The first callback notes that the chosen progress has been reached and the second passes
        // the wish to stop on. Once set, asked stays set, so later questions get the same answer
        // whatever progress is told.
        const StartupCheck got = checkAndUpgradeRegister(
            path, &error, [&](int permille) { asked = asked || permille == stopAt || (stopAt >= 0 && permille > stopAt); },
            [&] { return asked; });
        QVERIFY2(asked, "the step to stop in never came");
        QCOMPARE(int(got), result);
        {
            auto db = Database::open(path);
            QVERIFY(db);
            QCOMPARE(firstValue(*db, "PRAGMA integrity_check"), QByteArray("ok"));
            QCOMPARE(indexNames(*db).size(), keyIndexes);
            // Stopped while filling: no trigram index at all.
            if (stopAt >= 0 && stopAt < 500)
                QCOMPARE(firstValue(*db, "SELECT count(*) FROM sqlite_schema WHERE name = 'ZelvarSearch'"), QByteArray("0"));
            if (!oldLayout) {
                // The search has to give the same 11 rows whether the trigram index is complete or
                // absent, because an index filled in part would silently leave entries out.
                auto rs = db->openRecordset(u"select * from Zelvarino where Destinatario like \"*padova 11999*\""_s);
                QVERIFY(rs);
                QCOMPARE(rs->recordCount(), 11);
            }
        }
        if (oldLayout)
            QCOMPARE(bytes(path), before);
        QCOMPARE(checkAndUpgradeRegister(path, &error), StartupCheck::Ok);
        auto db = Database::open(path);
        QCOMPARE(indexNames(*db).size(), 8);
        auto rs = db->openRecordset(u"select * from Zelvarino where Destinatario like \"*padova 11999*\""_s);
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), 11);
        QCOMPARE(rs->value(u"Descrizione"_s).toString(), u"nota 11999"_s);
        // The finished upgrade stands alone: nothing is left to do.
        db.reset();
        const QByteArray done = bytes(path);
        QCOMPARE(checkAndUpgradeRegister(path), StartupCheck::Ok);
        QCOMPARE(bytes(path), done);
    }

    // A register that lacks just the tenth field gets it appended at the end, and the nine it has
    // keep their places: Descrizione is still the fourth.
    void upgradeAddsOnlyWhatIsMissing()
    {
        const QString path = m_dir.filePath(u"senzaappoggio.mdb"_s);
        {
            auto db = newFile(u"senzaappoggio.mdb"_s);
            TableDef t = zelvarinoTableDef();
            t.fields.removeLast();
            QVERIFY(db->createTable(t));
        }
        QCOMPARE(checkAndUpgradeRegister(path), StartupCheck::Ok);
        auto db = Database::open(path);
        const auto def = db->tableDef(u"Zelvarino"_s);
        QCOMPARE(def->fields.size(), 10);
        QCOMPARE(def->fields.last().name, QStringLiteral("AppoggioPerStampaNote"));
        QCOMPARE(def->fields[3].name, QStringLiteral("Descrizione"));
    }

    void startupFailures()
    {
        QString error;
        QCOMPARE(checkAndUpgradeRegister(m_dir.filePath(u"manca.mdb"_s), &error), StartupCheck::OpenFailed);
        QVERIFY(!error.isEmpty());
        // Opening must not create what it does not find, or a mistyped path would leave an empty
        // register behind.
        QVERIFY(!QFile::exists(m_dir.filePath(u"manca.mdb"_s)));

        const QString text = m_dir.filePath(u"testo.mdb"_s);
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database\r\n");
        }
        QCOMPARE(checkAndUpgradeRegister(text, &error), StartupCheck::OpenFailed);
        // A file that is no database is refused and left as it was, byte for byte.
        QCOMPARE(bytes(text), QByteArray("not a database\r\n"));

        {
            auto db = newFile(u"vuoto.mdb"_s);
            QVERIFY(db);
        }
        QCOMPARE(checkAndUpgradeRegister(m_dir.filePath(u"vuoto.mdb"_s), &error), StartupCheck::NoTable);

        // The name must match exactly.
        {
            auto db = newFile(u"minuscolo.mdb"_s);
            TableDef t = zelvarinoTableDef();
            // SQLite itself treats table names as equal whatever their case, so the exact match
            // has to come from the start-up check.
            t.name = u"zelvarino"_s;
            QVERIFY(db->createTable(t));
        }
        QCOMPARE(checkAndUpgradeRegister(m_dir.filePath(u"minuscolo.mdb"_s), &error), StartupCheck::NoTable);
    }
};

QTEST_GUILESS_MAIN(TestRegisterTable)
#include "test_registertable.moc"
