// Scanning through SANE's test backend into one PDF: pages, their size,
// the colour modes, flatbed and feeder, Cancel, and the failures a desk
// meets (no scanner, one that does not open, a PDF that cannot be written).

#include "SaneTestDevice.h"

#include "Languages.h"
#include "Shots.h"

#include "documents/RenderChild.h"
#include "documents/ScanDialog.h"
#include "documents/Scanner.h"
#include "resources/Strings.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar::documents;

// Drives Scanner directly and through ScanDialog against SANE's test devices, then reads the PDFs
// back with RenderChild to check what was really written. The program runs in two roles: the
// ordinary run has the test devices, and noScanner() starts a second process, marked by an
// environment variable, whose configuration has none. initTestCase() chooses the configuration and
// init() skips whatever belongs to the other role. All tests share one temporary directory, and so
// use file names that do not clash where a file's absence is checked.
Q_DECLARE_METATYPE(zelvar::documents::ScanSettings::Colour)

class TestScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void devices();
    void scan_data();
    void scan();
    void cancel();
    void failures();
    void noScanner();
    void noScannerHere();
    void dialog_data() { zelvar::testing::languageRows(); }
    void dialog();
    void dialogCancel();

private:
    QList<QImage> pagesOf(const QString &pdf, int dpi);
    QTemporaryDir dir_;
};

// SANE reads where its configuration is once per process: the machine
// without scanners is a run of this program of its own.
const char *const NoScannerRun = "ZELVAR_TEST_NO_SCANNER";

void TestScanner::initTestCase()
{
    QVERIFY(dir_.isValid());
    if (qEnvironmentVariableIsSet(NoScannerRun))
        QVERIFY(zelvar::testing::useSaneTestDevice(dir_.filePath(QStringLiteral("empty")), false));
    else
        QVERIFY(zelvar::testing::useSaneTestDevice(dir_.filePath(QStringLiteral("sane"))));
}

void TestScanner::init()
{
    // Skips when exactly one of the two holds: this is the run without scanners, or the function
    // is noScannerHere(). In the ordinary run scan() gives false != false and runs, while
    // noScannerHere() gives false != true and is skipped.
    if (qEnvironmentVariableIsSet(NoScannerRun) != (QByteArray(QTest::currentTestFunction()) == "noScannerHere"))
        QSKIP("runs in the other of the two runs");
}

// Draws the PDF at the given resolution and returns its pages in order. A failure is only logged
// here; callers notice it by comparing the number of images.
QList<QImage> TestScanner::pagesOf(const QString &pdf, int dpi)
{
    RenderChild reader(qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render"));
    RenderLimits limits;
    limits.dpi = dpi;
    reader.setLimits(limits);
    const RenderResult r = reader.render(pdf);
    QList<QImage> out;
    for (const RenderedPage &p : r.pages)
        out << p.image;
    if (!r.ok())
        qWarning("%s", qPrintable(renderFailureMessage(r.failure)));
    return out;
}

void TestScanner::devices()
{
    // Starts at a value other than the expected one, so the check below passes only if devices()
    // really sets it.
    ScanFailure failure = ScanFailure::NoDevice;
    const QList<ScanDevice> found = Scanner::devices(&failure);
    QCOMPARE(failure, ScanFailure::None);
    QStringList names;
    for (const ScanDevice &d : found)
        names << d.name;
    QCOMPARE(names, (QStringList{QStringLiteral("test:0"), QStringLiteral("test:1")}));
    QVERIFY(!found.first().label.isEmpty());
}

void TestScanner::scan_data()
{
    QTest::addColumn<ScanSettings::Colour>("colour");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<int>("pages");
    // Without the feeder, maxPages is the number of passes over the same glass; with it, the limit
    // stops the scan before the pile of ten is used up.
    QTest::newRow("flatbed, grey, two passes") << ScanSettings::Gray << 100 << false << 2;
    QTest::newRow("feeder, colour, two sheets") << ScanSettings::Color << 75 << true << 2;
    QTest::newRow("flatbed, black and white") << ScanSettings::Lineart << 150 << false << 1;
}

// The PDF holds the pages scanned, each of the scanned area's size (80 x
// 100 mm), drawn as the device delivered them (the test picture's grid).
void TestScanner::scan()
{
    QFETCH(ScanSettings::Colour, colour);
    QFETCH(int, dpi);
    QFETCH(bool, feeder);
    QFETCH(int, pages);
    ScanSettings s;
    s.device = QStringLiteral("test:0");
    s.colour = colour;
    s.dpi = dpi;
    s.feeder = feeder;
    s.maxPages = pages;
    // The rows share this file, so a scan must replace the one before: pages left from an earlier
    // row would spoil the count below.
    const QString pdf = dir_.filePath(QStringLiteral("scan.pdf"));
    QList<int> seen;
    Scanner scanner;
    // Collects a page number each time 100 percent is reported. Two pages must give exactly 0, 1,
    // so a page that never completes, or completes twice, fails the comparison.
    const ScanResult r = scanner.scanToPdf(s, pdf, [&seen](int page, int percent) {
        if (percent == 100)
            seen << page;
    });
    QVERIFY2(r.ok(), qPrintable(scanFailureMessage(r)));
    QCOMPARE(r.pages, pages);
    QList<int> expectedSeen;
    for (int i = 0; i < pages; ++i)
        expectedSeen << i;
    QCOMPARE(seen, expectedSeen);
    const QList<QImage> images = pagesOf(pdf, 72);
    QCOMPARE(images.size(), pages);
    for (const QImage &page : images) {
        // At 72 dpi, 80 mm are 80 * 72 / 25.4 = 226.8 pixels and 100 mm are 283.5; the margin of 3
        // takes up rounding. The scan resolution does not enter into it, so a PDF that recorded
        // the wrong one would come out with the wrong size.
        QVERIFY2(qAbs(page.width() - 80 * 72 / 25.4) < 3, qPrintable(QString::number(page.width())));
        QVERIFY2(qAbs(page.height() - 100 * 72 / 25.4) < 3, qPrintable(QString::number(page.height())));
        int dark = 0, light = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                (qGray(page.pixel(x, y)) < 128 ? dark : light)++;
        // A blank page or a wholly black one has the right size too, so both kinds of pixel are
        // required.
        QVERIFY2(dark > 0 && light > 0, "the page is not the test grid");
    }
}

void TestScanner::cancel()
{
    ScanSettings s;
    s.device = QStringLiteral("test:0");
    s.dpi = 300;
    s.maxPages = 3;
    const QString pdf = dir_.filePath(QStringLiteral("cancelled.pdf"));
    Scanner scanner;
    int calls = 0;
    // Cancels from inside the progress callback, at its first call, while scanToPdf() is still
    // running. Three pages at 300 dpi leave plenty of scan to interrupt.
    const ScanResult r = scanner.scanToPdf(s, pdf, [&](int, int) {
        if (++calls == 1)
            scanner.cancel();
    });
    QCOMPARE(r.failure, ScanFailure::Cancelled);
    QVERIFY(!QFile::exists(pdf));
    // The device is free again at once.
    s.dpi = 50;
    s.maxPages = 1;
    // The same Scanner is used again, so the earlier cancel must not carry over into this scan.
    QVERIFY(scanner.scanToPdf(s, pdf).ok());
    QVERIFY(QFile::exists(pdf));
}

void TestScanner::failures()
{
    Scanner scanner;
    ScanSettings s;
    // The test backend offers only test:0 and test:1, as devices() checks.
    s.device = QStringLiteral("test:7");
    ScanResult r = scanner.scanToPdf(s, dir_.filePath(QStringLiteral("none.pdf")));
    QCOMPARE(r.failure, ScanFailure::CannotOpen);
    QVERIFY(!scanFailureMessage(r).isEmpty());
    s.device = QStringLiteral("test:0");
    // The folder is never made, so the device opens but the PDF has nowhere to go.
    const QString unwritable = dir_.filePath(QStringLiteral("no such folder/scan.pdf"));
    r = scanner.scanToPdf(s, unwritable);
    QCOMPARE(r.failure, ScanFailure::WriteFailed);
    QVERIFY(!QFile::exists(unwritable));
}

void TestScanner::noScanner()
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(NoScannerRun), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    // Both output channels are read as one, so the messages below show all that the second run
    // said.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Naming the function keeps the second run to this one test, so it does not reach noScanner()
    // and start a further process.
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noScannerHere")});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray said = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
    // An exit code of 0 is not enough: a run in which the test was skipped ends with 0 as well, so
    // its PASS line is looked for.
    QVERIFY2(said.contains("PASS   : TestScanner::noScannerHere()"), said.constData());
}

void TestScanner::noScannerHere()
{
    // The reverse of devices(): starts at None, so NoDevice has to come from the call.
    ScanFailure failure = ScanFailure::None;
    QVERIFY(Scanner::devices(&failure).isEmpty());
    QCOMPARE(failure, ScanFailure::NoDevice);
    // No device chosen, since the list was empty: SANE's first one, none.
    Scanner scanner;
    const ScanResult r = scanner.scanToPdf(ScanSettings{}, dir_.filePath(QStringLiteral("none.pdf")));
    QCOMPARE(r.failure, ScanFailure::NoDevice);
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("none.pdf"))));
    QVERIFY(scanFailureMessage(ScanResult{ScanFailure::NoDevice, 0, {}}).contains(QStringLiteral("SANE")));

    // The dialog says so, and offers nothing to scan with.
    ScanDialog d(nullptr, dir_.filePath(QStringLiteral("none.pdf")));
    d.show();
    // Waits with the event loop running, so a status that is set only after show() has returned is
    // still seen.
    QTRY_COMPARE(d.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), zelvar::text(765));
    QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("cmdScan"))->isEnabled());
}

// The dialog in both languages; the feeder's whole pile (SANE's test
// feeder holds ten sheets) into one PDF while the window keeps turning.
void TestScanner::dialog()
{
    QFETCH(int, offset);
    zelvar::OffsetLingua = qint16(offset);
    // The offset in the name gives each language a PDF of its own.
    const QString pdf = dir_.filePath(QStringLiteral("dialog-%1.pdf").arg(offset));
    ScanDialog d(nullptr, pdf);
    d.show();
    auto *scan = d.findChild<QPushButton *>(QStringLiteral("cmdScan"));
    QTRY_VERIFY(scan->isEnabled());
    QCOMPARE(d.windowTitle(), zelvar::text(774));
    QCOMPARE(d.findChild<QComboBox *>(QStringLiteral("cboDevice"))->count(), 2);
    d.findChild<QComboBox *>(QStringLiteral("cboResolution"))->setCurrentIndex(0);
    d.findChild<QRadioButton *>(QStringLiteral("optFeeder"))->setChecked(true);
    // The layout is checked before the scan starts, since the dialog closes by itself once the
    // scan succeeds.
    const QStringList problems = zelvar::testing::layoutProblems(&d, QStringLiteral("ScanDialog_%1").arg(offset));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QCOMPARE(d.settings().dpi, 75);
    QVERIFY(d.settings().feeder);
    scan->click();
    // click() returns with the scan still going. The button is disabled meanwhile, so a second
    // click cannot start another scan, and the wait below keeps events running until the scan is
    // done.
    QVERIFY(d.busy());
    QVERIFY(!scan->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), 60000);
    QVERIFY2(d.result().ok(), qPrintable(scanFailureMessage(d.result())));
    QCOMPARE(d.result().pages, 10);
    // Only the number of pages matters here, so a low resolution keeps the drawing of ten pages
    // cheap.
    QCOMPARE(pagesOf(pdf, 36).size(), 10);
    QVERIFY(!d.isVisible());
    zelvar::OffsetLingua = 0;
}

// Cancel during a scan: the scan stops, the dialog stays and says so, no
// file is left.
void TestScanner::dialogCancel()
{
    const QString pdf = dir_.filePath(QStringLiteral("dialog-cancelled.pdf"));
    ScanDialog d(nullptr, pdf);
    d.show();
    auto *scan = d.findChild<QPushButton *>(QStringLiteral("cmdScan"));
    QTRY_VERIFY(scan->isEnabled());
    d.findChild<QRadioButton *>(QStringLiteral("optFeeder"))->setChecked(true);
    d.findChild<QComboBox *>(QStringLiteral("cboResolution"))->setCurrentIndex(5);
    // The enum value serves as the index, so the entries of cboColour must stay in the order of
    // ScanSettings::Colour.
    d.findChild<QComboBox *>(QStringLiteral("cboColour"))->setCurrentIndex(ScanSettings::Color);
    scan->click();
    // Pressed right after the start, with no events handled in between, so the request must hold
    // even if the scan has hardly begun. The dialog stays busy until the scan has ended, hence the
    // wait before the result is read.
    d.findChild<QPushButton *>(QStringLiteral("cmdAnnulla"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), 60000);
    QCOMPARE(d.result().failure, ScanFailure::Cancelled);
    QVERIFY(d.isVisible());
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), zelvar::text(738));
    QVERIFY(!QFile::exists(pdf));
    // The same button has two meanings: during a scan it stops the scan, and with none running it
    // closes the dialog.
    d.findChild<QPushButton *>(QStringLiteral("cmdAnnulla"))->click();
    QVERIFY(!d.isVisible());
}

QTEST_MAIN(TestScanner)
#include "test_scanner.moc"
