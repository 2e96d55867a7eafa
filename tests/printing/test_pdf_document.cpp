// Lists written as PDF by our own writer: the pages look as Qt's PDF
// writer draws the same list (rendered with pdftoppm and compared pixel by
// pixel), the text reads back with pdftotext, and a failing output fails
// the run.

#include "printing/ReportRenderer.h"
#include "printing/ReportTemplate.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zelvar::printing;

namespace {

ReportTemplate listTemplate(const QString &family = QString())
{
    std::optional<ReportTemplate> t = ReportTemplate::parse(
        QStringLiteral("zelvar-report: 1\n") + (family.isEmpty() ? QString() : QStringLiteral("font: ") + family + u'\n')
        + QStringLiteral("table: Zelvarino\ntitle: Prova di stampa\norientation: landscape\nfont-size: 9\n"
        "header-left: Zelvar\nheader-right: Stampato il {printdate}\nfooter-center: Pagina {page} di {pages}\n"
        "summary: Righe: {count}\n"
        "column: {Zelvarino.Zelvarino} | N. | 4 | right | nowrap\n"
        "column: {Zelvarino.Autore} | Autore | 12 | left | nowrap\n"
        "column: {Zelvarino.Descrizione} | Descrizione | 40 | left | wrap\n"));
    Q_ASSERT(t);
    return *t;
}

std::vector<QStringList> rowsOf(const QString &sample)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 12; ++i) {
        QString description;
        for (int k = 0; k < i % 4 + 2; ++k)
            description += sample + u' ';
        rows.push_back({QString::number(i), sample, description.trimmed()});
    }
    return rows;
}

const ReportRenderer::PdfSetup setup{QStringLiteral("Prova"), QStringLiteral("Zelvar"), 300};

QByteArray ourPdf(const ReportTemplate &tpl, const std::vector<QStringList> &rows, int *pages = nullptr)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    ReportRenderer r(tpl, rows, QStringLiteral("11/06/2024"));
    if (!r.renderPdf(&buffer, QPageSize(QPageSize::A4), setup))
        return {};
    if (pages)
        *pages = r.pageCount();
    return out;
}

QByteArray qtPdf(const ReportTemplate &tpl, const std::vector<QStringList> &rows)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter w(&buffer);
    w.setResolution(300);
    w.setPageSize(QPageSize(QPageSize::A4));
    ReportRenderer r(tpl, rows, QStringLiteral("11/06/2024"));
    if (!r.render(&w))
        return {};
    return out;
}

// The first page as pdftoppm draws it, in grey.
QImage firstPage(const QTemporaryDir &dir, const QString &name, const QByteArray &pdf)
{
    const QString path = dir.filePath(name + QStringLiteral(".pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), path,
                                         dir.filePath(name)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QImage(dir.filePath(name + QStringLiteral(".pgm"))).convertToFormat(QImage::Format_Grayscale8);
}

QString pdfText(const QTemporaryDir &dir, const QByteArray &pdf)
{
    const QString path = dir.filePath(QStringLiteral("text.pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// An output that takes so many bytes and then fails.
class ShortDevice : public QIODevice
{
public:
    explicit ShortDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        if (len > m_room)
            return -1;
        m_room -= len;
        return len;
    }

private:
    qint64 m_room;
};

// A character that no installed font draws, or 0.
char32_t characterNoFontHas()
{
    // Scripts few machines have a font for.
    for (const char32_t c : {U'\U00013000', U'\U00012000', U'\U00016A40', U'\U00011A00', U'\U0001E900'}) {
        bool drawn = false;
        for (const QString &family : QFontDatabase::families())
            if (QRawFont::fromFont(QFont(family)).supportsCharacter(c)) {
                drawn = true;
                break;
            }
        if (!drawn)
            return c;
    }
    return 0;
}

} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void looksAsQtDrawsIt_data();
    void looksAsQtDrawsIt();
    void missingGlyphsReadBack_data();
    void missingGlyphsReadBack();
    void failingOutputFailsTheRun();

private:
    bool m_tools = false;
};

void TestPdfDocument::initTestCase()
{
    m_tools = !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()
              && !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

void TestPdfDocument::looksAsQtDrawsIt_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("family");
    // Letters the font builds from parts, other alphabets, marks that need
    // shaping, right-to-left scripts, a script another font draws, a font
    // whose outlines cannot be embedded (PostScript outlines that Qt's font
    // engine does not hand out as tables): drawn as shapes, as Qt does.
    QTest::newRow("accents") << QStringLiteral("Nicolò città perché Überprüfung façade ÅÉÎÕÜ ñ") << QString();
    QTest::newRow("greek and cyrillic") << QStringLiteral("Αθήνα Ελλάδα Москва Россия") << QString();
    QTest::newRow("punctuation and signs") << QStringLiteral("«Prot.» n° 12/B – 30 € (50%) — “sì”") << QString();
    QTest::newRow("combining marks") << QStringLiteral("Cafe\u0301 Sa\u0303o Paulo") << QString();
    QTest::newRow("hebrew") << QStringLiteral("שלום עולם") << QString();
    QTest::newRow("arabic") << QStringLiteral("مرحبا بالعالم") << QString();
    QTest::newRow("chinese") << QStringLiteral("北京市政府") << QString();
    QTest::newRow("outlines the font does not hand out") << QStringLiteral("Nicolò città perché façade ÅÉÎÕÜ")
                                                         << QStringLiteral("Nimbus Sans");
}

void TestPdfDocument::looksAsQtDrawsIt()
{
    if (!m_tools)
        QSKIP("pdftoppm and pdftotext are not installed (poppler-utils)");
    QFETCH(QString, sample);
    QFETCH(QString, family);
    const bool asShapes = !family.isEmpty();
    if (asShapes) {
        QFont f(family);
        if (!QFontInfo(f).family().startsWith(family) || !QRawFont::fromFont(f).fontTable("head").isEmpty())
            QSKIP("no such font installed");
    }
    const ReportTemplate tpl = listTemplate(family);
    const std::vector<QStringList> rows = rowsOf(sample);
    int pages = 0;
    const QByteArray ours = ourPdf(tpl, rows, &pages);
    const QByteArray qt = qtPdf(tpl, rows);
    QVERIFY(ours.startsWith("%PDF-"));
    QVERIFY(!qt.isEmpty());

    QTemporaryDir dir;
    const QImage a = firstPage(dir, QStringLiteral("ours"), ours);
    const QImage b = firstPage(dir, QStringLiteral("qt"), qt);
    QVERIFY(!a.isNull());
    QCOMPARE(a.size(), b.size());
    // Glyphs may sit a fraction of a pixel apart, and shapes are smoothed
    // otherwise than a font's glyphs; a missing or misplaced glyph, a wrong
    // font or size shows as whole strokes (a shift by one pixel makes a
    // third of the ink differ).
    const int threshold = asShapes ? 200 : 160, percent = asShapes ? 5 : 2;
    qint64 ink = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            ink += pb[x] < 128;
            differ += std::abs(int(pa[x]) - int(pb[x])) > threshold;
        }
    }
    QVERIFY(ink > 2000);
    QVERIFY2(differ * 100 < ink * percent,
             qPrintable(QStringLiteral("%1 of %2 ink pixels differ").arg(differ).arg(ink)));

    // The text reads back, every row of it.
    const QString text = pdfText(dir, ours);
    QCOMPARE(text.count(u'\f'), pages);
    if (asShapes)
        return;
    QVERIFY(text.contains(QStringLiteral("Pagina 1 di %1").arg(pages)));
    QVERIFY(text.contains(QStringLiteral("Righe: 12")));
    // Letters a script joins read back as their joined forms.
    const QString firstWord = sample.normalized(QString::NormalizationForm_KC).section(u' ', 0, 0);
    QVERIFY2(text.normalized(QString::NormalizationForm_KC).count(firstWord) >= int(rows.size()) * 3,
             qPrintable(text.left(400)));
}

void TestPdfDocument::missingGlyphsReadBack_data()
{
    QTest::addColumn<QString>("around");
    QTest::addColumn<QString>("family");
    // %1 is a character no font draws: it prints as the missing-glyph box.
    QTest::newRow("alone") << QStringLiteral("%1") << QString();
    QTest::newRow("among words") << QStringLiteral("Prot. %1%1 n° 12 città") << QString();
    QTest::newRow("beside chinese") << QStringLiteral("北京%1市政府") << QString();
    // A font whose outlines print as shapes, box and letters alike.
    QTest::newRow("in shapes") << QStringLiteral("Prot. %1 città") << QStringLiteral("Nimbus Sans");
}

void TestPdfDocument::missingGlyphsReadBack()
{
    if (!m_tools)
        QSKIP("pdftoppm and pdftotext are not installed (poppler-utils)");
    const char32_t missing = characterNoFontHas();
    if (missing == 0)
        QSKIP("every candidate character has a font here");
    QFETCH(QString, around);
    QFETCH(QString, family);
    if (!family.isEmpty() && (!QFontInfo(QFont(family)).family().startsWith(family)
                              || !QRawFont::fromFont(QFont(family)).fontTable("head").isEmpty()))
        QSKIP("no such font installed");
    const QString sample = around.arg(QString::fromUcs4(&missing, 1));
    const std::vector<QStringList> rows = rowsOf(sample);
    int pages = 0;
    const QByteArray pdf = ourPdf(listTemplate(family), rows, &pages);
    QVERIFY(pdf.startsWith("%PDF-"));
    QTemporaryDir dir;
    const QString text = pdfText(dir, pdf);
    QCOMPARE(text.count(u'\f'), pages);
    QVERIFY2(!text.contains(u'?'), qPrintable(text.left(400)));
    // Each row's author and description, as many times as they were drawn.
    QVERIFY2(text.count(sample) >= int(rows.size()) * 3, qPrintable(text.left(400)));
}

void TestPdfDocument::failingOutputFailsTheRun()
{
    const ReportTemplate tpl = listTemplate();
    const std::vector<QStringList> rows = rowsOf(QStringLiteral("Protocollo della corrispondenza in arrivo"));
    const qsizetype whole = ourPdf(tpl, rows).size();
    QVERIFY(whole > 1000);
    for (const qint64 room : {qint64(0), qint64(20), whole / 2, qint64(whole) - 10}) {
        ShortDevice out(room);
        ReportRenderer r(tpl, rows, QStringLiteral("11/06/2024"));
        QString error;
        QVERIFY2(!r.renderPdf(&out, QPageSize(QPageSize::A4), setup, &error), qPrintable(QString::number(room)));
        QVERIFY(!error.isEmpty());
    }
}

QTEST_MAIN(TestPdfDocument)
#include "test_pdf_document.moc"
