// The number label: the code that names an entry, and the label printed to
// PDF, drawn by the document reader child and its QR code read back, on
// every preset and at every place of the sheet, in both languages.

#include "Languages.h"

#include "documents/EntryCode.h"
#include "documents/RenderChild.h"
#include "printing/NumberLabel.h"
#include "resources/Strings.h"
#include "util/Dates.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using documents::EntryCode;
using printing::LabelPreset;

// Lets LabelPreset travel as a column of test data: readBack_data() stores it in a row and QFETCH
// in readBack() takes it out again by type.
Q_DECLARE_METATYPE(zelvar::printing::LabelPreset)

class TestNumberLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each data row of each test. languages() sets the global and does
    // not set it back, so without the reset a test run after it would start in the language it
    // left.
    void init() { OffsetLingua = 0; }
    void codeRoundTrip_data();
    void codeRoundTrip();
    void codeRefused_data();
    void codeRefused();
    void readBack_data();
    void readBack();
    void languages_data() { testing::languageRows(); }
    void languages();

private:
    // Lives as long as the test object. The rows of readBack() all write the same label.pdf here
    // one after another, while languages() names its file by the offset.
    QTemporaryDir dir_;
};

// Direction 1 is written as E and 2 as U. The year is padded to four digits, so 987 becomes 0987,
// while the number has no padding. 2147483647 is the largest value an int holds.
void TestNumberLabel::codeRoundTrip_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("incoming") << 2027 << 1 << 1 << QStringLiteral("ZLV-2027-E-1");
    QTest::newRow("outgoing") << 2027 << 2 << 1 << QStringLiteral("ZLV-2027-U-1");
    QTest::newRow("largest number") << 1999 << 2 << 2147483647 << QStringLiteral("ZLV-1999-U-2147483647");
    QTest::newRow("early year") << 987 << 1 << 40 << QStringLiteral("ZLV-0987-E-40");
}

// Checks the two directions apart: parse() gets the literal from the row and not the result of
// c.text(), so an error shared by both cannot cancel itself out.
void TestNumberLabel::codeRoundTrip()
{
    QFETCH(int, year);
    QFETCH(int, direction);
    QFETCH(int, number);
    QFETCH(QString, text);
    const EntryCode c{year, direction, number};
    QCOMPARE(c.text(), text);
    const auto back = EntryCode::parse(text);
    QVERIFY(back.has_value());
    QVERIFY(*back == c);
}

void TestNumberLabel::codeRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("lower case") << QStringLiteral("zlv-2027-E-1");
    QTest::newRow("other direction") << QStringLiteral("ZLV-2027-X-1");
    // An entry has one spelling. If 01 were accepted, two different codes would name the entry
    // with number 1.
    QTest::newRow("leading zero") << QStringLiteral("ZLV-2027-E-01");
    QTest::newRow("number zero") << QStringLiteral("ZLV-2027-E-0");
    // One more than the largest int, so the parser has to notice the overflow and may not wrap or
    // clip the number.
    QTest::newRow("beyond the field") << QStringLiteral("ZLV-2027-E-2147483648");
    QTest::newRow("two-digit year") << QStringLiteral("ZLV-27-E-1");
    QTest::newRow("blank after") << QStringLiteral("ZLV-2027-E-1 ");
    QTest::newRow("line after") << QStringLiteral("ZLV-2027-E-1\nZLV-2027-E-2");
    // U+0661 is the Arabic-Indic digit one. QChar::isDigit() accepts it, so a parser has to test
    // for 0 to 9 itself.
    QTest::newRow("other digits") << QStringLiteral("ZLV-2027-E-\u0661");
    QTest::newRow("another program's code") << QStringLiteral("https://example.org/ZLV-2027-E-1");
}

void TestNumberLabel::codeRefused()
{
    QFETCH(QString, text);
    QVERIFY(!EntryCode::parse(text).has_value());
}

// The rolls are tried at place 1. The sheet is tried at its first, a middle and its 24th place,
// because the ink check in readBack() depends on where labelRect() puts each of them.
void TestNumberLabel::readBack_data()
{
    QTest::addColumn<LabelPreset>("preset");
    QTest::addColumn<int>("position");
    QTest::newRow("62 x 29") << LabelPreset::Roll62x29 << 1;
    QTest::newRow("89 x 36") << LabelPreset::Roll89x36 << 1;
    QTest::newRow("101 x 54") << LabelPreset::Roll101x54 << 1;
    QTest::newRow("sheet, first") << LabelPreset::SheetA4x24 << 1;
    QTest::newRow("sheet, middle") << LabelPreset::SheetA4x24 << 14;
    QTest::newRow("sheet, last") << LabelPreset::SheetA4x24 << 24;
}

// The label as PDF, drawn by the child at 200 dpi (a scanner's usual
// resolution) and read: one page of the preset's size, the entry's code in
// the QR, and nothing printed outside the label's place.
void TestNumberLabel::readBack()
{
    QFETCH(LabelPreset, preset);
    QFETCH(int, position);
    const printing::LabelContent content{EntryCode{2027, 2, 1234}, QDate(2027, 1, 3),
                                         QStringLiteral("Comune di Roccacannuccia, Ufficio protocollo")};
    const QString pdf = dir_.filePath(QStringLiteral("label.pdf"));
    QVERIFY(printing::writeLabelPdf(pdf, preset, position, content));

    // The child is a separate program taken from the build tree, so ZELVAR_BUILD_DIR has to be set
    // for the test to find it.
    documents::RenderChild reader(qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render"));
    documents::RenderLimits limits;
    // perMm below is worked out from the same 200; change both together.
    limits.dpi = 200;
    reader.setLimits(limits);
    const documents::RenderResult r = reader.render(pdf, documents::RenderChild::Pages | documents::RenderChild::Codes);
    QVERIFY2(r.ok(), qPrintable(documents::renderFailureMessage(r.failure)));
    QCOMPARE(r.pages.size(), 1);
    QCOMPARE(r.pages.at(0).codes, QStringList{QStringLiteral("ZLV-2027-U-1234")});

    const printing::LabelSheet sheet = printing::labelSheet(preset);
    const QImage &page = r.pages.at(0).image;
    // Pixels per millimetre, about 7.87: a page 62 mm wide should come out near 488 pixels.
    const double perMm = 200 / 25.4;
    QVERIFY(qAbs(page.width() - sheet.page.width() * perMm) < 3);
    QVERIFY(qAbs(page.height() - sheet.page.height() * perMm) < 3);
    const QRectF place = sheet.labelRect(position);
    // int() drops the fraction, so one pixel is added on each side for smoothed edges. A left edge
    // at 10 mm is 78.74 pixels and gives 77; a right edge at 60 mm is 472.4 and gives 473.
    const QRect allowed(QPoint(int(place.left() * perMm) - 1, int(place.top() * perMm) - 1),
                        QPoint(int(place.right() * perMm) + 1, int(place.bottom() * perMm) + 1));
    int inside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                QVERIFY2(allowed.contains(x, y), qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                ++inside;
            }
    // A blank page has no ink outside the place either, so some ink has to be found for the loop
    // to prove anything.
    QVERIFY(inside > 0);
}

// What the label says, as text of the PDF (pdftotext), and the picture of
// each language's label for a look ($ZELVAR_SHOTS_DIR).
void TestNumberLabel::languages()
{
    QFETCH(int, offset);
    // Has to come before writeLabelPdf(), which words the label by this global. The checks below
    // take 0 as Italian and other offsets as English.
    OffsetLingua = qint16(offset);
    const printing::LabelContent content{EntryCode{2027, 1, 57}, QDate(2027, 1, 3), QStringLiteral("Studio Rossi")};
    const QString pdf = dir_.filePath(QStringLiteral("label-%1.pdf").arg(offset));
    QVERIFY(printing::writeLabelPdf(pdf, LabelPreset::Roll62x29, 1, content));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    // The -layout option pads with blanks to keep columns; simplified() folds them to one, so that
    // phrases of several words can be found.
    const QString said = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(said.contains(QStringLiteral("Studio Rossi")), qPrintable(said));
    QVERIFY2(said.contains(offset ? QStringLiteral("No. 57/2027") : QStringLiteral("N. 57/2027")), qPrintable(said));
    QVERIFY2(said.contains(offset ? QStringLiteral("Incoming") : QStringLiteral("Entrata")), qPrintable(said));
    QVERIFY2(said.contains(formatUserDate(QDate(2027, 1, 3))), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("ZLV-2027-E-57")), qPrintable(said));
    const QString shots = qEnvironmentVariable("ZELVAR_SHOTS_DIR");
    if (!shots.isEmpty())
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                                      QStringLiteral("-singlefile"), pdf,
                                                      shots + QStringLiteral("/number-label-%1").arg(offset)});
}

QTEST_MAIN(TestNumberLabel)
#include "test_number_label.moc"
