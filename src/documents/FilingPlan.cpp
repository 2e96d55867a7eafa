/*
 * Turns the barcode texts of a pile's pages into a plan of documents per entry and pages left for
 * the user. labelOf() judges each page by itself, planFiling() cuts the pile where a label stands
 * and asks the lookup which entry is meant, and entriesOfCode() answers that from the register.
 * Nothing here writes to the register.
 */
#include "documents/FilingPlan.h"

#include "engine/Database.h"
#include "resources/Strings.h"

#include <optional>

namespace zelvar::documents {

namespace {

const QString OurPrefix = QStringLiteral("ZLV-");

// What one page says: no label, a label of one entry, or a label that
// cannot be taken as one.
struct PageLabel {
    bool isLabel = false;
    std::optional<EntryCode> code;
    // Preset so that labelOf() can return at the first code that does not parse; it counts only
    // while code is empty.
    UnplacedReason fault = UnplacedReason::UnreadableLabel;
    QStringList ours;
};

PageLabel labelOf(const QStringList &codes)
{
    PageLabel label;
    for (const QString &c : codes) {
        if (!c.startsWith(OurPrefix))
            continue;
        label.isLabel = true;
        // The same code read twice on a page is one label, not a conflict.
        if (!label.ours.contains(c))
            label.ours << c;
    }
    if (!label.isLabel)
        return label;
    std::optional<EntryCode> one;
    for (const QString &c : std::as_const(label.ours)) {
        const std::optional<EntryCode> parsed = EntryCode::parse(c);
        if (!parsed)
            return label; // UnreadableLabel
        // Codes are judged in the order read, so the first fault met is the one reported.
        if (one && !(*one == *parsed)) {
            label.fault = UnplacedReason::ConflictingLabels;
            return label;
        }
        one = parsed;
    }
    label.code = one;
    return label;
}

} // namespace

FilingPlan planFiling(const QList<QStringList> &codesPerPage, const EntryLookup &lookup)
{
    FilingPlan plan;
    // The part being gathered: a document, or pages to be placed by hand.
    std::optional<PlannedDocument> document;
    std::optional<UnplacedPages> loose;
    // At most one of the two is set at any time. Closing when neither is set adds nothing, which
    // is the case before the first page.
    auto close = [&] {
        if (document)
            plan.documents << *document;
        if (loose)
            plan.unplaced << *loose;
        document.reset();
        loose.reset();
    };
    for (int page = 0; page < codesPerPage.size(); ++page) {
        const PageLabel label = labelOf(codesPerPage.at(page));
        if (!label.isLabel) {
            if (document)
                document->pages << page;
            else if (loose)
                loose->pages << page;
            else
                loose = UnplacedPages{UnplacedReason::BeforeFirstLabel, {}, {page}};
            continue;
        }
        // Every label page starts a new part, even with the code of the part before. Labels A,
        // none, A after one bare page give loose page 0, a document of pages 1 and 2 and another
        // of page 3, if A names one entry.
        close();
        if (!label.code) {
            loose = UnplacedPages{label.fault, label.ours, {page}};
            continue;
        }
        // An empty lookup finds nothing, so each readable label ends as NoSuchEntry.
        const QList<qint64> keys = lookup ? lookup(*label.code) : QList<qint64>{};
        if (keys.size() == 1)
            document = PlannedDocument{*label.code, keys.first(), {page}};
        else
            loose = UnplacedPages{keys.isEmpty() ? UnplacedReason::NoSuchEntry : UnplacedReason::AmbiguousEntry,
                                  label.ours, {page}};
    }
    // The last part has no label after it to close it.
    close();
    return plan;
}

QList<qint64> entriesOfCode(engine::Database &db, const EntryCode &code)
{
    // The year stops at 9998 because the query also needs the following year in four digits.
    if (code.number <= 0 || code.year < 1 || code.year > 9998 || (code.direction != 1 && code.direction != 2))
        return {};
    // Every value is a number the code's own form allows: nothing of the
    // label reaches the query as text.
    const QString y = QString::number(code.year), next = QString::number(code.year + 1);
    // The year is a half-open range: 2024 takes dates from #01/01/2024# up to but not including
    // #01/01/2025#, so times on the last day still count.
    const QString query = QStringLiteral("select Indice from Zelvarino where Zelvarino = ") + QString::number(code.number)
        + QStringLiteral(" and EntrataUscita = \"") + QString::number(code.direction)
        + QStringLiteral("\" and Data >= #01/01/") + y + QStringLiteral("# and Data < #01/01/") + next
        + QStringLiteral("# order by Indice");
    const std::unique_ptr<engine::Recordset> rs = db.openRecordset(query, engine::RecordsetType::Snapshot);
    QList<qint64> keys;
    if (!rs)
        return keys;
    for (bool more = rs->moveFirst(); more && !rs->eof(); more = rs->moveNext())
        keys << rs->value(0).toLongLong();
    return keys;
}

QString unplacedReasonText(UnplacedReason reason)
{
    switch (reason) {
    case UnplacedReason::BeforeFirstLabel: return text(760);
    case UnplacedReason::UnreadableLabel: return text(761);
    case UnplacedReason::ConflictingLabels: return text(762);
    case UnplacedReason::NoSuchEntry: return text(763);
    case UnplacedReason::AmbiguousEntry: return text(764);
    }
    return {};
}

} // namespace zelvar::documents
