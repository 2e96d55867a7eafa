// The window that shows an attached document: pages drawn by the reader
// child and compared with what was drawn into the file, navigation and
// zoom, an e-mail as headers and text, the user's program for the rest (a
// read-only copy, started without a shell), and the child's failures as
// messages of ours.

#include "DocumentSamples.h"
#include "Files.h"
#include "Languages.h"
#include "Shots.h"

#include "documents/AttachmentView.h"
#include "documents/AttachmentViewer.h"
#include "documents/MailText.h"
#include "documents/Videoscrittura.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::documents;
using zelvar::testing::sampleTiff;
using zelvar::testing::samplePage;
using zelvar::testing::showsSquare;

// Opens documents in the viewer window, whose pages are drawn by a separate reader process, and
// compares what arrives with what was put into the file. The window tests write a document into
// the shared temporary directory, open it through viewed(), which waits for the reader to end, and
// then question the viewer. childFailures replaces the reader with small shell scripts, while
// kinds, safeNames and external call the functions beside the window directly. The reader, the
// language and the launcher's dry run are process-wide, so init and cleanup set them back around
// each row.
class TestAttachmentViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void kinds_data();
    void kinds();
    void safeNames_data();
    void safeNames();
    void pages_data();
    void pages();
    void navigationAndZoom();
    void childFailures_data();
    void childFailures();
    void mail_data();
    void mail();
    void hostileMail();
    void external_data();
    void external();
    void shots_data();
    void shots();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QString script(const QByteArray &body);
    // Opens the viewer on file and waits until the child is done.
    std::unique_ptr<AttachmentViewer> viewed(const QString &file, const QString &name = {});

    QTemporaryDir dir_;
};

void TestAttachmentViewer::initTestCase()
{
    QVERIFY(dir_.isValid());
    platform::MessageBox::setTestMode(true);
}

// Without ZELVAR_BUILD_DIR the path starts at /src and names no reader of the build, so the page
// tests depend on that variable.
static QString realChild()
{
    return qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render");
}

// Runs before every row, so a script or a language set by an earlier row does not reach the next
// one.
void TestAttachmentViewer::init()
{
    OffsetLingua = 0;
    setDocumentReaderForTests(realChild());
}

// Runs after a row even when a check in it failed, which matters for external(): it may return
// with the dry run still on.
void TestAttachmentViewer::cleanup()
{
    platform::Launcher::setDryRun(false);
    platform::Launcher::clearStarted();
}

// Returns the full path, or an empty string when the file could not be opened or was written
// short. A name used again replaces the old content, as the mail rows do with message.eml.
QString TestAttachmentViewer::write(const QString &name, const QByteArray &bytes)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QString TestAttachmentViewer::script(const QByteArray &body)
{
    // Counts through the whole run, giving child1.sh, child2.sh and so on, so a new script does
    // not overwrite one that an earlier child may still be reading.
    static int n = 0;
    const QString path = write(QStringLiteral("child%1.sh").arg(++n), "#!/bin/sh\n" + body + '\n');
    // The execute bit lets the script be started by its path just like the real reader; the #!
    // line then finds the shell.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Shows file under name, or under its own file name when none is given, and returns once reading
// has ended, well or badly. A null result means that the reader was still busy after a minute, so
// callers check it first.
std::unique_ptr<AttachmentViewer> TestAttachmentViewer::viewed(const QString &file, const QString &name)
{
    const QString shown = name.isEmpty() ? QFileInfo(file).fileName() : name;
    QFile f(file);
    // Sixteen bytes are enough to tell the kind by content. A file that cannot be opened leaves
    // head empty, and the name alone decides.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
    auto viewer = std::make_unique<AttachmentViewer>(nullptr, file, shown, viewKindOf(shown, head));
    // navigationAndZoom relies on this width: it expects a page fitted to the window to be between
    // 500 and 700 pixels wide.
    viewer->resize(700, 760);
    viewer->show();
    // Waiting is only right while a reader is at work; for a viewer with nothing to read the
    // signal would not come and the wait would run out. No events are handled between this test
    // and the spy, so the signal cannot slip by.
    if (viewer->reading()) {
        QSignalSpy ended(viewer.get(), &AttachmentViewer::readingEnded);
        if (!ended.wait(60000))
            return nullptr;
    }
    return viewer;
}

void TestAttachmentViewer::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("kind");
    // The kinds travel as plain integers, which Qt Test can store in a column and print on failure
    // without further declarations.
    const int pages = int(ViewKind::Pages), mail = int(ViewKind::Mail), external = int(ViewKind::External);
    QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF-1.4\n") << pages;
    // Content goes before the name: the PDF signature wins over a suffix that says nothing.
    QTest::newRow("pdf under another name") << "a.dat" << QByteArray("%PDF-1.7\n") << pages;
    // The length is given because the bytes contain NULs; without it the array would stop after
    // "II*".
    QTest::newRow("tiff, little end") << "fax" << QByteArray("II*\0\x08\0\0\0", 8) << pages;
    QTest::newRow("tiff, big end") << "fax" << QByteArray("MM\0*\0\0\0\x08", 8) << pages;
    QTest::newRow("png") << "x" << QByteArray("\x89PNG\r\n\x1a\n") << pages;
    QTest::newRow("jpeg") << "x" << QByteArray("\xff\xd8\xff\xe0") << pages;
    // With no known signature the suffix decides, in capitals too, and the reader is left to find
    // out that the content is junk.
    QTest::newRow("pdf name, junk first: the child decides") << "b.PDF" << QByteArray("junk") << pages;
    // Two letters that may begin any text are too little to go by, so this stays with the user's
    // program.
    QTest::newRow("BM alone is not a bitmap") << "notes.txt" << QByteArray("BM notes") << external;
    QTest::newRow("eml") << "letter.eml" << QByteArray("From: a@b\r\n") << mail;
    QTest::newRow("office file") << "letter.odt" << QByteArray("PK\x03\x04") << external;
    QTest::newRow("no name, unknown bytes") << "" << QByteArray() << external;
}

void TestAttachmentViewer::kinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(int, kind);
    QCOMPARE(int(viewKindOf(name, head)), kind);
}

void TestAttachmentViewer::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Lettera del 3 marzo.pdf" << "Lettera del 3 marzo.pdf";
    QTest::newRow("folders dropped") << "../../etc/passwd" << "passwd";
    QTest::newRow("windows folders dropped") << "C:\\Documenti\\fax.tif" << "fax.tif";
    QTest::newRow("leading dash cannot be an option") << "-rf.odt" << "rf.odt";
    QTest::newRow("hidden file made visible") << ".bashrc" << "bashrc";
    // Each control character becomes one underscore, so the line break and the \x01 give
    // "a_b_.pdf".
    QTest::newRow("control characters") << QStringLiteral("a\nb\x01.pdf") << "a_b_.pdf";
    // The last part is "..", and with its leading dots removed nothing remains, so a stand-by name
    // is used.
    QTest::newRow("nothing left") << "../.." << "document";
    // The whole name is cut to 120 characters, taken from the stem: 116 letters and the 4 of
    // ".pdf".
    QTest::newRow("long, suffix kept") << QString(300, u'x') + QStringLiteral(".pdf") << QString(116, u'x') + QStringLiteral(".pdf");
}

void TestAttachmentViewer::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeFileName(name), safe);
}

void TestAttachmentViewer::pages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("exact"); // the reference drawing comes back pixel for pixel
    const QString pdf = dir_.filePath(QStringLiteral("three.pdf"));
    QVERIFY(zelvar::testing::writeSamplePdf(pdf, 3));
    // Not exact, because a PDF page is drawn anew at the reader's resolution and cannot match a
    // reference image dot for dot.
    QTest::newRow("pdf, three pages") << pdf << 3 << false;
    // Uncompressed grey pixels come back unchanged, so these pages can be compared exactly. The
    // first four squares sit in different places, which makes a swapped page show.
    QTest::newRow("fax tiff, four pages")
        << write(QStringLiteral("fax.tif"), sampleTiff({samplePage(0), samplePage(1), samplePage(2), samplePage(3)}))
        << 4 << true;
    QTest::newRow("png") << write(QStringLiteral("page.png"), zelvar::testing::encodedImage(samplePage(0), "png")) << 1 << true;
}

void TestAttachmentViewer::pages()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(bool, exact);
    const auto viewer = viewed(file);
    QVERIFY(viewer);
    // Asked before the page count, so that a failed reading is reported with the viewer's own
    // message instead of a bare wrong number.
    QVERIFY2(viewer->failure() == RenderFailure::None, qPrintable(viewer->statusText()));
    QCOMPARE(viewer->pageCount(), count);
    for (int i = 0; i < count; ++i) {
        const QImage page = viewer->page(i);
        // Page 2 has its square from 0.5 to 0.65 across and 0.4 to 0.5 down; page 1 in its place
        // would be white at that centre and fail.
        QVERIFY2(showsSquare(page, i), qPrintable(QStringLiteral("page %1").arg(i)));
        // QImage counts images of different formats as unequal even when they look the same, so
        // the page is first brought to the format of the sample.
        if (exact)
            QCOMPARE(page.convertToFormat(QImage::Format_Grayscale8), samplePage(i));
    }
    // A PDF page at the reader's 150 dpi: A4 (595 x 842 points) is 1240 x 1754.
    if (!exact) {
        // 595 x 150 / 72 is 1239.6, which rounds to 1240 or is cut to 1239, hence the slack. The
        // height, 1754.2, gives 1754 either way.
        QVERIFY(qAbs(viewer->page(0).width() - 1240) <= 1);
        QCOMPARE(viewer->page(0).height(), 1754);
    }
}

void TestAttachmentViewer::navigationAndZoom()
{
    const QString pdf = dir_.filePath(QStringLiteral("nav.pdf"));
    QVERIFY(zelvar::testing::writeSamplePdf(pdf, 3));
    const auto viewer = viewed(pdf);
    QVERIFY(viewer);
    auto *previous = viewer->findChild<QPushButton *>(QStringLiteral("cmdPrevious"));
    auto *next = viewer->findChild<QPushButton *>(QStringLiteral("cmdNext"));
    auto *pageLabel = viewer->findChild<QLabel *>(QStringLiteral("lblPage"));
    auto *image = viewer->findChild<QLabel *>(QStringLiteral("lblImage"));
    QVERIFY(previous && next && pageLabel && image);
    // Pages count from 0 in the code and from 1 in the label.
    QCOMPARE(viewer->currentPage(), 0);
    QCOMPARE(pageLabel->text(), QStringLiteral("Pagina 1 di 3"));
    QVERIFY(!previous->isEnabled());
    next->click();
    next->click();
    QCOMPARE(viewer->currentPage(), 2);
    QVERIFY(!next->isEnabled());
    // Looks at the picture in the label and not at page(), so that moving on without redrawing
    // would fail.
    QVERIFY(showsSquare(image->pixmap().toImage(), 2));
    previous->click();
    QCOMPARE(viewer->currentPage(), 1);

    // Fit width fills the viewport; zoom steps scale what is drawn.
    const int fitted = image->width();
    QVERIFY(fitted > 500 && fitted < 700);
    viewer->findChild<QPushButton *>(QStringLiteral("cmdZoomIn"))->click();
    // One step is a factor of 1.25 on the present width: a page fitted at 680 becomes 850.
    QCOMPARE(image->width(), qRound(fitted * 1.25));
    viewer->setZoom(1.0);
    // 100 %: the page's size on paper at 96 dpi, A4 being 210 mm wide.
    const int actual = image->width();
    // 210 mm / 25.4 x 96 is 793.7, so about 794 pixels whatever the width of the window.
    QVERIFY(qAbs(actual - 794) <= 1);
    viewer->findChild<QPushButton *>(QStringLiteral("cmdZoomOut"))->click();
    // A step out divides by the same 1.25, here 794 / 1.25 = 635.2; the slack takes up the
    // rounding.
    QVERIFY(qAbs(image->width() - actual / 1.25) <= 1);
    viewer->findChild<QPushButton *>(QStringLiteral("cmdFitWidth"))->click();
    // Fitting again ignores the zoom reached so far and returns to the first width, which is also
    // the starting point of the keyboard steps below.
    QCOMPARE(image->width(), fitted);
    // And from the keyboard.
    QApplication::setActiveWindow(viewer.get());
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    // A button's key clicks it a moment later, as it shows it pressed.
    QTest::keySequence(viewer.get(), QKeySequence::ZoomIn);
    QTRY_COMPARE(image->width(), qRound(fitted * 1.25));
    QTest::keySequence(viewer.get(), QKeySequence::ZoomOut);
    QTRY_VERIFY(qAbs(image->width() - fitted) <= 1);
}

void TestAttachmentViewer::childFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("failure");
    // Each script first prints the reader's opening line, so the failure comes after a proper
    // start. $$ is the shell's own process id: it dies by the signal instead of ending with an
    // exit code.
    QTest::newRow("crashes") << QByteArray("printf 'ZELVAR-RENDER 1\\n'; kill -SEGV $$") << int(RenderFailure::Crashed);
    // Thirty seconds outlast by far the two that the test allows.
    QTest::newRow("hangs") << QByteArray("printf 'ZELVAR-RENDER 1\\n'; sleep 30") << int(RenderFailure::TimedOut);
    // yes prints without end and soon passes the limit of 1 << 20 bytes, one MiB.
    QTest::newRow("bloats") << QByteArray("printf 'ZELVAR-RENDER 1\\n'; yes") << int(RenderFailure::TooMuchOutput);
    // An empty body stands for a reader path where there is no file.
    QTest::newRow("not there") << QByteArray() << int(RenderFailure::CannotStart);
}

void TestAttachmentViewer::childFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, failure);
    RenderLimits limits;
    limits.seconds = 2;
    limits.maxOutputBytes = 1 << 20;
    // The short limits go in together with the script, and init puts the real reader back before
    // the next row.
    setDocumentReaderForTests(body.isEmpty() ? dir_.filePath(QStringLiteral("no-such-child")) : script(body), limits);
    const QString pdf = dir_.filePath(QStringLiteral("victim.pdf"));
    // The document itself is sound, so the failure can only come from the reader.
    QVERIFY(zelvar::testing::writeSamplePdf(pdf, 1));
    QElapsedTimer took;
    took.start();
    const auto viewer = viewed(pdf);
    QVERIFY(viewer);
    QCOMPARE(int(viewer->failure()), failure);
    QCOMPARE(viewer->statusText(), renderFailureMessage(RenderFailure(failure)));
    QCOMPARE(viewer->pageCount(), 0);
    // Less than the 30 seconds the hanging script sleeps, so passing shows that the viewer did not
    // wait for it to finish.
    QVERIFY(took.elapsed() < 20000);
}

void TestAttachmentViewer::mail_data()
{
    QTest::addColumn<QByteArray>("eml");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");
    // A "=" at the end of a line is a soft break and vanishes with it, so the last two pieces must
    // come out as one line. Headers are expected decoded and under Italian labels, the date as it
    // was sent.
    QTest::newRow("plain, encoded subject, quoted-printable")
        << QByteArray("From: =?UTF-8?Q?Comune_di_Forl=C3=AC?= <protocollo@comune.example>\r\n"
                      "To: ufficio@example.it\r\n"
                      "Subject: =?ISO-8859-1?B?UmljaGllc3RhIGRpIGFjY2Vzc28gYWdsaSBhdHRp?=\r\n"
                      "Date: Mon, 4 Jan 2027 09:30:00 +0100\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "Si trasmette la richiesta, perch=C3=A9 urgente. Riga lunga=\r\n continuata.\r\n")
        << QStringList{QStringLiteral("Da: Comune di Forlì <protocollo@comune.example>"),
                       QStringLiteral("A: ufficio@example.it"),
                       QStringLiteral("Oggetto: Richiesta di accesso agli atti"),
                       QStringLiteral("Data: Mon, 4 Jan 2027 09:30:00 +0100"),
                       QStringLiteral("perché urgente. Riga lunga continuata.")}
        << QStringList{QStringLiteral("=C3")};
    // One multipart inside another, with bare line feeds where the row above has CRLF. Of the two
    // alternatives only the plain text may show, and the attachment appears by name, not by its
    // encoded bytes.
    QTest::newRow("multipart: text kept, html and attachment not shown")
        << QByteArray("From: a@example.it\nSubject: Fattura\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n"
                      "preamble\n--XX\nContent-Type: multipart/alternative; boundary=YY\n\n"
                      "--YY\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
                      "SW4gYWxsZWdhdG8gbGEgZmF0dHVyYS4=\n--YY\nContent-Type: text/html\n\n"
                      "<html><script>alert(1)</script><b>HTML</b></html>\n--YY--\n"
                      "--XX\nContent-Type: application/pdf; name=\"fattura 12.pdf\"\n"
                      "Content-Disposition: attachment; filename=\"fattura 12.pdf\"\n"
                      "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--XX--\nepilogue\n")
        << QStringList{QStringLiteral("Oggetto: Fattura"), QStringLiteral("In allegato la fattura."),
                       QStringLiteral("File allegati al messaggio: fattura 12.pdf")}
        << QStringList{QStringLiteral("alert"), QStringLiteral("HTML"), QStringLiteral("preamble"),
                       QStringLiteral("epilogue"), QStringLiteral("JVBER")};
    // With no plain part to prefer, the text between the tags is shown and &amp; is turned back
    // into its character, while the contents of style and script are left out.
    QTest::newRow("html only: its text, not its script")
        << QByteArray("From: b@example.it\nContent-Type: text/html; charset=utf-8\n\n"
                      "<html><head><style>p{}</style></head><body><p>Gentile ufficio,</p>"
                      "<script>steal()</script>saluti &amp; grazie</body></html>")
        << QStringList{QStringLiteral("Gentile ufficio,"), QStringLiteral("saluti & grazie")}
        << QStringList{QStringLiteral("steal"), QStringLiteral("p{}"), QStringLiteral("<p>")};
}

void TestAttachmentViewer::mail()
{
    QFETCH(QByteArray, eml);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);
    const auto viewer = viewed(write(QStringLiteral("message.eml"), eml));
    QVERIFY(viewer);
    const QString t = viewer->mailText();
    for (const QString &s : shown)
        QVERIFY2(t.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + t));
    // Guards against raw encoding, markup or script text leaking into what the user reads.
    for (const QString &s : notShown)
        QVERIFY2(!t.contains(s), qPrintable(s + QStringLiteral(" in:\n") + t));
}

void TestAttachmentViewer::hostileMail()
{
    // Nested multiparts deeper than any mail, a boundary that never closes,
    // an endless header: read within the limits, no crash, no hang.
    QByteArray deep;
    // Each round opens a new multipart inside the one before, with a boundary of its own, and none
    // is ever closed.
    for (int i = 0; i < 5000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\n\n--b" + QByteArray::number(i)
            + "\n";
    QElapsedTimer took;
    took.start();
    MailText m = readMail("From: x\n" + deep);
    QVERIFY(m.looksLikeMail);
    // A subject of 4 MiB; the blank line after it must still be found, so that the body comes out
    // whole.
    m = readMail("Subject: " + QByteArray(4 << 20, 'a') + "\n\nbody");
    QCOMPARE(m.body, QStringLiteral("body"));
    // Two million empty lines and not one header, which must not pass for a mail.
    m = readMail(QByteArray(2 << 20, '\n'));
    QVERIFY(!m.looksLikeMail);
    // An unknown charset still yields text: the byte E9 is expected as é, as in Latin-1. The
    // control character turns into a space, which with the one before it makes two.
    QCOMPARE(decodeHeaderValue("=?no-such-charset?Q?caf=E9?= \x01"), QStringLiteral("café  "));
    QVERIFY(took.elapsed() < 10000);

    // A file that is no mail at all says so.
    const auto viewer = viewed(write(QStringLiteral("noise.eml"), QByteArray("\n\n\x00\x01", 4)));
    QVERIFY(viewer);
    QCOMPARE(viewer->statusText(), text(928));
}

void TestAttachmentViewer::external_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    // The settings below say ".ODT", so this row also shows that suffixes match whatever their
    // case.
    QTest::newRow("the letters' suffix: the word processor") << "reply.odt" << "wordproc";
    QTest::newRow("the faxes' suffix: the fax viewer") << "fax.g3" << "faxview";
    // This suffix is in neither setting, so the choice falls outside the configured programs.
    QTest::newRow("anything else: the desktop's opener") << "sheet.xlsx" << "xdg-open";
}

void TestAttachmentViewer::external()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    QTemporaryDir work;
    // The settings file is written to and read from the working directory, so the test gets one of
    // its own.
    DirectoryLavoro = work.path();
    Videoscrittura v;
    // The command carries an option, yet the row expects just "wordproc" as the program: the line
    // has to be split into program and arguments.
    v.comando = QStringLiteral("wordproc --view");
    v.suffisso = QStringLiteral(".ODT");
    v.aperturaFax = QStringLiteral("faxview");
    v.suffissoFax = QStringLiteral(".g3");
    QVERIFY(writeVideoscrittura(v));
    const QString copy = viewCopyPath(name);
    QVERIFY(!copy.isEmpty());
    QCOMPARE(QFileInfo(copy).fileName(), name);
    QFile f(copy);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 not a page");
    f.close();
    // Comes after the writing and closing, since the copy could not be filled once its write
    // permission is gone.
    QVERIFY(makeReadOnly(copy));
    // Owner, group and others are checked at once: masked with the three write bits, the
    // permissions must leave nothing.
    QCOMPARE(QFile::permissions(copy) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    // In a dry run the launcher only records what it would start, so no such programs need to be
    // installed.
    platform::Launcher::setDryRun(true);
    platform::Launcher::clearStarted();
    QVERIFY(showDocument(nullptr, copy, name));
    const auto started = platform::Launcher::started();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().program, program);
    // The document goes last, after any option from the settings.
    QCOMPARE(started.first().arguments.last(), copy);

    // A program that is not there is said, in words of ours.
    platform::Launcher::setDryRun(false);
    // Both commands get the same missing program, so the message expected below fits the letter
    // row and the fax row alike.
    v.comando = v.aperturaFax = QStringLiteral("/no/such/program");
    QVERIFY(writeVideoscrittura(v));
    // The desktop's opener does not come from the settings, so changing them cannot make that row
    // fail to start.
    if (program != QLatin1String("xdg-open")) {
        platform::MessageBox::clearShown();
        QVERIFY(!showDocument(nullptr, copy, name));
        QCOMPARE(platform::MessageBox::lastShown().text, text(926).arg(v.comando));
    }
    // work is deleted on return, so the global must not go on naming its folder.
    DirectoryLavoro.clear();
}

void TestAttachmentViewer::shots_data()
{
    // Adds the offset column that shots() fetches, one row for each language.
    zelvar::testing::languageRows();
}

void TestAttachmentViewer::shots()
{
    QFETCH(int, offset);
    OffsetLingua = offset;
    const QString tag = offset ? QStringLiteral("en") : QStringLiteral("it");
    const QString fax = write(QStringLiteral("shot.tif"), sampleTiff({samplePage(0), samplePage(1)}));
    // The title differs from the name on disk, as viewed() lets the caller choose what is shown.
    auto viewer = viewed(fax, QStringLiteral("Fax 12-2027.tif"));
    QVERIFY(viewer);
    QStringList problems = zelvar::testing::layoutProblems(viewer.get(), QStringLiteral("attachment_viewer_pages_") + tag);
    // The page is the scroll area's content: taller than its view, as it should be.
    problems.removeIf([](const QString &p) { return p.startsWith(QLatin1String("lblImage at")); });
    // Only reports that begin with the picture label were taken out; any other one still fails and
    // is printed.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // The new viewer is built before the assignment destroys the old one. A mail has no page
    // picture, so its report is checked below without exceptions.
    viewer = viewed(write(QStringLiteral("shot.eml"),
                          "From: protocollo@comune.example\nTo: ufficio@example.it\nSubject: Convocazione\n"
                          "Date: Tue, 5 Jan 2027 10:00:00 +0100\n\nSi convoca la riunione per lunedi'.\n"),
                    QStringLiteral("Convocazione.eml"));
    QVERIFY(viewer);
    problems = zelvar::testing::layoutProblems(viewer.get(), QStringLiteral("attachment_viewer_mail_") + tag);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_MAIN(TestAttachmentViewer)
#include "test_attachment_viewer.moc"
