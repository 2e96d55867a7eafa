// The documents of the entry shown in the main window: attached from a file,
// by dropping files on the window and by a scan through SANE's test device;
// listed; viewed (the pages drawn in the viewer are those the reader draws of
// the file attached); saved byte for byte; removed from the entry and kept in
// the register and its history. Without a shown entry nothing is attached.

#include "DocumentSamples.h"
#include "Languages.h"
#include "MainWindowFixture.h"
#include "SaneTestDevice.h"
#include "Shots.h"

#include "app/AttachmentsPanel.h"
#include "documents/AttachmentView.h"
#include "documents/AttachmentViewer.h"
#include "documents/FilingWindow.h"
#include "documents/RenderChild.h"
#include "documents/ScanDialog.h"
#include "platform/WorkProgress.h"
#include "register/Attachments.h"
#include "register/Proof.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QUrl>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// With ZELVAR_BUILD_DIR unset the result would start at /src, so the tests need the variable to
// name the build directory before documents are read.
QString readerChild()
{
    return qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render");
}

// Gives back the path only after the whole of the bytes was written, and an empty string when
// opening or writing failed. Truncate replaces what the file held before. The QFile is destroyed
// on return, which closes it, so a caller can read the file straight away.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// A window showing one confirmed entry of a fresh register.
struct ShownEntry {
    // The order of the members matters: they are destroyed in reverse, so the window goes before
    // the workplace whose register it has open. The panel pointer is borrowed from the window and
    // must not be used after it.
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    AttachmentsPanel *panel = nullptr;

    // Fills in and confirms an entry through the same buttons and fields a user has. It returns
    // void because QCOMPARE and QVERIFY leave the function with a plain return when they fail. The
    // offset goes into the workplace's settings, so it has to be known before the window is built.
    void start(int offset = 0)
    {
        wp.configure(false, false, QString::number(offset));
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        // Forgets the messages of the start, so that a test comparing shownTexts() with an empty
        // list sees just what its own steps caused.
        MessageBox::clearShown();
        button(w.get(), "cmdAdd")->click();
        child<QRadioButton>(w.get(), "optIn")->click();
        w->setFieldText(0, QStringLiteral("Rossi"));
        w->setFieldText(1, QStringLiteral("Comune di Forlì"));
        button(w.get(), "cmdConferma")->click();
        // The panel is fetched after the confirm has brought the window to this mode, since it has
        // an entry from then on.
        QCOMPARE(w->Modo(), 9);
        panel = w->attachments();
        QVERIFY(panel && panel->hasEntry());
    }
    // Asked of the window's recordset at the time of the call, so it follows the record shown and
    // is not a key kept from start().
    qint64 key() const { return w->Data1()->recordset()->currentKey(); }
    // A handle apart from the window's own: checks made through it see what is stored in the
    // register and not what the window holds in memory.
    std::unique_ptr<engine::Database> open() const { return engine::Database::open(wp.db); }
    QTreeWidget *list() const { return child<QTreeWidget>(w.get(), "lstAttachments"); }
};

} // namespace

class TestEntryDocuments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void attachViewSaveRemove();
    void dropOnTheWindow();
    void scanThroughTheTestDevice();
    void nothingWithoutAnEntry();
    void cancelledStoresNothing();
    void filingOpensOnTheRegisterInUse();
    void shots_data() { languageRows(); }
    void shots();
};

// Static, so that the folder outlives this function: its destructor would delete the SANE
// configuration before the scan test comes to read it.
void TestEntryDocuments::initTestCase()
{
    // SANE reads its configuration once per process: set before any scan.
    static QTemporaryDir sane;
    QVERIFY(useSaneTestDevice(sane.filePath(QStringLiteral("sane"))));
}

// Runs before each test function and pairs with cleanup(), which puts the default reader back with
// an empty path.
void TestEntryDocuments::init()
{
    documents::setDocumentReaderForTests(readerChild());
}

// Qt Test calls this after each test, a failed one too. Without the reset, a cancel position left
// by a test that stopped early would cancel the next test's work. Viewers are top-level windows
// that would otherwise stay for the next search among the top-level widgets.
void TestEntryDocuments::cleanup()
{
    platform::WorkProgress::setCancelAtForTests(-1);
    documents::setDocumentReaderForTests(QString());
    // topLevelWidgets() returns a list of its own, so deleting a viewer does not disturb the list
    // being walked.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<documents::AttachmentViewer *>(w))
            delete w;
}

// The steps build on one another and on positions in the list: the PDF is 0, the fax 1 and the
// letter added later 2. After the fax is removed the list holds the PDF and the letter, while the
// register still has three documents.
void TestEntryDocuments::attachViewSaveRemove()
{
    ShownEntry e;
    e.start();
    const QString pdf = e.wp.root.filePath(QStringLiteral("Lettera del Comune.pdf"));
    QVERIFY(writeSamplePdf(pdf, 3));
    const QString fax = writeFile(e.wp.root.filePath(QStringLiteral("fax.tif")),
                                  sampleTiff({samplePage(0), samplePage(1)}));
    QVERIFY(e.panel->addFiles({pdf, fax}));
    QCOMPARE(shownTexts(), QStringList());

    // The list: name, size, kind, when and by whom.
    QTreeWidget *list = e.list();
    QCOMPARE(list->topLevelItemCount(), 2);
    const QList<AttachmentInfo> &listed = e.panel->attachments();
    QCOMPARE(listed.at(0).name, QStringLiteral("Lettera del Comune.pdf"));
    QCOMPARE(listed.at(0).size, QFileInfo(pdf).size());
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Lettera del Comune.pdf"));
    QCOMPARE(list->topLevelItem(0)->text(1), QLocale().formattedDataSize(QFileInfo(pdf).size()));
    QCOMPARE(list->topLevelItem(0)->text(2), text(910));
    QCOMPARE(list->topLevelItem(1)->text(2), text(911));
    QCOMPARE(list->topLevelItem(0)->text(4), currentWorkstation().user);
    QVERIFY(!list->topLevelItem(0)->text(3).isEmpty());

    // View: the viewer's pages are the reader's drawing of the file attached.
    const documents::RenderResult reference = documents::documentReader().render(pdf);
    QVERIFY(reference.ok());
    e.panel->select(0);
    button(e.w.get(), "cmdAttachView")->click();
    // The viewer is not handed out by the button, so it is looked for among the top-level widgets.
    // The loop keeps the last one found, which is unambiguous because cleanup() deletes the
    // viewers of earlier tests.
    documents::AttachmentViewer *viewer = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<documents::AttachmentViewer *>(w))
            viewer = v;
    QVERIFY(viewer);
    // The pages are read after the click has returned. The macro keeps the event loop running
    // while it waits, for up to 60 seconds, and pageCount() is asked only afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->reading(), 60000);
    QCOMPARE(viewer->pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The square depends on the page index, so pages in the wrong order fail here. For the
        // exact comparison both images are first brought to one format, because QImage counts
        // images of different formats as unequal.
        QVERIFY(showsSquare(viewer->page(i), i));
        QCOMPARE(viewer->page(i).convertToFormat(QImage::Format_RGB32),
                 reference.pages.at(i).image.convertToFormat(QImage::Format_RGB32));
    }
    QVERIFY(viewer->windowTitle().contains(QStringLiteral("Lettera del Comune.pdf")));

    // Another kind opens in the user's program, from a read-only copy.
    const QString odt = writeFile(e.wp.root.filePath(QStringLiteral("risposta.odt")), "PK\x03\x04 una lettera");
    QVERIFY(e.panel->addFiles({odt}));
    // Empties the record of started programs, so that the size of 1 below counts this click alone.
    platform::Launcher::clearStarted();
    // No select() comes before this click: the document opened is the one just added, so the step
    // relies on the panel having made it the current one.
    button(e.w.get(), "cmdAttachView")->click();
    QCOMPARE(platform::Launcher::started().size(), 1);
    QCOMPARE(platform::Launcher::started().first().program, QStringLiteral("xdg-open"));
    const QString opened = platform::Launcher::started().first().arguments.last();
    QVERIFY(opened != odt);
    QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("risposta.odt"));
    QCOMPARE(readAll(opened), readAll(odt));
    // Masks out the three write bits and expects nothing left. A file with mode 0444 gives no
    // flags, while 0644 would leave WriteOwner and fail.
    QCOMPARE(QFile::permissions(opened) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    // Save a copy: byte for byte.
    const QString copy = e.wp.root.filePath(QStringLiteral("copia.tif"));
    e.panel->select(1);
    // The path is queued before the click because the file dialog is asked for it while the click
    // is being handled.
    platform::CommonDialog::queueChoice(copy);
    button(e.w.get(), "cmdAttachSave")->click();
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(readAll(copy), readAll(fax));

    // Remove: off the entry, still in the register and in its history.
    const qint64 faxId = listed.at(1).id;
    MessageBox::setNextAnswer(MessageBox::AnswerYes);
    button(e.w.get(), "cmdAttachRemove")->click();
    QCOMPARE(list->topLevelItemCount(), 2);
    const auto db = e.open();
    QList<AttachmentInfo> all;
    // The last argument includes removed documents. That gives three, the PDF, the fax and the
    // letter, with the fax still at position 1 and marked as removed.
    QVERIFY(attachmentsOf(*db, e.key(), &all, nullptr, true));
    QCOMPARE(all.size(), 3);
    QVERIFY(all.at(1).removed);
    QBuffer kept;
    kept.open(QIODevice::WriteOnly);
    QVERIFY(readAttachment(*db, faxId, kept));
    QCOMPARE(kept.data(), readAll(fax));
    QList<HistoryEvent> history;
    QVERIFY(historyOfEntry(*db, e.key(), &history));
    // The history starts with the newest event: the removal stands first although three documents
    // were attached before it.
    QCOMPARE(history.first().action, HistoryEvent::Action::Detached);
    QCOMPARE(history.first().attachment.name, QStringLiteral("fax.tif"));

    // Answered No, nothing is removed.
    e.panel->select(0);
    MessageBox::setNextAnswer(MessageBox::AnswerNo);
    button(e.w.get(), "cmdAttachRemove")->click();
    QCOMPARE(list->topLevelItemCount(), 2);
}

// The number of documents grows from 0 to 2 with the drop on the window and to 4 with the drop on
// a field. The same two files are dropped both times, so a file attached twice counts twice.
void TestEntryDocuments::dropOnTheWindow()
{
    ShownEntry e;
    e.start();
    const QString a = writeFile(e.wp.root.filePath(QStringLiteral("nota.txt")), "una nota\n");
    const QString b = writeFile(e.wp.root.filePath(QStringLiteral("messaggio.eml")), "From: a@b\n\nciao\n");
    // The drag and drop events keep a pointer to this object, so it has to live as long as they
    // are sent.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once and returns after the handler has run, so the event's accepted
    // flag can be read on the next line.
    QCoreApplication::sendEvent(e.w.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(e.w.get(), &drop);
    QVERIFY(drop.isAccepted());
    // Waited for and not compared at once, so the files may be attached after the drop handler has
    // returned. They come in the order of the URLs.
    QTRY_COMPARE(e.panel->attachments().size(), 2);
    QCOMPARE(e.panel->attachments().at(1).name, QStringLiteral("messaggio.eml"));

    // A drag of something that is no local file is not taken.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.pdf"))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(e.w.get(), &refused);
    QVERIFY(!refused.isAccepted());

    // A file dropped on a field is attached; the field stays as it was.
    QWidget *sender = e.w->txtfields(1);
    const QString before = e.w->fieldText(1);
    QDragEnterEvent onField(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sender, &onField);
    QVERIFY(onField.isAccepted());
    QDropEvent dropOnField(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sender, &dropOnField);
    QTRY_COMPARE(e.panel->attachments().size(), 4);
    QCOMPARE(e.w->fieldText(1), before);
    // In the fax flow tests this string is 00011 while an entry is being typed. 11100 here shows
    // that the drop did not turn into an edit of the field.
    QCOMPARE(buttonStates(e.w.get()), QStringLiteral("11100"));

    // Nor anything while no entry is shown, and a field takes no file's name.
    button(e.w.get(), "cmdAdd")->click();
    QDragEnterEvent adding(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(e.w.get(), &adding);
    QVERIFY(!adding.isAccepted());
    // Sent straight to the field although the window has refused the drag. QMimeData also offers
    // URLs as text, so an edit field left to its default handling could take the path as typed
    // text.
    QDropEvent dropAdding(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sender, &dropAdding);
    QCOMPARE(e.w->fieldText(1), QString());
}

// The dialog is modal, so trigger() does not return until it is closed. The steps inside the
// dialog are therefore handed over beforehand, to be run when it opens.
void TestEntryDocuments::scanThroughTheTestDevice()
{
    ShownEntry e;
    e.start();
    // Starts as false, so a handler that returned early from a failed wait makes the test fail
    // below.
    bool accepted = false;
    const auto run = whenModalOpens<documents::ScanDialog>([&](documents::ScanDialog *d) {
        // The scan can begin once the dialog has enabled its button, which may take up to 30
        // seconds. After the scan the dialog closes by itself, and that is the second thing waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(d, "cmdScan")->isEnabled(), 30000);
        d->startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 60000);
        // The qualified call takes the dialog code of QDialog even if ScanDialog has a result() of
        // its own.
        accepted = d->QDialog::result() == QDialog::Accepted;
    });
    e.w->findChild<QAction *>(QStringLiteral("mnuScansiona"))->trigger();
    QVERIFY(run->finished);
    QVERIFY(accepted);
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(e.panel->attachments().size(), 1);
    const AttachmentInfo scan = e.panel->attachments().first();
    // Takes the part of the text before its first percent sign, since what replaces the
    // placeholder is not known here. A text like "Scan %1" would give "Scan ".
    QVERIFY(scan.name.startsWith(text(947).section(u'%', 0, 0)));
    QVERIFY(scan.name.endsWith(QStringLiteral(".pdf")));
    // The scan stored is a PDF of one page.
    const QString out = e.wp.root.filePath(QStringLiteral("scan.pdf"));
    const auto db = e.open();
    // The scan is taken back out of the register and drawn by the reader, so the check covers the
    // bytes stored and not the ones the dialog had.
    QVERIFY(exportAttachment(*db, scan.id, out));
    const documents::RenderResult r = documents::documentReader().render(out);
    QVERIFY2(r.ok(), qPrintable(documents::renderFailureMessage(r.failure)));
    QCOMPARE(r.pages.size(), 1);
}

// Covers two states without a document list: no entry shown at all, and a new entry that has no
// key yet. Both attaching a file and scanning answer with the same message.
void TestEntryDocuments::nothingWithoutAnEntry()
{
    Workplace wp;
    const auto w = wp.startWindow();
    MessageBox::clearShown();
    AttachmentsPanel *panel = w->attachments();
    QVERIFY(!panel->hasEntry());
    QVERIFY(!child<QWidget>(w.get(), "grpAttachments")->isEnabled());
    const QString file = writeFile(wp.root.filePath(QStringLiteral("x.txt")), "x");
    QVERIFY(!panel->addFiles({file}));
    QCOMPARE(shownTexts(), QStringList({text(941)}));
    // A new entry being typed has no documents yet.
    button(w.get(), "cmdAdd")->click();
    // Cleared again, so that the comparison below finds one message, the one from the scan
    // command.
    MessageBox::clearShown();
    w->mnuScansiona_Click();
    QCOMPARE(shownTexts(), QStringList({text(941)}));
}

void TestEntryDocuments::cancelledStoresNothing()
{
    ShownEntry e;
    e.start();
    // 3 << 20 is 3,145,728 bytes. The cancel position has to be set before addFiles(), which
    // returns with the outcome already decided.
    const QString big = writeFile(e.wp.root.filePath(QStringLiteral("grande.bin")), QByteArray(3 << 20, 'z'));
    platform::WorkProgress::setCancelAtForTests(1);
    QVERIFY(!e.panel->addFiles({big}));
    // Cancel is the user's own: no message, nothing stored.
    QCOMPARE(shownTexts(), QStringList());
    platform::WorkProgress::setCancelAtForTests(-1);
    const auto db = e.open();
    QList<AttachmentInfo> all;
    // Asks for removed documents too, so a file that was stored and then merely taken off the
    // entry would be noticed.
    QVERIFY(attachmentsOf(*db, e.key(), &all, nullptr, true));
    QVERIFY(all.isEmpty());
    QCOMPARE(e.list()->topLevelItemCount(), 0);
}

void TestEntryDocuments::filingOpensOnTheRegisterInUse()
{
    Workplace wp;
    const auto w = wp.startWindow();
    MessageBox::clearShown();
    QString title;
    // reject() ends the modal loop. Without it trigger() would not come back and the checks after
    // it would not run.
    const auto run = whenModalOpens<documents::FilingWindow>([&](documents::FilingWindow *d) {
        title = d->windowTitle();
        d->reject();
    });
    QAction *cmd = w->findChild<QAction *>(QStringLiteral("mnuArchiviaScansite"));
    QCOMPARE(cmd->text(), text(950));
    cmd->trigger();
    QVERIFY(run->finished);
    QCOMPARE(title, text(952));
    QCOMPARE(shownTexts(), QStringList());
    // The window's own handle was used: it is open on the register in use.
    QVERIFY(w->Data1()->database());
    QCOMPARE(w->Data1()->openDatabaseName(), wp.db);
}

// Runs once for each row of shots_data(). An offset of 0 names the picture "it", another one "en".
void TestEntryDocuments::shots()
{
    QFETCH(int, offset);
    ShownEntry e;
    e.start(offset);
    QVERIFY(writeSamplePdf(e.wp.root.filePath(QStringLiteral("Convocazione riunione.pdf")), 1));
    QVERIFY(e.panel->addFiles({e.wp.root.filePath(QStringLiteral("Convocazione riunione.pdf")),
                               writeFile(e.wp.root.filePath(QStringLiteral("fax 12.tif")), sampleTiff({samplePage(0)}))}));
    e.panel->select(0);
    const QStringList problems = layoutProblems(e.w.get(), QStringLiteral("main_attachments_%1").arg(offset ? u"en" : u"it"));
    // The problems are joined into one string, so that a failure prints them in the test's log.
    QCOMPARE(problems.join(u'\n'), QString());
    // The offset is a global, so it goes back to 0 for the tests that may follow in this process.
    OffsetLingua = 0;
}

QTEST_MAIN(TestEntryDocuments)
#include "test_entry_documents.moc"
