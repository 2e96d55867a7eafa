/*
 * Splits rows, known here only by their line counts, into pages, and measures how full the fullest
 * page gets. paginate() cuts the pieces and mostOnAPage() reads them back against the same line
 * counts. pieceHeight() has to stay the same sum that paginate() adds up, or rows would be drawn
 * at other heights than the breaks were planned for.
 */
#include "printing/ReportPagination.h"

#include <algorithm>
#include <cmath>

namespace zelvar::printing {

double pieceHeight(const RowPiece &p, const PageGeometry &g)
{
    return g.rowPadding + p.lineCount * g.lineHeight;
}

std::vector<Page> paginate(const std::vector<int> &lineCounts, const PageGeometry &g)
{
    // Lines that fit on an empty page; a small tolerance keeps rounding from
    // dropping a line that fits exactly.
    const double eps = 1e-6;
    // A body of 100, padding 4 and line height 12 give 96 / 12 = 8 lines.
    const int linesPerPage = std::max(1, int(std::floor((g.bodyHeight - g.rowPadding + eps) / g.lineHeight)));

    std::vector<Page> pages(1);
    double used = 0;
    for (int row = 0; row < int(lineCounts.size()); ++row) {
        const int lines = std::max(1, lineCounts[size_t(row)]);
        const double h = g.rowPadding + lines * g.lineHeight;
        if (lines <= linesPerPage) {
            if (!pages.back().empty() && used + h > g.bodyHeight + eps) {
                pages.emplace_back();
                used = 0;
            }
            pages.back().push_back({row, 0, lines});
            used += h;
            continue;
        }
        // Higher than a page: fresh page, then whole pages of its lines.
        if (!pages.back().empty()) {
            pages.emplace_back();
            used = 0;
        }
        for (int first = 0; first < lines; first += linesPerPage) {
            if (first > 0) {
                pages.emplace_back();
                used = 0;
            }
            const int count = std::min(linesPerPage, lines - first);
            pages.back().push_back({row, first, count});
            // With 8 lines to a page, 20 lines become pieces of 8, 8 and 4; the last height stays
            // in used, so later rows can share that page.
            used += g.rowPadding + count * g.lineHeight;
        }
    }
    return pages;
}

long long mostOnAPage(const std::vector<Page> &pages, const std::vector<int> &lineCounts,
                      const std::vector<long long> &perRow)
{
    long long most = 0;
    for (const Page &page : pages) {
        long long on = 0;
        // A row missing from either list adds nothing. Multiplying comes before dividing: 100
        // characters over 3 lines give a 2-line piece 66.
        for (const RowPiece &piece : page)
            if (size_t(piece.row) < perRow.size() && size_t(piece.row) < lineCounts.size())
                on += perRow[size_t(piece.row)] * piece.lineCount / std::max(1, lineCounts[size_t(piece.row)]);
        most = std::max(most, on);
    }
    return most;
}

} // namespace zelvar::printing
