// The words the query dialect and the report formula read alike: quoted
// text and the marks, on their own and through each language's reader.
#include "engine/query/Lexing.h"
#include "engine/query/QueryTokens.h"
#include "printing/ReportFormula.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zelvar::engine;

// Checks the shared reading of quoted text and marks at two levels. The slots quoted() and
// symbols() hand single strings from their data tables to lexing::readQuoted and
// lexing::readSymbol, and compare how far the reading got as well as what it found. After that,
// throughEachLanguage() sends whole texts through detail::tokenize and Formula::parse, where the
// same marks meet the rules and error messages of each language. Qt Test runs a _data slot before
// the slot it is named after, and the column names and types set there must agree with the QFETCH
// lines.
class TestLexing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quoted_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("at");
        // The index just past the closing quote, not a length: in x = "y" and, reading starts at 4
        // and ends at 7.
        QTest::addColumn<int>("end"); // -1: never closed
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"\"abc\""_s << 0 << 5 << u"abc"_s;
        QTest::newRow("empty") << u"\"\" rest"_s << 0 << 2 << QString();
        QTest::newRow("doubled quote") << u"\"a\"\"b\""_s << 0 << 6 << u"a\"b"_s;
        QTest::newRow("doubled at the end") << u"\"a\"\"\""_s << 0 << 5 << u"a\""_s;
        QTest::newRow("single quotes") << u"'it''s'"_s << 0 << 7 << u"it's"_s;
        QTest::newRow("the other quote is text") << u"'a\"b'"_s << 0 << 5 << u"a\"b"_s;
        QTest::newRow("inside a line") << u"x = \"y\" and"_s << 4 << 7 << u"y"_s;
        QTest::newRow("not closed") << u"\"open"_s << 0 << -1 << QString();
        // The two quotes after the a count as one quote inside the text, so the input runs out
        // before a closing quote comes. With a third quote, as in the "doubled at the end" row,
        // the text closes at 5.
        QTest::newRow("a doubled quote does not close") << u"\"a\"\""_s << 0 << -1 << QString();
    }
    void quoted()
    {
        QFETCH(QString, source);
        QFETCH(int, at);
        QFETCH(int, end);
        QFETCH(QString, text);
        QString got = u"untouched"_s;
        QCOMPARE(lexing::readQuoted(source, at, &got), qsizetype(end));
        // The starting value shows whether the output was written: an unclosed text must leave it
        // as it was, while an empty quoted text must replace it with an empty string.
        QCOMPARE(got, end < 0 ? u"untouched"_s : text);
    }

    void symbols_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("symbol");
        QTest::addColumn<int>("length");
        using S = lexing::Symbol;
        QTest::newRow("<>") << u"<>1"_s << int(S::Compare) << 2;
        QTest::newRow("<=") << u"<=1"_s << int(S::Compare) << 2;
        QTest::newRow(">=") << u">="_s << int(S::Compare) << 2;
        QTest::newRow("< at the end") << u"<"_s << int(S::Compare) << 1;
        // These two marks form no pair, so the first is taken alone with length 1 and the second
        // is left for the next read.
        QTest::newRow("> then <") << u"><"_s << int(S::Compare) << 1;
        QTest::newRow("= then =") << u"=="_s << int(S::Compare) << 1;
        QTest::newRow("(") << u"(a"_s << int(S::LParen) << 1;
        QTest::newRow(")") << u")"_s << int(S::RParen) << 1;
        QTest::newRow(",") << u","_s << int(S::Comma) << 1;
        QTest::newRow("*") << u"*"_s << int(S::Star) << 1;
        QTest::newRow(";") << u";"_s << int(S::Semicolon) << 1;
        // None goes with length 0: nothing is consumed, and the caller has to deal with the
        // character itself.
        QTest::newRow("a letter") << u"a"_s << int(S::None) << 0;
        QTest::newRow("!") << u"!="_s << int(S::None) << 0;
    }
    void symbols()
    {
        QFETCH(QString, source);
        QFETCH(int, symbol);
        QFETCH(int, length);
        const lexing::SymbolAt got = lexing::readSymbol(source, 0);
        QCOMPARE(int(got.symbol), symbol);
        QCOMPARE(got.length, qsizetype(length));
    }

    // The dialect keeps * and ; and the operators' text; the formula refuses
    // both marks, and both say where an unclosed quote begins.
    void throughEachLanguage()
    {
        QList<detail::Token> tokens;
        QString error;
        QVERIFY(detail::tokenize(u"a>=\"x\"\"y\";*"_s, &tokens, &error));
        QList<detail::Token::Type> types;
        for (const detail::Token &t : tokens)
            types << t.type;
        QCOMPARE(types, (QList<detail::Token::Type>{detail::Token::Ident, detail::Token::Op, detail::Token::String,
                                                   detail::Token::Semicolon, detail::Token::Star,
                                                   detail::Token::End}));
        QCOMPARE(tokens.at(1).text, u">="_s);
        QCOMPARE(tokens.at(2).value.toString(), u"x\"y"_s);
        // Positions count from 0 in the source: a is at 0, >= at 1, the quoted text fills 3 to 8,
        // so the semicolon is at 9.
        QCOMPARE(tokens.at(3).pos, 9);

        tokens.clear();
        QVERIFY(!detail::tokenize(u"a = \"open"_s, &tokens, &error));
        // Messages count characters from 1, so the quote at index 4 is reported as character 5.
        QCOMPARE(error, u"Syntax error in query at character 5: text without closing quote"_s);

        using zelvar::printing::Formula;
        QVERIFY(Formula::parse(u"{T.a} <> 'it''s' and {T.b} <= 2"_s, &error));
        QVERIFY(!Formula::parse(u"{T.a} = \"open"_s, &error));
        QCOMPARE(error, u"at character 9: text without closing quote"_s);
        QVERIFY(!Formula::parse(u"{T.a} * 2"_s, &error));
        QCOMPARE(error, u"at character 7: unexpected character '*'"_s);
        QVERIFY(!Formula::parse(u"{T.a} = 1;"_s, &error));
        QCOMPARE(error, u"at character 10: unexpected character ';'"_s);
    }
};

QTEST_MAIN(TestLexing)
#include "test_lexing.moc"
