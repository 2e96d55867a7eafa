#include "printing/ReportRenderer.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QRawFont>

#include <algorithm>
#include <QElapsedTimer>
#include <cstdio>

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
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(tpl.fontSize);
    return f;
}

const QColor ruleColor(160, 160, 160);
const QColor headingFill(228, 228, 228);
const QColor quietText(70, 70, 70);

} // namespace

ReportRenderer::ReportRenderer(const ReportTemplate &tpl, const std::vector<QStringList> &cells,
                               const QString &printDate)
    : m_tpl(tpl), m_cells(cells), m_printDate(printDate)
{
}

// Glyphs and advances of the characters that need no shaping, looked up
// once per character. Latin, Greek and Cyrillic text with common punctuation
// is laid out here; anything else (combining marks, right-to-left scripts,
// characters the font lacks) goes to the painter's own text layout.
class ReportRenderer::Glyphs
{
public:
    explicit Glyphs(const QRawFont &raw) : m_raw(raw), m_glyph(0x2150, Unknown), m_adv(0x2150, 0) {}

    bool valid() const { return m_raw.isValid(); }
    const QRawFont &raw() const { return m_raw; }

    // False when some character needs the painter's layout.
    // Line ends map to nothing; the caller breaks lines there.
    bool map(QStringView text, std::vector<quint32> *glyphs, std::vector<double> *adv)
    {
        glyphs->resize(size_t(text.size()));
        adv->resize(size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\n') {
                (*glyphs)[size_t(i)] = 0;
                (*adv)[size_t(i)] = 0;
                continue;
            }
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

    QGlyphRun run(const quint32 *glyphs, const double *adv, int n) const
    {
        QList<quint32> g(glyphs, glyphs + n);
        QList<QPointF> pos;
        pos.reserve(n);
        double x = 0;
        for (int i = 0; i < n; ++i) {
            pos.append(QPointF(x, 0));
            x += adv[i];
        }
        QGlyphRun r;
        r.setRawFont(m_raw);
        r.setGlyphIndexes(g);
        r.setPositions(pos);
        return r;
    }

private:
    static constexpr quint32 Unknown = 0xFFFFFFFFu;
    static constexpr quint32 Missing = 0xFFFFFFFEu;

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

    void lookUp(char16_t c)
    {
        const QChar ch(c);
        quint32 g = 0;
        int n = 1;
        if (!m_raw.glyphIndexesForChars(&ch, 1, &g, &n) || n != 1 || g == 0) {
            m_glyph[c] = Missing;
            return;
        }
        QPointF a;
        m_raw.advancesForGlyphIndexes(&g, &a, 1);
        m_glyph[c] = g;
        m_adv[c] = a.x();
    }

    QRawFont m_raw;
    std::vector<quint32> m_glyph;
    std::vector<double> m_adv;
};

ReportRenderer::Cell ReportRenderer::layShaped(const QString &text, double width, bool canWrap,
                                               QPaintDevice *dev) const
{
    const QFontMetricsF fm(m_body, dev);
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
        if (para.isEmpty() || fm.horizontalAdvance(para) <= width) {
            add(para);
            continue;
        }
        QTextLayout tl(para, m_body, dev);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            QString piece = para.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            add(piece);
        }
        tl.endLayout();
    }
    while (out.size() > 1 && out.back().text.trimmed().isEmpty())
        out.pop_back();
    return out;
}

ReportRenderer::Cell ReportRenderer::lay(const QString &text, double width, bool canWrap, Glyphs &glyphs,
                                         QPaintDevice *dev) const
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
    if (!glyphs.valid() || !glyphs.map(clean, &g, &a))
        return layShaped(text, width, canWrap, dev);

    Cell out;
    auto emit = [&](qsizetype from, qsizetype to, const std::vector<quint32> &pg, const std::vector<double> &pa) {
        while (to > from && clean.at(to - 1) == u' ')
            --to;
        double w = 0;
        for (qsizetype k = from; k < to; ++k)
            w += pa[size_t(k)];
        out.push_back({clean.mid(from, to - from), glyphs.run(pg.data() + from, pa.data() + from, int(to - from)), w});
    };

    if (!canWrap) {
        double total = 0;
        for (double x : a)
            total += x;
        if (total <= width) {
            emit(0, clean.size(), g, a);
            return out;
        }
        // Cut with an ellipsis.
        std::vector<quint32> eg;
        std::vector<double> ea;
        if (!glyphs.map(u"\u2026", &eg, &ea))
            return layShaped(text, width, canWrap, dev);
        qsizetype k = 0;
        double w = 0;
        while (k < clean.size() && w + a[size_t(k)] + ea[0] <= width)
            w += a[size_t(k++)];
        while (k > 0 && clean.at(k - 1) == u' ')
            --k;
        const QString cut = clean.left(k) + QChar(0x2026);
        glyphs.map(cut, &g, &a);
        emit(0, cut.size(), g, a);
        out.back().text = cut;
        return out;
    }

    // Greedy breaking, after a blank, "-" or "/" where possible, else
    // between characters.
    qsizetype i = 0;
    const qsizetype n = clean.size();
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
                if (w + cw > width && j > lineStart && c != u' ')
                    break;
                w += cw;
                if (c == u' ' || c == u'-' || c == u'/')
                    lastBreak = j + 1;
                ++j;
            }
            const qsizetype end = j == paraEnd ? paraEnd : (lastBreak > lineStart ? lastBreak : j);
            emit(lineStart, end, g, a);
            i = end;
            while (i < paraEnd && clean.at(i) == u' ')
                ++i;
        }
        i = paraEnd + 1;
    }
    while (out.size() > 1 && out.back().text.trimmed().isEmpty())
        out.pop_back();
    return out;
}

void ReportRenderer::layout(QPainter &p, const QSizeF &page)
{
    QPaintDevice *dev = p.device();
    m_page = page;
    m_body = baseFont(m_tpl);
    m_bold = m_body;
    m_bold.setBold(true);
    m_title = m_bold;
    m_title.setPointSizeF(m_tpl.fontSize * 1.6);
    m_small = m_body;
    m_small.setPointSizeF(std::max(5.0, m_tpl.fontSize * 0.85));

    const double dpi = dev->logicalDpiY();
    const QFontMetricsF body(m_body, dev);
    const QFontMetricsF title(m_title, dev);
    const QFontMetricsF small(m_small, dev);
    m_lineHeight = body.lineSpacing();
    m_padV = dpi * 1.5 / 72.0;  // 1.5 pt above and below a row's text
    m_padH = dpi * 2.5 / 72.0;  // 2.5 pt each side of a cell's text
    m_thin = std::max(1.0, dpi * 0.4 / 72.0);
    m_gap = dpi * 4 / 72.0;

    const bool hasHeader = !(m_tpl.headerLeft.isEmpty() && m_tpl.headerCenter.isEmpty() && m_tpl.headerRight.isEmpty());
    const bool hasFooter = !(m_tpl.footerLeft.isEmpty() && m_tpl.footerCenter.isEmpty() && m_tpl.footerRight.isEmpty());
    m_headerHeight = hasHeader ? small.lineSpacing() + m_gap : 0;
    m_titleHeight = m_tpl.title.isEmpty() ? 0 : title.lineSpacing() + m_gap;
    m_headingHeight = QFontMetricsF(m_bold, dev).lineSpacing() + 2 * m_padV;
    m_footerHeight = hasFooter ? small.lineSpacing() + m_gap : 0;

    double total = 0;
    for (const ReportColumn &c : m_tpl.columns)
        total += c.width;
    m_colX.clear();
    m_colW.clear();
    double x = 0;
    for (const ReportColumn &c : m_tpl.columns) {
        const double w = page.width() * c.width / total;
        m_colX.push_back(x);
        m_colW.push_back(w);
        x += w;
    }

    QRawFont raw = QRawFont::fromFont(m_body);
    if (raw.isValid())
        raw.setPixelSize(m_body.pointSizeF() * dpi / 72.0);
    Glyphs glyphs(raw);

    m_rows.clear();
    m_rows.reserve(m_cells.size() + 1);
    std::vector<int> lineCounts;
    lineCounts.reserve(m_cells.size() + 1);
    for (const QStringList &row : m_cells) {
        CellLines cl;
        cl.cells.resize(m_tpl.columns.size());
        int lines = 1;
        for (int c = 0; c < m_tpl.columns.size(); ++c) {
            const QString text = c < row.size() ? row.at(c) : QString();
            if (!text.isEmpty())
                cl.cells[size_t(c)] = lay(text, m_colW[size_t(c)] - 2 * m_padH, m_tpl.columns.at(c).wrap, glyphs, dev);
            lines = std::max(lines, int(cl.cells[size_t(c)].size()));
        }
        cl.lines = lines;
        lineCounts.push_back(lines);
        m_rows.push_back(std::move(cl));
    }
    m_hasSummary = !m_tpl.summary.isEmpty();
    if (m_hasSummary) {
        CellLines cl;
        cl.lines = 1;
        lineCounts.push_back(1);
        m_rows.push_back(std::move(cl));
    }

    m_geometry.bodyHeight = page.height() - m_headerHeight - m_titleHeight - m_headingHeight - m_footerHeight;
    m_geometry.lineHeight = m_lineHeight;
    m_geometry.rowPadding = 2 * m_padV;
    m_pages = paginate(lineCounts, m_geometry);
}

void ReportRenderer::drawPage(QPainter &p, int pageIndex)
{
    QPaintDevice *dev = p.device();
    PlaceholderValues v;
    v.page = pageIndex + 1;
    v.pages = int(m_pages.size());
    v.printDate = m_printDate;
    v.title = m_tpl.title;
    v.count = int(m_cells.size());

    const double width = m_page.width();
    auto threeTexts = [&](double y, const QString &l, const QString &c, const QString &r) {
        const QFontMetricsF fm(m_small, dev);
        p.setFont(m_small);
        p.setPen(quietText);
        const double base = y + fm.ascent();
        const QString lt = expandPlaceholders(l, v), ct = expandPlaceholders(c, v), rt = expandPlaceholders(r, v);
        if (!lt.isEmpty())
            p.drawText(QPointF(0, base), lt);
        if (!ct.isEmpty())
            p.drawText(QPointF((width - fm.horizontalAdvance(ct)) / 2, base), ct);
        if (!rt.isEmpty())
            p.drawText(QPointF(width - fm.horizontalAdvance(rt), base), rt);
    };

    double y = 0;
    if (m_headerHeight > 0) {
        threeTexts(y, m_tpl.headerLeft, m_tpl.headerCenter, m_tpl.headerRight);
        y += m_headerHeight;
    }
    if (m_titleHeight > 0) {
        p.setFont(m_title);
        p.setPen(Qt::black);
        p.drawText(QPointF(0, y + QFontMetricsF(m_title, dev).ascent()), expandPlaceholders(m_tpl.title, v));
        y += m_titleHeight;
    }

    // Column headings.
    p.fillRect(QRectF(0, y, width, m_headingHeight), headingFill);
    p.setPen(QPen(Qt::black, m_thin * 2));
    p.drawLine(QPointF(0, y), QPointF(width, y));
    p.drawLine(QPointF(0, y + m_headingHeight), QPointF(width, y + m_headingHeight));
    {
        const QFontMetricsF fm(m_bold, dev);
        p.setFont(m_bold);
        for (int c = 0; c < m_tpl.columns.size(); ++c) {
            const ReportColumn &col = m_tpl.columns.at(c);
            const double inner = m_colW[size_t(c)] - 2 * m_padH;
            const QString h = fm.elidedText(col.heading, Qt::ElideRight, inner);
            double x = m_colX[size_t(c)] + m_padH;
            if (col.alignment & Qt::AlignRight)
                x += inner - fm.horizontalAdvance(h);
            else if (col.alignment & Qt::AlignHCenter)
                x += (inner - fm.horizontalAdvance(h)) / 2;
            p.drawText(QPointF(x, y + m_padV + fm.ascent()), h);
        }
    }
    y += m_headingHeight;

    // Rows.
    const QFontMetricsF fm(m_body, dev);
    const double ascent = fm.ascent();
    const QPen rulePen(ruleColor, m_thin);
    const Page &page = m_pages[size_t(pageIndex)];
    for (const RowPiece &piece : page) {
        const double h = pieceHeight(piece, m_geometry);
        const bool summary = m_hasSummary && piece.row == int(m_rows.size()) - 1;
        if (summary) {
            p.setPen(QPen(Qt::black, m_thin * 2));
            p.drawLine(QPointF(0, y), QPointF(width, y));
            p.setFont(m_bold);
            p.drawText(QPointF(m_padH, y + m_padV + QFontMetricsF(m_bold, dev).ascent()),
                       expandPlaceholders(m_tpl.summary, v));
            y += h;
            continue;
        }
        const CellLines &row = m_rows[size_t(piece.row)];
        p.setFont(m_body);
        p.setPen(Qt::black);
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const Cell &lines = row.cells[size_t(c)];
            const ReportColumn &col = m_tpl.columns.at(c);
            const double inner = m_colW[size_t(c)] - 2 * m_padH;
            const int last = std::min(int(lines.size()), piece.firstLine + piece.lineCount);
            for (int l = piece.firstLine; l < last; ++l) {
                const TextLine &t = lines[size_t(l)];
                if (t.text.isEmpty())
                    continue;
                double x = m_colX[size_t(c)] + m_padH;
                if (col.alignment & Qt::AlignRight)
                    x += inner - t.width;
                else if (col.alignment & Qt::AlignHCenter)
                    x += (inner - t.width) / 2;
                const QPointF at(x, y + m_padV + (l - piece.firstLine) * m_lineHeight + ascent);
                if (qEnvironmentVariableIsSet("NOTEXT")) continue;
                if (t.run.isEmpty())
                    p.drawText(at, t.text);
                else
                    p.drawGlyphRun(at, t.run);
            }
        }
        y += h;
        if (!qEnvironmentVariableIsSet("NORULE")) {
        p.setPen(rulePen);
        p.drawLine(QPointF(0, y), QPointF(width, y));
        }
    }

    if (m_footerHeight > 0) {
        const double fy = m_page.height() - m_footerHeight + m_gap;
        p.setPen(QPen(ruleColor, m_thin));
        p.drawLine(QPointF(0, fy - m_gap / 2), QPointF(width, fy - m_gap / 2));
        threeTexts(fy, m_tpl.footerLeft, m_tpl.footerCenter, m_tpl.footerRight);
    }
}

bool ReportRenderer::render(QPagedPaintDevice *device, QString *error)
{
    m_pages.clear();
    device->setPageOrientation(m_tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    device->setPageMargins(QMarginsF(m_tpl.marginsMm, m_tpl.marginsMm, m_tpl.marginsMm, m_tpl.marginsMm),
                           QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(device)) {
        if (error)
            *error = QStringLiteral("the output cannot be opened");
        return false;
    }
    QElapsedTimer T; T.start();
    const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiY());
    layout(p, QSizeF(paint.size()));
    std::fprintf(stderr, "layout %.3f\n", T.nsecsElapsed()/1e9);
    if (m_geometry.bodyHeight < m_lineHeight + m_geometry.rowPadding) {
        p.end();
        if (error)
            *error = QStringLiteral("the page is too small for the list");
        return false;
    }
    for (int i = 0; i < int(m_pages.size()); ++i) {
        if (i > 0 && !device->newPage()) {
            p.end();
            if (error)
                *error = QStringLiteral("a new page cannot be started");
            return false;
        }
        drawPage(p, i);
    }
    std::fprintf(stderr, "draw %.3f\n", T.nsecsElapsed()/1e9);
    if (!p.end()) {
        if (error)
            *error = QStringLiteral("the output cannot be finished");
        return false;
    }
    return true;
}

} // namespace zelvar::printing
