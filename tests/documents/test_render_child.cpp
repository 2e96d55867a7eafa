// Documents from outside read through the child zelvar-render: pages come
// back in order and drawn right; a file the readers refuse, and a child that
// crashes, hangs, floods or lies, each end as a failure of ours.

#include "DocumentSamples.h"
#include "Files.h"

#include "documents/RenderChild.h"
#include "documents/RenderProtocol.h"
#include "resources/Strings.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar::documents;
using zelvar::testing::sampleTiff;
using zelvar::testing::samplePage;
using zelvar::testing::showsSquare;

// Runs RenderChild against two kinds of program: the built zelvar-render for real documents, and
// shell scripts that speak its output protocol, soundly once and otherwise with one defect a row.
// A data function prepares its inputs in a shared temporary directory, and the test of the same
// name renders each row and compares the failure code and the pages. Limits are set on the reader
// before render(). Where a child may get stuck, the elapsed time is bounded too, so that one
// merely waited for is told apart from one that was stopped.
Q_DECLARE_METATYPE(zelvar::documents::RenderFailure)

class TestRenderChild : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pages_data();
    void pages();
    void refused_data();
    void refused();
    void hangingReader();
    void badChild_data();
    void badChild();
    void cancel();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QString script(const QString &name, const QByteArray &body);
    QString child() const;
    // The files are deleted with this object, so the paths put into data rows stay good until the
    // run ends.
    QTemporaryDir dir_;
};

QString TestRenderChild::child() const
{
    // Without ZELVAR_BUILD_DIR this yields "/src/app/zelvar-render", which initTestCase() then
    // reports with its path.
    return qEnvironmentVariable("ZELVAR_BUILD_DIR") + QStringLiteral("/src/app/zelvar-render");
}

// When this fails Qt Test runs none of the test functions, so a program that was not built shows
// up once, not as a failure in every row.
void TestRenderChild::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY2(QFileInfo(child()).isExecutable(), qPrintable(child()));
}

// Returns an empty path when the file cannot be opened or is written short. An empty array is
// valid input: 0 bytes written equal its size of 0. The file is closed when f goes out of scope,
// so the caller can read or run it at once; an existing file of that name is replaced.
QString TestRenderChild::write(const QString &name, const QByteArray &bytes)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// A stand-in for the child: a shell script.
QString TestRenderChild::script(const QString &name, const QByteArray &body)
{
    const QString path = write(name, "#!/bin/sh\n" + body + '\n');
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestRenderChild::pages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    const QString pdf = dir_.filePath(QStringLiteral("three.pdf"));
    QVERIFY(zelvar::testing::writeSamplePdf(pdf, 3));
    QTest::newRow("pdf, three pages") << pdf << 3;
    QTest::newRow("tiff, four pages")
        << write(QStringLiteral("fax.tif"), sampleTiff({samplePage(0), samplePage(1), samplePage(2), samplePage(3)})) << 4;
    QTest::newRow("png") << write(QStringLiteral("page.png"), zelvar::testing::encodedImage(samplePage(0), "png")) << 1;
    // JPEG bytes under a .pdf name: the format has to be found from the content, not from the
    // extension.
    QTest::newRow("jpeg under another name") << write(QStringLiteral("page.pdf"), zelvar::testing::encodedImage(samplePage(0), "jpeg")) << 1;
    // The 23 bytes in front shift the whole PDF, so offsets stored in it no longer count from the
    // start of the file. It reuses the file of the first row, which must be written by now.
    QTest::newRow("pdf after junk")
        << write(QStringLiteral("junk.pdf"), "junk before the header\n" + zelvar::testing::readAll(pdf)) << 3;
}

void TestRenderChild::pages()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    const RenderResult r = RenderChild(child()).render(file);
    QVERIFY2(r.ok(), qPrintable(renderFailureMessage(r.failure)));
    // Checked before the loop, which would otherwise read past the end of a short list.
    QCOMPARE(r.pages.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(r.pages.at(i).index, i);
        // Each sample page is drawn for its own number, so swapped images fail here even if their
        // index fields are in order.
        QVERIFY2(showsSquare(r.pages.at(i).image, i), qPrintable(QStringLiteral("page %1").arg(i)));
    }
}

// The PNG chunk checksum, so that a doctored header is read as sound.
static quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xffffffffu;
    for (const char ch : bytes) {
        c ^= quint8(ch);
        // One bit at a time, lowest first: 0u - (c & 1u) is all ones when the low bit is set and 0
        // otherwise, so the polynomial is mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void TestRenderChild::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<RenderFailure>("failure");
    QTest::newRow("empty") << write(QStringLiteral("empty"), {}) << 100 << RenderFailure::UnknownFormat;
    QTest::newRow("text") << write(QStringLiteral("text.pdf"), "Dear Sir,\nthis is no PDF.\n") << 100
                          << RenderFailure::UnknownFormat;
    QTest::newRow("pdf cut short") << write(QStringLiteral("cut.pdf"), "%PDF-1.4\n1 0 obj <<") << 100
                                   << RenderFailure::Damaged;
    // A PNG header that declares 60000 x 60000 pixels: refused before any
    // of it is allocated.
    QByteArray huge = zelvar::testing::encodedImage(samplePage(0, QSize(8, 8)), "png");
    qToBigEndian<quint32>(60000, huge.data() + 16);
    qToBigEndian<quint32>(60000, huge.data() + 20);
    // The checksum goes in last because it covers the new sizes. In a PNG the header chunk's type
    // starts at byte 12, width at 16, height at 20, and five more bytes end at 28: 17 bytes in
    // all, with their checksum at 29.
    qToBigEndian<quint32>(crc32(huge.mid(12, 17)), huge.data() + 29);
    QTest::newRow("png declaring 3.6 Gpixel") << write(QStringLiteral("huge.png"), huge) << 100
                                              << RenderFailure::Damaged;
    QTest::newRow("missing") << dir_.filePath(QStringLiteral("nothing here")) << 100 << RenderFailure::CannotOpen;
    const QString pdf = dir_.filePath(QStringLiteral("five.pdf"));
    QVERIFY(zelvar::testing::writeSamplePdf(pdf, 5));
    // Five pages against a limit of four: the document is refused whole, not cut to its first four
    // pages.
    QTest::newRow("more pages than allowed") << pdf << 4 << RenderFailure::TooLarge;
}

void TestRenderChild::refused()
{
    QFETCH(QString, file);
    QFETCH(int, maxPages);
    QFETCH(RenderFailure, failure);
    RenderChild reader(child());
    RenderLimits limits;
    limits.maxPages = maxPages;
    reader.setLimits(limits);
    const RenderResult r = reader.render(file);
    QCOMPARE(r.failure, failure);
    QVERIFY(r.pages.isEmpty());
    QVERIFY(!renderFailureMessage(r.failure).isEmpty());
}

// Found by fuzz_render: a page tree that is its own child keeps Qt PDF's
// reader busy for minutes; the child is stopped at its deadline.
void TestRenderChild::hangingReader()
{
    const QString pdf = qEnvironmentVariable("ZELVAR_SOURCE_DIR")
        + QStringLiteral("/tests/documents/inputs/pdf_pages_node_is_its_own_kid.pdf");
    QVERIFY(QFileInfo::exists(pdf));
    RenderChild reader(child());
    RenderLimits limits;
    // A short deadline keeps the test quick; the 10 seconds allowed below leave room for starting
    // and stopping the child on a slow machine.
    limits.seconds = 3;
    reader.setLimits(limits);
    QElapsedTimer t;
    t.start();
    const RenderResult r = reader.render(pdf);
    QCOMPARE(r.failure, RenderFailure::TimedOut);
    QVERIFY(t.elapsed() < 10000);
}

void TestRenderChild::badChild_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RenderFailure>("failure");
    const QByteArray magic = "printf 'ZELVAR-RENDER 1\\n'; ";
    const QByteArray png = zelvar::testing::encodedImage(samplePage(0, QSize(20, 20)), "png");
    const QString pngFile = write(QStringLiteral("frame.png"), png);
    QByteArray pngLength = "\\000\\000\\000\\000";
    // The PNG's size as four big-endian bytes, each written as a three-digit octal escape for the
    // shell's printf. A size of 300 is 1 * 256 + 44 and gives \000\000\001\054. The padding to
    // three digits keeps a following character from being taken into the escape.
    pngLength = QByteArray("\\") + QByteArray::number((png.size() >> 24) & 255, 8).rightJustified(3, '0') + '\\'
        + QByteArray::number((png.size() >> 16) & 255, 8).rightJustified(3, '0') + '\\'
        + QByteArray::number((png.size() >> 8) & 255, 8).rightJustified(3, '0') + '\\'
        + QByteArray::number(png.size() & 255, 8).rightJustified(3, '0');
    const QByteArray page = "printf 'P" + pngLength + "'; cat '" + pngFile.toUtf8() + "'; ";
    QTest::newRow("sound stand-in") << magic + page + "printf 'D\\000\\000\\000\\0011'" << RenderFailure::None;
    QTest::newRow("crashes") << magic + page + "kill -SEGV $$" << RenderFailure::Crashed;
    // The script exits normally here; without the D frame even a complete page does not count as a
    // result.
    QTest::newRow("ends without its end frame") << magic + page << RenderFailure::Crashed;
    QTest::newRow("hangs") << magic + "sleep 30" << RenderFailure::TimedOut;
    // The end of the output must not be taken for the end of the child: it still runs, and the
    // deadline still applies.
    QTest::newRow("hangs silent, output closed") << QByteArray("exec >&-; sleep 30") << RenderFailure::TimedOut;
    // The announced length is 0x00800000, 8 MiB, twice the 4 MiB that badChild() allows.
    QTest::newRow("floods") << magic + "printf 'P\\000\\200\\000\\000'; cat /dev/zero" << RenderFailure::TooMuchOutput;
    // Only the length 0x7fffffff is sent, and then nothing. TooMuchOutput instead of TimedOut
    // means the length is judged on arrival, without waiting for the bytes.
    QTest::newRow("announces 2 GB") << magic + "printf 'P\\177\\377\\377\\377'; sleep 30" << RenderFailure::TooMuchOutput;
    QTest::newRow("no magic") << QByteArray("echo hello") << RenderFailure::Garbled;
    // The framing and the count of 1 are right; only the four bytes "abcd" are no image.
    QTest::newRow("page not a png") << magic + "printf 'P\\000\\000\\000\\004abcdD\\000\\000\\000\\0011'"
                                    << RenderFailure::Garbled;
    QTest::newRow("end frame counts wrong") << magic + page + "printf 'D\\000\\000\\000\\0012'" << RenderFailure::Garbled;
    QTest::newRow("unknown frame") << magic + "printf 'X\\000\\000\\000\\000'" << RenderFailure::Garbled;
    QTest::newRow("bytes after the end") << magic + page + "printf 'D\\000\\000\\000\\0011P'" << RenderFailure::Garbled;
    QTest::newRow("codes not asked for") << magic + page + "printf 'C\\000\\000\\000\\001xD\\000\\000\\000\\0011'"
                                         << RenderFailure::Garbled;
    // The child's own report wins over its exit code: an exit with 1 after an E frame is not a
    // crash.
    QTest::newRow("says damaged") << magic + "printf 'E\\000\\000\\000\\007damaged'; exit 1" << RenderFailure::Damaged;
}

void TestRenderChild::badChild()
{
    QFETCH(QByteArray, body);
    QFETCH(RenderFailure, failure);
    RenderChild reader(script(QStringLiteral("child.sh"), body));
    RenderLimits limits;
    limits.seconds = 2;
    limits.maxOutputBytes = 4 << 20;
    reader.setLimits(limits);
    QElapsedTimer t;
    t.start();
    // No file of this name is made; the scripts never look at their arguments.
    const RenderResult r = reader.render(dir_.filePath(QStringLiteral("any")));
    QCOMPARE(r.failure, failure);
    QVERIFY2(t.elapsed() < 10000, "the child was not stopped at its deadline");
    if (failure == RenderFailure::None)
        QCOMPARE(r.pages.size(), 1);
}

void TestRenderChild::cancel()
{
    int asked = 0;
    RenderChild reader(script(QStringLiteral("slow.sh"), "printf 'ZELVAR-RENDER 1\\n'; sleep 30"));
    QElapsedTimer t;
    t.start();
    // The callback answers true at its fourth call, so it has to be asked repeatedly while the
    // child is silent. The 5 second bound is far below the script's sleep of 30.
    const RenderResult r = reader.render(dir_.filePath(QStringLiteral("any")), RenderChild::Pages,
                                         [&asked] { return ++asked > 3; });
    QCOMPARE(r.failure, RenderFailure::Cancelled);
    QVERIFY(t.elapsed() < 5000);
    // The document exists here, so the missing program is the only thing that can fail.
    QCOMPARE(RenderChild(dir_.filePath(QStringLiteral("no such program"))).render(child()).failure,
             RenderFailure::CannotStart);
}

QTEST_MAIN(TestRenderChild)
#include "test_render_child.moc"
