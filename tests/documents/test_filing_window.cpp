// "File scanned letters…" on a real pile: pages scanned from SANE's test
// device, number labels printed to PDF by the label code and stuck on some
// of them, the pile read back through the reader child, planned as laid
// out, shown before anything is stored, and filed one entry at a time. On
// both back ends.

#include "DocumentSamples.h"
#include "Languages.h"
#include "RegisterFixture.h"
#include "SaneTestDevice.h"
#include "Shots.h"

#include "documents/AttachmentView.h"
#include "documents/FilingWindow.h"
#include "documents/PagesPdf.h"
#include "documents/Scanner.h"
#include "platform/MessageBox.h"
#include "printing/NumberLabel.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::documents;
using platform::MessageBox;

// Takes a scanned and labelled pile through the filing window and checks the plan shown, the
// documents stored and the messages given. The pile is made once before the tests, from sheets of
// the test scanner with printed labels painted on them; a test that reads it gets its own new
// register. readWindow() returns when reading has ended, and filing is a separate step, so a test
// can act between preview and storing. Stored documents are exported and read again by the same
// child program that read the pile. The reader path is a global setting, renewed before each test
// and cleared after it.
Q_DECLARE_METATYPE(zelvar::documents::FilingPlan)

namespace {

// One resolution for scanning, for rendering and for writing the pile. Page and label images
// therefore share a scale and can be painted together without resizing.
constexpr int Dpi = 200;
const EntryCode Incoming{2026, 1, 1};
const EntryCode Outgoing{2026, 2, 1};
// A valid code for which makeRegister() adds no entry, so its page must end up among those left
// over.
const EntryCode Nobody{2026, 1, 7};

QString readerChild()
{
    return qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render");
}

// Asks the child for page images unless the caller wants the codes. A failure is reported in the
// result, so callers check ok() before they use the pages.
RenderResult readBack(const QString &file, int want = RenderChild::Pages)
{
    RenderChild child(readerChild());
    RenderLimits limits;
    limits.dpi = Dpi;
    child.setLimits(limits);
    return child.render(file, want);
}

} // namespace

class TestFilingWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void labelReadsBack();
    void pileFiledAsPlanned();
    void entryGoneBeforeFiling();
    void readerFailure();
    void shots_data() { testing::languageRows(); }
    void shots();

private:
    // The register with the two entries the labels name.
    std::unique_ptr<engine::Database> makeRegister(qint64 *incoming, qint64 *outgoing);
    // Six pages: a loose one, the incoming entry's letter of two pages, a
    // label of no entry, the outgoing entry's letter of two pages.
    QString makePile();
    QImage labelImage(const EntryCode &code);
    std::unique_ptr<FilingWindow> readWindow(engine::Database &db, const QString &pile);

    // One directory for the whole run. Tests share it, so files written in it need distinct names
    // or must be removed first.
    QTemporaryDir dir_;
    QString pile_;
};

// The order matters: the scanner test device must be configured before makePile() scans from it.
void TestFilingWindow::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(testing::useSaneTestDevice(dir_.filePath(QStringLiteral("sane"))));
    MessageBox::setTestMode(true);
    pile_ = makePile();
    QVERIFY(!pile_.isEmpty());
}

// Sets the real reader again for each test, since readerFailure() puts a crashing script in its
// place.
void TestFilingWindow::init()
{
    OffsetLingua = 0;
    setDocumentReaderForTests(readerChild());
    MessageBox::clearShown();
}

void TestFilingWindow::cleanup()
{
    setDocumentReaderForTests(QString());
}

// Returns null if a step fails. The keys come back through the pointers, or -1 where no entry was
// found, which is why the tests check that they are positive.
std::unique_ptr<engine::Database> TestFilingWindow::makeRegister(qint64 *incoming, qint64 *outgoing)
{
    static int n = 0;
    QString error;
    // The counter gives each call its own file name, so a test does not see entries or attachments
    // of an earlier one.
    const QString location
        = testing::registerLocation(dir_.filePath(QStringLiteral("registro%1.mdb").arg(++n)), &error);
    if (location.isEmpty())
        return nullptr;
    auto db = testing::createRegister(location, &error);
    if (!db || !ensureProofTables(*db))
        return nullptr;
    testing::Entry in;
    in.data = QDate(2026, 3, 2);
    in.numero = 1;
    // Both entries have the same date and number and differ only in direction, so a lookup that
    // ignored it would find two entries for each label.
    testing::Entry out = in;
    out.entrataUscita = QStringLiteral("2");
    if (!testing::addEntries(*db, {in, out}, &error))
        return nullptr;
    *incoming = entriesOfCode(*db, Incoming).value(0, -1);
    *outgoing = entriesOfCode(*db, Outgoing).value(0, -1);
    return db;
}

// Prints the label to PDF and renders it at Dpi, so the picture has the size it would have on a
// scanned page. A null image means that printing or reading failed.
QImage TestFilingWindow::labelImage(const EntryCode &code)
{
    const QString pdf = dir_.filePath(code.text() + QStringLiteral(".pdf"));
    if (!printing::writeLabelPdf(pdf, printing::LabelPreset::Roll62x29, 1, {code, QDate(2026, 3, 2), QStringLiteral("Ufficio")}))
        return {};
    const RenderResult r = readBack(pdf);
    return r.ok() && r.pages.size() == 1 ? r.pages.first().image : QImage();
}

QString TestFilingWindow::makePile()
{
    // The paper: two sheets from the scanner, each used more than once.
    ScanSettings s;
    s.device = QStringLiteral("test:0");
    s.dpi = Dpi;
    // Stops after two sheets, the number checked below.
    s.maxPages = 2;
    const QString scan = dir_.filePath(QStringLiteral("scan.pdf"));
    Scanner scanner;
    if (!scanner.scanToPdf(s, scan).ok())
        return {};
    const RenderResult sheets = readBack(scan);
    if (!sheets.ok() || sheets.pages.size() != 2)
        return {};
    // Labels stuck on three of them, the pile laid out as makePile says.
    const QList<std::optional<EntryCode>> labels = {std::nullopt, Incoming, std::nullopt, Nobody, Outgoing, std::nullopt};
    const QString pile = dir_.filePath(QStringLiteral("pile.pdf"));
    PagesPdf pdf(pile);
    for (int i = 0; i < labels.size(); ++i) {
        // Pages 0, 2 and 4 use the first sheet, 1, 3 and 5 the second. The conversion gives each
        // page its own image to paint on, so a label does not show up on the other pages made from
        // the same sheet.
        QImage page = sheets.pages.at(i % 2).image.convertToFormat(QImage::Format_RGB32);
        if (labels.at(i)) {
            const QImage label = labelImage(*labels.at(i));
            if (label.isNull())
                return {};
            // Top right corner, 10 pixels from both edges. The temporary painter ends with this
            // statement, before the page is added to the PDF.
            QPainter(&page).drawImage(QPoint(page.width() - label.width() - 10, 10), label);
        }
        if (!pdf.addPage(page, Dpi))
            return {};
    }
    // The file counts only if finish() succeeds; otherwise the empty name makes initTestCase()
    // fail.
    return pdf.finish() ? pile : QString();
}

// The window goes on using db when it files, so callers declare the database first and the window
// is destroyed before it.
std::unique_ptr<FilingWindow> TestFilingWindow::readWindow(engine::Database &db, const QString &pile)
{
    auto w = std::make_unique<FilingWindow>(nullptr, db);
    w->resize(640, 460);
    w->show();
    // Connected before reading starts, so the signal cannot be missed.
    QSignalSpy ended(w.get(), &FilingWindow::readingEnded);
    w->readPile(pile);
    // Runs the event loop for up to 60 seconds while the child works. A null result means it did
    // not end in time; a failed reading also ends and still returns the window.
    if (!ended.wait(60000))
        return nullptr;
    return w;
}

void TestFilingWindow::labelReadsBack()
{
    // The label printed to PDF carries its entry's code, read by the filing's own reader.
    const QString pdf = dir_.filePath(QStringLiteral("label.pdf"));
    QVERIFY(printing::writeLabelPdf(pdf, printing::LabelPreset::SheetA4x24, 5,
                                    {Outgoing, QDate(2026, 3, 2), QStringLiteral("Segreteria")}));
    const RenderResult r = readBack(pdf, RenderChild::Codes);
    QVERIFY2(r.ok(), qPrintable(renderFailureMessage(r.failure)));
    QCOMPARE(r.pages.size(), 1);
    // Exactly one code on the page: only one label was printed on the sheet.
    QCOMPARE(r.pages.first().codes, QStringList{Outgoing.text()});
}

void TestFilingWindow::pileFiledAsPlanned()
{
    qint64 in = -1, out = -1;
    const auto db = makeRegister(&in, &out);
    // Keys of -1 would mean the register lacks an entry, and the plan below would be compared with
    // nonsense.
    QVERIFY(db && in > 0 && out > 0);
    const auto w = readWindow(*db, pile_);
    QVERIFY(w);
    QCOMPARE(w->statusText(), text(958).arg(2).arg(2));
    // Page 0 has no label before it, 1 and 2 are the incoming letter, 3 has the unknown label, 4
    // and 5 are the outgoing letter.
    const FilingPlan expected{{{Incoming, in, {1, 2}}, {Outgoing, out, {4, 5}}},
                              {{UnplacedReason::BeforeFirstLabel, {}, {0}},
                               {UnplacedReason::NoSuchEntry, {Nobody.text()}, {3}}}};
    QCOMPARE(w->plan(), expected);
    // The preview stores nothing.
    QList<AttachmentInfo> got;
    QVERIFY(attachmentsOf(*db, in, &got));
    QVERIFY(got.isEmpty());
    auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("treePlan"));
    // The plan counts pages from 0 and the window shows them from 1, so pages 1 and 2 appear as
    // "2-3".
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("2-3"));
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(1), text(740).arg(1).arg(2026) + u' ' + text(742));
    // The second top-level item holds the pages left over, in plan order; its second child is the
    // unknown label, shown with reason and code.
    QCOMPARE(tree->topLevelItem(1)->child(1)->text(2), unplacedReasonText(UnplacedReason::NoSuchEntry)
                                                          + QStringLiteral(": ") + Nobody.text());

    // The loose pages can be saved to be placed by hand.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    const QString loose = dir_.filePath(QStringLiteral("loose.pdf"));
    platform::CommonDialog::setTestMode(true);
    // The file name is queued before the click that asks for it.
    platform::CommonDialog::queueChoice(loose);
    w->findChild<QPushButton *>(QStringLiteral("cmdSavePages"))->click();
    // Only the selected group is saved, which is page 0 alone.
    QCOMPARE(readBack(loose).pages.size(), 1);

    w->findChild<QPushButton *>(QStringLiteral("cmdFile"))->click();
    // The first number counts documents filed, the second those that were not.
    QCOMPARE(MessageBox::lastShown().text, text(959).arg(2).arg(0));
    // The button stays off after filing, so a second click cannot store the same documents again.
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("cmdFile"))->isEnabled());
    // Each entry has one document: its label's page first, then its own pages.
    for (const auto &[key, code] : {std::pair{in, Incoming}, std::pair{out, Outgoing}}) {
        QVERIFY(attachmentsOf(*db, key, &got));
        QCOMPARE(got.size(), 1);
        QVERIFY(got.first().name.endsWith(QStringLiteral(".pdf")));
        // The key in the name keeps the two exports apart in the shared directory.
        const QString stored = dir_.filePath(QStringLiteral("stored-%1.pdf").arg(key));
        QFile::remove(stored);
        QVERIFY(exportAttachment(*db, got.first().id, stored));
        const RenderResult r = readBack(stored, RenderChild::Codes);
        QVERIFY2(r.ok(), qPrintable(renderFailureMessage(r.failure)));
        QCOMPARE(r.pages.size(), 2);
        // Reading the code back from the stored file shows that the right pages went to the right
        // entry, in the right order.
        QCOMPARE(r.pages.at(0).codes, QStringList{code.text()});
        QCOMPARE(r.pages.at(1).codes, QStringList());
        QList<HistoryEvent> history;
        QVERIFY(historyOfEntry(*db, key, &history));
        // Filing also leaves a trace in the entry's history, and the attachment is the event
        // listed first.
        QCOMPARE(history.first().action, HistoryEvent::Action::Attached);
    }
}

void TestFilingWindow::entryGoneBeforeFiling()
{
    // Another desk deletes the outgoing entry between the preview and File:
    // the incoming one is filed, the other is said and gets nothing.
    qint64 in = -1, out = -1;
    const auto db = makeRegister(&in, &out);
    QVERIFY(db && in > 0 && out > 0);
    const auto w = readWindow(*db, pile_);
    QVERIFY(w);
    QCOMPARE(w->plan().documents.size(), 2);
    {
        // A second connection to the same register plays the other desk. It lives only in this
        // block, so it is closed before filing starts.
        const auto other = engine::Database::open(db->path());
        QVERIFY(other);
        const auto rs = other->openRecordset(QStringLiteral("select * from Zelvarino where Indice = %1").arg(out));
        QVERIFY(rs && rs->moveFirst());
        QVERIFY(rs->remove());
    }
    w->fileNow();
    // Only the beginning is compared: one filed, one not. The message goes on after the counts.
    QVERIFY(MessageBox::lastShown().text.startsWith(text(959).arg(1).arg(1)));
    QCOMPARE(w->filed().size(), 2);
    // Results come in the order of the plan, incoming first. The failure of the second must not
    // undo the first.
    QVERIFY(w->filed().at(0).stored);
    QVERIFY(!w->filed().at(1).stored);
    QList<AttachmentInfo> got;
    QVERIFY(attachmentsOf(*db, in, &got));
    QCOMPARE(got.size(), 1);
    QVERIFY(attachmentsOf(*db, out, &got, nullptr, true));
    QVERIFY(got.isEmpty());
}

void TestFilingWindow::readerFailure()
{
    qint64 in = -1, out = -1;
    const auto db = makeRegister(&in, &out);
    QVERIFY(db);
    const QString script = dir_.filePath(QStringLiteral("crash.sh"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Prints a proper first line and then kills itself with a segmentation fault, so the reader
    // seems to start normally and dies before any page.
    f.write("#!/bin/sh\nprintf 'ZELVAR-RENDER 1\\n'; kill -SEGV $$\n");
    f.close();
    // The execute permission is needed because the script is started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setDocumentReaderForTests(script);
    const auto w = readWindow(*db, pile_);
    QVERIFY(w);
    // The window must name the crash, not merely show an empty pile.
    QCOMPARE(w->statusText(), renderFailureMessage(RenderFailure::Crashed));
    // Nothing was read, so there is no plan and File stays disabled.
    QCOMPARE(w->plan(), FilingPlan{});
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("cmdFile"))->isEnabled());
}

void TestFilingWindow::shots()
{
    QFETCH(int, offset);
    // Set before the window is made, so its captions come in the language of this row.
    OffsetLingua = offset;
    qint64 in = -1, out = -1;
    const auto db = makeRegister(&in, &out);
    QVERIFY(db);
    const auto w = readWindow(*db, pile_);
    QVERIFY(w);
    // The language goes into the name of the picture, so the two rows do not overwrite each other.
    const QStringList problems
        = testing::layoutProblems(w.get(), QStringLiteral("filing_window_%1").arg(offset ? u"en" : u"it"));
    QCOMPARE(problems.join(u'\n'), QString());
}

QTEST_MAIN(TestFilingWindow)
#include "test_filing_window.moc"
