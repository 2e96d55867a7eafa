/*
 * Pins down the rules behind the lookup window without opening a window or a database: splitting
 * lists, sharing the grid width among columns, turning typed text into a search pattern, building
 * the query and placing the controls. Each test is a pair of slots, where the _data one lists
 * inputs with expected results and its partner passes a row to the function and compares. No state
 * is kept between rows, so they can be added or moved freely. Widths and positions are in twips.
 */
#include <QtTest>

#include "lookup/LookupRules.h"

using namespace Qt::StringLiterals;

using namespace zelvar::lookup;
using zelvar::engine::Field;
using zelvar::engine::FieldType;
using zelvar::engine::TableDef;

class TestLookupRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A separator ends a piece, so a trailing one adds nothing: "a,b," gives two pieces and ","
    // gives one empty piece. Empty text gives none. A separator that is not exactly one character
    // long leaves the text whole.
    void spezzaStringa_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << "" << "," << QStringList{};
        QTest::newRow("one") << u"Codice"_s << u","_s << QStringList{u"Codice"_s};
        QTest::newRow("three") << u"a,b,c"_s << u","_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("empty middle") << u"a,,b"_s << u","_s << QStringList{u"a"_s, u""_s, u"b"_s};
        QTest::newRow("trailing separator") << u"a,b,"_s << u","_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("leading separator") << u",a"_s << u","_s << QStringList{u""_s, u"a"_s};
        QTest::newRow("only a separator") << u","_s << u","_s << QStringList{u""_s};
        QTest::newRow("not trimmed") << u" a , b"_s << u","_s << QStringList{u" a "_s, u" b"_s};
        QTest::newRow("long separator never matches") << u"a,,b"_s << u",,"_s << QStringList{u"a,,b"_s};
        QTest::newRow("empty separator never matches") << u"a,b"_s << u""_s << QStringList{u"a,b"_s};
        QTest::newRow("other separator") << u"a;b,c"_s << u";"_s << QStringList{u"a"_s, u"b,c"_s};
        // The split itself has no upper limit; the cut to ten pieces shows up in the window, in
        // moreThanTenPiecesKeepTen.
        QTest::newRow("eleven pieces all kept") << u"1,2,3,4,5,6,7,8,9,10,11"_s << u","_s
                                                << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s,
                                                               u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s};
    }
    void spezzaStringa()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QStringList, pieces);
        // Starts with old entries and a count of -1, so the test fails if SpezzaStringa adds to
        // the list or leaves the count alone. Empty text must leave one unused entry and a count
        // of 0.
        QStringList out{u"stale"_s, u"stale"_s};
        int count = -1;
        SpezzaStringa(text, sep, out, count);
        QCOMPARE(count, pieces.size());
        QCOMPARE(out.size(), pieces.size() + 1);
        QCOMPARE(out.first(), QString()); // index 0 unused
        QCOMPARE(out.mid(1), pieces);
    }

    // Column 0 takes a tenth of the width. A single heading takes the other nine tenths; with
    // more, the first takes three tenths and the rest share six tenths equally. For 5000 and five
    // headings that is 500, 1500 and 3000 / 4 = 750 each.
    void columnWidths_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("no heading: column 0 alone") << 6000 << 0 << QList<int>{600};
        QTest::newRow("one heading: nine tenths") << 6000 << 1 << QList<int>{600, 5400};
        QTest::newRow("two headings") << 6000 << 2 << QList<int>{600, 1800, 3600};
        QTest::newRow("three headings: three tenths each") << 6000 << 3 << QList<int>{600, 1800, 1800, 1800};
        // Halves round up for each column separately: 577.5 gives 578 and 5197.5 gives 5198. The
        // sum, 5776, may thus exceed the grid width by a little.
        QTest::newRow("design width, one") << 5775 << 1 << QList<int>{578, 5198};
        QTest::newRow("design width, three") << 5775 << 3 << QList<int>{578, 1733, 1733, 1733};
        QTest::newRow("five headings") << 5000 << 5 << QList<int>{500, 1500, 750, 750, 750, 750};
    }
    void columnWidths()
    {
        QFETCH(int, w);
        QFETCH(int, n);
        QFETCH(QList<int>, widths);
        QCOMPARE(columnWidthsTwips(w, n), widths);
    }

    // The result is a complete query literal, with its outer quotes and a star at each end.
    // Wildcards typed by the user are put in brackets to match themselves, so * becomes [*], and a
    // double quote is doubled to stay inside the literal.
    void containsPattern_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "pen" << "\"*pen*\"";
        QTest::newRow("double quote doubled") << "a\"b" << "\"*a\"\"b*\"";
        QTest::newRow("wildcards literal") << "*?#[" << "\"*[*][?][#][[]*\"";
        QTest::newRow("closing bracket as is") << "a]" << "\"*a]*\"";
        QTest::newRow("apostrophe as is") << "l'a" << "\"*l'a*\"";
        QTest::newRow("blank") << " " << "\"* *\"";
    }
    void containsPattern()
    {
        QFETCH(QString, fragment);
        QFETCH(QString, literal);
        // The qualified name is needed: inside the class, containsPattern alone would mean the
        // test slot and not the function.
        QCOMPARE(zelvar::lookup::containsPattern(fragment), literal);
    }

    void query_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("withDefinition");
        QTest::addColumn<QString>("query");
        const QStringList shown{u"Codice"_s, u"Descrizione"_s, u"Prezzo"_s};
        QTest::newRow("neither") << shown << "" << "" << true
            << "select Codice, Descrizione, Prezzo from Articoli";
        QTest::newRow("fragment: or-list over text fields in brackets") << shown << "pen" << "" << true
            << "select Codice, Descrizione, Prezzo from Articoli"
               " where (Codice like \"*pen*\" or Descrizione like \"*pen*\")";
        QTest::newRow("filter alone, unchanged") << shown << "" << "Prezzo > 1" << true
            << "select Codice, Descrizione, Prezzo from Articoli where Prezzo > 1";
        // The brackets keep the or-list together as one condition beside the filter, whose text is
        // added exactly as given.
        QTest::newRow("both: filter without brackets of its own") << shown << "pen" << "Prezzo > 1 or Quantita = 3" << true
            << "select Codice, Descrizione, Prezzo from Articoli"
               " where (Codice like \"*pen*\" or Descrizione like \"*pen*\") and Prezzo > 1 or Quantita = 3";
        // With no text field among those asked for, the where clause is left out altogether, not
        // written with empty brackets.
        QTest::newRow("numeric fields: fragment adds nothing") << QStringList{u"Prezzo"_s, u"Quantita"_s} << u"pen"_s << u""_s << true
            << "select Prezzo, Quantita from Articoli";
        QTest::newRow("numeric fields with filter") << QStringList{u"Prezzo"_s, u"Quantita"_s} << u"pen"_s << u"Quantita = 12"_s << true
            << "select Prezzo, Quantita from Articoli where Quantita = 12";
        QTest::newRow("memo and date take no part") << QStringList{u"Codice"_s, u"Note"_s, u"Consegna"_s} << u"x"_s << u""_s << true
            << "select Codice, Note, Consegna from Articoli where (Codice like \"*x*\")";
        QTest::newRow("field names in any case") << QStringList{u"codice"_s} << u"x"_s << u""_s << true
            << "select codice from Articoli where (codice like \"*x*\")";
        QTest::newRow("quote in fragment") << QStringList{u"Descrizione"_s} << u"\"HB\""_s << u""_s << true
            << "select Descrizione from Articoli where (Descrizione like \"*\"\"HB\"\"*\")";
        // Without a definition the field types are unknown, so no field counts as text and the
        // fragment is dropped.
        QTest::newRow("no definition: no fragment condition") << shown << "pen" << "" << false
            << "select Codice, Descrizione, Prezzo from Articoli";
    }
    void query()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, fragment);
        QFETCH(QString, filter);
        QFETCH(bool, withDefinition);
        QFETCH(QString, query);
        TableDef def;
        def.name = QStringLiteral("Articoli");
        const auto f = [](const char *name, FieldType t) {
            Field x;
            x.name = QString::fromLatin1(name);
            x.type = t;
            return x;
        };
        def.fields = {f("Codice", FieldType::Text), f("Descrizione", FieldType::Text),
                      f("Prezzo", FieldType::Double), f("Quantita", FieldType::Long),
                      f("Note", FieldType::Memo), f("Consegna", FieldType::Date)};
        const std::optional<TableDef> d = withDefinition ? std::optional<TableDef>(def) : std::nullopt;
        QCOMPARE(buildLookupQuery(QStringLiteral("Articoli"), fields, d, fragment, filter), query);
    }

    // For 5790 x 5010 the grid is 5790 - 240 = 5550 wide and 5010 - 2136 = 2874 high. cmdOk is
    // (5790 - 300) / 2 = 2745 wide; cmdAnnulla starts 100 after it, at 2945, and is 50 narrower.
    // With 6001 the half, 2850.5, rounds up to 2851.
    void layout_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<QRect>("griglia");
        QTest::addColumn<QRect>("ok");
        QTest::addColumn<QRect>("annulla");
        QTest::addColumn<QRect>("avvia");
        QTest::addColumn<QRect>("radice");
        QTest::newRow("design") << 5790 << 5010 << QRect(0, 960, 5550, 2874) << QRect(100, 3950, 2745, 612)
                                << QRect(2945, 3950, 2695, 612) << QRect(4218, 240, 1452, 492)
                                << QRect(960, 240, 3150, 288);
        QTest::newRow("odd width") << 6001 << 5000 << QRect(0, 960, 5761, 2864) << QRect(100, 3940, 2851, 612)
                                   << QRect(3051, 3940, 2801, 612) << QRect(4429, 240, 1452, 492)
                                   << QRect(960, 240, 3361, 288);
        // Sizes and positions that would turn negative, such as 0 - 1060 for the top of cmdOk, are
        // held at 0, while fixed ones keep their value.
        QTest::newRow("minimised keeps sizes valid") << 0 << 0 << QRect(0, 960, 0, 0) << QRect(100, 0, 0, 612)
                                                     << QRect(200, 0, 0, 612) << QRect(0, 240, 1452, 492)
                                                     << QRect(960, 240, 0, 288);
    }
    void layout()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        const LookupLayout l = lookupLayoutTwips(W, H);
        QTEST(l.griglia, "griglia");
        QTEST(l.cmdOk, "ok");
        QTEST(l.cmdAnnulla, "annulla");
        QTEST(l.cmdAvvia, "avvia");
        QTEST(l.txtRadice, "radice");
    }
};

// The rules need no widgets, so this main function creates no GUI application and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestLookupRules)
#include "test_lookup_rules.moc"
