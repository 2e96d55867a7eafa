/*
 * Turns a filing plan into attachments. Documents are grouped by entry; for each entry a
 * transaction is opened, each document is written as a temporary PDF and attached, and the
 * transaction is committed or rolled back. A failed entry is reported in the result and does not
 * stop the ones after it.
 */
#include "documents/PileFiling.h"

#include "documents/PagesPdf.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace zelvar::documents {

bool writePilePdf(const ReadPile &pile, const QList<int> &pages, const QString &path, QString *error)
{
    PagesPdf pdf(path);
    for (int i : pages) {
        QImage image;
        // The index is checked before the page is touched. Returning early drops the unfinished
        // PDF, so nothing appears at path; an empty list of pages fails in finish().
        if (i < 0 || i >= pile.pages.size() || !image.loadFromData(pile.pages.at(i), "png")
            || !pdf.addPage(image, pile.dpi)) {
            if (error)
                *error = QStringLiteral("page %1").arg(i + 1);
            return false;
        }
    }
    return pdf.finish(error);
}

QList<EntryFiled> fileDocuments(engine::Database &db, const ReadPile &pile, const FilingPlan &plan,
                                const QString &name, const AttachmentProgress &progress)
{
    // Entries in the order their first document comes in the pile.
    QList<qint64> order;
    // Holds pointers into plan.documents, which must stay unchanged during the run. The map sorts
    // by key, hence the separate list for the order of the pile.
    std::map<qint64, QList<const PlannedDocument *>> byEntry;
    for (const PlannedDocument &d : plan.documents) {
        if (!byEntry.count(d.key))
            order << d.key;
        byEntry[d.key] << &d;
    }
    QList<EntryFiled> out;
    const QTemporaryDir dir;
    const qint64 total = plan.documents.size();
    qint64 done = 0;
    for (qint64 key : std::as_const(order)) {
        const QList<const PlannedDocument *> &docs = byEntry[key];
        EntryFiled filed{key, docs.first()->code, int(docs.size()), false, {}};
        // Asked between entries, outside a transaction: stopping keeps the entries already
        // committed, and those not reached are missing from the result.
        if (progress && !progress(done, total))
            break;
        // Rolled back whole when any of its documents fails.
        bool ok = dir.isValid() && db.beginWholeWrite();
        if (!ok)
            filed.error = dir.isValid() ? db.lastError() : dir.errorString();
        for (int i = 0; ok && i < docs.size(); ++i) {
            const QString pdf = dir.filePath(QStringLiteral("%1-%2.pdf").arg(key).arg(i));
            ok = writePilePdf(pile, docs.at(i)->pages, pdf, &filed.error);
            QFile file(pdf);
            if (ok && !(ok = file.open(QIODevice::ReadOnly)))
                filed.error = file.errorString();
            ok = ok && addAttachment(db, key, file, name, nullptr, &filed.error);
            // Closed before removal, since Windows does not delete a file that is open.
            file.close();
            QFile::remove(pdf);
        }
        if (ok && !(ok = db.commit()))
            filed.error = db.lastError();
        if (!ok && db.inTransaction())
            db.rollback();
        filed.stored = ok;
        out << filed;
        done += docs.size();
    }
    if (progress)
        progress(done, total);
    return out;
}

// Pages 3, 4, 9 give "4-5, 10": j runs on while the next page is one higher. The list is not
// sorted, so the ranges follow its order.
QString pageRanges(const QList<int> &pages)
{
    QStringList parts;
    for (int i = 0; i < pages.size();) {
        int j = i;
        while (j + 1 < pages.size() && pages.at(j + 1) == pages.at(j) + 1)
            ++j;
        parts << (j == i ? QString::number(pages.at(i) + 1)
                         : QStringLiteral("%1-%2").arg(pages.at(i) + 1).arg(pages.at(j) + 1));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace zelvar::documents
