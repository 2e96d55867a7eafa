// The query language: what each text finds on a small real table, what is
// refused, how literals are bound, and the like patterns.
#include "Backends.h"

#include "engine/query/QueryTranslator.h"
#include "engine/query/TextMatch.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

using namespace enginetest;

using Keys = QList<qint64>;
// Runs query texts against one small sample register and compares the keys found, then looks at
// the layers below: the translator's SQL and parameters, the like matcher, and the comparison that
// ignores case. The database is opened once in initTestCase() and shared by the later slots, so a
// slot that changed its rows would upset the expected keys in finds_data(). The refused texts go
// both to the translator, with lookup() standing for the catalogue, and to the open database. Like
// patterns are likewise tried twice, directly and through the SQL function zelvar_like.
Q_DECLARE_METATYPE(Keys)

class TestQuery : public QObject
{
    Q_OBJECT

    Registers m_registers;
    // Declared after m_registers and therefore destroyed before it, so the database is gone by the
    // time m_registers is torn down.
    std::unique_ptr<Database> m_db;

    // Gives the translator its table definitions without a database. It is static so that it can
    // be passed as a plain function pointer, and a name other than Zelvarino, in whatever case,
    // yields nullopt, which makes the table unknown.
    static std::optional<TableDef> lookup(const QString &name)
    {
        if (name.compare(u"Zelvarino", Qt::CaseInsensitive) == 0)
            return registerLayout();
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = m_registers.sample(QStringLiteral("query.mdb"));
        // When initTestCase() fails, Qt Test runs none of the test slots, so they can use m_db
        // without checking it again.
        QVERIFY(m_db);
    }

    void finds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Keys>("indici"); // Indice of the rows found, in order
        const auto row = [](const char *tag, const QString &q, const Keys &k) { QTest::newRow(tag) << q << k; };
        row("all", u"select * from Zelvarino"_s, {1, 2, 3, 4, 5, 6, 7});
        row("no blank after =", u"select * from Zelvarino where Indice =5"_s, {5});
        row("keywords and names in any case", u"SELECT * FROM zelvarino WHERE indice = 5"_s, {5});
        row("numbering, year and direction",
            u"select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
            "EntrataUscita = \"1\" order by zelvarino"_s,
            {1, 2});
        row("numbering, direction, two blanks",
            u"select Zelvarino from Zelvarino where  EntrataUscita = \"2\" order by zelvarino"_s, {3, 4, 5});
        // Row 3 is dated 12/31/1998 and row 4 01/01/1999, so both bounds must count. The "date
        // after" and "not between" rows lean on the same two dates from the other side.
        row("between is inclusive", u"select * from Zelvarino where Data between #12/31/1998# and #01/01/1999#"_s, {3, 4});
        row("date equality", u"select * from Zelvarino where Data = #06/15/1998#"_s, {2});
        row("date after", u"select * from Zelvarino where Data > #12/31/1998#"_s, {4, 5, 6});
        row("one-digit date literal", u"select * from Zelvarino where Data < #1/1/1998#"_s, {7});
        row("like prefix any case", u"select * from Zelvarino where Autore like \"Ross*\""_s, {1, 2, 3, 7});
        row("like without wildcards = equal only", u"select * from Zelvarino where Autore like \"rossi\""_s, {7});
        row("= ignores case", u"select * from Zelvarino where Autore = \"ROSSI\""_s, {7});
        // Tipo "3" holds for rows 3 and 7. Row 7 is Rossi and must drop out although the literal
        // is in lower case.
        row("<> ignores case", u"select * from Zelvarino where Tipo = \"3\" and Autore <> \"rossi\""_s, {3});
        row("like ?", u"select * from Zelvarino where Autore like \"Ross?\""_s, {7});
        row("like suffix", u"select * from Zelvarino where Autore like \"*i\""_s, {7});
        // The set ignores case too: the authors of rows 1, 2, 3 and 7 begin with Ross, and [!r]
        // must reject their first letter.
        row("like negated set", u"select * from Zelvarino where Autore like \"[!r]*\""_s, {4, 5, 6});
        row("like range any case", u"select * from Zelvarino where Autore like \"[a-c]*\""_s, {4});
        row("like digit", u"select * from Zelvarino where Destinatario like \"* #\""_s, {5});
        row("like literal #", u"select * from Zelvarino where Destinatario like \"*[#]*\""_s, {7});
        row("like doubled quotes", u"select * from Zelvarino where Destinatario like \"O'Neil \"\"Jack\"\"\""_s, {6});
        row("= doubled quotes", u"select * from Zelvarino where Descrizione = \"Richiesta \"\"URGENTE\"\"\""_s, {2});
        row("like literal *", u"select * from Zelvarino where Descrizione like \"*[*]*\""_s, {7});
        row("like literal [", u"select * from Zelvarino where Descrizione like \"*[[]*\""_s, {5});
        row("unicode case in like", u"select * from Zelvarino where Autore like \"ötzi*\""_s, {5});
        row("unicode case in =", u"select * from Zelvarino where Destinatario = \"STRAẞE 5\""_s, {5});
        row("accent in like", u"select * from Zelvarino where Autore like \"bianchi É*\""_s, {4});
        // A number field is matched through its digits as text, whereas like on a date field is
        // among the refused queries.
        row("like on a number field", u"select * from Zelvarino where Zelvarino like \"1*\""_s, {1, 3});
        row("and", u"select * from Zelvarino where Tipo = \"1\" and EntrataUscita = \"2\""_s, {4});
        row("or", u"select * from Zelvarino where Tipo = \"1\" or Tipo = \"3\""_s, {1, 3, 4, 6, 7});
        row("not", u"select * from Zelvarino where not Tipo = \"1\""_s, {2, 3, 5, 7});
        // The parentheses decide the result: without them, and would bind first and rows 1, 4 and
        // 6, which have Tipo "1" but no Fax, would be found as well.
        row("parentheses", u"select * from Zelvarino where (Tipo = \"1\" or Tipo = \"2\") and Fax = True"_s, {2, 5});
        row("and binds before or", u"select * from Zelvarino where Tipo = \"3\" or Tipo = \"2\" and Fax = False"_s, {3, 7});
        row("yes/no false", u"select * from Zelvarino where Fax = False"_s, {1, 3, 4, 6, 7});
        row("is null", u"select * from Zelvarino where Zelvarino is null"_s, {6});
        row("is not null", u"select * from Zelvarino where Descrizione is not null and Tipo = \"3\""_s, {7});
        // Rows 2 and 4 carry the same number. They stay in ascending table order even though the
        // sort is descending.
        row("order desc, ties by table order",
            u"select * from Zelvarino where Zelvarino >= 2 order by Zelvarino desc"_s, {7, 5, 2, 4});
        row("order by date", u"select * from Zelvarino order by Data"_s, {7, 1, 2, 3, 4, 5, 6});
        row("order by text ignores case", u"select * from Zelvarino order by Autore"_s, {4, 2, 7, 1, 3, 6, 5});
        // Row 6 has no number, as the "is null" row shows, and comes before the numbered rows 1
        // and 4.
        row("nulls first ascending", u"select * from Zelvarino where Tipo = \"1\" order by Zelvarino asc"_s, {6, 1, 4});
        row("text range ignores case", u"select * from Zelvarino where Autore between \"b\" and \"c\""_s, {4});
        // A null satisfies neither like nor not like. Row 3 has no Descrizione, as the "is not
        // null" row shows, so it is missing here.
        row("not like", u"select * from Zelvarino where Descrizione not like \"*a*\""_s, {1, 6});
        row("not between", u"select * from Zelvarino where Data not between #01/01/1998# and #12/31/1998#"_s, {4, 5, 6, 7});
        row("trailing semicolon", u"select * from Zelvarino where Indice = 3;"_s, {3});
        row("bracketed names", u"select [Indice] from [Zelvarino] where [Autore] = \"Rossi\""_s, {7});
        row("negative number", u"select * from Zelvarino where Indice > -1 and Indice < 2"_s, {1});
        row("decimal number", u"select * from Zelvarino where Zelvarino = 1.0"_s, {1, 3});
        // The doubled quote is one quote inside the literal, so the semicolon and the words after
        // it are only text to compare with Autore.
        row("no match", u"select * from Zelvarino where Autore = \"\"\"; drop table Zelvarino\""_s, {});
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
        // A semicolon may end a query, as in the "trailing semicolon" row of finds_data(), but
        // nothing may follow it.
        QTest::newRow("second statement") << "select * from Zelvarino; drop table Zelvarino";
        QTest::newRow("unknown table") << "select * from Nessuna";
        QTest::newRow("catalogue") << "select * from zelvar_fields";
        QTest::newRow("sqlite schema") << "select * from sqlite_schema";
        QTest::newRow("unknown field") << "select Nessuno from Zelvarino";
        QTest::newRow("unknown field in where") << "select * from Zelvarino where Nessuno = 1";
        // Text takes double quotes in this dialect. The report formula, by contrast, accepts
        // single ones.
        QTest::newRow("single quotes") << "select * from Zelvarino where Autore = 'Rossi'";
        QTest::newRow("open text") << "select * from Zelvarino where Autore = \"Rossi";
        QTest::newRow("bad date") << "select * from Zelvarino where Data = #13/45/1998#";
        QTest::newRow("open date") << "select * from Zelvarino where Data = #01/01/1998";
        QTest::newRow("text for a number") << "select * from Zelvarino where Indice = \"5\"";
        // Literals must fit the type of the field: Tipo is a text field, so its digits need
        // quotes.
        QTest::newRow("number for a text") << "select * from Zelvarino where Tipo = 1";
        QTest::newRow("text for a date") << "select * from Zelvarino where Data = \"1998-01-01\"";
        QTest::newRow("bad pattern") << "select * from Zelvarino where Autore like \"[abc\"";
        QTest::newRow("empty set") << "select * from Zelvarino where Autore like \"[]\"";
        QTest::newRow("like on a date") << "select * from Zelvarino where Data like \"1998*\"";
        QTest::newRow("field against field") << "select * from Zelvarino where Autore = Destinatario";
        // A comparison has to start with a field, so a condition between two literals such as 1 =
        // 1 cannot be added.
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
        // Checked after every refused text, so that a drop which got through would show up as a
        // missing table.
        QCOMPARE(m_db->tableNames(), QStringList{u"Zelvarino"_s});
    }

    void literalsAreBound()
    {
        ZELVAR_FILES_ONLY();
        TranslatedStatement t;
        QString error;
        QVERIFY(translateQuery(u"select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# "_s
                               "and EntrataUscita = \"1\" order by zelvarino",
                               &TestQuery::lookup, &t, &error));
        // Both bounds lie in 1998, and the year is compared as well, taken from the first four
        // characters of the stored yyyy-mm-dd text. The unary + keeps SQLite from using an index
        // for the range on Data itself, leaving the year and the direction as the terms an index
        // can serve. Names come out as the layout spells them, although the query wrote data and
        // zelvarino.
        QCOMPARE(t.sql(), QStringLiteral("SELECT \"Zelvarino\" FROM \"Zelvarino\" WHERE ((+\"Data\" BETWEEN ? AND ? "
                                         "AND substr(\"Data\", 1, 4) = ?) AND (\"EntrataUscita\" = ?)) "
                                         "ORDER BY \"Zelvarino\" ASC"));
        // The parameters follow the order of the question marks: two bounds, the year, the
        // direction.
        QCOMPARE(t.params(), QVariantList({u"1998-01-01"_s, u"1998-12-31"_s, u"1998"_s, u"1"_s}));
        QCOMPARE(t.columns, QStringList{u"Zelvarino"_s});
        QCOMPARE(t.orderColumn, QStringLiteral("Zelvarino"));

        // Whatever a value holds, it never reaches the SQL text.
        const QString evil = QStringLiteral("x\"\") or 1=1; drop table Zelvarino; --");
        // The quote inside the value is doubled; a single one would end the literal right after
        // the x and turn the rest into query text.
        QVERIFY(translateQuery(u"select * from Zelvarino where Autore like \""_s + evil + u"\""_s, &TestQuery::lookup, &t,
                               &error));
        QVERIFY(!t.sql().contains(QStringLiteral("drop"), Qt::CaseInsensitive));
        // The value as its one spelling for the index (it has no "s" or
        // "k", which have other spellings), which answers it alone.
        const QString value = QString(evil).replace(u"\"\""_s, u"\""_s);
        QCOMPARE(t.params(), QVariantList({value.toLower()}));

        QVERIFY(translateQuery(u"update zelvarino set appoggioperstampanote = descrizione where Indice = 3"_s,
                               &TestQuery::lookup, &t, &error));
        // A field copied into another is cut to its first 255 characters in the SQL itself, and
        // being a column it adds no parameter; only the 3 is bound.
        QCOMPARE(t.sql(), QStringLiteral("UPDATE \"Zelvarino\" SET \"AppoggioPerStampaNote\" = "
                                         "substr(\"Descrizione\", 1, 255) WHERE (\"Indice\" = ?)"));
        QCOMPARE(t.params(), QVariantList{qint64(3)});
        QVERIFY(translateQuery(u"update Zelvarino set Data = #02/29/2000#, Fax = True"_s, &TestQuery::lookup, &t, &error));
        // Dates are bound as yyyy-mm-dd text and True as the integer 1, in the order of the
        // assignments.
        QCOMPARE(t.params(), QVariantList({u"2000-02-29"_s, qint64(1)}));
    }

    void likePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        const auto row = [](const QString &p, const QString &t, bool m) {
            QTest::addRow("%s ~ %s", qPrintable(p), qPrintable(t)) << p << t << m;
        };
        row(u"Ross*"_s, u"rossi"_s, true);
        row(u"Ross*"_s, u"Ros"_s, false);
        row(u"Ross*"_s, u"ROSSINI"_s, true);
        // A pattern must cover the whole text, so without a leading * it cannot start matching
        // further in.
        row(u"Ross*"_s, u"xRossi"_s, false);
        row(u"*"_s, u""_s, true);
        row(u""_s, u""_s, true);
        row(u""_s, u"a"_s, false);
        row(u"?"_s, u""_s, false);
        row(u"?"_s, u"é"_s, true);
        row(u"??"_s, u"é"_s, false);
        // The emoji takes two UTF-16 units in a QString but counts as one character for the ?
        // mark.
        row(u"?"_s, u"😀"_s, true);
        row(u"#"_s, u"5"_s, true);
        row(u"#"_s, u"a"_s, false);
        // The # mark stands for 0 to 9 only, not for digits of other scripts.
        row(u"#"_s, u"٣"_s, false);
        row(u"##/##"_s, u"12/31"_s, true);
        row(u"[abc]"_s, u"B"_s, true);
        row(u"[!abc]"_s, u"B"_s, false);
        row(u"[!abc]"_s, u"d"_s, true);
        row(u"[a-c]x"_s, u"Bx"_s, true);
        row(u"[a-c]"_s, u"d"_s, false);
        row(u"[É]"_s, u"é"_s, true);
        // Case is ignored at the ends of a range as well: Ê folds to ê, which lies between é and
        // ë.
        row(u"[é-ë]"_s, u"Ê"_s, true);
        row(u"[*]"_s, u"*"_s, true);
        row(u"[*]"_s, u"a"_s, false);
        row(u"[?]"_s, u"?"_s, true);
        row(u"[#]"_s, u"#"_s, true);
        row(u"[[]*"_s, u"[x"_s, true);
        row(u"a]"_s, u"a]"_s, true);
        // A hyphen at either end of a set is an ordinary character, since it has no letter on one
        // side to form a range with.
        row(u"[-a]"_s, u"-"_s, true);
        row(u"[a-]"_s, u"-"_s, true);
        // With nothing after it, the ! is a member of the set instead of a negation, so the set is
        // not empty. Without the closing bracket, x[! is refused in invalidPatterns().
        row(u"x[!]"_s, u"x!"_s, true);
        row(u"a*b*c"_s, u"aXXbYYc"_s, true);
        row(u"a*b*c"_s, u"aXXbYY"_s, false);
        row(u"*a"_s, u"banana"_s, true);
        // The first a after "an" is at index 3, with text still left over. The second * has to
        // stretch further, until the a at index 5 ends the word.
        row(u"*an*a"_s, u"banana"_s, true);
        row(u"*x*"_s, u"banana"_s, false);
        row(u"ÄÖÜ*"_s, u"äöü xyz"_s, true);
        row(u"STRAẞE"_s, u"straße"_s, true);
        // Folding replaces one character by one: ẞ and ß are equal, but ß never becomes the two
        // letters ss.
        row(u"straße"_s, u"STRASSE"_s, false);
        row(u"σοφία"_s, u"ΣΟΦΊΑ"_s, true);
        // The final sigma, the ordinary one and the capital all count as one letter.
        row(u"ς"_s, u"Σ"_s, true);
        row(u"ǅ"_s, u"Ǆ"_s, true);
        row(u"k*"_s, u"\u212Aelvin"_s, true); // Kelvin sign folds to k
        row(u"O\"Neil"_s, u"o\"neil"_s, true);
        row(u"it's"_s, u"IT'S"_s, true);
        row(u"😀*"_s, u"😀 smile"_s, true);
    }

    void likePatterns()
    {
        ZELVAR_FILES_ONLY();
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QString error;
        const std::optional<LikePattern> p = LikePattern::compile(pattern, &error);
        // Stops here when the pattern does not compile, because p is dereferenced next.
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->matches(text), matches);

        // The same through SQL, with the pattern bound as a parameter.
        sqlite3 *h = m_db->handle();
        sqlite3_stmt *st = nullptr;
        // The pattern is the first argument and the text the second; swapped, the wildcards would
        // be looked for in the text.
        QCOMPARE(sqlite3_prepare_v2(h, "SELECT zelvar_like(?, ?)", -1, &st, nullptr), SQLITE_OK);
        const QByteArray p8 = pattern.toUtf8(), t8 = text.toUtf8();
        sqlite3_bind_text(st, 1, p8.constData(), int(p8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, t8.constData(), int(t8.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        // Read before the statement is finalized, since its row is gone afterwards.
        const int r = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        QCOMPARE(r != 0, matches);
    }

    void invalidPatterns()
    {
        ZELVAR_FILES_ONLY();
        // An unclosed set, an empty set, a range running backwards, and a negated set that is
        // never closed: each must give an error message rather than a pattern that matches
        // nothing.
        for (const QString &p : {QStringLiteral("[abc"), QStringLiteral("[]"), QStringLiteral("[c-a]"),
                                 QStringLiteral("x[!")}) {
            QString error;
            QVERIFY2(!LikePattern::compile(p, &error), qPrintable(p));
            QVERIFY(!error.isEmpty());
        }
    }

    void caseInsensitiveComparison()
    {
        ZELVAR_FILES_ONLY();
        QCOMPARE(compareIgnoringCase(u"Rossi", u"ROSSI"), 0);
        QCOMPARE(compareIgnoringCase(u"Élise", u"élise"), 0);
        // The first difference is e against i, which puts rossetti first. Compared by raw
        // character codes, the capital R would come before r and reverse the result.
        QVERIFY(compareIgnoringCase(u"rossetti", u"Rossi") < 0);
        // A text that is the beginning of another sorts before it.
        QVERIFY(compareIgnoringCase(u"Ross", u"rossi") < 0);
        QVERIFY(compareIgnoringCase(u"B", u"a") > 0);
    }
};

QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
