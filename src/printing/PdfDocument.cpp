/*
 * Streams a PDF to a device as drawing calls arrive, holding only the page being drawn and the one
 * before it. Drawing appends operators to the current page's content; ending a page writes out the
 * page before it, then hands the new content to a compressing thread. Object numbers are reserved
 * ahead of writing, so pages can refer to fonts and to the page tree, which finish writes last.
 * Each object's offset is noted as it begins and ends up in the cross-reference table. A failed
 * write is sticky: later writes do nothing and finish returns false.
 */
#include "printing/PdfDocument.h"

#include "printing/PdfFontFile.h"

#include <QFont>
#include <QIODevice>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zelvar::printing {

using pdf::be16;
using pdf::charsOfGlyphs;
using pdf::embeddable;
using pdf::fontFile;
using pdf::postScriptName;

namespace {

// zlib's fastest level: on a list's pages the default level takes three
// times as long for a file 30% smaller.
constexpr int PageCompression = 1;
// Within a line of text, a move to the right up to this many thousandths
// of the font size is a correction of the glyph row; a longer one, or one
// to the left, starts a new text position.
constexpr double MaxGap = 4000;

// Appends v with at most three decimals and never an exponent, which PDF number syntax does not
// have: 12.0004 gives 12, 0.5 gives 0.5. Infinity and NaN become 0.
void num(QByteArray &out, double v)
{
    char buf[40];
    if (!std::isfinite(v))
        v = 0;
    const double r = std::round(v);
    std::to_chars_result res;
    // Values this close to a whole number go out as integers, which also turns -0.0003 into 0
    // rather than -0.
    if (std::abs(v - r) < 0.0005)
        res = std::to_chars(buf, buf + sizeof buf, qint64(r));
    else {
        res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
        // Three decimals are always there, so the point stops this loop before it can eat zeros of
        // the whole part.
        while (res.ptr[-1] == '0')
            --res.ptr;
        if (res.ptr[-1] == '.')
            --res.ptr;
    }
    out.append(buf, res.ptr - buf);
}

// Numbers, each followed by a blank.
void nums(QByteArray &out, std::initializer_list<double> values)
{
    for (double v : values) {
        num(out, v);
        out.append(' ');
    }
}

// A colour for the operator op (rg fills, RG strokes).
void colour(QByteArray &out, QRgb rgb, const char *op)
{
    nums(out, {qRed(rgb) / 255.0, qGreen(rgb) / 255.0, qBlue(rgb) / 255.0});
    out.append(op);
}

// Four hex digits of the low 16 bits: a UTF-16 unit, or a glyph number as the two-byte codes of
// the embedded fonts need it.
void hex4(QByteArray &out, quint32 v)
{
    static const char digits[] = "0123456789ABCDEF";
    const char b[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(b, 4);
}

// A text as a PDF text string: UTF-16 with its byte-order mark, in hex.
QByteArray textString(const QString &s)
{
    // "A" becomes <FEFF0041>; a character beyond U+FFFF goes out as its two surrogates. Hex needs
    // no escaping of brackets or backslashes.
    QByteArray out("<FEFF");
    for (QChar c : s)
        hex4(out, c.unicode());
    out.append('>');
    return out;
}

} // namespace

// One page at a time compressed on a thread of its own while the next
// page is drawn.
class PdfDocument::Compressor
{
public:
    Compressor() : m_thread([this] { work(); }) {}
    // Stop is set under the lock so the worker cannot miss it between its test and its wait. The
    // join lets a compression under way finish; data queued but not yet picked up is dropped.
    ~Compressor()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // There is one slot in each direction: the result of the last start must be taken before the
    // next one, or it is overwritten. endPage keeps to this by writing the pending page first.
    void start(QByteArray data)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_in = std::move(data);
            m_busy = m_queued = true;
        }
        m_wake.notify_all();
    }
    // Blocks until the data last started is compressed, then empties the slot. With nothing
    // started it returns an empty array at once.
    QByteArray take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_busy; });
        return std::exchange(m_out, QByteArray());
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The same condition variable serves both directions, the worker waiting for data and
            // take waiting for the result, so each side tests its own flag and both are woken with
            // notify_all.
            m_wake.wait(lock, [this] { return m_stop || m_queued; });
            if (m_stop)
                return;
            m_queued = false;
            const QByteArray in = std::exchange(m_in, QByteArray());
            // Compression runs without the lock, so the drawing thread can go on; m_busy stays set
            // meanwhile and keeps take waiting.
            lock.unlock();
            QByteArray out = compressed(in);
            lock.lock();
            m_out = std::move(out);
            m_busy = false;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_in, m_out;
    bool m_busy = false, m_queued = false, m_stop = false;
    std::thread m_thread; // last: it starts once the rest is made
};

// A paint device with a size and resolution but no engine: fonts and text layouts can be measured
// against it in drawing units, yet nothing can be painted on it.
class PdfDocument::Metrics : public QPaintDevice
{
public:
    Metrics(const QSizeF &size, int dpi) : m_size(size), m_dpi(dpi) {}
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return int(m_size.width());
        case PdmHeight: return int(m_size.height());
        case PdmWidthMM: return int(m_size.width() * 25.4 / m_dpi);
        case PdmHeightMM: return int(m_size.height() * 25.4 / m_dpi);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSizeF m_size;
    int m_dpi;
};

// One face, shared by the sizes it is drawn in. The used and widths vectors are indexed by glyph
// number and grow together, so an index valid in one is valid in the other.
struct PdfDocument::Font {
    QRawFont raw; // at the size it was first met; widths do not depend on it
    QString key;
    bool embedded = false; // else its glyphs are drawn as outlines
    int type0 = 0;
    QByteArray resource; // /F<n>
    std::vector<bool> used;
    std::vector<float> widths; // thousandths of the em; negative until looked up

    // Advance width of glyph g in thousandths of the em, looked up once. Asking also marks the
    // glyph as used, and that is what gets its outline, width and character into the file, so each
    // glyph shown as text must pass through here.
    double width(quint32 g)
    {
        if (g >= widths.size()) {
            widths.resize(g + 1, -1.0f);
            used.resize(g + 1, false);
        }
        if (widths[g] < 0) {
            QPointF a;
            raw.advancesForGlyphIndexes(&g, &a, 1, QRawFont::UseDesignMetrics);
            // Kept as the widths table will print it.
            widths[g] = float(std::round(a.x() * 1000.0 / raw.pixelSize() * 100.0) / 100.0);
        }
        used[g] = true;
        return widths[g];
    }
};

// The origin is taken in whole device pixels and then turned into points: 100 pixels at 300 dpi
// are 24 points.
PdfDocument::PdfDocument(QIODevice *out, const QPageLayout &layout, int dpi)
    : m_out(out), m_pagePt(layout.fullRectPoints().size()), m_originPt(QPointF(layout.paintRectPixels(dpi).topLeft()) * 72.0 / dpi),
      m_paint(layout.paintRectPixels(dpi).size()), m_dpi(dpi), m_metrics(std::make_unique<Metrics>(m_paint, dpi))
{
    // The catalogue must be the first number reserved: finish writes object 1 and the trailer
    // names it as the root.
    newObject(); // 1: the catalogue
    m_pagesObject = newObject();
    // The comment of bytes above 127 marks the file as binary for programs that would otherwise
    // treat it as text.
    write(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
}

PdfDocument::~PdfDocument() = default;

QPaintDevice *PdfDocument::metrics() const { return m_metrics.get(); }

QSizeF PdfDocument::paintSize() const { return m_paint; }

// Numbers start at 1, so object n has its offset at index n - 1. A number may be referred to
// before its object is written.
int PdfDocument::newObject()
{
    m_offsets.push_back(-1);
    return int(m_offsets.size());
}

// m_written counts bytes from the header on, and the offsets rest on it rather than on the
// device's position. A short write counts as a failure.
void PdfDocument::write(const QByteArray &b)
{
    if (m_failed)
        return;
    if (m_out->write(b) != b.size()) {
        m_failed = true;
        return;
    }
    m_written += b.size();
}

// Notes where object n starts, so it must come directly before the object's body. The caller
// writes the closing endobj.
bool PdfDocument::beginObject(int n)
{
    m_offsets[size_t(n - 1)] = m_written;
    write(QByteArray::number(n) + " 0 obj\n");
    return !m_failed;
}

QByteArray PdfDocument::compressed(const QByteArray &data)
{
    // qCompress puts the length before the zlib stream.
    return qCompress(data, PageCompression).mid(4);
}

bool PdfDocument::writeStream(int n, const QByteArray &dict, const QByteArray &data)
{
    return writeStreamObject(n, dict + " /Filter /FlateDecode", compressed(data));
}

// The body must already be encoded as dict says: writeStream compresses first, while
// writePendingPage passes what the thread has compressed. Length counts the body alone, not the
// line break before endstream.
bool PdfDocument::writeStreamObject(int n, const QByteArray &dict, const QByteArray &body)
{
    beginObject(n);
    write("<<" + dict + " /Length " + QByteArray::number(body.size()) + " >>\nstream\n");
    write(body);
    write("\nendstream\nendobj\n");
    return !m_failed;
}

// Waits for the thread to finish the page before and writes its content, then its page object.
// Does nothing when no page is pending.
bool PdfDocument::writePendingPage()
{
    if (!m_pending)
        return !m_failed;
    PendingPage p = std::move(*m_pending);
    m_pending.reset();
    writeStreamObject(p.content, " /Filter /FlateDecode", m_compressor->take());
    beginObject(p.page);
    write(p.dict);
    return !m_failed;
}

// Closes an open page first, so callers need not end pages themselves.
bool PdfDocument::newPage()
{
    if (m_inPage && !endPage())
        return false;
    m_inPage = true;
    m_content.clear();
    m_content.reserve(1 << 16);
    m_pageFonts.clear();
    // Each content stream starts with a fresh graphics state, so the remembered font and colour
    // must be forgotten, or the first text of the page would go out without them.
    m_textFont = -1;
    m_fillSet = false;
    const double s = 72.0 / m_dpi;
    m_content.append("q ");
    // Scales drawing units to points and turns the y axis over, as PDF counts upwards from the
    // bottom. At 300 dpi the scale is 0.24; on a page 842 points high with the origin 24 down, y =
    // 0 lands at 818 and y = 100 at 794.
    nums(m_content, {s, 0, 0, -s, m_originPt.x(), m_pagePt.height() - m_originPt.y()});
    m_content.append("cm\n");
    return !m_failed;
}

bool PdfDocument::endPage()
{
    m_inPage = false;
    m_content.append("Q\n");
    // The page is compressed while the next one is drawn; it is written
    // when that one ends, so the file keeps its order.
    if (!writePendingPage())
        return false;
    PendingPage p;
    // Numbers are fixed here, though the objects are written later, so the page tree lists pages
    // in drawing order.
    p.content = newObject();
    p.page = newObject();
    m_pages.push_back(p.page);
    // The fonts are named by their reserved numbers; the font objects follow in finish, when the
    // glyphs used on all pages are known.
    QByteArray fonts;
    for (int f : std::as_const(m_pageFonts))
        fonts += ' ' + m_fonts[size_t(f)]->resource + ' ' + QByteArray::number(m_fonts[size_t(f)]->type0) + " 0 R";
    QByteArray box;
    nums(box, {m_pagePt.width(), m_pagePt.height()});
    p.dict = "<< /Type /Page /Parent " + QByteArray::number(m_pagesObject) + " 0 R /MediaBox [0 0 " + box
             + "] /Resources << /Font <<" + fonts + " >> >> /Contents " + QByteArray::number(p.content)
             + " 0 R >>\nendobj\n";
    if (!m_compressor)
        m_compressor = std::make_unique<Compressor>();
    // The slot is free at this point because writePendingPage above has taken the previous result.
    m_compressor->start(std::exchange(m_content, QByteArray()));
    m_pending = std::move(p);
    return !m_failed;
}

// Writes the colour only when it changes. Glyphs, rectangles and paths share the fill colour, so
// each of them has to set it through here for m_fill to stay true to the page.
void PdfDocument::setFill(const QColor &c)
{
    const QRgb rgb = c.rgb();
    if (m_fillSet && rgb == m_fill)
        return;
    m_fillSet = true;
    m_fill = rgb;
    colour(m_content, rgb, "rg\n");
}

void PdfDocument::fillRect(const QRectF &r, const QColor &c)
{
    setFill(c);
    nums(m_content, {r.x(), r.y(), r.width(), r.height()});
    m_content.append("re f\n");
}

// One path stroked once for the whole list. The square caps (2 J) reach half the width beyond each
// end, so lines that meet at a corner leave no notch. Colour and width are written each time, as
// nothing remembers them.
void PdfDocument::strokeLines(const QList<QLineF> &lines, const QColor &c, double width)
{
    colour(m_content, c.rgb(), "RG ");
    nums(m_content, {width});
    m_content.append("w 2 J\n");
    for (const QLineF &l : lines) {
        nums(m_content, {l.x1(), l.y1()});
        m_content.append("m ");
        nums(m_content, {l.x2(), l.y2()});
        m_content.append("l\n");
    }
    m_content.append("S\n");
}

// Filling closes open subpaths by itself, so no closing operator is written. An empty path, such
// as a blank's, writes nothing.
void PdfDocument::fillPath(const QPainterPath &path)
{
    if (path.isEmpty())
        return;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            nums(m_content, {e.x, e.y});
            m_content.append("m\n");
            break;
        case QPainterPath::LineToElement:
            nums(m_content, {e.x, e.y});
            m_content.append("l\n");
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a curve as three elements, the first control point here and the second one
            // and the end point after it; all three go into one operator and the two data elements
            // are skipped.
            if (i + 2 < path.elementCount()) {
                const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
                nums(m_content, {e.x, e.y, c2.x, c2.y, end.x, end.y});
                m_content.append("c\n");
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // The winding rule is f and the odd-even rule f*; the wrong one would fill or empty the holes
    // of letters whose contours overlap or run the same way.
    m_content.append(path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n");
}

// Finds or adds the face of raw, compared by family, style name, weight and slant. Fonts are held
// by pointer, so references to them survive the list growing.
int PdfDocument::fontFor(const QRawFont &raw)
{
    // One embedded font per face, whatever the sizes it is drawn in.
    const QString key = raw.familyName() + u'\n' + raw.styleName() + u'\n' + QString::number(raw.weight()) + u'\n'
                        + QString::number(int(raw.style()));
    int index = -1;
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i]->key == key)
            index = int(i);
    if (index < 0) {
        auto f = std::make_unique<Font>();
        f->raw = raw;
        f->key = key;
        // Decided once per face. Only an embeddable one reserves an object number, which page
        // dictionaries refer to before the font is written.
        f->embedded = embeddable(raw);
        if (f->embedded)
            f->type0 = newObject();
        f->resource = "/F" + QByteArray::number(qulonglong(m_fonts.size()));
        index = int(m_fonts.size());
        m_fonts.push_back(std::move(f));
    }
    // A page must list in its resources each font its text names, even one met on an earlier page.
    if (m_fonts[size_t(index)]->embedded && !m_pageFonts.contains(index))
        m_pageFonts.append(index);
    return index;
}

// Draws embedded faces as text and others as outlines. Surplus ids or positions without a partner
// are ignored.
void PdfDocument::glyphs(const QRawFont &raw, const QList<quint32> &ids, const QList<QPointF> &positions,
                         const QColor &c)
{
    const qsizetype n = std::min(ids.size(), positions.size());
    if (n == 0)
        return;
    const int fontIndex = fontFor(raw);
    Font &font = *m_fonts[size_t(fontIndex)];
    const double size = raw.pixelSize();
    setFill(c);
    if (!font.embedded) {
        // As Qt's own PDF output does with a font it cannot embed: the
        // glyphs' outlines, which look the same but read as no text.
        for (qsizetype k = 0; k < n; ++k)
            fillPath(raw.pathForGlyph(ids[k]).translated(positions[k]));
        // Shapes carry no text: inside an actual text, a reader still
        // needs one glyph of text to put it on.
        if (m_inActualText)
            invisibleGlyph(positions[0], size);
        return;
    }
    m_content.append("BT\n");
    // The font setting outlives ET, so a text block in the same font and size as the last one on
    // the page needs no new Tf.
    if (m_textFont != fontIndex || m_textSize != size) {
        m_textFont = fontIndex;
        m_textSize = size;
        m_content.append(font.resource + ' ');
        nums(m_content, {size});
        m_content.append("Tf\n");
    }
    qsizetype k = 0;
    while (k < n) {
        // A line: one text matrix, glyphs moved on by their widths, with a
        // correction where the layout put a glyph elsewhere (the blanks it
        // leaves out, the next cell of the row).
        const double y = positions[k].y();
        // The -1 turns the glyphs upright again, since the page's matrix has turned the y axis
        // over.
        nums(m_content, {1, 0, 0, -1, positions[k].x(), y});
        m_content.append("Tm [<");
        double pen = positions[k].x();
        for (bool first = true; k < n; ++k, first = false) {
            if (!first) {
                // TJ numbers move left when positive, in thousandths of the size. At size 10 with
                // the pen at 105 and the glyph due at 107, the correction is -200, a move of 2 to
                // the right.
                const double adjust = std::round((pen - positions[k].x()) * 1000.0 / size);
                // The inner loop leaves without consuming glyph k, which then opens the next line.
                // The first glyph of a line skips this test, so each round places at least one.
                if (positions[k].y() != y || adjust > 0 || adjust < -MaxGap)
                    break;
                if (adjust != 0) {
                    m_content.append('>');
                    num(m_content, adjust);
                    m_content.append('<');
                    // The pen follows the rounded correction, as the reader's will, and not the
                    // wanted position; rounding errors therefore do not add up along the line.
                    pen -= adjust * size / 1000.0;
                }
            }
            hex4(m_content, ids[k]);
            pen += font.width(ids[k]) * size / 1000.0;
        }
        m_content.append(">] TJ\n");
    }
    m_content.append("ET\n");
}

// Spans do not nest here: a single flag tells glyphs that one is open. A span has to end on the
// page where it began, as marked content must balance within a content stream.
void PdfDocument::beginActualText(const QString &text)
{
    m_content.append("/Span << /ActualText " + textString(text) + " >> BDC\n");
    m_inActualText = true;
}

void PdfDocument::endActualText()
{
    m_content.append("EMC\n");
    m_inActualText = false;
}

void PdfDocument::invisibleGlyph(const QPointF &at, double size)
{
    // A font embedded already, else the default one if it can be.
    int index = -1;
    for (size_t i = 0; i < m_fonts.size() && index < 0; ++i)
        if (m_fonts[i]->embedded)
            index = int(i);
    if (index < 0) {
        QRawFont raw = QRawFont::fromFont(QFont());
        if (!raw.isValid() || !embeddable(raw))
            return;
        raw.setPixelSize(size);
        index = fontFor(raw);
        if (!m_fonts[size_t(index)]->embedded)
            return;
    } else if (!m_pageFonts.contains(index)) {
        m_pageFonts.append(index);
    }
    Font &font = *m_fonts[size_t(index)];
    // Called for its side effect: it marks glyph 0 as used, so its width is in the font's table.
    font.width(0);
    // Text mode 3 draws nothing. The mode would outlive ET, so it is set back to 0 below, or the
    // text after it would vanish too.
    m_content.append("BT\n3 Tr\n" + font.resource + ' ');
    nums(m_content, {size});
    m_content.append("Tf\n");
    nums(m_content, {1, 0, 0, -1, at.x(), at.y()});
    m_content.append("Tm [<0000>] TJ\n0 Tr\nET\n");
    // This Tf replaced the one glyphs remembers, so the remembered font and size must follow.
    m_textFont = index;
    m_textSize = size;
}

// Writes an embedded face as its five objects plus the font program's data in one of them:
// program, descriptor, glyph font, text map and the Type0 font that pages name. It must run after
// the last page, when f.used is complete.
bool PdfDocument::writeFont(Font &f, int index, QString *error)
{
    const QByteArray program = fontFile(f.raw, f.used);
    const QByteArray head = f.raw.fontTable("head");
    if (head.size() < 54 || program.isEmpty()) {
        if (error)
            *error = QStringLiteral("the font %1 cannot be embedded").arg(f.raw.familyName());
        return false;
    }
    // Font units per em, kept from being 0 as it divides. With 2048 units, a value of 1434 becomes
    // 700 thousandths.
    const double units = std::max<quint16>(1, be16(head, 18));
    auto perMille = [&](qint16 v) { return std::round(v * 1000.0 / units); };
    // A font of which only some glyphs are embedded is named with a tag of
    // six capitals of its own.
    const QByteArray name = "ZELVA" + QByteArray(1, char('A' + index % 26)) + '+' + postScriptName(f.raw);
    const double px = f.raw.pixelSize();

    const int file = newObject();
    const int descriptor = newObject();
    const int cid = newObject();
    const int toUnicode = newObject();

    writeStream(file, " /Length1 " + QByteArray::number(program.size()), program);

    QByteArray d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [ ";
    nums(d, {perMille(qint16(be16(head, 36))), perMille(qint16(be16(head, 38))), perMille(qint16(be16(head, 40))),
             perMille(qint16(be16(head, 42)))});
    d.append("] /ItalicAngle ");
    nums(d, {f.raw.style() == QFont::StyleNormal ? 0.0 : -12.0});
    d.append("/Ascent ");
    // Qt gives these metrics in pixels at the size the face was first met, so that size is divided
    // out: an ascent of 9.05 at 10 pixels is 905.
    nums(d, {std::round(f.raw.ascent() * 1000 / px)});
    d.append("/Descent ");
    // Qt's descent is positive below the baseline, PDF's is negative.
    nums(d, {-std::round(f.raw.descent() * 1000 / px)});
    d.append("/CapHeight ");
    nums(d, {std::round(f.raw.capHeight() * 1000 / px)});
    d.append("/StemV 80 ");
    d.append("/FontFile2 ");
    d.append(QByteArray::number(file) + " 0 R >>\nendobj\n");
    beginObject(descriptor);
    write(d);

    // Widths of the used glyphs, each as its number and a list of one. They are the same rounded
    // values glyphs moved its pen by, so a reader's pen agrees with the corrections in the page.
    QByteArray w = "[";
    for (size_t g = 0; g < f.used.size(); ++g)
        if (f.used[g]) {
            w.append(QByteArray::number(qulonglong(g)) + " [");
            num(w, f.widths[g]);
            w.append("] ");
        }
    w.append(']');
    beginObject(cid);
    write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name
          + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
          + QByteArray::number(descriptor) + " 0 R /DW 1000 /W " + w
          + " /CIDToGIDMap /Identity >>\nendobj\n");

    const std::map<quint32, char32_t> chars = charsOfGlyphs(f.raw.fontTable("cmap"), f.used);
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = chars.begin();
    while (it != chars.end()) {
        QByteArray block;
        int count = 0;
        // The CMap format allows at most 100 entries in a block, so longer maps are split.
        for (; it != chars.end() && count < 100; ++it, ++count) {
            block.append('<');
            hex4(block, it->first);
            block.append("> <");
            // The target is UTF-16: U+1F600 goes out as D83DDE00.
            const QString s = QString::fromUcs4(&it->second, 1);
            for (QChar c : s)
                hex4(block, c.unicode());
            block.append(">\n");
        }
        cmap.append(QByteArray::number(count) + " beginbfchar\n" + block + "endbfchar\n");
    }
    cmap.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    writeStream(toUnicode, QByteArray(), cmap);

    // This fills the number fontFor reserved and the pages already refer to.
    beginObject(f.type0);
    write("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts ["
          + QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");
    return !m_failed;
}

// Completes the file in an order that matters: the last pages, then the fonts, the page tree, the
// catalogue and the table of offsets. Call it once, after all drawing.
bool PdfDocument::finish(QString *error)
{
    auto failed = [&](const QString &why) {
        // A reason already in the string is kept, so the one writeFont gave is not replaced by the
        // general one.
        if (error && error->isEmpty())
            *error = why;
        return false;
    };
    // A document without any page gets a blank one.
    if (!m_inPage)
        newPage();
    // endPage writes the page before and queues the last one; the second call waits for that and
    // writes it.
    if (!endPage() || !writePendingPage())
        return failed(QStringLiteral("the output cannot be written"));
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i]->embedded && !writeFont(*m_fonts[i], int(i), error))
            return failed(QStringLiteral("the output cannot be written"));

    QByteArray kids;
    for (int p : m_pages)
        kids += QByteArray::number(p) + " 0 R ";
    beginObject(m_pagesObject);
    write("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qulonglong(m_pages.size()))
          + " >>\nendobj\n");
    beginObject(1);
    write("<< /Type /Catalog /Pages " + QByteArray::number(m_pagesObject) + " 0 R >>\nendobj\n");
    // The last number reserved; it has to come before the table, which has an entry for each
    // number.
    const int info = newObject();
    beginObject(info);
    write("<< /Title " + textString(m_title) + " /Creator " + textString(m_creator) + " /Producer "
          + textString(m_creator) + " >>\nendobj\n");

    // Taken before the table is written, since startxref must point at its first byte.
    const qint64 xref = m_written;
    QByteArray table = "xref\n0 " + QByteArray::number(qulonglong(m_offsets.size() + 1)) + "\n0000000000 65535 f \n";
    // Entries have a fixed length of 20 bytes, so a reader can jump to any of them: offset 1234 is
    // written as 0000001234. The count is one more than the objects, for entry 0, the head of the
    // free list.
    for (qint64 off : m_offsets) {
        const QByteArray at = QByteArray::number(std::max<qint64>(0, off));
        table.append(QByteArray(10 - std::min<qsizetype>(10, at.size()), '0') + at + " 00000 n \n");
    }
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(qulonglong(m_offsets.size() + 1)) + " /Root 1 0 R /Info "
          + QByteArray::number(info) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    if (m_failed)
        return failed(QStringLiteral("the output cannot be written"));
    return true;
}

} // namespace zelvar::printing
