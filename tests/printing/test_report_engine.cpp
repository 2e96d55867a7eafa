// The report engine without a database: formula language, the program's
// date formula, template choice and format, date boxes, page breaking.

#include "printing/ReportChoice.h"
#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportPagination.h"
#include "printing/ReportTemplate.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace zelvar::printing;

namespace {

// The register table as the formula language sees it.
ReportSchema registerSchema()
{
    // The order of the fields is the order of the cells in makeRow, and selectSortAndShow reads
    // cells 4 and 6 by position, so a field added or moved here must be moved there too. The
    // spelling is the stored one; formulas may write Data as data.
    ReportSchema s;
    s.table = QStringLiteral("Zelvarino");
    s.fields = {{QStringLiteral("Autore"), ValueType::Text},
                {QStringLiteral("Destinatario"), ValueType::Text},
                {QStringLiteral("Data"), ValueType::Date},
                {QStringLiteral("Descrizione"), ValueType::Text},
                {QStringLiteral("Tipo"), ValueType::Text},
                {QStringLiteral("EntrataUscita"), ValueType::Text},
                {QStringLiteral("Zelvarino"), ValueType::Number},
                {QStringLiteral("Indice"), ValueType::Number},
                {QStringLiteral("Fax"), ValueType::Boolean},
                {QStringLiteral("AppoggioPerStampaNote"), ValueType::Text}};
    return s;
}

// Builds one row in the field order of registerSchema. The number goes into both Zelvarino and
// Indice, and the last cell, AppoggioPerStampaNote, stays null, which the null comparison cases
// rely on. A null date is passed as QVariant().
Row makeRow(const QVariant &date, const QString &dir, const QString &tipo = QStringLiteral("1"), int number = 1,
            bool fax = false, const QVariant &descr = QStringLiteral("x"), const QString &autore = QStringLiteral("Rossi"))
{
    return {autore, QStringLiteral("Bianchi"), date, descr, tipo, dir, number, number, fax, QVariant()};
}

// The shipped templates are read from the source tree, so ZELVAR_SOURCE_DIR must be set for
// shippedTemplates. Unset, the path starts at /src and the files are looked for in the wrong
// place.
QString templatesDir()
{
    return qEnvironmentVariable("ZELVAR_SOURCE_DIR") + QStringLiteral("/src/printing/templates/");
}

// templateRefused swaps pieces of this text by exact match, so a change of wording or spacing here
// needs the same change in its data rows. The second column carries a map from stored codes to
// shown words.
const char *baseTemplate = "zelvar-report: 1\n"
                           "table: Zelvarino\n"
                           "title: Prova\n"
                           "selection: {Zelvarino.EntrataUscita} = \"1\"\n"
                           "sort: {Zelvarino.Data}, {Zelvarino.Zelvarino} desc\n"
                           "footer-center: Pagina {page} di {pages}\n"
                           "column: {Zelvarino.Zelvarino} | N. | 6 | right | nowrap\n"
                           "column: {Zelvarino.Tipo} | Tipo | 8 | left | nowrap | 1=Cliente; 2=Fornitore\n";

// "row:first+count,..." per page, pages joined by "|".
QString describe(const std::vector<Page> &pages)
{
    // A page with row 0 and the first four lines of row 1 gives "0:0+1,1:0+4". One empty page
    // gives an empty text, as would no page at all; paginateInvariants checks separately that
    // there is at least one page.
    QStringList out;
    for (const Page &p : pages) {
        QStringList pieces;
        for (const RowPiece &r : p)
            pieces << QStringLiteral("%1:%2+%3").arg(r.row).arg(r.firstLine).arg(r.lineCount);
        out << pieces.join(u',');
    }
    return out.join(u'|');
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data fills a
// table, and the slot of the same name without that ending then runs once for each row of it.
class TestReportEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. The fixed Italian default keeps results that go through the
    // default QLocale from depending on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }

    void formulaMatches_data();
    void formulaMatches();
    void formulaRefused_data();
    void formulaRefused();
    void emptyFormulaSelectsAll();
    void bothFormulasMustHold();

    void programFormula_data();
    void programFormula();
    void templateChoice_data();
    void templateChoice();
    void dateBoxCheck_data();
    void dateBoxCheck();

    void shippedTemplates_data();
    void shippedTemplates();
    void templateRefused_data();
    void templateRefused();
    void templateBindRefusesUnknownField();
    void selectSortAndShow();
    void narrowedRead_data();
    void narrowedRead();

    void paginateCases_data();
    void paginateCases();
    void paginateInvariants();
};

void TestReportEngine::formulaMatches_data()
{
    // Date and direction go into the row under test. The other cells are the same for all cases:
    // Autore Rossi, Tipo 1, Zelvarino 7, Fax false and AppoggioPerStampaNote null, so the expected
    // values below can be worked out from these.
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("expected");

    // Same text as formulaFromBoxes gives for two filled boxes, leading blank included. Both ends
    // belong to the range.
    const QString range = QStringLiteral(" {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)");
    QTest::newRow("range day before") << range << QVariant(QDate(1999, 1, 4)) << "1" << false;
    QTest::newRow("range first day") << range << QVariant(QDate(1999, 1, 5)) << "1" << true;
    QTest::newRow("range last day") << range << QVariant(QDate(1999, 12, 31)) << "1" << true;
    // The time of day must not push a cell past the end of the range: 31/12/1999 15:30 still
    // counts as 31/12/1999.
    QTest::newRow("range last day with a time") << range << QVariant(QDateTime(QDate(1999, 12, 31), QTime(15, 30)))
                                                << "1" << true;
    QTest::newRow("range day after") << range << QVariant(QDate(2000, 1, 1)) << "1" << false;
    // A null date lies in no range, so a row without a date is left out as soon as a period is
    // asked for.
    QTest::newRow("range empty date") << range << QVariant() << "1" << false;
    QTest::newRow("from, same day") << " {Zelvarino.data} >= date(1999,3,1)" << QVariant(QDate(1999, 3, 1)) << "1" << true;
    QTest::newRow("from, day before") << " {Zelvarino.data} >= date(1999,3,1)" << QVariant(QDate(1999, 2, 28)) << "1" << false;
    QTest::newRow("to, same day") << " {Zelvarino.data} <= date(1999,3,1)" << QVariant(QDate(1999, 3, 1)) << "1" << true;
    QTest::newRow("to, day after") << " {Zelvarino.data} <= date(1999,3,1)" << QVariant(QDate(1999, 3, 2)) << "1" << false;
    QTest::newRow("names in any case") << "{ZELVARINO.DATA} > DATE(1999,3,1) AND {zelvarino.entratauscita} = \"1\""
                                       << QVariant(QDate(1999, 3, 2)) << "1" << true;
    QTest::newRow("direction equal") << "{Zelvarino.EntrataUscita} = \"1\"" << QVariant(QDate(1999, 1, 1)) << "1" << true;
    QTest::newRow("direction other") << "{Zelvarino.EntrataUscita} = \"1\"" << QVariant(QDate(1999, 1, 1)) << "2" << false;
    QTest::newRow("not equal") << "{Zelvarino.EntrataUscita} <> '1'" << QVariant(QDate(1999, 1, 1)) << "2" << true;
    QTest::newRow("and binds before or") << "{Zelvarino.EntrataUscita} = \"2\" or {Zelvarino.Tipo} = \"1\" and {Zelvarino.Fax}"
                                         << QVariant(QDate(1999, 1, 1)) << "1" << false;
    QTest::newRow("parentheses") << "({Zelvarino.EntrataUscita} = \"2\" or {Zelvarino.Tipo} = \"1\") and not {Zelvarino.Fax}"
                                 << QVariant(QDate(1999, 1, 1)) << "1" << true;
    // The cell is the integer 7. The upper limit has to keep its fraction, since 7 < 7.5 holds but
    // 7 < 7 would not.
    QTest::newRow("number compare") << "{Zelvarino.Zelvarino} >= 7 and {Zelvarino.Zelvarino} < 7.5"
                                    << QVariant(QDate(1999, 1, 1)) << "1" << true;
    QTest::newRow("text ignores case") << "{Zelvarino.Autore} = \"ROSSI\"" << QVariant(QDate(1999, 1, 1)) << "1" << true;
    // Two quotes inside a text stand for one, so the literal is Ros"si, which differs from Rossi.
    QTest::newRow("doubled quote") << "{Zelvarino.Autore} <> \"Ros\"\"si\"" << QVariant(QDate(1999, 1, 1)) << "1" << true;
    // Text has an order as well: Rossi comes after P and before S.
    QTest::newRow("text range") << "{Zelvarino.Autore} in \"P\" to \"S\"" << QVariant(QDate(1999, 1, 1)) << "1" << true;
    QTest::newRow("yes/no literal") << "{Zelvarino.Fax} = false" << QVariant(QDate(1999, 1, 1)) << "1" << true;
    QTest::newRow("null is not equal to empty") << "{Zelvarino.AppoggioPerStampaNote} = \"\"" << QVariant(QDate(1999, 1, 1))
                                                << "1" << false;
    // The comparison with null is plainly false, so its negation is true. SQL would differ here:
    // its null comparison is unknown, and negating that leaves it unknown.
    QTest::newRow("not of a null comparison") << "not ({Zelvarino.AppoggioPerStampaNote} = \"\")"
                                              << QVariant(QDate(1999, 1, 1)) << "1" << true;
}

void TestReportEngine::formulaMatches()
{
    QFETCH(QString, formula);
    QFETCH(QVariant, date);
    QFETCH(QString, direction);
    QFETCH(bool, expected);
    QString error;
    // The order of calls matters: parse checks the grammar alone, bind then looks up names and
    // types in the schema, and only a bound formula can select rows. Both steps explain a failure
    // through the same error text.
    std::optional<Formula> f = Formula::parse(formula, &error);
    QVERIFY2(f, qPrintable(error));
    QVERIFY2(f->bind(registerSchema(), &error), qPrintable(error));
    QCOMPARE(f->matches(makeRow(date, direction, QStringLiteral("1"), 7)), expected);
}

void TestReportEngine::formulaRefused_data()
{
    QTest::addColumn<QString>("formula");
    // True for text that breaks the grammar, which is refused without knowing any table. False for
    // text that is well formed but has a wrong name or type, which only bind can tell.
    QTest::addColumn<bool>("atParse"); // else refused when bound to the table

    QTest::newRow("in without to") << "{Zelvarino.data} in date(1999,1,5)" << true;
    // A date literal is checked against the calendar while parsing; 30 February has three proper
    // parts and is still refused.
    QTest::newRow("impossible date") << "{Zelvarino.data} = date(1999,2,30)" << true;
    QTest::newRow("date with two parts") << "{Zelvarino.data} = date(1999,2)" << true;
    QTest::newRow("dangling and") << "{Zelvarino.EntrataUscita} = \"1\" and" << true;
    QTest::newRow("double equals") << "{Zelvarino.EntrataUscita} == \"1\"" << true;
    QTest::newRow("sql text") << "select * from Zelvarino" << true;
    // A complete condition must end the text. Whatever follows it makes the whole formula fail,
    // rather than being ignored.
    QTest::newRow("statement after") << "{Zelvarino.EntrataUscita} = \"1\"; drop table Zelvarino" << true;
    QTest::newRow("open text") << "{Zelvarino.Autore} = \"abc" << true;
    QTest::newRow("like is not ours") << "{Zelvarino.Autore} like \"R*\"" << true;
    QTest::newRow("open parenthesis") << "({Zelvarino.Fax}" << true;
    QTest::newRow("field without table") << "{data} = date(1999,1,1)" << true;
    QTest::newRow("field without brace") << "{Zelvarino.data = date(1999,1,1)" << true;
    // Comparisons do not chain, so the result of the first cannot become the left side of a
    // second.
    QTest::newRow("two comparisons in a row") << "{Zelvarino.Zelvarino} < 5 < 6" << true;
    QTest::newRow("date against number") << "{Zelvarino.data} >= 5" << false;
    // EntrataUscita holds text even though its codes look like numbers, so it has to be compared
    // with "1" in quotes; nothing is converted.
    QTest::newRow("text against number") << "{Zelvarino.EntrataUscita} = 1" << false;
    QTest::newRow("unknown field") << "{Zelvarino.NonEsiste} = \"1\"" << false;
    QTest::newRow("unknown table") << "{Altra.Data} = date(1999,1,1)" << false;
    // A whole formula must come out as yes or no. A date does not, whereas a Boolean field such as
    // Fax may stand alone as a condition.
    QTest::newRow("not a condition") << "{Zelvarino.data}" << false;
    QTest::newRow("and of a number") << "{Zelvarino.Fax} and 1" << false;
    // The range form parses with these operands, but yes/no values are not accepted as its ends.
    QTest::newRow("yes/no range") << "{Zelvarino.Fax} in false to true" << false;
}

void TestReportEngine::formulaRefused()
{
    QFETCH(QString, formula);
    QFETCH(bool, atParse);
    QString error;
    std::optional<Formula> f = Formula::parse(formula, &error);
    // After a failed parse there is no formula to bind, so the case ends here.
    if (atParse) {
        QVERIFY(!f);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(f, qPrintable(error));
    QVERIFY(!f->bind(registerSchema(), &error));
    QVERIFY(!error.isEmpty());
    // A formula that did not bind selects nothing, rather than everything.
    QVERIFY(!f->matches(makeRow(QDate(1999, 1, 1), QStringLiteral("1"))));
}

void TestReportEngine::emptyFormulaSelectsAll()
{
    // A null text and one of blanks must behave alike. The row has no date and direction 2, so it
    // would fail the date and direction conditions used elsewhere in these tests.
    for (const QString &text : {QString(), QStringLiteral("   ")}) {
        std::optional<Formula> f = Formula::parse(text);
        QVERIFY(f);
        QVERIFY(f->isEmpty());
        QVERIFY(f->bind(registerSchema()));
        QVERIFY(f->matches(makeRow(QVariant(), QStringLiteral("2"))));
    }
}

void TestReportEngine::bothFormulasMustHold()
{
    Formula own = *Formula::parse(QStringLiteral("{Zelvarino.EntrataUscita} = \"1\""));
    Formula program = *Formula::parse(QStringLiteral(" {Zelvarino.data} >= date(1999,3,1)"));
    // The combined formula is made from two unbound parts and needs one bind of its own. The three
    // rows below then satisfy both parts, only the date, and only the direction.
    Formula f = Formula::both(own, program);
    QVERIFY(f.bind(registerSchema()));
    QVERIFY(f.matches(makeRow(QDate(1999, 3, 1), QStringLiteral("1"))));
    QVERIFY(!f.matches(makeRow(QDate(1999, 3, 1), QStringLiteral("2"))));
    QVERIFY(!f.matches(makeRow(QDate(1999, 2, 1), QStringLiteral("1"))));
    // The parts stay usable on their own.
    QVERIFY(own.bind(registerSchema()));
    QVERIFY(own.matches(makeRow(QDate(1999, 2, 1), QStringLiteral("1"))));
}

void TestReportEngine::programFormula_data()
{
    // The boxes are typed day first, while the formula takes year, month, day: 05/01/1999 becomes
    // date(1999,1,5). Getting the order wrong would still give a valid date here, 1 May, so the
    // expected text is compared in full.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both") << "05/01/1999" << "31/12/1999" << " {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)";
    // Six digits without slashes and a two-digit year with them are read like the long forms:
    // 050199 is 5 January 1999.
    QTest::newRow("both, short forms") << "050199" << "31/12/99" << " {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)";
    QTest::newRow("from only") << "01/03/1999" << "" << " {Zelvarino.data} >= date(1999,3,1)";
    QTest::newRow("from only, eight digits") << "01031999" << "   " << " {Zelvarino.data} >= date(1999,3,1)";
    QTest::newRow("to only") << "" << "31/12/1999" << " {Zelvarino.data} <= date(1999,12,31)";
    // Two-digit years fall into a window over two centuries: 29 becomes 2029, while 99 in the
    // short forms above becomes 1999. The box with one blank counts as empty.
    QTest::newRow("to only, windowed year") << " " << "010329" << " {Zelvarino.data} <= date(2029,3,1)";
    QTest::newRow("neither") << "" << "" << "";
    QTest::newRow("blanks only") << "      " << "  " << "";
}

void TestReportEngine::programFormula()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    // The optional has to hold a value even for two empty boxes. The result is then an empty text,
    // which is a valid formula and selects all rows.
    const std::optional<QString> f = formulaFromBoxes(from, to);
    QVERIFY(f);
    QCOMPARE(*f, expected);
    // What the program hands over is inside the language.
    std::optional<Formula> parsed = Formula::parse(*f);
    QVERIFY(parsed);
    QVERIFY(parsed->bind(registerSchema()));
}

void TestReportEngine::templateChoice_data()
{
    QTest::addColumn<bool>("incoming");
    // Offset 0 picks the Italian template and 1000 the English one. The other values tried, 2000
    // and 1, give no template instead of falling back to a language.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected"); // empty = no template
    QTest::newRow("in, Italian") << true << 0 << "ElencoIn.rpt";
    QTest::newRow("out, Italian") << false << 0 << "ElencoUs.rpt";
    QTest::newRow("in, English") << true << 1000 << "ElenInEN.rpt";
    QTest::newRow("out, English") << false << 1000 << "ElenUsEN.rpt";
    QTest::newRow("in, other offset") << true << 2000 << "";
    QTest::newRow("out, other offset") << false << 1 << "";
}

void TestReportEngine::templateChoice()
{
    QFETCH(bool, incoming);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    // A missing name is turned into an empty text so that it can be compared with the empty cells
    // of the table.
    QCOMPARE(templateFileName(incoming, offset).value_or(QString()), expected);
}

void TestReportEngine::dateBoxCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QString>("rewritten"); // empty = left as typed
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("six blanks") << "      " << false << "";
    // Six digits are the form that gets rewritten, with slashes put in: 251297 becomes 25/12/97.
    // Eight digits are accepted and stay as typed.
    QTest::newRow("ddmmyy") << "251297" << false << "25/12/97";
    QTest::newRow("dd/mm/yy") << "25/12/97" << false << "";
    QTest::newRow("ddmmyyyy stays") << "25121997" << false << "";
    QTest::newRow("dd/mm/yyyy") << "25/12/1997" << false << "";
    QTest::newRow("five characters") << "12/97" << true << "";
    // Six characters long, but not six digits, so the length alone must not send it down the
    // ddmmyy path.
    QTest::newRow("six characters with slashes") << "1/1/97" << true << "";
    QTest::newRow("no 31 February") << "310297" << true << "";
    // Blanks are fine when they are all there is, but they are not stripped from around a date.
    QTest::newRow("leading blank") << " 25/12/97" << true << "";
    // Only blanks make a box empty; other white space is text to check.
    QTest::newRow("tab only") << "\t" << true << "";
    QTest::newRow("no-break space") << QStringLiteral("\u00A0") << true << "";
}

void TestReportEngine::dateBoxCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, rejected);
    QFETCH(QString, rewritten);
    const DateBoxCheck c = checkDateBox(text);
    QCOMPARE(c.rejected, rejected);
    QCOMPARE(c.rewritten.value_or(QString()), rewritten);
    // A run reads exactly the texts the check lets through.
    const BoxDate d = readDateBox(text);
    QCOMPARE(d.valid, !rejected);
    QCOMPARE(d.date.has_value(), !rejected && !text.trimmed().isEmpty());
}

void TestReportEngine::shippedTemplates_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("pageText"); // footer of page 2 of 3
    QTest::newRow("ElencoIn") << "ElencoIn.rpt" << "1" << "Pagina 2 di 3";
    QTest::newRow("ElencoUs") << "ElencoUs.rpt" << "2" << "Pagina 2 di 3";
    QTest::newRow("ElenInEN") << "ElenInEN.rpt" << "1" << "Page 2 of 3";
    QTest::newRow("ElenUsEN") << "ElenUsEN.rpt" << "2" << "Page 2 of 3";
}

void TestReportEngine::shippedTemplates()
{
    QFETCH(QString, file);
    QFETCH(QString, direction);
    QFETCH(QString, pageText);
    QString error;
    // From the file to a usable template takes two steps, as with a formula: load reads and
    // parses, bind ties the fields to the schema. Binding the template also binds its selection,
    // so the rows below can be matched straight away.
    std::optional<ReportTemplate> t = ReportTemplate::load(templatesDir() + file, &error);
    QVERIFY2(t, qPrintable(error));
    QVERIFY2(t->bind(registerSchema(), &error), qPrintable(error));
    // Each template keeps to its own direction.
    const QString other = direction == u"1" ? QStringLiteral("2") : QStringLiteral("1");
    QVERIFY(t->selection.matches(makeRow(QDate(1999, 1, 1), direction)));
    QVERIFY(!t->selection.matches(makeRow(QDate(1999, 1, 1), other)));
    // The whole description, not the 255-character copy.
    bool description = false;
    for (const ReportColumn &c : t->columns)
        description = description || c.field.field == u"Descrizione";
    QVERIFY(description);
    QVERIFY(std::none_of(t->columns.begin(), t->columns.end(),
                         [](const ReportColumn &c) { return c.field.field == u"AppoggioPerStampaNote"; }));
    // Only the page numbers are filled in, because the expected footer uses nothing else. The
    // wording around them comes from the template, which is how the Italian and English files are
    // told apart.
    PlaceholderValues v;
    v.page = 2;
    v.pages = 3;
    QCOMPARE(expandPlaceholders(t->footerCenter, v), pageText);
    QVERIFY(t->headerRight.contains(QStringLiteral("{printdate}")));
    QCOMPARE(t->sort.size(), 2);
}

void TestReportEngine::templateRefused_data()
{
    // Each row is a single edit of a good template, so a refusal can be put down to that edit.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to"); // replace `from` by `to` in the base template

    QTest::newRow("no version line") << "zelvar-report: 1\n" << "";
    QTest::newRow("unknown version") << "zelvar-report: 1" << "zelvar-report: 2";
    QTest::newRow("unknown setting") << "title: Prova" << "title: Prova\npaper: A3";
    QTest::newRow("title twice") << "title: Prova" << "title: Prova\ntitle: Altro";
    QTest::newRow("no table") << "table: Zelvarino\n" << "";
    QTest::newRow("bad table name") << "table: Zelvarino" << "table: Zelvarino; drop";
    QTest::newRow("no columns") << "column: {Zelvarino.Zelvarino} | N. | 6 | right | nowrap\ncolumn: {Zelvarino.Tipo} | Tipo | 8 | left | nowrap | 1=Cliente; 2=Fornitore\n" << "";
    // A column needs at least five parts: field, heading, width, alignment and wrapping. The map
    // is an optional sixth. Dropping nowrap leaves four.
    QTest::newRow("column with four parts") << "| 6 | right | nowrap" << "| 6 | right";
    QTest::newRow("zero width") << "| 6 | right" << "| 0 | right";
    QTest::newRow("width not a number") << "| 6 | right" << "| sei | right";
    QTest::newRow("bad alignment") << "| 6 | right" << "| 6 | justify";
    QTest::newRow("bad wrap") << "right | nowrap" << "right | maybe";
    // An entry of the map has to be a code and a text joined by an equals sign; Fornitore alone
    // names no code.
    QTest::newRow("bad map entry") << "1=Cliente; 2=Fornitore" << "1=Cliente; Fornitore";
    QTest::newRow("column field not a field") << "column: {Zelvarino.Zelvarino} |" << "column: Zelvarino |";
    // The selection is held to the same formula language, where equality is a single sign, so a
    // bad one already fails when the template is parsed.
    QTest::newRow("selection outside the language") << "= \"1\"\n" << "== \"1\"\n";
    QTest::newRow("sort direction") << "{Zelvarino.Zelvarino} desc" << "{Zelvarino.Zelvarino} downwards";
    QTest::newRow("unknown placeholder") << "Pagina {page} di {pages}" << "Pagina {page} di {total}";
    // A closing brace without its opening one is refused instead of being printed as text.
    QTest::newRow("stray brace") << "Pagina {page} di {pages}" << "Pagina page} di {pages}";
    QTest::newRow("line without colon") << "title: Prova" << "title Prova";
    QTest::newRow("font size") << "title: Prova" << "title: Prova\nfont-size: 200";
}

void TestReportEngine::templateRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString base = QString::fromUtf8(baseTemplate);
    // These two checks guard the test itself. If the base text did not parse, all edits would look
    // refused for the wrong reason; if the piece were not found, the edit would change nothing.
    QVERIFY2(ReportTemplate::parse(base), "the base template itself must be good");
    QVERIFY(base.contains(from));
    // replace works in place, so it is given a copy of the base text.
    const QString text = QString(base).replace(from, to);
    QString error;
    QVERIFY(!ReportTemplate::parse(text, &error));
    QVERIFY(!error.isEmpty());
}

void TestReportEngine::templateBindRefusesUnknownField()
{
    QString base = QString::fromUtf8(baseTemplate);
    // Categoria is a well-formed field name, so parsing accepts it. Only bind, which knows the
    // fields, can refuse it, and the message has to name the field.
    std::optional<ReportTemplate> t = ReportTemplate::parse(base.replace(QStringLiteral("{Zelvarino.Tipo}"),
                                                                         QStringLiteral("{Zelvarino.Categoria}")));
    QVERIFY(t);
    QString error;
    QVERIFY(!t->bind(registerSchema(), &error));
    QVERIFY(error.contains(QStringLiteral("Categoria")));

    // Starts from a fresh copy because the text above has been changed in place. The template
    // names another table than the schema, and that alone must make bind fail.
    std::optional<ReportTemplate> other = ReportTemplate::parse(QString::fromUtf8(baseTemplate).replace(
        QStringLiteral("table: Zelvarino"), QStringLiteral("table: Clienti")));
    QVERIFY(other);
    QVERIFY(!other->bind(registerSchema()));

    // A binary file (an old engine's template) is not a template.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("old.rpt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The length is given explicitly because the data holds zero bytes, and a plain C string would
    // end at the first of them. The file is closed before loading so that its content has reached
    // the disk.
    f.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12));
    f.close();
    QVERIFY(!ReportTemplate::load(f.fileName()));
}

void TestReportEngine::selectSortAndShow()
{
    std::optional<ReportTemplate> t = ReportTemplate::parse(QString::fromUtf8(baseTemplate));
    QVERIFY(t);
    QVERIFY(t->bind(registerSchema()));
    const std::vector<Row> rows = {
        makeRow(QDate(1999, 5, 2), QStringLiteral("1"), QStringLiteral("2"), 4),
        makeRow(QDate(1999, 5, 1), QStringLiteral("1"), QStringLiteral("1"), 3),
        makeRow(QDate(1999, 5, 1), QStringLiteral("2"), QStringLiteral("1"), 9),
        makeRow(QDate(1999, 5, 2), QStringLiteral("1"), QStringLiteral("3"), 5),
        makeRow(QDate(1999, 5, 1), QStringLiteral("1"), QStringLiteral("1"), 8),
    };
    // The result points into rows instead of copying them, so rows must stay alive and unchanged
    // while picked is in use.
    const std::vector<const Row *> picked = selectAndSort(*t, t->selection, rows);
    QStringList shown;
    // Cell 6 is Zelvarino and cell 4 is Tipo, by their place in registerSchema. The rows of 1 May
    // come out as 8 and 3, those of 2 May as 5 and 4.
    for (const Row *r : picked)
        shown << cellText(t->columns.at(0), (*r)[6], t->dateFormat) + u' '
                     + cellText(t->columns.at(1), (*r)[4], t->dateFormat);
    // Outgoing row 9 left out; date ascending, then number descending;
    // unmapped code 3 shows as stored.
    QCOMPARE(shown, QStringList({u"8 Cliente"_s, u"3 Cliente"_s, u"5 3"_s, u"4 Fornitore"_s}));

    // A column built by hand needs no more than its type here. A cell with a time shows the date
    // only, and a null cell shows as empty text.
    ReportColumn dateCol;
    dateCol.type = ValueType::Date;
    QCOMPARE(cellText(dateCol, QDateTime(QDate(1999, 3, 5), QTime(10, 0)), QStringLiteral("dd/MM/yyyy")),
             QStringLiteral("05/03/1999"));
    QCOMPARE(cellText(dateCol, QVariant(), QStringLiteral("dd/MM/yyyy")), QString());
}

void TestReportEngine::narrowedRead_data()
{
    QTest::addColumn<QString>("formula");
    // The query may read more rows than the formula accepts, but must not drop one that it would
    // accept. Where a condition gives no sure limit, the expected answer is therefore to read the
    // whole table.
    QTest::addColumn<QString>("query"); // empty: the whole table is read
    // Date literals in the query are month first, so 5 January is #01/05/1999#. The last day turns
    // into "before the next day": up to 31/12/1999 becomes < #01/01/2000#, which keeps rows of
    // that day that carry a time.
    QTest::newRow("direction and range")
        << "{Zelvarino.EntrataUscita} = \"1\" and {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)"
        << "select * from Zelvarino where EntrataUscita = \"1\" and Data >= #01/05/1999# and Data < #01/01/2000#";
    QTest::newRow("to-date includes the whole day") << " {Zelvarino.data} <= date(1999,12,31)"
                                                    << "select * from Zelvarino where Data < #01/01/2000#";
    // With the literal on the left the comparison has to be turned round: 1 March <= Data means
    // Data >= 1 March.
    QTest::newRow("literal first") << "date(1999,3,1) <= {Zelvarino.data}"
                                   << "select * from Zelvarino where Data >= #03/01/1999#";
    QTest::newRow("one day") << "{Zelvarino.data} = date(1999,3,1)"
                             << "select * from Zelvarino where Data >= #03/01/1999# and Data < #03/02/1999#";
    // A row may satisfy an "or" through either side, so neither side can limit the reading by
    // itself.
    QTest::newRow("or narrows nothing") << "{Zelvarino.EntrataUscita} = \"1\" or {Zelvarino.data} >= date(1999,1,1)" << "";
    QTest::newRow("not narrows nothing") << "not ({Zelvarino.data} >= date(1999,1,1))" << "";
    // The formula compares text without regard to case, and the database may not. A limit on Rossi
    // could lose ROSSI, while a code such as "1" has no case to differ in.
    QTest::newRow("letters depend on case rules") << "{Zelvarino.Autore} = \"Rossi\"" << "";
    QTest::newRow("unequal narrows nothing") << "{Zelvarino.EntrataUscita} <> \"1\"" << "";
    QTest::newRow("empty formula") << "" << "";
}

void TestReportEngine::narrowedRead()
{
    QFETCH(QString, formula);
    QFETCH(QString, query);
    std::optional<Formula> f = Formula::parse(formula);
    QVERIFY(f);
    // The formula is bound before its limits are asked for, since names and types are settled
    // there.
    QVERIFY(f->bind(registerSchema()));
    QCOMPARE(narrowingQuery(registerSchema(), f->bounds()), query);
}

void TestReportEngine::paginateCases_data()
{
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<double>("body");
    QTest::addColumn<QString>("expected");
    // line height 10, padding 2 throughout: a one-line row is 12 high.
    QTest::newRow("no rows: one empty page") << QList<int>{} << 100.0 << "";
    QTest::newRow("all on one page") << QList<int>{1, 1, 1} << 36.0 << "0:0+1,1:0+1,2:0+1";
    // Three rows take 36 of the 40; a fourth would need 48, so it opens the next page.
    QTest::newRow("next row does not fit") << QList<int>{1, 1, 1, 1} << 40.0 << "0:0+1,1:0+1,2:0+1|3:0+1";
    // Row 0 takes 12 and row 1 needs 32, 44 together. Row 1 would fit on a page of its own, so it
    // moves whole instead of being split.
    QTest::newRow("tall row moves whole") << QList<int>{1, 3} << 40.0 << "0:0+1|1:0+3";
    QTest::newRow("zero lines count as one") << QList<int>{0, 0, 0, 0} << 24.0 << "0:0+1,1:0+1|2:0+1,3:0+1";
    // A page of 42 holds (42 - 2) / 10 = 4 lines of one row. Row 1 has nine, starts on a new page
    // and is cut into 4, 4 and 1; its last piece takes 12, which leaves room for row 2.
    QTest::newRow("row higher than a page is split") << QList<int>{1, 9, 1} << 42.0 << "0:0+1|1:0+4|1:4+4|1:8+1,2:0+1";
    QTest::newRow("split row from the top of a page") << QList<int>{5} << 32.0 << "0:0+3|0:3+2";
    // Not even one line fits, yet each page takes one. Without that minimum the paging would make
    // no progress.
    QTest::newRow("page smaller than a line") << QList<int>{2} << 5.0 << "0:0+1|0:1+1";
}

void TestReportEngine::paginateCases()
{
    QFETCH(QList<int>, lines);
    QFETCH(double, body);
    QFETCH(QString, expected);
    const PageGeometry g{body, 10, 2};
    QCOMPARE(describe(paginate(std::vector<int>(lines.begin(), lines.end()), g)), expected);
}

void TestReportEngine::paginateInvariants()
{
    // A fixed seed makes the rounds the same on each run, so a failure can be reproduced.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 200; ++round) {
        // Gives 0 to 59 rows, so reports without rows are covered too. Every third round draws up
        // to 29 lines a row, which makes splits likely; the others stay at 5 or fewer.
        const int n = int(rng.bounded(60));
        std::vector<int> lines(static_cast<size_t>(n));
        for (int &l : lines)
            l = int(rng.bounded(round % 3 == 0 ? 30 : 6));
        const PageGeometry g{50.0 + rng.bounded(300.0), 5.0 + rng.bounded(10.0), rng.bounded(6.0)};
        // The most lines of one row that fit on an empty page, worked out here independently of
        // paginate. The padding counts once per row, the small addition keeps rounding from losing
        // a line that fits exactly, and the result is at least one.
        const int perPage = std::max(1, int((g.bodyHeight - g.rowPadding + 1e-6) / g.lineHeight));
        const std::vector<Page> pages = paginate(lines, g);
        QVERIFY(!pages.empty());
        // The place reached so far: the current row and how many of its lines have been seen. Both
        // carry over from page to page, because a split row goes on there.
        int row = 0, line = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            // An empty page is allowed only when there are no rows at all.
            QVERIFY(n == 0 || !pages[p].empty());
            double used = 0;
            for (const RowPiece &piece : pages[p]) {
                // Every line of every row once, in order.
                if (piece.row != row) {
                    // Before moving on, the row just left must be complete, with zero lines
                    // counted as one, and the new row must be the very next one.
                    QCOMPARE(line, std::max(1, lines[size_t(row)]));
                    QCOMPARE(piece.row, row + 1);
                    row = piece.row;
                    line = 0;
                }
                QCOMPARE(piece.firstLine, line);
                line += piece.lineCount;
                used += pieceHeight(piece, g);
                // A row that fits on a page is never split.
                if (std::max(1, lines[size_t(row)]) <= perPage)
                    QCOMPARE(piece.lineCount, std::max(1, lines[size_t(row)]));
            }
            // A page may be overfull only if it holds a single piece, the case of a line higher
            // than the page.
            QVERIFY(used <= g.bodyHeight + 1e-6 || pages[p].size() == 1);
            // A page ends only when the next row would not fit on it.
            if (p + 1 < pages.size() && !pages[p + 1].empty() && pages[p + 1].front().firstLine == 0) {
                const int next = std::max(1, lines[size_t(pages[p + 1].front().row)]);
                // With a page of 40 and 36 used, a one-line row gives 36 + 2 + 10 = 48, so the
                // break was needed. A row too tall for any page is excused, since it may start on
                // a new page even where there was room.
                QVERIFY(used + g.rowPadding + next * g.lineHeight > g.bodyHeight - 1e-6 || next > perPage);
            }
        }
        // The loop checks a row for completeness only when the next one begins, so the last row
        // needs its own check, as does the number of rows reached.
        if (n > 0) {
            QCOMPARE(row, n - 1);
            QCOMPARE(line, std::max(1, lines[size_t(n - 1)]));
        }
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestReportEngine)
#include "test_report_engine.moc"
