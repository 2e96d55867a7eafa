/*
 * Checks the lookups by key, by field value and the turning of values into text. initTestCase()
 * builds one database that the tests share and do not write to afterwards, so they can run in any
 * order. EsisteChiave() gets a path and opens the file itself, so its tests compare the open
 * handles before and after; CercaValore() works on a database the caller holds, which must stay
 * open. In both, an empty error with nothing found means no match, and a filled one means the
 * lookup failed.
 */
#include <QtTest>

#include "LookupFixture.h"
#include "util/DbLookup.h"

using namespace Qt::StringLiterals;

using namespace lookuptest;
using zelvar::CercaValore;
using zelvar::EsisteChiave;
using zelvar::lookup::DataRef;

class TestDbLookup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = createDatabase(m_dir);
        QVERIFY(!m_path.isEmpty());
        // The expected texts are written the Italian way, 3,25 and 25/12/1997.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        // Keys with quotes and apostrophes.
        std::unique_ptr<Database> db = Database::open(m_path);
        QVERIFY(db);
        // Stored as real codes, so a lookup must find exactly these rows. Pasted unescaped between
        // double quotes, the third one would read "" or ""="" and be true for every row.
        QVERIFY(addRow(*db, u"Articoli"_s, {{u"Codice"_s, u"Q\"1"_s}, {u"Descrizione"_s, u"virgolette"_s}}));
        QVERIFY(addRow(*db, u"Articoli"_s, {{u"Codice"_s, u"x'or'1'='1"_s}, {u"Descrizione"_s, u"iniezione"_s}}));
        QVERIFY(addRow(*db, u"Articoli"_s, {{u"Codice"_s, u"\" or \"\"=\""_s}, {u"Descrizione"_s, u"iniezione doppia"_s}}));
    }

    void esisteChiave_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::newRow("text key present") << "Articoli" << "B01" << true;
        QTest::newRow("text key absent") << "Articoli" << "Z99" << false;
        QTest::newRow("apostrophe") << "Articoli" << "D'1" << true;
        QTest::newRow("double quote") << "Articoli" << "Q\"1" << true;
        QTest::newRow("quote injection is a plain key") << "Articoli" << "\" or \"\"=\"" << true;
        QTest::newRow("apostrophe injection is a plain key") << "Articoli" << "x'or'1'='1" << true;
        // A01 and A02 exist, so a pattern match would find something here.
        QTest::newRow("wildcard is no wildcard") << "Articoli" << "A*" << false;
        QTest::newRow("star key itself") << "Articoli" << "C*1" << true;
        QTest::newRow("long key") << "Numeri" << "12" << true;
        QTest::newRow("long key absent") << "Numeri" << "13" << false;
        // A text that is no number is simply not found; the test also demands that no error is
        // reported.
        QTest::newRow("long key not a number") << "Numeri" << "dodici" << false;
        // Day first: read with the month first it would be 5 January, which is not stored.
        QTest::newRow("date key") << "Scadenze" << "01/05/2024" << true;
        QTest::newRow("date key absent") << "Scadenze" << "02/05/2024" << false;
    }
    void esisteChiave()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(bool, found);
        const int before = openHandlesOn(m_path);
        // Filled beforehand, so that the check for an empty error proves a successful call clears
        // it.
        QString error = QStringLiteral("stale");
        QCOMPARE(EsisteChiave(m_path, table, key, &error), found);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Record set and database are closed again, found or not.
        QCOMPARE(openHandlesOn(m_path), before);
    }

    void esisteChiaveFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("missing file") << "missing.zdb" << "Articoli";
        // An empty file name stands for the shared database, so here the table is at fault, not
        // the path.
        QTest::newRow("missing table") << "" << "Mancante";
        QTest::newRow("no primaryKey index") << "" << "SenzaChiave";
    }
    void esisteChiaveFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        const QString path = file.isEmpty() ? m_path : QDir(m_dir.path()).filePath(file);
        const int before = openHandlesOn(m_path);
        QString error;
        // SenzaChiave does hold a row X, so in that case the failure comes from the lack of a key
        // index and not from a missing row.
        QVERIFY(!EsisteChiave(path, table, QStringLiteral("X"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(openHandlesOn(m_path), before);
        // Asking for a file that does not exist must not create it.
        QVERIFY(!QFileInfo::exists(QDir(m_dir.path()).filePath(QStringLiteral("missing.zdb"))));
    }

    void cercaValore_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("resultField");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("result");
        QTest::newRow("text key") << "Articoli" << "Codice" << "Descrizione" << "B01" << "Gomma";
        QTest::newRow("apostrophe in key") << "Articoli" << "Codice" << "Descrizione" << "D'1" << "L'apostrofo";
        QTest::newRow("double quote in key") << "Articoli" << "Codice" << "Descrizione" << "Q\"1" << "virgolette";
        // Here the result tells a value from a piece of query: a condition true for every row
        // could bring back another article's description instead.
        QTest::newRow("quote injection stays a value") << "Articoli" << "Codice" << "Descrizione" << "\" or \"\"=\"" << "iniezione doppia";
        QTest::newRow("apostrophe injection stays a value") << "Articoli" << "Codice" << "Descrizione" << "x'or'1'='1" << "iniezione";
        QTest::newRow("star is no wildcard") << "Articoli" << "Codice" << "Descrizione" << "C*" << "";
        QTest::newRow("text key absent") << "Articoli" << "Codice" << "Descrizione" << "Z99" << "";
        // The row exists but its description is null. The result is empty, just as for the absent
        // Z99 above, and neither counts as an error.
        QTest::newRow("null result") << "Articoli" << "Codice" << "Descrizione" << "E01" << "";
        QTest::newRow("number result") << "Articoli" << "Codice" << "Prezzo" << "D'1" << "3,25";
        QTest::newRow("date result") << "Articoli" << "Codice" << "Consegna" << "A01" << "25/12/1997";
        QTest::newRow("long key 12") << "Numeri" << "Numero" << "Nome" << "12" << "dodici";
        // Blanks around a number are ignored.
        QTest::newRow("long key with blanks") << "Numeri" << "Numero" << "Nome" << " 7 " << "sette";
        // Must not be read as 12 by stopping at the first blank, which would give "dodici".
        QTest::newRow("long key not a number") << "Numeri" << "Numero" << "Nome" << "12 or 1=1" << "";
        // Neither cut nor rounded to 12: a key that is not whole matches nothing.
        QTest::newRow("long key not whole") << "Numeri" << "Numero" << "Nome" << "12.5" << "";
        QTest::newRow("long key null result") << "Numeri" << "Numero" << "Nome" << "30" << "";
        // A number is given with a point, although results come out with a comma.
        QTest::newRow("double key") << "Numeri" << "Peso" << "Nome" << "2.25" << "sette";
        // 3 finds the Peso stored as 3.0; the result is the Long 30 as text.
        QTest::newRow("double key whole") << "Numeri" << "Peso" << "Numero" << "3" << "30";
        // Rows 12 and 7 are both in group 1; 12 was stored first, so its name is the answer.
        QTest::newRow("several matches: first of the snapshot") << "Numeri" << "Gruppo" << "Nome" << "1" << "dodici";
        QTest::newRow("field names in any case") << "numeri" << "numero" << "nome" << "7" << "sette";
    }
    void cercaValore()
    {
        QFETCH(QString, table);
        QFETCH(QString, keyField);
        QFETCH(QString, resultField);
        QFETCH(QString, value);
        QFETCH(QString, result);
        std::unique_ptr<Database> db = Database::open(m_path);
        QVERIFY(db);
        QString error = QStringLiteral("stale");
        QCOMPARE(CercaValore(DataRef(db.get()), table, keyField, resultField, value, &error), result);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(db->isOpen()); // the caller's database stays open
    }

    void cercaValoreDateKeyRunsNoQuery()
    {
        std::unique_ptr<Database> db = Database::open(m_path);
        QVERIFY(db);
        // A result field that does not exist would make any query fail.
        QString error;
        // The result is empty and so is the error, although the field does not exist: no query was
        // sent.
        QCOMPARE(CercaValore(DataRef(db.get()), u"Scadenze"_s, u"Data"_s, u"NonEsiste"_s, u"01/05/2024"_s, &error), QString());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The same with a real field and a stored date: still empty, while EsisteChiave() does
        // find this date. A date key works there but not here.
        QCOMPARE(CercaValore(DataRef(db.get()), u"Scadenze"_s, u"Data"_s, u"Cosa"_s, u"01/05/2024"_s, &error), QString());
    }

    void cercaValoreSources()
    {
        std::unique_ptr<Database> db = Database::open(m_path);
        QVERIFY(db);
        // The same lookup through a control: the database comes from the control, not from the
        // caller directly.
        Navigator nav;
        nav.db = db.get();
        nav.name = m_path;
        QCOMPARE(CercaValore(DataRef(&nav), u"Articoli"_s, u"Codice"_s, u"Descrizione"_s, u"A01"_s), QStringLiteral("Penna rossa"));

        // It has a name but no database. The empty result shows that the name alone is not used to
        // open the file.
        Navigator empty; // a control with no database open
        empty.name = m_path;
        QCOMPARE(CercaValore(DataRef(&empty), u"Articoli"_s, u"Codice"_s, u"Descrizione"_s, u"A01"_s), QString());
        QCOMPARE(CercaValore(DataRef(), u"Articoli"_s, u"Codice"_s, u"Descrizione"_s, u"A01"_s), QString());

        // Closed last, because the Navigator above borrows this database. The closed one must give
        // an empty result.
        db->close();
        QCOMPARE(CercaValore(DataRef(db.get()), u"Articoli"_s, u"Codice"_s, u"Descrizione"_s, u"A01"_s), QString());
    }

    void cercaValoreEngineErrorsReachTheCaller_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("resultField");
        QTest::newRow("unknown table") << "Mancante" << "Codice" << "Descrizione";
        QTest::newRow("unknown key field") << "Articoli" << "Manca" << "Descrizione";
        QTest::newRow("unknown result field") << "Articoli" << "Codice" << "Manca";
    }
    void cercaValoreEngineErrorsReachTheCaller()
    {
        QFETCH(QString, table);
        QFETCH(QString, keyField);
        QFETCH(QString, resultField);
        std::unique_ptr<Database> db = Database::open(m_path);
        QVERIFY(db);
        QString error;
        // The result is as empty as when nothing matches; what tells an engine failure apart is
        // the error.
        QCOMPARE(CercaValore(DataRef(db.get()), table, keyField, resultField, u"A01"_s, &error), QString());
        QVERIFY(!error.isEmpty());
    }

    void valueAsText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("null string") << QVariant(QString()) << "";
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << "abc";
        // No separators between the thousands, not even in the Italian locale.
        QTest::newRow("long") << QVariant(qint64(1234567)) << "1234567";
        QTest::newRow("double") << QVariant(1234.5) << "1234,5";
        QTest::newRow("date") << QVariant(QDate(2024, 5, 1)) << "01/05/2024";
        // A time of exactly midnight is dropped, so this reads like the plain date above; with any
        // other time, as in the next row, hours, minutes and seconds follow.
        QTest::newRow("date at midnight") << QVariant(QDateTime(QDate(2024, 5, 1), QTime(0, 0))) << "01/05/2024";
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5))) << "01/05/2024 09:30:05";
        // The words stay English whatever the locale.
        QTest::newRow("yes") << QVariant(true) << "True";
        QTest::newRow("no") << QVariant(false) << "False";
    }
    void valueAsText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(zelvar::valueAsText(value), text);
    }
};

// No windows are needed: this runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestDbLookup)
#include "test_dblookup.moc"
