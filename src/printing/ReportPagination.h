#pragma once
// Page breaking of a list: a pure function of the rows' heights.
//
// A row is `padding + lines * lineHeight` high. Rows are never split while
// they fit on a page: a row that does not fit in what is left of a page
// starts the next one. A row higher than a whole page starts on a fresh page
// and is split between lines over as many pages as it needs; each page gets
// as many of its lines as fit (at least one, so the list always advances),
// and every piece carries the row's padding.

#include <vector>

namespace zelvar::printing {

struct PageGeometry {
    double bodyHeight = 0; // room for rows on one page (below the headings)
    double lineHeight = 1;
    double rowPadding = 0; // added once to every row or piece of a row
};

struct RowPiece {
    int row = 0;
    int firstLine = 0;
    int lineCount = 0;
    bool operator==(const RowPiece &) const = default;
};

using Page = std::vector<RowPiece>;

// lineCounts[i] = text lines of row i (0 counts as 1). There is always at
// least one page, empty when there are no rows.
std::vector<Page> paginate(const std::vector<int> &lineCounts, const PageGeometry &g);

double pieceHeight(const RowPiece &p, const PageGeometry &g);

// The most of perRow (a count per row, such as its characters) that one
// page holds; a piece of a row split over pages holds its share of lines.
long long mostOnAPage(const std::vector<Page> &pages, const std::vector<int> &lineCounts,
                      const std::vector<long long> &perRow);

} // namespace zelvar::printing
