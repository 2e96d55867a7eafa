#include "printing/ReportSurfaces.h"

#include <QTextLayout>

#include <algorithm>

namespace zelvar::printing {

void PdfSurface::text(const QPointF &at, const QString &text, const QFont &font, const QColor &c)
{
    // Shaped as a painter would shape it.
    QTextLayout tl(text, font, m_pdf.metrics());
    tl.beginLayout();
    QTextLine line = tl.createLine();
    tl.endLayout();
    if (!line.isValid())
        return;
    const QPointF origin(at.x(), at.y() - line.ascent());
    const QList<QGlyphRun> runs = tl.glyphRuns();
    // Glyph 0 is the box of a character the font lacks: it maps back
    // to no character, so the line carries its text beside the glyphs.
    const bool missing = std::any_of(runs.begin(), runs.end(),
                                     [](const QGlyphRun &r) { return r.glyphIndexes().contains(0u); });
    if (missing)
        m_pdf.beginActualText(text);
    for (const QGlyphRun &run : runs) {
        QList<QPointF> pos = run.positions();
        for (QPointF &p : pos)
            p += origin;
        m_pdf.glyphs(run.rawFont(), run.glyphIndexes(), pos, c);
    }
    if (missing)
        m_pdf.endActualText();
}

} // namespace zelvar::printing
