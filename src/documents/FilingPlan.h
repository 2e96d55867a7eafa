#pragma once
// Filing a pile of scanned pages by their number labels: the pile is cut at
// every page that carries one of our labels, and each part is planned for
// the entry its label names. What cannot be placed for certain (pages
// before the first label, labels that do not read as one of ours, labels of
// entries the register does not hold or holds twice) is listed for the user
// to place by hand: nothing is filed by guess. The plan is a plain value;
// storing it is a separate step.
#include "documents/EntryCode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelvar::engine {
class Database;
}

namespace zelvar::documents {

// One document of the pile for one entry: the label's page and the pages
// after it up to the next label (0-based page numbers of the pile).
struct PlannedDocument {
    EntryCode code;
    qint64 key = 0;      // the entry's Indice
    QList<int> pages;
    bool operator==(const PlannedDocument &) const = default;
};

enum class UnplacedReason {
    BeforeFirstLabel,   // pages ahead of any label
    UnreadableLabel,    // a code of ours that does not read as an entry code
    ConflictingLabels,  // one page with the codes of two entries
    NoSuchEntry,        // the register holds no entry of that code
    AmbiguousEntry,     // the register holds more than one
};

struct UnplacedPages {
    UnplacedReason reason = UnplacedReason::BeforeFirstLabel;
    QStringList codes;   // what the label page said, for the user
    QList<int> pages;
    bool operator==(const UnplacedPages &) const = default;
};

struct FilingPlan {
    QList<PlannedDocument> documents;
    QList<UnplacedPages> unplaced;
    bool operator==(const FilingPlan &) const = default;
};

// The Indice of every entry the code names (none, one, or more than one
// where the register's numbers were changed by hand).
using EntryLookup = std::function<QList<qint64>(const EntryCode &)>;

// codesPerPage: the barcode texts read on each page of the pile, in order.
// Codes of other senders (an invoice's QR) leave a page an ordinary page.
FilingPlan planFiling(const QList<QStringList> &codesPerPage, const EntryLookup &lookup);

// The lookup on a register: entries of that number, direction and year of
// their date. Empty also when the register cannot be read (placed by hand).
QList<qint64> entriesOfCode(engine::Database &db, const EntryCode &code);

// What the user is told about unplaced pages, in the current language.
QString unplacedReasonText(UnplacedReason reason);

} // namespace zelvar::documents
