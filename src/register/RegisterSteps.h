#pragma once
// Short data steps that windows run on a register file through a connection
// of their own. Each returns its result or a failure with the engine's text;
// the window decides what to show (platform/RetryStep runs one with the
// Retry/Cancel message).

#include "engine/Database.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace zelvar {

// The fields of one stored entry that the document commands need.
struct EntryFields {
    QVariant data;
    QVariant zelvarino;
    QString entrataUscita;
    bool fax = false;
};

enum class EntryRead { Found, NotFound, Failed };

// Reads the entry whose `Indice` is `indice` from the register table of db.
// Failed (the engine's text in *error) when the query could not run.
EntryRead readEntry(engine::Database &db, qint32 indice, EntryFields *out, QString *error = nullptr);

// The definition of the table (or query source) `source` of the file at
// path, through a connection opened and closed here. False when the file
// could not be opened; true with *def empty when it has no such table.
bool readTableDef(const QString &path, const QString &source, std::optional<engine::TableDef> *def,
                  QString *error = nullptr);

} // namespace zelvar
