#pragma once
// Moving a register file to a server register: every entry with its number
// and key, and the catalogue, copied in one transaction, then checked on the
// server (the count of rows and a checksum over them, computed the same way
// on both sides) before the caller switches to the server register. The file
// is only read.

#include "engine/Database.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace zelvar {

struct ServerCopyResult {
    enum class Outcome { Copied, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    qint64 rows = 0;     // entries copied and found again on the server
    QByteArray checksum; // over those rows (see RowChecksum)
    qint64 proofRows = 0;     // history and fingerprint rows copied and found again
    QByteArray proofChecksum; // over those (see checksumServerProofRows)
    QString error;       // why it failed; a server that wants a password says so here
};

// What the copy is doing: copying the entries, their history, the
// fingerprints of archived files (and the attachments' rows), the
// attachments' bytes (counted in chunks), or checking all of them on the server.
enum class ServerCopyPhase { Entries, History, Fingerprints, Attachments, Check };

// Called now and then: rows done out of total in the current phase. False cancels.
using ServerCopyProgress = std::function<bool(ServerCopyPhase phase, qint64 done, qint64 total)>;

// Copies the register file at filePath into the empty (or not yet made)
// register at the server location uri, with the rows of our tables beside
// it (history, fingerprints). On any failure or a cancel nothing is left on
// the server.
ServerCopyResult copyRegisterToServer(const QString &filePath, const QString &uri,
                                      const ServerCopyProgress &progress = {});

// A checksum over rows of the register table in key order: every value in a
// canonical form of its field's type, so that the file and the server, which
// hand values over as different Qt types, give the same sum for the same rows.
class RowChecksum
{
public:
    explicit RowChecksum(const engine::TableDef &def);
    ~RowChecksum();
    RowChecksum(const RowChecksum &) = delete;
    RowChecksum &operator=(const RowChecksum &) = delete;
    // One row, its values in the order of the table's fields.
    void addRow(const QVariantList &row);
    // One row already in its canonical form (engine/RowCanonical.h).
    void addCanonical(QByteArrayView row);
    qint64 rows() const;
    QByteArray result() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};


// Called after each slice a check reads, with the rows read so far; false
// stops the read.
using ServerReadProgress = std::function<bool(qint64 rowsRead)>;

// The register table's rows on the server into sum, read in slices of the
// key cut after each key of cuts (ascending); any cuts give the same sum.
// False and *error when a read fails or progress stops it (*error empty).
bool checksumServerRows(engine::Database &server, const QList<qint64> &cuts, RowChecksum *sum, QString *error,
                        const ServerReadProgress &progress = {});

// Our tables' rows (history, fingerprints) on the server, each table in key
// order, summed as the copy sums them on the file.
bool checksumServerProofRows(engine::Database &server, qint64 *rows, QByteArray *sum, QString *error,
                             const ServerReadProgress &progress = {});

} // namespace zelvar
