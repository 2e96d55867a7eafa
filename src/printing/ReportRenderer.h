#pragma once
// Draws a prepared list on any paged device - a printer, the printer of a
// preview window - or into a PDF file of our own writing (PdfDocument.h),
// with the same layout: on every page the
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

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QPageSize;
class QPagedPaintDevice;

namespace zelvar::printing {

// The rows a renderer draws, read from the first one as often as it needs:
// once to count lines and pages, once to draw.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // Back before the first row.
    virtual bool rewind(QString *error) = 0;
    // The shown texts of the next row, one per template column; false at
    // the end, or on a failure (then *error says why).
    virtual bool next(QStringList *cells, QString *error) = 0;
};

// Rows held in memory.
class RowsInMemory : public RowSource
{
public:
    explicit RowsInMemory(const std::vector<QStringList> &cells) : m_cells(cells) {}
    bool rewind(QString *) override
    {
        m_at = 0;
        return true;
    }
    bool next(QStringList *cells, QString *) override
    {
        if (m_at >= m_cells.size())
            return false;
        *cells = m_cells[m_at++];
        return true;
    }

private:
    const std::vector<QStringList> &m_cells;
    size_t m_at = 0;
};

class ReportRenderer
{
public:
    // cells[i] = the shown texts of row i, one per template column.
    ReportRenderer(const ReportTemplate &tpl, const std::vector<QStringList> &cells, const QString &printDate);
    // Rows read from the source, a page at a time.
    ReportRenderer(const ReportTemplate &tpl, RowSource &rows, const QString &printDate);
    ~ReportRenderer();

    // Told how far a run has come: rows read while the pages are counted
    // (pages = 0), then pages drawn of pages. False cancels the run.
    using Progress = std::function<bool(qint64 rows, int page, int pages)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // Sets the device's orientation and margins from the template, lays the
    // list out in the device's metrics and draws every page. False, with the
    // reason, when the device cannot be painted on, the rows cannot be read
    // or the run was cancelled (cancelled() then says so).
    bool render(QPagedPaintDevice *device, QString *error = nullptr);
    // The layout alone, as render() would make it on the device, drawing
    // nothing: false when the list is past the budget (overBudget() says
    // which) or its rows cannot be read. For a printer or a preview, before
    // a job or a window is opened.
    bool fitsBudget(QPagedPaintDevice *device, QString *error = nullptr);
    // The same pages as a PDF file written to out (PdfDocument.h): far
    // faster than a QPdfWriter on a long list.
    struct PdfSetup {
        QString title, creator;
        int dpi = 300;
    };
    bool renderPdf(QIODevice *out, const QPageSize &pageSize, const PdfSetup &setup, QString *error = nullptr);
    bool cancelled() const { return m_cancelled; }
    // Why the last run was refused before drawing (None: it was not): a
    // wrapped cell or a page past the layout budget (ReportTemplate.h).
    LayoutBudget::Limit overBudget() const { return m_overBudget; }

    class Surface; // where the pages go (ReportSurfaces.h)

    // After render(): pages drawn and rows listed.
    int pageCount() const { return int(m_pages.size()); }
    int rowCount() const { return m_rowCount; }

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

    bool draw(Surface &surface, QPaintDevice *dev, const QSizeF &page, QString *error);
    bool layout(QPaintDevice *dev, const QSizeF &page, QString *error);
    // countOnly: only the cells that can take more than one line.
    CellLines layRow(const QStringList &row, QPaintDevice *dev, bool countOnly = false) const;
    // The characters a row draws at most (a cell cut short counts what fits).
    qint64 rowGlyphs(const QStringList &row, double averageCharWidth) const;
    // Past the budget: says which limit, and the run stops before drawing.
    bool refuse(LayoutBudget::Limit limit, QString *error);
    bool drawPage(Surface &s, QPaintDevice *dev, int pageIndex, QString *error);
    // Reads on to the given row of the list.
    bool readTo(int row, QString *error);
    // countOnly: the lines without their texts and glyphs.
    Cell lay(const QString &text, double width, bool canWrap, Glyphs &glyphs, const QFont &font, QPaintDevice *dev,
             bool countOnly = false) const;
    Cell layShaped(const QString &text, double width, bool canWrap, const QFont &font, QPaintDevice *dev) const;
    TextLine single(const QString &text, double width, Glyphs &glyphs, const QFont &font, QPaintDevice *dev) const;

    const ReportTemplate &m_tpl;
    std::unique_ptr<RowsInMemory> m_own;
    RowSource &m_rows;
    QString m_printDate;
    Progress m_progress;
    bool m_cancelled = false;
    LayoutBudget::Limit m_overBudget = LayoutBudget::Limit::None;
    int m_at = -1; // row of the list m_row holds
    QStringList m_row;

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
