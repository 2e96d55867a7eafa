/*
 * Walks attachment chunks one at a time in key order, hashing and counting each. The copy also
 * appends each chunk to the server, while the check only reads; both share one walk, so equal rows
 * give equal sums.
 */
#include "register/ServerCopyChunks.h"

#include "engine/AttachmentStore.h"

#include <QCryptographicHash>

namespace zelvar {

namespace {

void addChunk(QCryptographicHash *sum, const engine::ChunkRow &c)
{
    // The size goes before the bytes, so the sum also fixes where a chunk ends: id 7, seq 0 and 3
    // bytes give "7:0:3:" and then the bytes.
    const QByteArray head = QByteArray::number(c.id) + ':' + QByteArray::number(c.seq) + ':'
        + QByteArray::number(c.bytes.size()) + ':';
    sum->addData(head);
    sum->addData(c.bytes);
}

// Walks the chunk rows of db in key order, each one to each, then told
// the count to going; a stop by going leaves *error empty.
bool walk(engine::Database &db, const std::function<bool(const engine::ChunkRow &)> &each, const ChunkProgress &going,
          QByteArray *sum, qint64 *chunks, QString *error)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    *chunks = 0;
    bool there = false;
    if (!db.hasOwnTable(QString::fromLatin1(engine::AttachmentChunkTable), &there)) {
        *error = db.lastError();
        return false;
    }
    engine::ChunkRow at, next;
    // Without the table the walk succeeds with zero chunks and the hash of no data.
    bool found = there;
    while (found) {
        if (!engine::nextAttachmentChunk(db, at, &next, &found, error))
            return false;
        if (!found)
            break;
        addChunk(&hash, next);
        ++*chunks;
        if (!each(next))
            return false;
        if (going && !going(*chunks)) {
            error->clear();
            return false;
        }
        // The next read goes on from the row just handled.
        at = std::move(next);
    }
    *sum = hash.result();
    return true;
}

} // namespace

bool copyAttachmentChunks(engine::Database &file, engine::Database &server, const ChunkProgress &going,
                          QByteArray *sum, qint64 *chunks, QString *error)
{
    return walk(
        file, [&](const engine::ChunkRow &c) { return engine::appendAttachmentChunk(server, c.id, c.seq, c.bytes, error); },
        going, sum, chunks, error);
}

bool checksumServerChunks(engine::Database &server, const ChunkProgress &going, QByteArray *sum, qint64 *chunks,
                          QString *error)
{
    return walk(server, [](const engine::ChunkRow &) { return true; }, going, sum, chunks, error);
}

} // namespace zelvar
