#pragma once
// The attachments' bytes in a copy to a server: chunk rows copied one at a
// time, so memory stays that of one chunk whatever the register holds, and
// summed on both sides the same way.

#include "engine/Database.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace zelvar {

// Told the chunks done so far; false stops.
using ChunkProgress = std::function<bool(qint64 chunks)>;

// Every chunk row of the file into the server's open transaction; *sum
// and *chunks over what was read.
bool copyAttachmentChunks(engine::Database &file, engine::Database &server, const ChunkProgress &going,
                          QByteArray *sum, qint64 *chunks, QString *error);
// The same sum over the chunk rows the server holds.
bool checksumServerChunks(engine::Database &server, const ChunkProgress &going, QByteArray *sum, qint64 *chunks,
                          QString *error);

} // namespace zelvar
