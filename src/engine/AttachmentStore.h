#pragma once
// The attachments' two tables of ours beside the register tables, on a file
// or a server: ZelvarAttachment (one row per document: entry, name, size,
// fingerprint, who added or removed it) and ZelvarAttachmentChunk (its
// bytes, in rows of AttachmentChunkBytes keyed by attachment and sequence).
// Chunk rows, not SQLite's incremental blob I/O nor a server's large
// objects: the same statements on both back ends, values always bound, a
// document stored in the caller's write transaction with its history row,
// ordinary rows the file and catalogue checks already cover, copied to a
// server like any row; one blob would also be capped by the file's value
// length limit, and large objects live outside the register's tables. What a
// row means is the register's (register/Attachments.h).

#include "engine/Database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace zelvar::engine {

inline constexpr const char *AttachmentTable = "ZelvarAttachment";
inline constexpr const char *AttachmentChunkTable = "ZelvarAttachmentChunk";
// Well under the file's value length limit; large enough that a round trip
// per chunk costs little against the bytes it carries.
inline constexpr qint64 AttachmentChunkBytes = 512 * 1024;

struct AttachmentRow {
    qint64 id = -1;
    qint64 entryKey = -1;
    QString name;
    QString kind;
    qint64 size = 0;
    QString sha256;
    qint64 chunks = 0;
    QString addedUtc;
    QString addedBy;
    QString addedHost;
    QString removedUtc; // empty: not removed
    QString removedBy;
    QString removedHost;
};

// What makes the two tables and their indexes where missing, with the
// column types of db's store; ensureOwnTables() runs them with the other
// tables of ours.
QStringList attachmentTableStatements(const Database &db);
// The tables' columns, as the layout check of ensureOwnTables() reads them.
const char *attachmentColumns();
const char *attachmentChunkColumns();

// Inside the caller's write transaction: a row for a document whose bytes
// follow (size, fingerprint and chunks as yet unknown); *id is its number.
bool beginAttachmentRow(Database &db, const AttachmentRow &row, qint64 *id, QString *error = nullptr);
bool appendAttachmentChunk(Database &db, qint64 id, qint64 seq, const QByteArray &bytes, QString *error = nullptr);
// The size, fingerprint and count of chunks, once all are written.
bool finishAttachmentRow(Database &db, qint64 id, qint64 size, const QString &sha256, qint64 chunks,
                         QString *error = nullptr);
// Marks a document removed; *marked false when it is not there or removed already.
bool markAttachmentRemoved(Database &db, qint64 id, const QString &atUtc, const QString &user, const QString &host,
                           bool *marked, QString *error = nullptr);

// Rows of one entry, in id order.
bool attachmentRows(Database &db, qint64 entryKey, bool withRemoved, std::vector<AttachmentRow> *out,
                    QString *error = nullptr);
// Rows of ids after `after`, at most limit, removed ones too.
bool attachmentRowsAfter(Database &db, qint64 after, int limit, std::vector<AttachmentRow> *out,
                         QString *error = nullptr);
bool attachmentRow(Database &db, qint64 id, std::optional<AttachmentRow> *out, QString *error = nullptr);
// One chunk's bytes; *found false when it is missing.
bool attachmentChunk(Database &db, qint64 id, qint64 seq, QByteArray *bytes, bool *found, QString *error = nullptr);

// The chunk row after (id, seq) in key order, whatever row of ours names it:
// how a copy reads and checks every chunk one at a time. *found false past the last.
struct ChunkRow {
    qint64 id = 0;
    qint64 seq = -1;
    QByteArray bytes;
};
bool nextAttachmentChunk(Database &db, const ChunkRow &after, ChunkRow *next, bool *found, QString *error = nullptr);

} // namespace zelvar::engine
