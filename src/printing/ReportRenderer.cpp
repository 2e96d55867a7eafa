/*
 * Lays a list out in device pixels and draws it page by page onto a surface, either a painter's or
 * a PDF file's. draw() runs the whole job: layout() reads every row once to count lines, checks
 * the budget and plans the pages, then drawPage() reads the rows a second time and lays them out
 * again for drawing. Both passes break text with the same code, fonts and column widths, which is
 * what makes the planned line numbers valid when drawing. Plain text becomes glyph runs through
 * the cached tables of Glyphs, and other text goes to Qt's shaping.
 */
#include "printing/ReportRenderer.h"

#include "printing/PdfDocument.h"
#include "printing/ReportSurfaces.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QRawFont>
#include <QPageSize>

#include <algorithm>
#include <cmath>

namespace zelvar::printing {

namespace {

QFont baseFont(const ReportTemplate &tpl)
{
    QFont f;
    if (!tpl.fontFamily.isEmpty())
        f.setFamilies({tpl.fontFamily});
    else
        f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Helvetica")});
    // The hint steers Qt's choice when none of the named families is installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(tpl.fontSize);
    return f;
}

const QColor ruleColor(160, 160, 160);
const QColor headingFill(228, 228, 228);
const QColor quietText(70, 70, 70);

} // namespace

// Glyphs and advances of the characters that need no shaping, looked up
// once per character. Latin, Greek and Cyrillic text with common punctuation
// is laid out here; anything else (combining marks, right-to-left scripts,
// characters the font lacks) goes to the painter's own text layout.
class ReportRenderer::Glyphs
{
public:
    // The tables are indexed by character code. plain() accepts nothing from 0x2150 up, so a wider
    // range there needs larger tables here.
    explicit Glyphs(const QRawFont &raw) : m_raw(raw), m_glyph(0x2150, Unknown), m_adv(0x2150, 0) {}

    bool valid() const { return m_raw.isValid(); }
    const QRawFont &raw() const { return m_raw; }

    // False when some character needs the painter's layout.
    // Line ends map to nothing; the caller breaks lines there.
    bool map(QStringView text, std::vector<quint32> *glyphs, std::vector<double> *adv)
    {
        // On a false return the two vectors are only partly filled and must not be used.
        glyphs->resize(size_t(text.size()));
        adv->resize(size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\n') {
                (*glyphs)[size_t(i)] = 0;
                (*adv)[size_t(i)] = 0;
                continue;
            }
            // This test has to come before the table lookups, since it also keeps the index within
            // the tables.
            if (!plain(c))
                return false;
            if (m_glyph[c] == Unknown)
                lookUp(c);
            if (m_glyph[c] == Missing)
                return false;
            (*glyphs)[size_t(i)] = m_glyph[c];
            (*adv)[size_t(i)] = m_adv[c];
        }
        return true;
    }

    // Blanks take their room but draw nothing, so they are left out of the
    // run: a sixth of a description's characters that the output need not
    // carry.
    QGlyphRun run(const quint32 *glyphs, const double *adv, int n)
    {
        // The text at hand may hold no blank, so map() may not have looked its glyph up yet.
        if (m_glyph[u' '] == Unknown)
            lookUp(u' ');
        // If the font has no blank this is Missing, which equals no mapped glyph, so nothing is
        // left out.
        const quint32 blank = m_glyph[u' '];
        QList<quint32> g;
        QList<QPointF> pos;
        g.reserve(n);
        pos.reserve(n);
        double x = 0;
        for (int i = 0; i < n; ++i) {
            if (glyphs[i] != blank) {
                g.append(glyphs[i]);
                pos.append(QPointF(x, 0));
            }
            // The position moves on for blanks too: "a b" with advances 10, 5 and 10 puts a at 0
            // and b at 15.
            x += adv[i];
        }
        QGlyphRun r;
        r.setRawFont(m_raw);
        r.setGlyphIndexes(g);
        r.setPositions(pos);
        return r;
    }

private:
    // Markers in the glyph table, far above the 16-bit glyph numbers of a font file. Missing is
    // remembered, so a character the font lacks is asked for only once.
    static constexpr quint32 Unknown = 0xFFFFFFFFu;
    static constexpr quint32 Missing = 0xFFFFFFFEu;

    // Works by code ranges alone. U+20AC passes, while U+0301 (combining), U+05D0 (Hebrew) and
    // U+200B (zero width) do not; one such character sends the whole text to layShaped().
    static bool plain(char16_t c)
    {
        if (c < 0x20)
            return false;
        if (c < 0x0300)
            return true;
        if (c < 0x0370) // combining marks
            return false;
        if (c < 0x0590) // Greek, Cyrillic, Armenian
            return true;
        if (c >= 0x1E00 && c < 0x2000) // Latin and Greek extended
            return true;
        if ((c >= 0x2000 && c <= 0x200A) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E))
            return true; // spaces and punctuation without the invisible controls
        if ((c >= 0x20A0 && c < 0x20C0) || (c >= 0x2100 && c < 0x2150))
            return true; // currency signs, letter-like symbols
        return false;
    }

    // Fills the table entry of one character, either with its glyph and advance or with Missing.
    // The caller has checked plain(c), so c is a valid index.
    void lookUp(char16_t c)
    {
        const QChar ch(c);
        quint32 g = 0;
        int n = 1;
        // Glyph 0 is the font's "no such character" box, so it counts as missing and not as a
        // glyph to draw.
        if (!m_raw.glyphIndexesForChars(&ch, 1, &g, &n) || n != 1 || g == 0) {
            m_glyph[c] = Missing;
            return;
        }
        QPointF a;
        // The font's own widths, not widths rounded for a screen: the
        // glyphs of a line then follow one another as the font spaces them,
        // which is how a PDF file places them without a correction each.
        m_raw.advancesForGlyphIndexes(&g, &a, 1, QRawFont::UseDesignMetrics);
        m_glyph[c] = g;
        m_adv[c] = a.x();
    }

    QRawFont m_raw;
    std::vector<quint32> m_glyph;
    std::vector<double> m_adv;
};

// m_rows is bound to the object m_own holds, which works because m_own is declared before it and
// so is initialised first. The template and the cells are kept by reference and must outlive the
// renderer.
ReportRenderer::ReportRenderer(const ReportTemplate &tpl, const std::vector<QStringList> &cells,
                               const QString &printDate)
    : m_tpl(tpl), m_own(std::make_unique<RowsInMemory>(cells)), m_rows(*m_own), m_printDate(printDate)
{
}

// The source and the template are held by reference and must outlive the renderer; m_own stays
// null.
ReportRenderer::ReportRenderer(const ReportTemplate &tpl, RowSource &rows, const QString &printDate)
    : m_tpl(tpl), m_rows(rows), m_printDate(printDate)
{
}

// Defined here because Glyphs is complete only in this file, and the unique_ptr members need the
// full type to delete it.
ReportRenderer::~ReportRenderer() = default;

// The slower way for text that Glyphs cannot map: Qt measures and breaks it. The lines it returns
// have an empty run, which tells put() to draw them as text. The result holds at least one line,
// so single() can take the first.
ReportRenderer::Cell ReportRenderer::layShaped(const QString &text, double width, bool canWrap, const QFont &font,
                                               QPaintDevice *dev) const
{
    const QFontMetricsF fm(font, dev);
    Cell out;
    auto add = [&](const QString &t) { out.push_back({t, QGlyphRun(), fm.horizontalAdvance(t)}); };
    if (!canWrap) {
        QString one = text;
        one.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
        add(fm.horizontalAdvance(one) <= width ? one : fm.elidedText(one, Qt::ElideRight, width));
        return out;
    }
    const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                       .replace(u'\r', u'\n').split(u'\n');
    for (const QString &para : paragraphs) {
        // A paragraph that fits skips QTextLayout; an empty one still gives a line, so blank lines
        // inside a text keep their height.
        if (para.isEmpty() || fm.horizontalAdvance(para) <= width) {
            add(para);
            continue;
        }
        QTextLayout tl(para, font, dev);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before the line's start and length are read, since it
            // decides where the line ends.
            line.setLineWidth(width);
            QString piece = para.mid(line.textStart(), line.textLength());
            // Blanks at the break would widen the line and push right-aligned or centred text off
            // its place.
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            add(piece);
        }
        tl.endLayout();
    }
    // Line ends at the end of a text would make the row higher for nothing; one line is kept even
    // when all are blank.
    while (out.size() > 1 && out.back().text.trimmed().isEmpty())
        out.pop_back();
    return out;
}

// Breaks or cuts one text by adding up cached advances, and hands it to layShaped() when a
// character cannot be mapped. countOnly changes what is stored for a line but not where lines
// break, so the counting pass and the drawing pass agree on line numbers. There, too, the result
// has at least one line.
ReportRenderer::Cell ReportRenderer::lay(const QString &text, double width, bool canWrap, Glyphs &glyphs,
                                         const QFont &font, QPaintDevice *dev, bool countOnly) const
{
    // Tabs print as blanks; paragraphs are the lines of the text.
    QString clean = text;
    clean.replace(u'\t', u' ');
    if (!canWrap)
        clean.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    else
        clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    std::vector<quint32> g;
    std::vector<double> a;
    // The original text goes on, since layShaped() treats line ends itself.
    if (!glyphs.valid() || !glyphs.map(clean, &g, &a))
        return layShaped(text, width, canWrap, font, dev);

    Cell out;
    auto emit = [&](const QString &src, qsizetype from, qsizetype to, const std::vector<quint32> &pg,
                    const std::vector<double> &pa) {
        // Trailing blanks are left out of both text and width, so that alignment goes by the
        // visible end of the line.
        while (to > from && src.at(to - 1) == u' ')
            --to;
        if (countOnly) {
            // Only whether the line is blank counts (trailing blank lines
            // are dropped); a literal marks it without copying the text.
            out.push_back({to > from ? QStringLiteral("x") : QString(), QGlyphRun(), 0});
            return;
        }
        double w = 0;
        for (qsizetype k = from; k < to; ++k)
            w += pa[size_t(k)];
        out.push_back({src.mid(from, to - from), glyphs.run(pg.data() + from, pa.data() + from, int(to - from)), w});
    };

    if (!canWrap) {
        double total = 0;
        for (double x : a)
            total += x;
        if (total <= width) {
            emit(clean, 0, clean.size(), g, a);
            return out;
        }
        // Cut with an ellipsis.
        std::vector<quint32> eg;
        std::vector<double> ea;
        // A font without the ellipsis leaves the cutting to Qt, which elides in its own way.
        if (!glyphs.map(u"\u2026", &eg, &ea))
            return layShaped(text, width, canWrap, font, dev);
        qsizetype k = 0;
        double w = 0;
        // Room for the ellipsis is kept from the start. With every advance 1 and width 5, "ab
        // cdef" stops at k = 4 and gives "ab c" plus the ellipsis, just 5 wide. When not even one
        // character fits, the ellipsis stands alone.
        while (k < clean.size() && w + a[size_t(k)] + ea[0] <= width)
            w += a[size_t(k++)];
        // At width 4 the same text stops after the blank, which is dropped so that the ellipsis
        // follows "ab" directly.
        while (k > 0 && clean.at(k - 1) == u' ')
            --k;
        const QString cut = clean.left(k) + QChar(0x2026);
        // g and a still belong to the whole text, so the shortened one is mapped afresh. All its
        // characters have been mapped before, so this cannot fail.
        glyphs.map(cut, &g, &a);
        emit(cut, 0, cut.size(), g, a);
        return out;
    }

    // Greedy breaking, after a blank, "-" or "/" where possible, else
    // between characters.
    qsizetype i = 0;
    const qsizetype n = clean.size();
    // The bound includes n, so an empty text, or one ending in a line end, still gives an empty
    // last paragraph; the loop at the end drops surplus ones.
    while (i <= n) {
        const qsizetype paraEnd = [&] {
            const qsizetype nl = clean.indexOf(u'\n', i);
            return nl < 0 ? n : nl;
        }();
        if (i == paraEnd)
            out.push_back({QString(), QGlyphRun(), 0});
        while (i < paraEnd) {
            const qsizetype lineStart = i;
            double w = 0;
            qsizetype lastBreak = -1;
            qsizetype j = i;
            while (j < paraEnd) {
                const double cw = a[size_t(j)];
                const QChar c = clean.at(j);
                // The first character of a line is taken even when it is wider than the column, or
                // i would never advance. A blank never forces a break: it may hang over the edge,
                // and emit() trims it.
                if (w + cw > width && j > lineStart && c != u' ')
                    break;
                w += cw;
                if (c == u' ' || c == u'-' || c == u'/')
                    lastBreak = j + 1;
                ++j;
            }
            // With every advance 1 and width 10, "hello world foo" overflows at the d of "world".
            // The last break is after the first blank, so the lines are "hello" and "world foo".
            const qsizetype end = j == paraEnd ? paraEnd : (lastBreak > lineStart ? lastBreak : j);
            emit(clean, lineStart, end, g, a);
            i = end;
            // Blanks after a break are skipped so that the next line starts with its text.
            while (i < paraEnd && clean.at(i) == u' ')
                ++i;
        }
        i = paraEnd + 1;
    }
    while (out.size() > 1 && out.back().text.trimmed().isEmpty())
        out.pop_back();
    return out;
}

// One unwrapped line for headings, titles and other page texts. An empty text gives an empty
// TextLine, which callers can test by its text.
ReportRenderer::TextLine ReportRenderer::single(const QString &text, double width, Glyphs &glyphs, const QFont &font,
                                                QPaintDevice *dev) const
{
    if (text.isEmpty())
        return {};
    return lay(text, width, false, glyphs, font, dev).front();
}

// Lays out the cells of one row and takes the highest cell as the row's line count. It needs the
// column widths, padding and body glyphs that layout() sets, so it cannot run before them.
ReportRenderer::CellLines ReportRenderer::layRow(const QStringList &row, QPaintDevice *dev, bool countOnly) const
{
    CellLines cl;
    cl.cells.resize(size_t(m_tpl.columns.size()));
    int lines = 1;
    for (int c = 0; c < m_tpl.columns.size(); ++c) {
        // A cell that does not wrap is one line, whatever its text.
        if (countOnly && !m_tpl.columns.at(c).wrap)
            continue;
        // A row may have fewer cells than the template has columns; the rest stay empty.
        const QString text = c < row.size() ? row.at(c) : QString();
        if (!text.isEmpty())
            cl.cells[size_t(c)] = lay(text, m_colW[size_t(c)] - 2 * m_padH, m_tpl.columns.at(c).wrap, *m_gBody, m_body,
                                      dev, countOnly);
        // An empty cell has no lines at all, so the starting value of 1 is what gives a row of
        // empty cells its height.
        lines = std::max(lines, int(cl.cells[size_t(c)].size()));
    }
    cl.lines = lines;
    return cl;
}

// Works out fonts, band heights and columns first, because counting lines needs the column widths.
// Then it reads all rows, plans the pages and leaves the source rewound for drawing. It returns
// false on a read failure, a cancelled run or a passed budget limit; for a cancelled run it sets
// only m_cancelled and leaves the error text to the caller.
bool ReportRenderer::layout(QPaintDevice *dev, const QSizeF &page, QString *error)
{
    m_page = page;
    m_body = baseFont(m_tpl);
    m_bold = m_body;
    m_bold.setBold(true);
    m_title = m_bold;
    m_title.setPointSizeF(m_tpl.fontSize * 1.6);
    m_small = m_body;
    // At font size 10 this is 8.5; at size 5 it would be 4.25, so the floor of 5 applies.
    m_small.setPointSizeF(std::max(5.0, m_tpl.fontSize * 0.85));

    const double dpi = dev->logicalDpiY();
    auto glyphsOf = [dpi](const QFont &f) {
        QRawFont raw = QRawFont::fromFont(f);
        // Glyph advances must be in the same device pixels as the column widths: 9 pt at 300 dpi
        // is 37.5 pixels.
        if (raw.isValid())
            raw.setPixelSize(f.pointSizeF() * dpi / 72.0);
        return std::make_unique<Glyphs>(raw);
    };
    m_gBody = glyphsOf(m_body);
    m_gBold = glyphsOf(m_bold);
    m_gTitle = glyphsOf(m_title);
    m_gSmall = glyphsOf(m_small);

    const QFontMetricsF body(m_body, dev);
    const QFontMetricsF bold(m_bold, dev);
    const QFontMetricsF title(m_title, dev);
    const QFontMetricsF small(m_small, dev);
    m_lineHeight = body.lineSpacing();
    m_bodyAscent = body.ascent();
    m_boldAscent = bold.ascent();
    m_titleAscent = title.ascent();
    m_smallAscent = small.ascent();
    m_padV = dpi * 1.5 / 72.0;  // 1.5 pt above and below a row's text
    m_padH = dpi * 2.5 / 72.0;  // 2.5 pt each side of a cell's text
    // At 300 dpi a rule is about 1.7 pixels wide; at 96 dpi it would be about 0.5, so it is raised
    // to 1.
    m_thin = std::max(1.0, dpi * 0.4 / 72.0);
    m_gap = dpi * 4 / 72.0;

    const bool hasHeader = !(m_tpl.headerLeft.isEmpty() && m_tpl.headerCenter.isEmpty() && m_tpl.headerRight.isEmpty());
    const bool hasFooter = !(m_tpl.footerLeft.isEmpty() && m_tpl.footerCenter.isEmpty() && m_tpl.footerRight.isEmpty());
    // An absent band has height 0, and drawPage() tests just that to decide whether to draw it.
    m_headerHeight = hasHeader ? small.lineSpacing() + m_gap : 0;
    m_titleHeight = m_tpl.title.isEmpty() ? 0 : title.lineSpacing() + m_gap;
    if (!m_tpl.subtitle.isEmpty())
        m_titleHeight += small.lineSpacing() + m_gap;
    m_headingHeight = bold.lineSpacing() + 2 * m_padV;
    m_footerHeight = hasFooter ? small.lineSpacing() + m_gap : 0;

    double total = 0;
    for (const ReportColumn &c : m_tpl.columns)
        total += c.width;
    // The same renderer can be laid out more than once, for instance by fitsBudget() and then
    // render(), so the old columns have to go.
    m_colX.clear();
    m_colW.clear();
    m_headings.clear();
    double x = 0;
    for (const ReportColumn &c : m_tpl.columns) {
        // Template widths are shares, not lengths: columns of 1 and 3 on a page 2000 pixels wide
        // get 500 and 1500.
        const double w = page.width() * c.width / total;
        m_colX.push_back(x);
        m_colW.push_back(w);
        // Headings are the same on every page, so they are laid out once here and kept.
        m_headings.push_back(single(c.heading, w - 2 * m_padH, *m_gBold, m_bold, dev));
        x += w;
    }

    // Only the line counts are kept: each page lays its rows out again when
    // it is drawn, so a long list never holds more than a page of laid-out
    // text.
    std::vector<int> lineCounts;
    std::vector<long long> glyphs;
    if (!m_rows.rewind(error))
        return false;
    // No row has been read yet; readTo() counts on from here, so this must go with the rewind.
    m_at = -1;
    QStringList row;
    for (;;) {
        QString why;
        if (!m_rows.next(&row, &why)) {
            // An empty reason means the end of the list, any other a failed read.
            if (why.isEmpty())
                break;
            if (error)
                *error = why;
            return false;
        }
        // Laying a text out costs with its length (shaping most of all): a
        // cell no list needs is refused before.
        for (const QString &cell : row)
            if (cell.size() > LayoutBudget::MaxCharactersPerCell)
                return refuse(LayoutBudget::Limit::CharactersPerCell, error);
        lineCounts.push_back(layRow(row, dev, true).lines);
        if (lineCounts.back() > LayoutBudget::MaxLinesPerCell)
            return refuse(LayoutBudget::Limit::LinesPerCell, error);
        glyphs.push_back(rowGlyphs(row, body.averageCharWidth()));
        // Progress is told after every 256 rows, with 0 pages because their number is not known
        // yet.
        if (m_progress && lineCounts.size() % 256 == 0 && !m_progress(qint64(lineCounts.size()), 0, 0)) {
            m_cancelled = true;
            return false;
        }
    }
    // Tells the full row count, which the calls in the loop reach only at multiples of 256.
    if (m_progress && !m_progress(qint64(lineCounts.size()), 0, 0)) {
        m_cancelled = true;
        return false;
    }
    // Taken before the summary is added: the summary gets the index m_rowCount, by which
    // drawPage() recognises it.
    m_rowCount = int(lineCounts.size());
    m_hasSummary = !m_tpl.summary.isEmpty();
    if (m_hasSummary)
        lineCounts.push_back(1);

    // Rows get what the fixed bands leave over, so a change to the height of a band in drawPage()
    // has to be made here too.
    m_geometry.bodyHeight = page.height() - m_headerHeight - m_titleHeight - m_headingHeight - m_footerHeight;
    m_geometry.lineHeight = m_lineHeight;
    m_geometry.rowPadding = 2 * m_padV;
    m_pages = paginate(lineCounts, m_geometry);
    // glyphs has no entry for the summary line, and mostOnAPage() passes over such a row.
    if (mostOnAPage(m_pages, lineCounts, glyphs) > LayoutBudget::MaxGlyphsPerPage)
        return refuse(LayoutBudget::Limit::GlyphsPerPage, error);
    return m_rows.rewind(error);
}

// Estimates from text lengths, without laying anything out. A wrapped cell counts in full, and a
// cell of one line counts at most what its column could hold.
qint64 ReportRenderer::rowGlyphs(const QStringList &row, double averageCharWidth) const
{
    qint64 n = 0;
    for (int c = 0; c < m_tpl.columns.size() && c < row.size(); ++c) {
        // Half the average width stands for narrow letters: a 300-pixel column with an average of
        // 20 gives 300 / 10 + 1 = 31 characters.
        const qint64 fits = qint64(m_colW[size_t(c)] / std::max(1.0, averageCharWidth / 2)) + 1;
        n += m_tpl.columns.at(c).wrap ? row.at(c).size() : std::min<qint64>(row.at(c).size(), fits);
    }
    return n;
}

// Returns false in every case, so that layout() can record the limit and leave in one statement.
bool ReportRenderer::refuse(LayoutBudget::Limit limit, QString *error)
{
    m_overBudget = limit;
    if (error)
        *error = QStringLiteral("the list is past the layout budget (%1)").arg(LayoutBudget::limitOf(limit));
    return false;
}

// Moves forward only, which is enough because the pieces come in row order. For a row continued
// from the page before, m_at already equals row, so m_row is used again without reading.
bool ReportRenderer::readTo(int row, QString *error)
{
    while (m_at < row) {
        QString why;
        // The counting pass found this row, so an end of the list here means that the source now
        // gives fewer rows.
        if (!m_rows.next(&m_row, &why)) {
            if (error)
                *error = why.isEmpty() ? QStringLiteral("the rows changed while the list was drawn") : why;
            return false;
        }
        ++m_at;
    }
    return true;
}

namespace {

// The glyph runs of one page body in one run: far fewer text objects in
// the output than one per line.
struct GlyphBatch {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;

    bool add(const QGlyphRun &run, const QPointF &at)
    {
        // The first run after a flush sets the font of the batch. A run in another font is
        // refused, and the caller then draws it by itself.
        if (glyphs.isEmpty())
            font = run.rawFont();
        else if (run.rawFont() != font)
            return false;
        glyphs += run.glyphIndexes();
        // Positions in a run start from its own baseline origin and are moved to their place on
        // the page.
        for (const QPointF &p : run.positions())
            positions.append(p + at);
        return true;
    }
    void flush(ReportRenderer::Surface &s, const QColor &c)
    {
        if (glyphs.isEmpty())
            return;
        s.glyphs(font, glyphs, positions, c);
        glyphs.clear();
        positions.clear();
    }
};

// Draws one line at once, as glyphs when it was mapped and as text when its run is empty. The
// point is the left end of the baseline, not the top of the line.
void put(ReportRenderer::Surface &s, const QPointF &at, const QString &text, const QGlyphRun &run, const QFont &font,
         const QColor &c)
{
    if (run.isEmpty()) {
        s.text(at, text, font, c);
        return;
    }
    QList<QPointF> pos = run.positions();
    for (QPointF &p : pos)
        p += at;
    s.glyphs(run.rawFont(), run.glyphIndexes(), pos, c);
}

} // namespace

// Goes down the page with y as the top of the next band, in the order whose heights layout()
// subtracted. Pages have to be drawn in ascending order, since the row source is only read
// forward.
bool ReportRenderer::drawPage(Surface &s, QPaintDevice *dev, int pageIndex, QString *error)
{
    PlaceholderValues v;
    v.page = pageIndex + 1;
    // The total is known on the first page already, because layout() has planned all pages.
    v.pages = int(m_pages.size());
    v.printDate = m_printDate;
    v.title = m_tpl.title;
    v.count = m_rowCount;
    v.period = m_tpl.periodText;

    const double width = m_page.width();
    auto threeTexts = [&](double y, const QString &l, const QString &c, const QString &r) {
        const double base = y + m_smallAscent;
        const TextLine lt = single(expandPlaceholders(l, v), width, *m_gSmall, m_small, dev);
        const TextLine ct = single(expandPlaceholders(c, v), width, *m_gSmall, m_small, dev);
        const TextLine rt = single(expandPlaceholders(r, v), width, *m_gSmall, m_small, dev);
        if (!lt.text.isEmpty())
            put(s, QPointF(0, base), lt.text, lt.run, m_small, quietText);
        // Centred on the page: a text 300 wide on a width of 2000 starts at 850.
        if (!ct.text.isEmpty())
            put(s, QPointF((width - ct.width) / 2, base), ct.text, ct.run, m_small, quietText);
        if (!rt.text.isEmpty())
            put(s, QPointF(width - rt.width, base), rt.text, rt.run, m_small, quietText);
    };

    double y = 0;
    if (m_headerHeight > 0) {
        threeTexts(y, m_tpl.headerLeft, m_tpl.headerCenter, m_tpl.headerRight);
        y += m_headerHeight;
    }
    if (m_titleHeight > 0) {
        const TextLine t = single(expandPlaceholders(m_tpl.title, v), width, *m_gTitle, m_title, dev);
        put(s, QPointF(0, y + m_titleAscent), t.text, t.run, m_title, Qt::black);
        if (!m_tpl.subtitle.isEmpty()) {
            const QFontMetricsF title(m_title, dev);
            const TextLine sub = single(expandPlaceholders(m_tpl.subtitle, v), width, *m_gSmall, m_small, dev);
            put(s, QPointF(0, y + title.lineSpacing() + m_gap + m_smallAscent), sub.text, sub.run, m_small, quietText);
        }
        y += m_titleHeight;
    }

    // Column headings.
    s.fill(QRectF(0, y, width, m_headingHeight), headingFill);
    s.lines({QLineF(0, y, width, y), QLineF(0, y + m_headingHeight, width, y + m_headingHeight)}, Qt::black, m_thin * 2);
    for (int c = 0; c < m_tpl.columns.size(); ++c) {
        const TextLine &h = m_headings[size_t(c)];
        const Qt::Alignment align = m_tpl.columns.at(c).alignment;
        const double inner = m_colW[size_t(c)] - 2 * m_padH;
        double x = m_colX[size_t(c)] + m_padH;
        // With 400 inside the padding and a heading 100 wide, right alignment moves it by 300 and
        // centring by 150.
        if (align & Qt::AlignRight)
            x += inner - h.width;
        else if (align & Qt::AlignHCenter)
            x += (inner - h.width) / 2;
        put(s, QPointF(x, y + m_padV + m_boldAscent), h.text, h.run, m_bold, Qt::black);
    }
    y += m_headingHeight;

    // Rows: texts first, then the rules between them in one go.
    GlyphBatch batch;
    QList<QLineF> rules;
    const Page &page = m_pages[size_t(pageIndex)];
    for (const RowPiece &piece : page) {
        const double h = pieceHeight(piece, m_geometry);
        const bool summary = m_hasSummary && piece.row == m_rowCount;
        if (summary) {
            // The rows collected so far are sent out before the summary, which is bold and drawn
            // directly.
            batch.flush(s, Qt::black);
            s.lines({QLineF(0, y, width, y)}, Qt::black, m_thin * 2);
            const TextLine t = single(expandPlaceholders(m_tpl.summary, v), width - 2 * m_padH, *m_gBold, m_bold, dev);
            put(s, QPointF(m_padH, y + m_padV + m_boldAscent), t.text, t.run, m_bold, Qt::black);
            y += h;
            // The summary is not in the row source, so it must not reach readTo(), which would run
            // into the end of the rows and fail.
            continue;
        }
        if (!readTo(piece.row, error))
            return false;
        // Laid out in full this time, and again for each page the row runs over.
        const CellLines row = layRow(m_row, dev);
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const Cell &lines = row.cells[size_t(c)];
            const Qt::Alignment align = m_tpl.columns.at(c).alignment;
            const double inner = m_colW[size_t(c)] - 2 * m_padH;
            const int last = std::min(int(lines.size()), piece.firstLine + piece.lineCount);
            // A row continued from the page before shows its one-line
            // cells (number, date...) again, so the page says whose text it is.
            const bool repeat = piece.firstLine > 0 && !m_tpl.columns.at(c).wrap && !lines.empty();
            for (int l = repeat ? 0 : piece.firstLine; l < (repeat ? 1 : last); ++l) {
                const TextLine &t = lines[size_t(l)];
                if (t.text.isEmpty())
                    continue;
                double x = m_colX[size_t(c)] + m_padH;
                if (align & Qt::AlignRight)
                    x += inner - t.width;
                else if (align & Qt::AlignHCenter)
                    x += (inner - t.width) / 2;
                const int row = repeat ? 0 : l - piece.firstLine;
                const QPointF at(x, y + m_padV + row * m_lineHeight + m_bodyAscent);
                // Shaped lines have no glyphs to collect, so they are drawn at once as text.
                if (t.run.isEmpty() || !batch.add(t.run, at))
                    put(s, at, t.text, t.run, m_body, Qt::black);
            }
        }
        y += h;
        rules.append(QLineF(0, y, width, y));
    }
    batch.flush(s, Qt::black);
    if (!rules.isEmpty())
        s.lines(rules, ruleColor, m_thin);

    if (m_footerHeight > 0) {
        // The footer's height includes the gap above it, so the text starts below the gap and ends
        // at the lower edge of the page.
        const double fy = m_page.height() - m_footerHeight + m_gap;
        threeTexts(fy, m_tpl.footerLeft, m_tpl.footerCenter, m_tpl.footerRight);
    }
    return true;
}

// Clears the results of an earlier run, lays the list out and asks the surface for a page before
// drawing each one, the first included.
bool ReportRenderer::draw(Surface &surface, QPaintDevice *dev, const QSizeF &page, QString *error)
{
    m_pages.clear();
    m_cancelled = false;
    m_overBudget = LayoutBudget::Limit::None;
    if (!layout(dev, page, error)) {
        if (m_cancelled && error)
            *error = QStringLiteral("cancelled");
        return false;
    }
    // paginate() puts at least one line on a page even without room for it, so a body lower than
    // one padded line is caught here, before any page is started.
    if (m_geometry.bodyHeight < m_lineHeight + m_geometry.rowPadding) {
        if (error)
            *error = QStringLiteral("the page is too small for the list");
        return false;
    }
    for (int i = 0; i < int(m_pages.size()); ++i) {
        if (!surface.newPage()) {
            if (error)
                *error = QStringLiteral("a new page cannot be started");
            return false;
        }
        if (!drawPage(surface, dev, i, error))
            return false;
        // Asked after each page, the last one too, so a run can still be cancelled once everything
        // is drawn.
        if (m_progress && !m_progress(m_rowCount, i + 1, int(m_pages.size()))) {
            m_cancelled = true;
            if (error)
                *error = QStringLiteral("cancelled");
            return false;
        }
    }
    return true;
}

namespace {
void setUpPage(QPagedPaintDevice *device, const ReportTemplate &tpl)
{
    device->setPageOrientation(tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    device->setPageMargins(QMarginsF(tpl.marginsMm, tpl.marginsMm, tpl.marginsMm, tpl.marginsMm),
                           QPageLayout::Millimeter);
}
} // namespace

// Uses the same page setup and paint rectangle as render(), so the counts hold for the real run.
// The check for a page too small for one line is made in draw(), not here.
bool ReportRenderer::fitsBudget(QPagedPaintDevice *device, QString *error)
{
    setUpPage(device, m_tpl);
    m_overBudget = LayoutBudget::Limit::None;
    m_cancelled = false;
    const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiY());
    return layout(device, QSizeF(paint.size()), error);
}

bool ReportRenderer::render(QPagedPaintDevice *device, QString *error)
{
    // Orientation and margins are set before the painter begins, so that they hold from the first
    // page on.
    setUpPage(device, m_tpl);
    QPainter p;
    if (!p.begin(device)) {
        if (error)
            *error = QStringLiteral("the output cannot be opened");
        return false;
    }
    // The painter opens on the first page: the surface starts the others.
    class Pages : public PainterSurface
    {
    public:
        using PainterSurface::PainterSurface;
        // draw() asks for a page before the first one too, but the painter has already opened
        // that. The first call clears the flag and returns true without a page break; later calls
        // start real pages.
        bool newPage() override { return m_first ? !(m_first = false) : PainterSurface::newPage(); }

    private:
        bool m_first = true;
    } surface(p, device);
    const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiY());
    const bool drawn = draw(surface, p.device(), QSizeF(paint.size()), error);
    // end() comes first in the condition so that it runs after a failed drawing too; in that case
    // the error from draw() is kept.
    if (!p.end() && drawn) {
        if (error)
            *error = QStringLiteral("the output cannot be finished");
        return false;
    }
    return drawn;
}

// Takes the page size from the caller, and orientation and margins from the template. Text is
// measured against the document's own metrics device, so no painter is involved here.
bool ReportRenderer::renderPdf(QIODevice *out, const QPageSize &pageSize, const PdfSetup &setup, QString *error)
{
    const QPageLayout layout(pageSize, m_tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(m_tpl.marginsMm, m_tpl.marginsMm, m_tpl.marginsMm, m_tpl.marginsMm),
                             QPageLayout::Millimeter);
    PdfDocument pdf(out, layout, setup.dpi);
    pdf.setTitle(setup.title);
    pdf.setCreator(setup.creator);
    PdfSurface surface(pdf);
    // finish() is reached only when every page was drawn; after a failure or a cancelled run it is
    // not called.
    if (!draw(surface, pdf.metrics(), pdf.paintSize(), error))
        return false;
    return pdf.finish(error);
}

} // namespace zelvar::printing
