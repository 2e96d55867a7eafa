/*
 * Gives ReportRenderer one set of drawing calls with two outputs behind it. PainterSurface draws
 * through a QPainter and asks the paged device for new pages; PdfSurface hands the same calls to a
 * PdfDocument. Both keep a reference or pointer to what they draw on and own none of it, so the
 * target must outlive the surface.
 */
#pragma once
// Where a renderer's pages go (ReportRenderer.h): a painter on a paged
// device, or a PDF file of ours (PdfDocument.h). The renderer lays the
// page out; a surface only draws what it is given, in device pixels.

#include "printing/PdfDocument.h"
#include "printing/ReportRenderer.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QLineF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>

namespace zelvar::printing {

class ReportRenderer::Surface
{
public:
    virtual ~Surface() = default;
    virtual bool newPage() = 0;
    virtual void fill(const QRectF &r, const QColor &c) = 0;
    virtual void lines(const QList<QLineF> &lines, const QColor &c, double width) = 0;
    // Glyphs at absolute positions.
    virtual void glyphs(const QRawFont &font, const QList<quint32> &ids, const QList<QPointF> &positions,
                        const QColor &c) = 0;
    // A text the painter shapes, its baseline starting at at.
    virtual void text(const QPointF &at, const QString &text, const QFont &font, const QColor &c) = 0;
};

// The painter must already be active on the device passed with it, since pages are started on the
// device and everything else goes through the painter.
class PainterSurface : public ReportRenderer::Surface
{
public:
    PainterSurface(QPainter &p, QPagedPaintDevice *device) : m_p(p), m_device(device) {}
    bool newPage() override { return m_device->newPage(); }
    void fill(const QRectF &r, const QColor &c) override { m_p.fillRect(r, c); }
    void lines(const QList<QLineF> &lines, const QColor &c, double width) override
    {
        // Each method that needs a pen sets its own, so the order of calls doesn't matter and
        // nothing is restored afterwards.
        m_p.setPen(QPen(c, width));
        m_p.drawLines(lines);
    }
    void glyphs(const QRawFont &font, const QList<quint32> &ids, const QList<QPointF> &positions,
                const QColor &c) override
    {
        QGlyphRun r;
        r.setRawFont(font);
        r.setGlyphIndexes(ids);
        r.setPositions(positions);
        m_p.setPen(c);
        // The positions are already absolute, so the run is drawn from the origin: a glyph at
        // (120, 300) lands at (120, 300). Another origin would shift it twice.
        m_p.drawGlyphRun(QPointF(0, 0), r);
    }
    void text(const QPointF &at, const QString &text, const QFont &font, const QColor &c) override
    {
        m_p.setPen(c);
        m_p.setFont(font);
        m_p.drawText(at, text);
    }

private:
    QPainter &m_p;
    QPagedPaintDevice *m_device;
};

class PdfSurface : public ReportRenderer::Surface
{
public:
    explicit PdfSurface(PdfDocument &pdf) : m_pdf(pdf) {}
    bool newPage() override { return m_pdf.newPage(); }
    void fill(const QRectF &r, const QColor &c) override { m_pdf.fillRect(r, c); }
    void lines(const QList<QLineF> &lines, const QColor &c, double width) override
    {
        m_pdf.strokeLines(lines, c, width);
    }
    void glyphs(const QRawFont &font, const QList<quint32> &ids, const QList<QPointF> &positions,
                const QColor &c) override
    {
        m_pdf.glyphs(font, ids, positions, c);
    }
    // Shapes the text itself, then moves the glyphs so that the baseline falls on at: with at.y
    // 500 and an ascent of 40 the layout starts at 460.
    void text(const QPointF &at, const QString &text, const QFont &font, const QColor &c) override;

private:
    PdfDocument &m_pdf;
};

} // namespace zelvar::printing
