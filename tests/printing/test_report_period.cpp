// What a printed list says it covers: the period under the title, in the
// template's words for both ends, one end or none; a date column of its own
// pattern (the year beside the number).
#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportTemplate.h"
#include "register/RegisterTable.h"

#include <QtTest>

using namespace zelvar;
using namespace zelvar::printing;

class TestReportPeriod : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void period_data();
    void period();
    void templateChecks_data();
    void templateChecks();
};

namespace {
// The three period forms serve both ends, only a start and only an end, in that order. period
// picks columns 1 and 2 by position, and templateChecks replaces pieces of this text by exact
// match, so changes here have to be followed there.
const QString kTemplate = QStringLiteral(
    "zelvar-report: 1\n"
    "table: Zelvarino\n"
    "title: Elenco\n"
    "subtitle: {period} - {count}\n"
    "period: dal {from} al {to} | dal {from} | fino al {to}\n"
    "date-format: dd/MM/yyyy\n"
    "selection: {Zelvarino.EntrataUscita} = \"1\"\n"
    "column: {Zelvarino.Zelvarino} | N. | 5 | right | nowrap\n"
    "column: {Zelvarino.Data} | Anno | 4 | right | nowrap | format=yyyy\n"
    "column: {Zelvarino.Data} | Data | 7 | center | nowrap\n");
}

void TestReportPeriod::period_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both ends") << " {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)" << "dal 05/01/1999 al 31/12/1999";
    QTest::newRow("from only") << " {Zelvarino.data} >= date(2026,3,1)" << "dal 01/03/2026";
    QTest::newRow("up to only") << " {Zelvarino.data} <= date(2026,2,28)" << "fino al 28/02/2026";
    // A range of one day still uses the form with two ends and shows the same date twice.
    QTest::newRow("one day") << " {Zelvarino.data} in date(2026,2,28) to date(2026,2,28)" << "dal 28/02/2026 al 28/02/2026";
    // The template's own selection limits the direction but no date, so the period stays empty.
    QTest::newRow("no range") << "" << "";
}

void TestReportPeriod::period()
{
    QFETCH(QString, formula);
    QFETCH(QString, expected);
    QString why;
    std::optional<ReportTemplate> tpl = ReportTemplate::parse(kTemplate, &why);
    QVERIFY2(tpl, qPrintable(why));
    // The schema is derived from the program's own table definition instead of a list written for
    // the test, so the field names in the template are checked against that definition.
    const ReportSchema schema = schemaOf(zelvarinoTableDef());
    QVERIFY2(tpl->bind(schema, &why), qPrintable(why));
    std::optional<Formula> program = Formula::parse(formula, &why);
    QVERIFY2(program, qPrintable(why));
    // The period is taken from the limits of the combined formula, the template's selection
    // together with the program's dates. It has to be bound before bounds is read.
    Formula both = Formula::both(tpl->selection, *program);
    QVERIFY2(both.bind(schema, &why), qPrintable(why));
    tpl->periodText = periodText(*tpl, both.bounds());
    QCOMPARE(tpl->periodText, expected);
    PlaceholderValues v;
    v.period = tpl->periodText;
    v.count = 3;
    // Only the placeholder is replaced: a start of 1 March gives "dal 01/03/2026 - 3", and without
    // a period the separator remains, as " - 3".
    QCOMPARE(expandPlaceholders(tpl->subtitle, v), expected + QStringLiteral(" - 3"));
    // The year column shows the year of the date, the date column the date.
    QCOMPARE(cellText(tpl->columns[1], QDate(1999, 12, 31), tpl->dateFormat), QStringLiteral("1999"));
    QCOMPARE(cellText(tpl->columns[2], QDate(1999, 12, 31), tpl->dateFormat), QStringLiteral("31/12/1999"));
}

void TestReportPeriod::templateChecks_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Tells at which step the edited template fails. The value of binds is compared only when the
    // text parses.
    QTest::addColumn<bool>("parses");
    QTest::addColumn<bool>("binds");
    QTest::newRow("period of two forms") << "period: dal {from} al {to} | dal {from} | fino al {to}"
                                         << "period: dal {from} | fino al {to}" << false << false;
    QTest::newRow("unknown placeholder in subtitle") << "subtitle: {period} - {count}" << "subtitle: {periodo}" << false << false;
    QTest::newRow("empty date pattern") << "| format=yyyy" << "| format=" << false << false;
    // The pattern itself is well written, so parsing accepts it. That the field is a number is
    // known only from the schema, and there bind refuses it.
    QTest::newRow("pattern on a number column") << "column: {Zelvarino.Zelvarino} | N. | 5 | right | nowrap\n"
                                                << "column: {Zelvarino.Zelvarino} | N. | 5 | right | nowrap | format=yyyy\n"
                                                << true << false;
}

void TestReportPeriod::templateChecks()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, parses);
    QFETCH(bool, binds);
    QString text = kTemplate;
    // Without this check a piece that is no longer in the template would leave the text unedited,
    // and the case would test nothing.
    QVERIFY(text.contains(from));
    text.replace(from, to);
    QString why;
    std::optional<ReportTemplate> tpl = ReportTemplate::parse(text, &why);
    QCOMPARE(bool(tpl), parses);
    if (tpl)
        QCOMPARE(tpl->bind(schemaOf(zelvarinoTableDef()), &why), binds);
}

QTEST_MAIN(TestReportPeriod)
#include "test_report_period.moc"
