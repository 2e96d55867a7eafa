// The PostgreSQL emitter without a server: values never reach the SQL text,
// and the shapes the server relies on (casts, folded texts, null order).
#include "../engine/EngineFixture.h"

#include "engine/server/PgText.h"
#include "engine/server/PgWire.h"
#include "engine/query/QueryTranslator.h"

using namespace Qt::StringLiterals;

using namespace enginetest;

// Each row of statements pairs a query with the exact SQL and the values bound to its question
// marks, in order. A change in how the emitter sets brackets or spaces shows up here even when the
// meaning stays the same.
class TestPgDialect : public QObject
{
    Q_OBJECT

    static std::optional<TableDef> lookup(const QString &name)
    {
        // Table names match in any case. Any other name gives no definition.
        if (name.compare(u"Zelvarino", Qt::CaseInsensitive) == 0)
            return registerLayout();
        return std::nullopt;
    }

    // A failed translation is only printed. The caller then notices it because the SQL does not
    // come out as expected.
    static TranslatedStatement translate(const QString &q)
    {
        TranslatedStatement t;
        QString error;
        // As on a register: the author has the fold index, the description none.
        const FoldIndexLookup foldIndexed = [](const QString &, const QString &field) { return field == u"Autore"; };
        if (!translateQuery(q, &TestPgDialect::lookup, &t, &error, SqlDialect::Postgres, nullptr, foldIndexed))
            qWarning() << error;
        return t;
    }

    // The server's own operator, and the author folded, as the dialect
    // writes them whatever other schemas hold.
    static QString op(const char *o) { return u" OPERATOR(pg_catalog."_s + QLatin1StringView(o) + u") "_s; }
    // The "C" collation compares by bytes, which in UTF-8 is the order of the code points, so the
    // result does not depend on the server's locale.
    const QString foldedAutore = u"zelvar_fold(CAST(\"Autore\" AS pg_catalog.text)) COLLATE pg_catalog.\"C\""_s;

private Q_SLOTS:
    void statements_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        // Names come out as the definition spells them ("data" becomes "Data"), and between turns
        // into two comparisons that include both ends. Dates are bound in ISO form, 12/31/1998 as
        // 1998-12-31, and cast to a timestamp.
        QTest::newRow("numbering")
            << "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
               "EntrataUscita = \"1\" order by zelvarino"
            << u"SELECT \"Zelvarino\" FROM \"Zelvarino\" WHERE ((\"Data\""_s + op(">=") + u"CAST(? AS timestamp) AND \"Data\""_s
                   + op("<=") + u"CAST(? AS timestamp)) AND (\"EntrataUscita\""_s + op("=")
                   + u"?)) ORDER BY \"Zelvarino\" ASC NULLS FIRST"_s
            << QVariantList{u"1998-01-01"_s, u"1998-12-31"_s, u"1"_s};
        QTest::newRow("text equality without the fold index: the case forms of the literal")
            << "select Indice from Zelvarino where Descrizione = \"ÖTZI\" or Descrizione <> \"a*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE ((\"Descrizione\""_s + op("~") + u"?) OR (\"Descrizione\""_s
                   + op("!~") + u"?))"_s
            << QVariantList{u"^[\\u00d6\\u00f6][Tt][Zz][Ii]$"_s, u"^[Aa][\\u002a]$"_s};
        QTest::newRow("text equality on the fold index: the folded literal")
            << "select Indice from Zelvarino where Autore = \"ÖTZI\" or Autore <> \"a*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE (("_s + foldedAutore + op("=") + u"?) OR ("_s + foldedAutore
                   + op("<>") + u"?))"_s
            << QVariantList{u"ötzi"_s, u"a*"_s};
        // Descending puts nulls last, the mirror of NULLS FIRST in the ascending case.
        QTest::newRow("text order and range folded on both sides")
            << "select Indice from Zelvarino where Autore < \"ÖTZI\" order by Autore desc"
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE ("_s + foldedAutore + op("<") + u"?) ORDER BY "_s + foldedAutore
                   + u" DESC NULLS LAST"_s
            << QVariantList{u"ötzi"_s};
        // Piece by piece: ? is a dot, # is [0-9], and s also takes the long s, which folds to it.
        // The negated a-b becomes the ranges around A, B, a and b, leaving out the surrogates. The
        // closing star simply drops the $ at the end.
        QTest::newRow("like as a bound regex")
            << "select Indice from Zelvarino where Autore like \"Ro?s#[!a-b]*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE (\"Autore\""_s + op("~") + u"?)"_s
            << QVariantList{u"^[Rr][Oo].[Ss\\u017f][0-9][\\u0001-\\u0040C-\\u0060c-\\ud7ff\\ue000-\\U0010ffff]"_s};
        // The upper limit is the prefix with its last character raised by one: ß (U+00DF) gives à
        // (U+00E0). U+10FFFF has no successor, so that range has only a lower limit. Two stars
        // mean the same as one.
        QTest::newRow("literal start then a star: a range of the fold index")
            << "select Indice from Zelvarino where Autore like \"Roß*\" or Autore like \"\U0010FFFF**\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE (("_s + foldedAutore + op(">=") + u"? AND "_s + foldedAutore
                   + op("<") + u"?) OR ("_s + foldedAutore + op(">=") + u"?))"_s
            << QVariantList{u"roß"_s, u"roà"_s, u"\U0010FFFF"_s};
        // A wildcard alone in brackets stands for itself, so the second pattern is the plain text
        // a*?#[ and can be compared for equality.
        QTest::newRow("pattern without wildcards: an equality of the fold index")
            << "select Indice from Zelvarino where Autore like \"Rossi ANDREA\" or Autore like \"a[*][?][#][[]\" "
               "or Autore like \"\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE (("_s + foldedAutore + op("=") + u"?) OR (("_s + foldedAutore
                   + op("=") + u"?) OR ("_s + foldedAutore + op("=") + u"?)))"_s
            << QVariantList{u"rossi andrea"_s, u"a*?#["_s, u""_s};
        QTest::newRow("a set of a letter is no literal: the regex")
            << "select Indice from Zelvarino where Autore like \"Ross[i]\" or Autore like \"[i]*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE ((\"Autore\""_s + op("~") + u"?) OR (\"Autore\""_s + op("~")
                   + u"?))"_s
            << QVariantList{u"^[Rr][Oo][Ss\\u017f][Ss\\u017f][Ii]$"_s, u"^[Ii]"_s};
        // The escaped star belongs to the literal start, so the range runs from *r up to but not
        // including *s.
        QTest::newRow("escaped star then a star: a range")
            << "select Indice from Zelvarino where Autore like \"[*]R*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE ("_s + foldedAutore + op(">=") + u"? AND "_s + foldedAutore
                   + op("<") + u"?)"_s
            << QVariantList{u"*r"_s, u"*s"_s};
        QTest::newRow("literal start then a star without the fold index: the regex")
            << "select Indice from Zelvarino where Descrizione like \"Roß*\""
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE (\"Descrizione\""_s + op("~") + u"?)"_s
            << QVariantList{u"^[Rr][Oo][\\u00df\\u1e9e]"_s};
        // A whole number is bound as bigint and 2.5 as double precision. As a bigint it would lose
        // its fraction, and the comparison would pick other rows.
        QTest::newRow("numbers and yes/no typed")
            << "select Indice from Zelvarino where Zelvarino > 2 and Zelvarino < 2.5 and Fax = True"
            << u"SELECT \"Indice\" FROM \"Zelvarino\" WHERE ((\"Zelvarino\""_s + op(">") + u"CAST(? AS bigint)) AND ((\"Zelvarino\""_s
                   + op("<") + u"CAST(? AS double precision)) AND (\"Fax\""_s + op("=") + u"CAST(? AS boolean))))"_s
            << QVariantList{qint64(2), 2.5, true};
        // The copy is cut to 255 characters, the size of the target field, because PostgreSQL
        // refuses a text that is too long rather than shortening it.
        QTest::newRow("update of a copy")
            << "update Zelvarino set AppoggioPerStampaNote = Descrizione where Fax = False"
            << u"UPDATE \"Zelvarino\" SET \"AppoggioPerStampaNote\" = pg_catalog.substr(\"Descrizione\", 1, 255) WHERE (\"Fax\""_s
                   + op("=") + u"CAST(? AS boolean))"_s
            << QVariantList{false};
        QTest::newRow("update of literals")
            << "update Zelvarino set Data = #02/29/2000#, Fax = True, Autore = \"x\""
            << "UPDATE \"Zelvarino\" SET \"Data\" = CAST(? AS timestamp), \"Fax\" = CAST(? AS boolean), \"Autore\" = ?"
            << QVariantList{u"2000-02-29"_s, true, u"x"_s};
    }

    void statements()
    {
        QFETCH(QString, query);
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        const TranslatedStatement t = translate(query);
        QCOMPARE(t.sql(), sql);
        QCOMPARE(t.params(), params);
    }

    void valuesNeverReachTheText()
    {
        // Holds whatever could end a literal or pass for a placeholder: both kinds of quote, a
        // comment, $1, a question mark and a backslash. Double quotes are doubled, as the query
        // language wants them inside a text.
        const QString evil = QStringLiteral("x'); drop table \"Zelvarino\"; -- $1 ? \\");
        const QString quoted = QString(evil).replace(u'"', QStringLiteral("\"\""));
        // Equality, pattern, range and assignment each have a translation of their own, so each is
        // tried. In the between query, arg() fills both places.
        for (const QString &q : {QStringLiteral("select * from Zelvarino where Autore = \"%1\""),
                                 QStringLiteral("select * from Zelvarino where Autore like \"%1\""),
                                 QStringLiteral("select * from Zelvarino where Autore between \"%1\" and \"%1\""),
                                 QStringLiteral("update Zelvarino set Descrizione = \"%1\"")}) {
            const TranslatedStatement t = translate(q.arg(quoted));
            QVERIFY(!t.sql().isEmpty());
            QVERIFY2(!t.sql().contains(QStringLiteral("drop")), qPrintable(t.sql()));
            // The text has to turn up among the bound values; its absence from the SQL alone could
            // also mean that the condition was lost.
            QVERIFY(!t.params().isEmpty());
        }
    }

    // The driver's placeholders numbered for the server: only those outside
    // quotes, quoted names, dollar quotes and comments.
    void placeholdersNumbered_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("plain") << "a = ? AND b IN (?, ?)" << "a = $1 AND b IN ($2, $3)";
        QTest::newRow("string") << "'?' || ? || 'it''s ?'" << "'?' || $1 || 'it''s ?'";
        // In an E string the backslash takes away the quote's meaning, so the string goes on and
        // the first question mark is still inside it.
        QTest::newRow("escape string") << "E'\\' ?' || ?" << "E'\\' ?' || $1";
        // Here E is only the end of a longer name, so the backslash is an ordinary character, the
        // string closes at the next quote and the question mark counts.
        QTest::newRow("not an escape string") << "NE'\\' || ?" << "NE'\\' || $1";
        QTest::newRow("quoted name") << "\"a?\"\"?\" = ?" << "\"a?\"\"?\" = $1";
        QTest::newRow("line comment") << "? -- ?\n?" << "$1 -- ?\n$2";
        // PostgreSQL nests block comments: the first end mark closes only the inner one.
        QTest::newRow("nested comment") << "/* ? /* ? */ ? */ ?" << "/* ? /* ? */ ? */ $1";
        // A dollar quote ends only at its own tag, so the $$ inside $t$ does not close it.
        QTest::newRow("dollar quotes") << "$$?$$ || $t$ ? $$ $t$ || ?" << "$$?$$ || $t$ ? $$ $t$ || $1";
        // A dollar sign inside a name opens no quote. A $1 already in the text is left as it is
        // and does not move the count.
        QTest::newRow("not a dollar quote") << "a$b$ ? $1" << "a$b$ $1 $1";
        QTest::newRow("non-ASCII") << "'è?' = ? AND \"città\" = ?" << "'è?' = $1 AND \"città\" = $2";
    }

    void placeholdersNumbered()
    {
        QFETCH(QString, sql);
        QFETCH(QString, numbered);
        QCOMPARE(QString::fromUtf8(pg::numbered(sql)), numbered);
    }

    void foldsAsTheMatcher_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << "Rossi MARIO" << "rossi mario";
        QTest::newRow("accents") << "ÀÉÎÕÜ" << "àéîõü";
        // Folding goes from one character to one: ẞ becomes ß and not ss, and the final sigma
        // becomes the ordinary one.
        QTest::newRow("sharp s and sigma") << "ẞ ΣΊΣΥΦΟΣ ς" << "ß σίσυφοσ σ";
        QTest::newRow("long s, Kelvin") << "ſ\u212A" << "sk";
        QTest::newRow("outside the basic plane") << "𐐀😀" << "𐐨😀";
        // The full folding of İ would need two characters, so it stays as it is and does not match
        // i.
        QTest::newRow("dotted capital I stays") << "İ" << "İ";
    }

    void foldsAsTheMatcher()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        // This is the folding on the client's side, applied to literals before they are bound. The
        // server's zelvar_fold has to agree with it, or an equality on the fold index would miss
        // rows.
        QCOMPARE(detail::foldText(text), folded);
    }
};

QTEST_GUILESS_MAIN(TestPgDialect)
#include "test_pgdialect.moc"
