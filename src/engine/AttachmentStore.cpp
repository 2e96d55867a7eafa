/*
 * Stores documents attached to register entries: one row for each document and its bytes cut into
 * numbered chunk rows. Writing takes three steps in the caller's transaction: beginAttachmentRow()
 * makes an unfinished row and returns its number, appendAttachmentChunk() adds the pieces under
 * that number, and finishAttachmentRow() fills in size, fingerprint and count. Removal only stamps
 * the row; its chunks stay. Row queries share readRows(), while the two chunk readers share a
 * length limit and a type check, so an oversized or foreign value ends in an error instead of
 * being loaded.
 */
#include "engine/AttachmentStore.h"

namespace zelvar::engine {

namespace {

// rowOf() reads these by position, 0 for id to 12 for removed_host: a change of order or a new
// column has to be made in both places and in the CREATE TABLE statement.
const char *const columns = "id, entry_key, name, kind, size, sha256, chunks, added_utc, added_by, added_host, "
                            "removed_utc, removed_by, removed_host";
const char *const chunkColumns = "attachment_id, seq, bytes";

// Returns false whatever happens, so callers can end with "return setError(...)" or put it after
// ||.
bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Takes the database's last error, so it has to come before a further call on db.
bool fail(Database &db, QString *error)
{
    return setError(error, db.lastError());
}

// The removal columns are NULL until a document is removed; they arrive as empty strings, which
// AttachmentRow takes as not removed.
QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The chunk's bytes when they are no longer than the program writes them:
// a row made elsewhere is not read into memory whatever its size.
QString boundedBytes()
{
    // Brings a placeholder of its own, ahead of those in the WHERE clause, so the limit must be
    // bound first. With 524288 as the limit, a chunk of exactly that length is returned and one
    // byte more gives NULL.
    return QStringLiteral("CASE WHEN length(bytes) <= ? THEN bytes END");
}

// A value stored as text, or too long (read as null), is not our bytes.
bool ourBytes(const QVariant &v, QString *error)
{
    if (v.typeId() == QMetaType::QByteArray && !v.isNull())
        return true;
    return setError(error, QStringLiteral("A stored chunk of the attachment is not bytes the program writes."));
}

AttachmentRow rowOf(const QVariantList &r)
{
    AttachmentRow a;
    a.id = r.value(0).toLongLong();
    a.entryKey = r.value(1).toLongLong();
    a.name = text(r.value(2));
    a.kind = text(r.value(3));
    a.size = r.value(4).toLongLong();
    a.sha256 = text(r.value(5));
    a.chunks = r.value(6).toLongLong();
    a.addedUtc = text(r.value(7));
    a.addedBy = text(r.value(8));
    a.addedHost = text(r.value(9));
    a.removedUtc = text(r.value(10));
    a.removedBy = text(r.value(11));
    a.removedHost = text(r.value(12));
    return a;
}

// The pieces are simply joined: where and tail must each start with a blank, and tail lands after
// ORDER BY. On failure *out keeps what it had.
bool readRows(Database &db, const QString &where, const QVariantList &params, std::vector<AttachmentRow> *out,
              QString *error, const QString &tail = {})
{
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT ") + QLatin1StringView(columns) + QStringLiteral(" FROM ZelvarAttachment")
                         + where + QStringLiteral(" ORDER BY id") + tail,
                     params, &rows))
        return fail(db, error);
    out->clear();
    out->reserve(rows.size());
    for (const QVariantList &r : rows)
        out->push_back(rowOf(r));
    return true;
}

} // namespace

// IF NOT EXISTS lets the statements run again on a store that has the tables. The chunk table's
// primary key refuses a sequence number used twice for one attachment and gives the order
// nextAttachmentChunk() walks in; the index serves both the filter and the id order of
// attachmentRows().
QStringList attachmentTableStatements(const Database &db)
{
    const QString id = db.ownColumnType(Database::OwnColumn::CounterKey);
    const QString big = db.ownColumnType(Database::OwnColumn::Integer64);
    const QString bytes = db.ownColumnType(Database::OwnColumn::Bytes);
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS ZelvarAttachment(id ") + id + QStringLiteral(", entry_key ") + big
            + QStringLiteral(" NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, size ") + big
            + QStringLiteral(" NOT NULL, sha256 TEXT NOT NULL, chunks ") + big
            + QStringLiteral(" NOT NULL, added_utc TEXT NOT NULL, added_by TEXT NOT NULL, added_host TEXT NOT NULL, "
                             "removed_utc TEXT, removed_by TEXT, removed_host TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ZelvarAttachmentChunk(attachment_id ") + big
            + QStringLiteral(" NOT NULL, seq ") + big + QStringLiteral(" NOT NULL, bytes ") + bytes
            + QStringLiteral(" NOT NULL, PRIMARY KEY (attachment_id, seq))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ZelvarAttachment_entry ON ZelvarAttachment(entry_key, id)"),
    };
}

const char *attachmentColumns()
{
    return columns;
}

const char *attachmentChunkColumns()
{
    return chunkColumns;
}

bool beginAttachmentRow(Database &db, const AttachmentRow &row, qint64 *id, QString *error)
{
    // RETURNING on both back ends: the file's rowid or the server's identity.
    std::vector<QVariantList> rows;
    // Size, fingerprint and chunks are NOT NULL, so they hold 0, '' and 0 until
    // finishAttachmentRow() sets them.
    if (!db.querySql(QStringLiteral("INSERT INTO ZelvarAttachment(entry_key, name, kind, size, sha256, chunks, "
                                    "added_utc, added_by, added_host) VALUES (?, ?, ?, 0, '', 0, ?, ?, ?) RETURNING id"),
                     {row.entryKey, row.name, row.kind, row.addedUtc, row.addedBy, row.addedHost}, &rows))
        return fail(db, error);
    if (rows.size() != 1)
        return setError(error, QStringLiteral("The register did not number the attachment."));
    *id = rows.front().value(0).toLongLong();
    return true;
}

// The length is not checked here: the caller cuts the document into pieces of at most
// AttachmentChunkBytes, since a longer one would be refused on reading.
bool appendAttachmentChunk(Database &db, qint64 id, qint64 seq, const QByteArray &bytes, QString *error)
{
    return db.executeSql(QStringLiteral("INSERT INTO ZelvarAttachmentChunk(attachment_id, seq, bytes) VALUES (?, ?, ?)"),
                         {id, seq, bytes})
        || fail(db, error);
}

bool finishAttachmentRow(Database &db, qint64 id, qint64 size, const QString &sha256, qint64 chunks, QString *error)
{
    int changed = 0;
    if (!db.executeSql(QStringLiteral("UPDATE ZelvarAttachment SET size = ?, sha256 = ?, chunks = ? WHERE id = ?"),
                       {size, sha256, chunks, id}, &changed))
        return fail(db, error);
    // An UPDATE that matches no row succeeds in SQL, so the count of changed rows is what shows
    // that the id does not exist.
    return changed == 1 || setError(error, QStringLiteral("The attachment's row is gone."));
}

bool markAttachmentRemoved(Database &db, qint64 id, const QString &atUtc, const QString &user, const QString &host,
                           bool *marked, QString *error)
{
    // The IS NULL condition lets the first removal stand: a second call changes no row, keeps the
    // first user and time, and returns true with *marked false.
    int changed = 0;
    if (!db.executeSql(QStringLiteral("UPDATE ZelvarAttachment SET removed_utc = ?, removed_by = ?, removed_host = ? "
                                      "WHERE id = ? AND removed_utc IS NULL"),
                       {atUtc, user, host, id}, &changed))
        return fail(db, error);
    *marked = changed == 1;
    return true;
}

bool attachmentRows(Database &db, qint64 entryKey, bool withRemoved, std::vector<AttachmentRow> *out, QString *error)
{
    return readRows(db,
                    QStringLiteral(" WHERE entry_key = ?")
                        + (withRemoved ? QString() : QStringLiteral(" AND removed_utc IS NULL")),
                    {entryKey}, out, error);
}

// Made for reading in batches, passing the last id received as the next after: with ids 1, 2 and 5
// and a limit of 2, after 0 gives 1 and 2, after 2 gives 5, after 5 gives none.
bool attachmentRowsAfter(Database &db, qint64 after, int limit, std::vector<AttachmentRow> *out, QString *error)
{
    return readRows(db, QStringLiteral(" WHERE id > ?"), {after}, out, error,
                    QStringLiteral(" LIMIT ") + QString::number(limit));
}

// An unknown id is no error: the result is true with *out empty.
bool attachmentRow(Database &db, qint64 id, std::optional<AttachmentRow> *out, QString *error)
{
    std::vector<AttachmentRow> rows;
    if (!readRows(db, QStringLiteral(" WHERE id = ?"), {id}, &rows, error))
        return false;
    *out = rows.empty() ? std::nullopt : std::optional(rows.front());
    return true;
}

bool attachmentChunk(Database &db, qint64 id, qint64 seq, QByteArray *bytes, bool *found, QString *error)
{
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT ") + boundedBytes()
                         + QStringLiteral(" FROM ZelvarAttachmentChunk WHERE attachment_id = ? AND seq = ?"),
                     {AttachmentChunkBytes, id, seq}, &rows))
        return fail(db, error);
    *found = !rows.empty();
    // A chunk that exists but is refused leaves *found true and returns false, so the return value
    // has to be looked at first.
    if (*found && !ourBytes(rows.front().value(0), error))
        return false;
    *bytes = *found ? rows.front().value(0).toByteArray() : QByteArray();
    return true;
}

// Row values compare the id first and the sequence second: with chunks (3,0), (3,1) and (7,0), the
// one after (3,1) is (7,0), which separate tests on id and seq would miss. A default ChunkRow,
// (0,-1), is the starting point. The key in after is copied into the parameters before *next is
// written, so both may be the same object.
bool nextAttachmentChunk(Database &db, const ChunkRow &after, ChunkRow *next, bool *found, QString *error)
{
    std::vector<QVariantList> rows;
    // A row value: the key's own index range on both back ends.
    if (!db.querySql(QStringLiteral("SELECT attachment_id, seq, ") + boundedBytes()
                         + QStringLiteral(" FROM ZelvarAttachmentChunk WHERE (attachment_id, seq) > (?, ?) "
                                          "ORDER BY attachment_id, seq LIMIT 1"),
                     {AttachmentChunkBytes, after.id, after.seq}, &rows))
        return fail(db, error);
    *found = !rows.empty();
    // Past the last chunk *next stays as it was.
    if (!*found)
        return true;
    if (!ourBytes(rows.front().value(2), error))
        return false;
    next->id = rows.front().value(0).toLongLong();
    next->seq = rows.front().value(1).toLongLong();
    next->bytes = rows.front().value(2).toByteArray();
    return true;
}

} // namespace zelvar::engine
