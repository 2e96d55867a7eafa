// Filing scanned letters by their labels: the plan of a pile, case by case;
// the lookup of a label's entry on a register; and a pile printed to PDF
// with labels drawn on some pages, read through the document reader child
// and planned exactly as its pages were laid out.

#include "DocumentSamples.h"
#include "RegisterFixture.h"

#include "documents/FilingPlan.h"
#include "documents/RenderChild.h"
#include "printing/NumberLabel.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::documents;

// Checks how a pile of pages, given as the codes read on each page, is divided into documents for
// register entries and pages left over. The planning rules are tested as a table of piles against
// a fixed lookup, so no database is involved; the lookup itself is then tested on a real register.
// The last test joins the ends: it prints a PDF with labels, has the render child read the codes
// and plans the result. Page numbers in the plans count from 0. The metatype declared here lets
// whole plans travel as columns of the data table.
Q_DECLARE_METATYPE(zelvar::documents::FilingPlan)

namespace {

// Entries known to the lookup of the plan tests: E-1 and U-1 of 2026 once
// each, E-9 of 2026 twice.
QList<qint64> fakeLookup(const EntryCode &c)
{
    // The three values are year, direction and number, with 1 for E and 2 for U. This one is
    // therefore the label ZLV-2026-E-1.
    if (c == EntryCode{2026, 1, 1})
        return {101};
    if (c == EntryCode{2026, 2, 1})
        return {102};
    // Two keys for one code, which the plan must refuse to choose between.
    if (c == EntryCode{2026, 1, 9})
        return {109, 110};
    // An empty list means that no entry has this code; it is not an error.
    return {};
}

// The exact text of the labels for the two entries that fakeLookup() finds once each.
const QString A = QStringLiteral("ZLV-2026-E-1");
const QString B = QStringLiteral("ZLV-2026-U-1");

// Writes a plan as one line for failure messages. A letter of three pages reads "doc ZLV-2026-E-1
// key 101 pages 0,1,2"; pages left over start with "loose", the number of the reason and the codes
// in brackets. An empty plan gives an empty text.
QString describe(const FilingPlan &p)
{
    QStringList out;
    for (const PlannedDocument &d : p.documents) {
        QStringList pages;
        for (int i : d.pages)
            pages << QString::number(i);
        out << QStringLiteral("doc %1 key %2 pages %3").arg(d.code.text()).arg(d.key).arg(pages.join(u','));
    }
    for (const UnplacedPages &u : p.unplaced) {
        QStringList pages;
        for (int i : u.pages)
            pages << QString::number(i);
        out << QStringLiteral("loose %1 [%2] pages %3").arg(int(u.reason)).arg(u.codes.join(u'|')).arg(pages.join(u','));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

namespace zelvar::documents {
// What QCOMPARE shows of a plan that differs.
char *toString(const FilingPlan &p) { return qstrdup(describe(p).toUtf8().constData()); }
}

class TestFilingPlan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plan_data();
    void plan();
    void lookup();
    void pileReadBack();
};

// A pile is a list of pages, and a page is the list of codes read on it. The expected plan holds
// first the documents (code, key, pages) and then the groups left over (reason, codes, pages).
void TestFilingPlan::plan_data()
{
    QTest::addColumn<QList<QStringList>>("pile");
    QTest::addColumn<FilingPlan>("expected");
    using R = UnplacedReason;
    const QStringList none;
    QTest::newRow("empty pile") << QList<QStringList>{} << FilingPlan{};
    // Without a label both pages form one group, with no codes to name.
    QTest::newRow("no label at all") << QList<QStringList>{none, none}
                                     << FilingPlan{{}, {{R::BeforeFirstLabel, {}, {0, 1}}}};
    // A label opens a document, and the pages after it belong to that document until the next
    // label: A takes 0 to 2, B takes 3 and 4.
    QTest::newRow("two letters")
        << QList<QStringList>{{A}, none, none, {B}, none}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0, 1, 2}}, {EntryCode{2026, 2, 1}, 102, {3, 4}}}, {}};
    QTest::newRow("pages before the first label")
        << QList<QStringList>{none, none, {A}}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {2}}}, {{R::BeforeFirstLabel, {}, {0, 1}}}};
    // Page 2 carries no label, but it follows the unknown one. It is held back with page 1 and
    // must not fall to A's letter.
    QTest::newRow("label of no entry, its pages held back")
        << QList<QStringList>{{A}, {QStringLiteral("ZLV-2026-E-2")}, none, {B}}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0}}, {EntryCode{2026, 2, 1}, 102, {3}}},
                      {{R::NoSuchEntry, {QStringLiteral("ZLV-2026-E-2")}, {1, 2}}}};
    // Two entries answer to this code, so the pages are left over as ambiguous instead of going to
    // the first key.
    QTest::newRow("number held twice")
        << QList<QStringList>{{QStringLiteral("ZLV-2026-E-9")}, none}
        << FilingPlan{{}, {{R::AmbiguousEntry, {QStringLiteral("ZLV-2026-E-9")}, {0, 1}}}};
    // The leading zero makes it no valid entry code, though it has our prefix. It still ends A's
    // letter, so pages 1 and 2 are both held back.
    QTest::newRow("a code of ours that is not an entry code")
        << QList<QStringList>{{A}, {QStringLiteral("ZLV-2026-E-01")}, none}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0}}}, {{R::UnreadableLabel, {QStringLiteral("ZLV-2026-E-01")}, {1, 2}}}};
    // Neither label wins, and the unlabelled page that follows is held back with the conflicting
    // one.
    QTest::newRow("two entries on one page")
        << QList<QStringList>{{A, B}, none}
        << FilingPlan{{}, {{R::ConflictingLabels, {A, B}, {0, 1}}}};
    // Repeating one code on a page is no conflict; it counts once.
    QTest::newRow("the same label twice on a page")
        << QList<QStringList>{{A, A}} << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0}}}, {}};
    // An invoice's own QR code is no label: its page stays with the letter.
    QTest::newRow("another sender's code")
        << QList<QStringList>{{A}, {QStringLiteral("SPC\n0200\n1")}, {QStringLiteral("zlv-2026-U-1")}}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0, 1, 2}}}, {}};
    // The foreign code is ignored, so the page counts as having one label and not as a conflict.
    QTest::newRow("another sender's code beside our label")
        << QList<QStringList>{{QStringLiteral("https://example.org"), B}}
        << FilingPlan{{{EntryCode{2026, 2, 1}, 102, {0}}}, {}};
    // Each label starts its own document, even for the same entry. The result is two documents
    // with key 101, not one of two pages.
    QTest::newRow("the same entry twice in the pile")
        << QList<QStringList>{{A}, {A}}
        << FilingPlan{{{EntryCode{2026, 1, 1}, 101, {0}}, {EntryCode{2026, 1, 1}, 101, {1}}}, {}};
}

void TestFilingPlan::plan()
{
    QFETCH(QList<QStringList>, pile);
    QFETCH(FilingPlan, expected);
    QCOMPARE(planFiling(pile, fakeLookup), expected);
}

// The lookup on a register: number, direction and year must all agree.
void TestFilingPlan::lookup()
{
    QTemporaryDir dir;
    QString error;
    // An empty location signals failure, with the reason left in error.
    const QString location = testing::registerLocation(dir.filePath(QStringLiteral("registro.mdb")), &error);
    QVERIFY2(!location.isEmpty(), qPrintable(error));
    auto db = testing::createRegister(location, &error);
    QVERIFY2(db, qPrintable(error));
    // Direction is stored as text, "1" or "2", while EntryCode holds it as a number; the lookup
    // has to bring the two together.
    auto entry = [](QDate d, const char *eu, int n) {
        testing::Entry e;
        e.data = d;
        e.entrataUscita = QString::fromLatin1(eu);
        e.numero = n;
        return e;
    };
    // Number 5 occurs three times, differing in direction or year. The dates of 31 December and 1
    // January sit on either side of the change of year. Number 7 occurs twice with the same
    // direction and year.
    QVERIFY2(testing::addEntries(*db, {entry(QDate(2026, 1, 3), "1", 5), entry(QDate(2026, 12, 31), "2", 5),
                                       entry(QDate(2027, 1, 1), "1", 5), entry(QDate(2026, 6, 1), "1", 7),
                                       entry(QDate(2026, 6, 2), "1", 7)}, &error),
             qPrintable(error));
    const QList<qint64> e5 = entriesOfCode(*db, EntryCode{2026, 1, 5});
    const QList<qint64> u5 = entriesOfCode(*db, EntryCode{2026, 2, 5});
    const QList<qint64> e5next = entriesOfCode(*db, EntryCode{2027, 1, 5});
    QCOMPARE(e5.size(), 1);
    QCOMPARE(u5.size(), 1);
    QCOMPARE(e5next.size(), 1);
    // Three single hits would also come from a lookup that ignored year or direction and returned
    // one row; distinct keys rule that out.
    QVERIFY(e5 != u5 && e5 != e5next && u5 != e5next);
    QCOMPARE(entriesOfCode(*db, EntryCode{2026, 1, 7}).size(), 2);
    QVERIFY(entriesOfCode(*db, EntryCode{2025, 1, 5}).isEmpty());
    // Number 7 exists in 2026, but only with direction 1.
    QVERIFY(entriesOfCode(*db, EntryCode{2026, 2, 7}).isEmpty());
    QVERIFY(entriesOfCode(*db, EntryCode{2026, 1, 6}).isEmpty());
}

// A pile as a scanner would hand it over: letters with a label in the
// corner of their first page, and one label of an entry the register does
// not hold. Read by the child at 200 dpi and planned.
void TestFilingPlan::pileReadBack()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pile.pdf"));
    // One element per page; an empty one is a page without a label. E-4 is a valid code that
    // fakeLookup() does not know.
    const QList<QString> labels = {QString(), A, QString(), QString(), QStringLiteral("ZLV-2026-E-4"), QString(), B};
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        QPainter p(&writer);
        // Device units per millimetre, taking the writer's width as the 210 mm of A4. The label
        // rectangle below is given in these millimetres, 62 wide and 29 high.
        const double perMm = writer.width() / 210.0;
        for (int i = 0; i < labels.size(); ++i) {
            // A new writer already has its first page, so one is added only from the second round
            // on.
            if (i > 0)
                writer.newPage();
            // Sample squares are given as fractions of the page. One on each page gives it content
            // besides a label.
            const QRectF square = testing::sampleSquare(i);
            p.fillRect(QRectF(square.x() * writer.width(), 0.5 * writer.height(), square.width() * writer.width(),
                              square.height() * writer.height()), Qt::black);
            // An empty text does not parse, so pages without a label are skipped here.
            if (const auto code = EntryCode::parse(labels.at(i)))
                printing::drawLabel(p, QRectF(130 * perMm, 10 * perMm, 62 * perMm, 29 * perMm),
                                    {*code, QDate(2026, 3, 1), QStringLiteral("Ufficio")});
        }
    }
    // The child is a separate program from the build tree, found through ZELVAR_BUILD_DIR, which
    // must be set for this test.
    RenderChild reader(qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render"));
    RenderLimits limits;
    limits.dpi = 200;
    reader.setLimits(limits);
    const RenderResult r = reader.render(pdf, RenderChild::Codes);
    QVERIFY2(r.ok(), qPrintable(renderFailureMessage(r.failure)));
    QList<QStringList> pile;
    for (const RenderedPage &page : r.pages)
        pile << page.codes;
    // Checked first, since a lost page would shift the page numbers in the plan.
    QCOMPARE(pile.size(), labels.size());
    // Page 0 comes before any label, pages 1 to 3 follow A, 4 and 5 follow the unknown E-4, and 6
    // is B alone.
    const FilingPlan expected{{{EntryCode{2026, 1, 1}, 101, {1, 2, 3}}, {EntryCode{2026, 2, 1}, 102, {6}}},
                              {{UnplacedReason::BeforeFirstLabel, {}, {0}},
                               {UnplacedReason::NoSuchEntry, {QStringLiteral("ZLV-2026-E-4")}, {4, 5}}}};
    QCOMPARE(planFiling(pile, fakeLookup), expected);
}

QTEST_MAIN(TestFilingPlan)
#include "test_filing_plan.moc"
