#pragma once
// Documents kept with an entry: stored inside the register (file or server)
// in chunks, each with the SHA-256 of exactly the bytes stored, computed
// while they are written, and a history row of the entry in the same
// transaction. An attachment is never replaced; removing one hides it from
// its entry and keeps its bytes and its history. Memory stays that of one
// chunk whatever a document's size. Failures come back as text; nothing
// here shows UI.

#include "engine/Database.h"
#include "register/Proof.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

namespace zelvar {

struct AttachmentInfo {
    qint64 id = -1;       // the register numbers it
    qint64 entryKey = -1; // Indice of the entry
    QString name;         // the document's file name, without folders
    qint64 size = 0;      // bytes
    QString kind;         // MIME type, from the name and the first bytes
    QDateTime addedUtc;
    Workstation addedBy;
    QString sha256; // hex, lower case, of the stored bytes
    bool removed = false;
    QDateTime removedUtc; // when removed
    Workstation removedBy;
    friend bool operator==(const AttachmentInfo &, const AttachmentInfo &) = default;
};

// Told bytes done of total (-1 when the total is unknown); false cancels,
// and then nothing is stored.
using AttachmentProgress = std::function<bool(qint64 done, qint64 total)>;

// Why an add, read or remove failed (error texts say it in words too).
enum class AttachmentFailure {
    None,
    Cancelled,   // the progress said stop
    SourceFailed, // the file or device could not be read
    SourceChanged, // the file changed while it was read: refused
    StoreFailed, // the register refused (full disk, server gone...): nothing stored
    NotFound,    // no such attachment, or no such entry
    Damaged,     // stored bytes missing or not those of the fingerprint
    SinkFailed,  // the target could not be written
};

// Creates the attachments' tables when missing (new registers and upgrades
// of old ones); running it again changes nothing. ensureProofTables() calls it.
bool ensureAttachmentTables(engine::Database &db, QString *error = nullptr);

// Stores the file at path (its name without folders) with the entry of that
// key. Refused when the file's size or modification time changes while it
// is read. In a whole write of its own, or inside the caller's open
// transaction (then the caller's commit stores it, and after a failure the
// caller rolls back: begun with beginWholeWrite(), its commit fails anyway).
bool addAttachment(engine::Database &db, qint64 entryKey, const QString &path, AttachmentInfo *added = nullptr,
                   QString *error = nullptr, const AttachmentProgress &progress = {},
                   AttachmentFailure *failure = nullptr);
// The same from a device open for reading, read to its end, under a name.
bool addAttachment(engine::Database &db, qint64 entryKey, QIODevice &source, const QString &name,
                   AttachmentInfo *added = nullptr, QString *error = nullptr, const AttachmentProgress &progress = {},
                   AttachmentFailure *failure = nullptr);

// The entry's attachments in the order they were added; removed ones only
// when asked.
bool attachmentsOf(engine::Database &db, qint64 entryKey, QList<AttachmentInfo> *out, QString *error = nullptr,
                   bool withRemoved = false);
// One attachment by id, removed or not.
bool attachmentInfo(engine::Database &db, qint64 id, AttachmentInfo *out, QString *error = nullptr,
                    AttachmentFailure *failure = nullptr);

// Writes the stored bytes to sink, chunk by chunk, checking the fingerprint
// on the way: false (Damaged) when they are not the fingerprinted bytes,
// after sink has had some of them, so a caller writing a file discards it.
bool readAttachment(engine::Database &db, qint64 id, QIODevice &sink, QString *error = nullptr,
                    const AttachmentProgress &progress = {}, AttachmentFailure *failure = nullptr);
// "Save a copy…": the bytes, byte for byte, into a new file at path, which
// only appears once they are complete, flushed and checked.
bool exportAttachment(engine::Database &db, qint64 id, const QString &path, QString *error = nullptr,
                      const AttachmentProgress &progress = {}, AttachmentFailure *failure = nullptr);

// Hides the attachment from its entry; its bytes stay in the register and
// a history row of the entry says so. Removing a removed one fails.
bool removeAttachment(engine::Database &db, qint64 id, QString *error = nullptr,
                      AttachmentFailure *failure = nullptr);

// What a check of stored attachments found.
enum class AttachmentState { Unchanged, Changed, Missing };
struct AttachmentCheck {
    AttachmentInfo info;
    AttachmentState state = AttachmentState::Unchanged;
    QDate entryDate; // filled by verifyAttachmentsOfPeriod
    qint64 entryNumber = 0;
};
// Reads every attachment of the register (removed ones too) and compares its
// bytes with its fingerprint; progress counts bytes of all of them.
bool verifyAttachments(engine::Database &db, QList<AttachmentCheck> *out, QString *error = nullptr,
                       const AttachmentProgress &progress = {});
// The attachments (removed ones too) of the entries dated from..to, in the
// entries' date and number order, then as added.
bool verifyAttachmentsOfPeriod(engine::Database &db, const QDate &from, const QDate &to, QList<AttachmentCheck> *out,
                               QString *error = nullptr, const AttachmentProgress &progress = {});
// The same for one attachment.
bool verifyAttachment(engine::Database &db, qint64 id, AttachmentCheck *out, QString *error = nullptr);

} // namespace zelvar
