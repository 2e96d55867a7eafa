#pragma once
// The lookup window's rules that need no window: splitting the argument
// lists, the grid's column widths, the search query and the resize layout.

#include "engine/Database.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvar::lookup {

// The field and heading lists keep at most this many pieces; later pieces
// are dropped.
inline constexpr int MaxPieces = 10;

// Splits Stringa at the one-character Separatore. The pieces go to
// TabRisultato from index 1 on (index 0 stays empty and unused) and their
// number to ContaCampi. Pieces are not trimmed; a trailing separator adds no
// empty piece; a separator that is not exactly one character never matches.
void SpezzaStringa(const QString &Stringa, const QString &Separatore, QStringList &TabRisultato,
                   int &ContaCampi);

// Widths in twips of columns 0..n of a grid w twips wide showing n headings.
// With no heading the grid keeps column 0 alone.
QList<int> columnWidthsTwips(int w, int n);

// A like literal, quotes included, that matches any text containing the
// fragment literally: quotes doubled, the wildcards * ? # [ put in brackets.
QString containsPattern(const QString &fragment);

// The search: the fields in order from the table; a non-empty fragment must
// be found in one of the fields whose type is Text (an or-list in brackets);
// a non-empty filter is joined by "and" as it stands. Without a table
// definition no field counts as text.
QString buildLookupQuery(const QString &table, const QStringList &fields,
                         const std::optional<engine::TableDef> &definition,
                         const QString &fragment, const QString &filter);

// Where the resize rule puts the controls for an outer window size of W x H
// twips; widths and heights never go below zero.
struct LookupLayout {
    QRect griglia, cmdOk, cmdAnnulla, cmdAvvia, txtRadice;
};
LookupLayout lookupLayoutTwips(int W, int H);

} // namespace zelvar::lookup
