#pragma once
// Storing the plan of a scanned pile (FilingPlan.h): each planned document
// becomes a PDF of its pages and is attached to its entry, every document of
// one entry in one transaction, so that an entry gets all of its documents
// from the pile or none. No widgets.
#include "documents/FilingPlan.h"
#include "register/Attachments.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelvar::documents {

// The pile as the reader child gave it: each page as PNG, and its codes.
struct ReadPile {
    QList<QByteArray> pages;
    QList<QStringList> codes;
    int dpi = 200;
};

// The pages (0-based) of the pile into one PDF at path.
bool writePilePdf(const ReadPile &pile, const QList<int> &pages, const QString &path, QString *error = nullptr);

struct EntryFiled {
    qint64 key = -1;
    EntryCode code;
    int documents = 0;
    bool stored = false;
    QString error;
};

// Files every planned document under name; what each entry got. progress
// counts documents (done of total); false stops before the next entry.
QList<EntryFiled> fileDocuments(engine::Database &db, const ReadPile &pile, const FilingPlan &plan,
                                const QString &name, const AttachmentProgress &progress = {});

// "1-3, 5" of 0-based pages, as the user counts them.
QString pageRanges(const QList<int> &pages);

} // namespace zelvar::documents
