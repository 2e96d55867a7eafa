#pragma once
// Draws a prepared list on any paged device - a PDF writer, a printer, the
// printer of a preview window - with the same layout: on every page the
// header line, the title, the column headings, as many rows as fit and the
// footer line. Long texts of "wrap" columns break over several lines; a row
// higher than a page is split between lines (ReportPagination.h).

#include "printing/ReportPagination.h"
#include "printing/ReportTemplate.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace zelvar::printing {

class ReportRenderer
{
public:
    // cells[i] = the shown texts of row i, one per template column.
    ReportRenderer(const ReportTemplate &tpl, const std::vector<QStringList> &cells, const QString &printDate);
    ~ReportRenderer();

    // Sets the device's orientation and margins from the template, lays the
    // list out in the device's metrics and draws every page. False, with the
    // reason, when the device cannot be painted on.
    bool render(QPagedPaintDevice *device, QString *error = nullptr);

    // After render(): pages drawn.
    int pageCount() const { return int(m_pages.size()); }

private:
    // One printed line of a cell: laid out once into glyphs when the text
    // is plain enough to need no shaping (drawn as a glyph run), else kept
    // as text for the painter to shape.
    struct TextLine {
        QString text;
        QGlyphRun run;
        double width = 0;
    };
    using Cell = std::vector<TextLine>;
    struct CellLines {
        std::vector<Cell> cells; // per column
        int lines = 1;
    };
    class Glyphs;

    void layout(QPainter &p, const QSizeF &page);
    // countOnly: only the cells that can take more than one line.
    CellLines layRow(size_t row, QPaintDevice *dev, bool countOnly = false) const;
    void drawPage(QPainter &p, int pageIndex);
    Cell lay(const QString &text, double width, bool canWrap, Glyphs &glyphs, const QFont &font,
             QPaintDevice *dev) const;
    Cell layShaped(const QString &text, double width, bool canWrap, const QFont &font, QPaintDevice *dev) const;
    TextLine single(const QString &text, double width, Glyphs &glyphs, const QFont &font, QPaintDevice *dev) const;

    const ReportTemplate &m_tpl;
    const std::vector<QStringList> &m_cells;
    QString m_printDate;

    // Layout, in device pixels.
    QSizeF m_page;
    QFont m_body, m_bold, m_title, m_small;
    std::unique_ptr<Glyphs> m_gBody, m_gBold, m_gTitle, m_gSmall;
    double m_lineHeight = 0, m_padH = 0, m_padV = 0, m_thin = 0;
    double m_bodyAscent = 0, m_boldAscent = 0, m_titleAscent = 0, m_smallAscent = 0;
    double m_headerHeight = 0, m_titleHeight = 0, m_headingHeight = 0, m_footerHeight = 0, m_gap = 0;
    std::vector<double> m_colX, m_colW;
    std::vector<TextLine> m_headings;
    int m_rowCount = 0; // rows laid out; the summary line, when there is one, follows them
    bool m_hasSummary = false;
    PageGeometry m_geometry;
    std::vector<Page> m_pages;
};

} // namespace zelvar::printing
