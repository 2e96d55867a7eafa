// The query language: what each text finds on a small real table, what is
// refused, how literals are bound, and the like patterns.
#include "EngineFixture.h"

#include "engine/QueryTranslator.h"
#include "engine/TextMatch.h"

#include <sqlite3.h>

using namespace enginetest;

using Keys = QList<qint64>;
Q_DECLARE_METATYPE(Keys)

class TestQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;

    static std::optional<TableDef> lookup(const QString &name)
    {
        if (name.compare(u"Zelvarino", Qt::CaseInsensitive) == 0)
            return registerLayout();
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = makeSampleDb(m_dir.filePath(QStringLiteral("query.mdb")));
        QVERIFY(m_db);
    }

    void finds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Keys>("indici"); // Indice of the rows found, in order
        const auto row = [](const char *tag, const QString &q, const Keys &k) { QTest::newRow(tag) << q << k; };
        row("all", "select * from Zelvarino", {1, 2, 3, 4, 5, 6, 7});
        row("no blank after =", "select * from Zelvarino where Indice =5", {5});
        row("keywords and names in any case", "SELECT * FROM zelvarino WHERE indice = 5", {5});
        row("numbering, year and direction",
            "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
            "EntrataUscita = \"1\" order by zelvarino",
            {1, 2});
        row("numbering, direction, two blanks",
            "select Zelvarino from Zelvarino where  EntrataUscita = \"2\" order by zelvarino", {3, 4, 5});
        row("between is inclusive", "select * from Zelvarino where Data between #12/31/1998# and #01/01/1999#", {3, 4});
        row("date equality", "select * from Zelvarino where Data = #06/15/1998#", {2});
        row("date after", "select * from Zelvarino where Data > #12/31/1998#", {4, 5, 6});
        row("one-digit date literal", "select * from Zelvarino where Data < #1/1/1998#", {7});
        row("like prefix any case", "select * from Zelvarino where Autore like \"Ross*\"", {1, 2, 3, 7});
        row("like without wildcards = equal only", "select * from Zelvarino where Autore like \"rossi\"", {7});
        row("= ignores case", "select * from Zelvarino where Autore = \"ROSSI\"", {7});
        row("<> ignores case", "select * from Zelvarino where Tipo = \"3\" and Autore <> \"rossi\"", {3});
        row("like ?", "select * from Zelvarino where Autore like \"Ross?\"", {7});
        row("like suffix", "select * from Zelvarino where Autore like \"*i\"", {7});
        row("like negated set", "select * from Zelvarino where Autore like \"[!r]*\"", {4, 5, 6});
        row("like range any case", "select * from Zelvarino where Autore like \"[a-c]*\"", {4});
        row("like digit", "select * from Zelvarino where Destinatario like \"* #\"", {5});
        row("like literal #", "select * from Zelvarino where Destinatario like \"*[#]*\"", {7});
        row("like doubled quotes", "select * from Zelvarino where Destinatario like \"O'Neil \"\"Jack\"\"\"", {6});
        row("= doubled quotes", "select * from Zelvarino where Descrizione = \"Richiesta \"\"URGENTE\"\"\"", {2});
        row("like literal *", "select * from Zelvarino where Descrizione like \"*[*]*\"", {7});
        row("like literal [", "select * from Zelvarino where Descrizione like \"*[[]*\"", {5});
        row("unicode case in like", "select * from Zelvarino where Autore like \"ötzi*\"", {5});
        row("unicode case in =", "select * from Zelvarino where Destinatario = \"STRAẞE 5\"", {5});
        row("accent in like", "select * from Zelvarino where Autore like \"bianchi É*\"", {4});
        row("like on a number field", "select * from Zelvarino where Zelvarino like \"1*\"", {1, 3});
        row("and", "select * from Zelvarino where Tipo = \"1\" and EntrataUscita = \"2\"", {4});
        row("or", "select * from Zelvarino where Tipo = \"1\" or Tipo = \"3\"", {1, 3, 4, 6, 7});
        row("not", "select * from Zelvarino where not Tipo = \"1\"", {2, 3, 5, 7});
        row("parentheses", "select * from Zelvarino where (Tipo = \"1\" or Tipo = \"2\") and Fax = True", {2, 5});
        row("and binds before or", "select * from Zelvarino where Tipo = \"3\" or Tipo = \"2\" and Fax = False", {3, 7});
        row("yes/no false", "select * from Zelvarino where Fax = False", {1, 3, 4, 6, 7});
        row("is null", "select * from Zelvarino where Zelvarino is null", {6});
        row("is not null", "select * from Zelvarino where Descrizione is not null and Tipo = \"3\"", {7});
        row("order desc, ties by table order",
            "select * from Zelvarino where Zelvarino >= 2 order by Zelvarino desc", {7, 5, 2, 4});
        row("order by date", "select * from Zelvarino order by Data", {7, 1, 2, 3, 4, 5, 6});
        row("order by text ignores case", "select * from Zelvarino order by Autore", {4, 2, 7, 1, 3, 6, 5});
        row("nulls first ascending", "select * from Zelvarino where Tipo = \"1\" order by Zelvarino asc", {6, 1, 4});
        row("text range ignores case", "select * from Zelvarino where Autore between \"b\" and \"c\"", {4});
        row("not like", "select * from Zelvarino where Descrizione not like \"*a*\"", {1, 6});
        row("not between", "select * from Zelvarino where Data not between #01/01/1998# and #12/31/1998#", {4, 5, 6, 7});
        row("trailing semicolon", "select * from Zelvarino where Indice = 3;", {3});
        row("bracketed names", "select [Indice] from [Zelvarino] where [Autore] = \"Rossi\"", {7});
        row("negative number", "select * from Zelvarino where Indice > -1 and Indice < 2", {1});
        row("decimal number", "select * from Zelvarino where Zelvarino = 1.0", {1, 3});
        row("no match", "select * from Zelvarino where Autore = \"\"\"; drop table Zelvarino\"", {});
    }

    void finds()
    {
        QFETCH(QString, query);
        QFETCH(Keys, indici);
        auto rs = m_db->openRecordset(query, RecordsetType::Snapshot);
        QVERIFY2(rs, qPrintable(m_db->lastError()));
        Keys found;
        for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext())
            found << rs->currentKey();
        QCOMPARE(found, indici);
        QCOMPARE(rs->recordCount(), indici.size());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << "";
        QTest::newRow("delete") << "delete from Zelvarino";
        QTest::newRow("insert") << "insert into Zelvarino (Autore) values (\"x\")";
        QTest::newRow("drop") << "drop table Zelvarino";
        QTest::newRow("second statement") << "select * from Zelvarino; drop table Zelvarino";
        QTest::newRow("unknown table") << "select * from Nessuna";
        QTest::newRow("catalogue") << "select * from zelvar_fields";
        QTest::newRow("sqlite schema") << "select * from sqlite_schema";
        QTest::newRow("unknown field") << "select Nessuno from Zelvarino";
        QTest::newRow("unknown field in where") << "select * from Zelvarino where Nessuno = 1";
        QTest::newRow("single quotes") << "select * from Zelvarino where Autore = 'Rossi'";
        QTest::newRow("open text") << "select * from Zelvarino where Autore = \"Rossi";
        QTest::newRow("bad date") << "select * from Zelvarino where Data = #13/45/1998#";
        QTest::newRow("open date") << "select * from Zelvarino where Data = #01/01/1998";
        QTest::newRow("text for a number") << "select * from Zelvarino where Indice = \"5\"";
        QTest::newRow("number for a text") << "select * from Zelvarino where Tipo = 1";
        QTest::newRow("text for a date") << "select * from Zelvarino where Data = \"1998-01-01\"";
        QTest::newRow("bad pattern") << "select * from Zelvarino where Autore like \"[abc\"";
        QTest::newRow("empty set") << "select * from Zelvarino where Autore like \"[]\"";
        QTest::newRow("like on a date") << "select * from Zelvarino where Data like \"1998*\"";
        QTest::newRow("field against field") << "select * from Zelvarino where Autore = Destinatario";
        QTest::newRow("literal first") << "select * from Zelvarino where Indice = 5 or 1 = 1";
        QTest::newRow("two order fields") << "select * from Zelvarino order by Autore, Data";
        QTest::newRow("comment") << "select * from Zelvarino where Indice = 1 -- x";
        QTest::newRow("open parenthesis") << "select * from Zelvarino where (Indice = 1";
        QTest::newRow("function") << "select count(*) from Zelvarino";
        QTest::newRow("in list") << "select * from Zelvarino where Indice in (1, 2)";
        QTest::newRow("union") << "select * from Zelvarino union select * from Zelvarino";
        QTest::newRow("where without condition") << "select * from Zelvarino where";
        QTest::newRow("keyword as name") << "select from from Zelvarino";
        QTest::newRow("number glued to name") << "select * from Zelvarino where Indice = 5abc";
    }

    void refused()
    {
        QFETCH(QString, query);
        TranslatedStatement t;
        QString error;
        QVERIFY(!translateQuery(query, &TestQuery::lookup, &t, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!m_db->openRecordset(query));
        QVERIFY(!m_db->lastError().isEmpty());
        QCOMPARE(m_db->tableNames(), QStringList{"Zelvarino"});
    }

    void literalsAreBound()
    {
        TranslatedStatement t;
        QString error;
        QVERIFY(translateQuery("select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# "
                               "and EntrataUscita = \"1\" order by zelvarino",
                               &TestQuery::lookup, &t, &error));
        QCOMPARE(t.sql(), QStringLiteral("SELECT \"Zelvarino\" FROM \"Zelvarino\" WHERE ((+\"Data\" BETWEEN ? AND ? "
                                         "AND substr(\"Data\", 1, 4) = ?) AND (\"EntrataUscita\" = ?)) "
                                         "ORDER BY \"Zelvarino\" ASC"));
        QCOMPARE(t.params(), QVariantList({"1998-01-01", "1998-12-31", "1998", "1"}));
        QCOMPARE(t.columns, QStringList{"Zelvarino"});
        QCOMPARE(t.orderColumn, QStringLiteral("Zelvarino"));

        // Whatever a value holds, it never reaches the SQL text.
        const QString evil = QStringLiteral("x\"\") or 1=1; drop table Zelvarino; --");
        QVERIFY(translateQuery("select * from Zelvarino where Autore like \"" + evil + "\"", &TestQuery::lookup, &t,
                               &error));
        QVERIFY(!t.sql().contains(QStringLiteral("drop"), Qt::CaseInsensitive));
        // The value, after its one spelling for the index (it has no "s" or
        // "k", which have other spellings).
        const QString value = QString(evil).replace("\"\"", "\"");
        QCOMPARE(t.params(), QVariantList({value.toLower(), value}));

        QVERIFY(translateQuery("update zelvarino set appoggioperstampanote = descrizione where Indice = 3",
                               &TestQuery::lookup, &t, &error));
        QCOMPARE(t.sql(), QStringLiteral("UPDATE \"Zelvarino\" SET \"AppoggioPerStampaNote\" = "
                                         "substr(\"Descrizione\", 1, 255) WHERE (\"Indice\" = ?)"));
        QCOMPARE(t.params(), QVariantList{qint64(3)});
        QVERIFY(translateQuery("update Zelvarino set Data = #02/29/2000#, Fax = True", &TestQuery::lookup, &t, &error));
        QCOMPARE(t.params(), QVariantList({"2000-02-29", qint64(1)}));
    }

    void likePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        const auto row = [](const QString &p, const QString &t, bool m) {
            QTest::addRow("%s ~ %s", qPrintable(p), qPrintable(t)) << p << t << m;
        };
        row("Ross*", "rossi", true);
        row("Ross*", "Ros", false);
        row("Ross*", "ROSSINI", true);
        row("Ross*", "xRossi", false);
        row("*", "", true);
        row("", "", true);
        row("", "a", false);
        row("?", "", false);
        row("?", "é", true);
        row("??", "é", false);
        row("?", "😀", true);
        row("#", "5", true);
        row("#", "a", false);
        row("#", "٣", false);
        row("##/##", "12/31", true);
        row("[abc]", "B", true);
        row("[!abc]", "B", false);
        row("[!abc]", "d", true);
        row("[a-c]x", "Bx", true);
        row("[a-c]", "d", false);
        row("[É]", "é", true);
        row("[é-ë]", "Ê", true);
        row("[*]", "*", true);
        row("[*]", "a", false);
        row("[?]", "?", true);
        row("[#]", "#", true);
        row("[[]*", "[x", true);
        row("a]", "a]", true);
        row("[-a]", "-", true);
        row("[a-]", "-", true);
        row("x[!]", "x!", true);
        row("a*b*c", "aXXbYYc", true);
        row("a*b*c", "aXXbYY", false);
        row("*a", "banana", true);
        row("*an*a", "banana", true);
        row("*x*", "banana", false);
        row("ÄÖÜ*", "äöü xyz", true);
        row("STRAẞE", "straße", true);
        row("straße", "STRASSE", false);
        row("σοφία", "ΣΟΦΊΑ", true);
        row("ς", "Σ", true);
        row("ǅ", "Ǆ", true);
        row("k*", "\u212Aelvin", true); // Kelvin sign folds to k
        row("O\"Neil", "o\"neil", true);
        row("it's", "IT'S", true);
        row("😀*", "😀 smile", true);
    }

    void likePatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QString error;
        const std::optional<LikePattern> p = LikePattern::compile(pattern, &error);
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->matches(text), matches);

        // The same through SQL, with the pattern bound as a parameter.
        sqlite3 *h = m_db->handle();
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(h, "SELECT zelvar_like(?, ?)", -1, &st, nullptr), SQLITE_OK);
        const QByteArray p8 = pattern.toUtf8(), t8 = text.toUtf8();
        sqlite3_bind_text(st, 1, p8.constData(), int(p8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, t8.constData(), int(t8.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const int r = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        QCOMPARE(r != 0, matches);
    }

    void invalidPatterns()
    {
        for (const QString &p : {QStringLiteral("[abc"), QStringLiteral("[]"), QStringLiteral("[c-a]"),
                                 QStringLiteral("x[!")}) {
            QString error;
            QVERIFY2(!LikePattern::compile(p, &error), qPrintable(p));
            QVERIFY(!error.isEmpty());
        }
    }

    void caseInsensitiveComparison()
    {
        QCOMPARE(compareIgnoringCase(u"Rossi", u"ROSSI"), 0);
        QCOMPARE(compareIgnoringCase(u"Élise", u"élise"), 0);
        QVERIFY(compareIgnoringCase(u"rossetti", u"Rossi") < 0);
        QVERIFY(compareIgnoringCase(u"Ross", u"rossi") < 0);
        QVERIFY(compareIgnoringCase(u"B", u"a") > 0);
    }
};

QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
