#include "register/ServerCopyChunks.h"

#include "engine/AttachmentStore.h"

#include <QCryptographicHash>

namespace zelvar {

namespace {

void addChunk(QCryptographicHash *sum, const engine::ChunkRow &c)
{
    const QByteArray head = QByteArray::number(c.id) + ':' + QByteArray::number(c.seq) + ':'
        + QByteArray::number(c.bytes.size()) + ':';
    sum->addData(head);
    sum->addData(c.bytes);
}

// Walks the chunk rows of db in key order, each one to each.
bool walk(engine::Database &db, const std::function<bool(const engine::ChunkRow &)> &each, QByteArray *sum, qint64 *chunks,
          QString *error)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    *chunks = 0;
    bool there = false;
    if (!db.hasOwnTable(QString::fromLatin1(engine::AttachmentChunkTable), &there)) {
        *error = db.lastError();
        return false;
    }
    engine::ChunkRow at, next;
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
        at = std::move(next);
    }
    *sum = hash.result();
    return true;
}

} // namespace

bool copyAttachmentChunks(engine::Database &file, engine::Database &server, const ChunkProgress &going,
                          QByteArray *sum, qint64 *chunks, QString *error)
{
    bool stopped = false;
    const bool ok = walk(
        file,
        [&](const engine::ChunkRow &c) {
            if (!engine::appendAttachmentChunk(server, c.id, c.seq, c.bytes, error))
                return false;
            stopped = going && !going(*chunks);
            return !stopped;
        },
        sum, chunks, error);
    if (stopped)
        error->clear();
    return ok;
}

bool checksumServerChunks(engine::Database &server, const ChunkProgress &going, QByteArray *sum, qint64 *chunks,
                          QString *error)
{
    bool stopped = false;
    const bool ok = walk(
        server,
        [&](const engine::ChunkRow &) {
            stopped = going && !going(*chunks);
            return !stopped;
        },
        sum, chunks, error);
    if (stopped)
        error->clear();
    return ok;
}

} // namespace zelvar
