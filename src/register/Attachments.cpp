/*
 * Keeps documents attached to register entries, stored as a row of facts (name, size, SHA-256,
 * chunk count) plus numbered chunks of bytes. Adding goes through store, which hashes while it
 * writes and closes with a history event in the same write. Reading, exporting and checking go
 * through streamStored, which hashes the stored chunks again and compares them with the row.
 * Removal only marks the row and records its own event. Helpers pass a plain text reason upward,
 * and the public functions pair it with an AttachmentFailure where the caller asked for one.
 */
#include "register/Attachments.h"

#include "engine/AttachmentStore.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"
#include "settings/SafeFile.h"
#include "util/Sha256.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

namespace zelvar {

namespace {

using engine::AttachmentChunkBytes;
using engine::AttachmentRow;

// Returns false so that a caller can report and leave in one statement. Both pointers may be null;
// functions without a failure kind pass nullptr and {}.
bool setFailure(AttachmentFailure *failure, AttachmentFailure kind, QString *error, const QString &why)
{
    if (failure)
        *failure = kind;
    if (error)
        *error = why;
    return false;
}

// An attachment counts as removed as soon as its removal time is not empty; no separate flag is
// read. Both times are parsed with Qt::ISODateWithMs, the format in which store and
// removeAttachment write them, so the three must stay alike.
AttachmentInfo infoOf(const AttachmentRow &r)
{
    AttachmentInfo a;
    a.id = r.id;
    a.entryKey = r.entryKey;
    a.name = r.name;
    a.size = r.size;
    a.kind = r.kind;
    a.addedUtc = QDateTime::fromString(r.addedUtc, Qt::ISODateWithMs);
    a.addedBy = {r.addedBy, r.addedHost};
    a.sha256 = r.sha256;
    a.removed = !r.removedUtc.isEmpty();
    a.removedUtc = QDateTime::fromString(r.removedUtc, Qt::ISODateWithMs);
    a.removedBy = {r.removedBy, r.removedHost};
    return a;
}

// The entry as it stands now; nullopt when it is not there.
bool readEntry(engine::Database &db, qint64 key, std::optional<EntryStamp> *out, QString *error)
{
    // The values are read by position below, so the order of the selected columns matters. The key
    // is a number, so joining it into the text needs no quoting.
    auto rs = db.openRecordset(QStringLiteral("select Indice, Zelvarino, Data, EntrataUscita from Zelvarino where Indice = ")
                                   + QString::number(key),
                               engine::RecordsetType::Snapshot);
    if (!rs)
        return setFailure(nullptr, {}, error, db.lastError());
    out->reset();
    // moveFirst gives false both for no row and for an error; only lastError tells them apart. No
    // row is a success with *out left empty, and the caller decides what that means.
    if (rs->moveFirst())
        *out = EntryStamp{key, rs->value(1), rs->value(2), rs->value(3)};
    else if (!rs->lastError().isEmpty())
        return setFailure(nullptr, {}, error, rs->lastError());
    return true;
}

// The detail text of the history event: an array holding one object. It uses only id, name, size
// and hash, which marking an attachment removed does not alter, so a row read before the mark
// serves as well.
QString eventJson(const AttachmentInfo &a)
{
    QJsonObject o;
    o.insert(QStringLiteral("attachment"), a.id);
    o.insert(QStringLiteral("name"), a.name);
    o.insert(QStringLiteral("size"), a.size);
    o.insert(QStringLiteral("sha256"), a.sha256);
    return QString::fromUtf8(QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Compact));
}

// Fills buf with up to AttachmentChunkBytes bytes: a device may hand over
// less than asked before its end. False on a read error.
bool readChunk(QIODevice &in, QByteArray *buf)
{
    buf->resize(AttachmentChunkBytes);
    qint64 got = 0;
    while (got < AttachmentChunkBytes) {
        const qint64 n = in.read(buf->data() + got, AttachmentChunkBytes - got);
        if (n < 0)
            return false;
        // Zero bytes from a random-access device is its end. A sequential one may merely have
        // nothing yet, so it is given up to the deadline to deliver more before the chunk is
        // closed.
        if (n == 0 && (!in.isSequential() || !in.waitForReadyRead(engine::Database::InteractiveDeadlineMs)))
            break;
        got += n;
    }
    // Cut to what arrived. An empty buffer is how callers see the end of the source, so the
    // full-size buffer must never be left in place.
    buf->resize(got);
    return true;
}

// Runs body in a whole write of its own, or inside the caller's open one.
template<class F>
bool inWrite(engine::Database &db, QString *error, F &&body)
{
    // Only the write opened here is committed or rolled back here. Inside a caller's transaction a
    // false result leaves the steps already done pending, and the caller has to roll back.
    const bool own = !db.inTransaction();
    if (own && !db.beginWholeWrite()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    bool ok = body();
    // A failed commit turns the result to false, so the rollback below also covers it.
    if (ok && own && !db.commit()) {
        ok = false;
        if (error)
            *error = db.lastError();
    }
    // Asked again because the failed step may already have ended the transaction.
    if (!ok && own && db.inTransaction())
        db.rollback();
    return ok;
}

// What a file is now, to find out whether it changed while it was read.
struct FileState {
    bool ok = false;
    qint64 size = 0;
    timespec mtime{}, ctime{};
    ino_t inode = 0;
    bool operator==(const FileState &o) const
    {
        // A state that could not be read equals nothing, not even another such state, so a failing
        // second look counts as a change. The ctime is compared too, since setting the mtime back
        // after a write still moves the ctime.
        return ok && o.ok && size == o.size && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Looks at the open descriptor and not at the path, so it describes the file whose bytes are being
// read even if the path is renamed or replaced meanwhile. Anything but a regular file gives ok =
// false.
FileState stateOf(int fd)
{
    struct stat st {};
    FileState s;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return s;
    s.ok = S_ISREG(st.st_mode);
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    s.inode = st.st_ino;
    return s;
}

// Streams source into a new attachment of the entry; unchanged (when given)
// says after the last byte whether the source is still what it was.
bool store(engine::Database &db, qint64 key, QIODevice &source, const QString &givenName, qint64 total,
           const std::function<bool()> &unchanged, AttachmentInfo *added, QString *error,
           const AttachmentProgress &progress, AttachmentFailure *failure)
{
    if (failure)
        *failure = AttachmentFailure::None;
    QString why;
    // The kind reported when an engine call fails, as those fill in only why. Other cases set
    // their own kind through refuse.
    AttachmentFailure kind = AttachmentFailure::StoreFailed;
    const auto refuse = [&](AttachmentFailure k, const QString &w) {
        kind = k;
        why = w;
        return false;
    };
    // Only the last part of a path is kept as the name.
    const QString name = QFileInfo(givenName).fileName();
    // A name either back end would change or refuse is refused here, alike.
    if (engine::unstorableText(name) != engine::UnstorableText::None)
        return setFailure(failure, AttachmentFailure::SourceFailed, error, text(833).arg(text(840).arg(name)));
    if (!ensureAttachmentTables(db, &why))
        return setFailure(failure, kind, error, text(833).arg(why));
    AttachmentInfo a;
    // The entry and the first chunk are read before any row is begun, so a missing entry or an
    // unreadable source is refused with nothing written. A false return from any later step undoes
    // the row and its chunks when the write is our own.
    const bool ok = inWrite(db, &why, [&] {
        std::optional<EntryStamp> entry;
        if (!readEntry(db, key, &entry, &why))
            return false;
        if (!entry)
            return refuse(AttachmentFailure::NotFound, text(836));
        QByteArray buf;
        if (!readChunk(source, &buf))
            return refuse(AttachmentFailure::SourceFailed, text(840).arg(source.errorString()));
        const Workstation who = currentWorkstation();
        AttachmentRow row;
        row.entryKey = key;
        row.name = name;
        // The type is judged from the name together with the first bytes, which is one reason the
        // first chunk is read before the row is begun.
        row.kind = QMimeDatabase().mimeTypeForFileNameAndData(name, buf).name();
        row.addedUtc = historyTimeUtc().toString(Qt::ISODateWithMs);
        row.addedBy = who.user;
        row.addedHost = who.host;
        // Gives the id the chunks are stored under. Size, hash and chunk count are known only
        // after the last byte and are added by finishAttachmentRow.
        if (!engine::beginAttachmentRow(db, row, &row.id, &why))
            return false;
        Sha256 hash;
        // Chunks are numbered from 0, so after the loop seq is also their count: three chunks get
        // 0, 1 and 2, and seq ends at 3. streamStored relies on this numbering.
        qint64 done = 0, seq = 0;
        // The first chunk even when empty: an empty document is a row of none.
        while (!buf.isEmpty()) {
            hash.addData(buf);
            if (!engine::appendAttachmentChunk(db, row.id, seq++, buf, &why))
                return false;
            done += buf.size();
            // Asked after each chunk is stored; false abandons the whole attachment. total is -1
            // when the source's length is not known beforehand.
            if (progress && !progress(done, total))
                return refuse(AttachmentFailure::Cancelled, text(835));
            if (!readChunk(source, &buf))
                return refuse(AttachmentFailure::SourceFailed, text(840).arg(source.errorString()));
        }
        // With a known total the count must match exactly: 1000 bytes expected and 990 read is
        // refused. A total of -1 skips that test. unchanged must run only now, after the last
        // read, or a later write to the file would go unseen.
        if ((total >= 0 && done != total) || (unchanged && !unchanged()))
            return refuse(AttachmentFailure::SourceChanged, text(834));
        row.size = done;
        row.sha256 = QString::fromLatin1(hash.hexResult());
        // Without a hash the row could never pass streamStored's comparison, so it is not stored.
        if (row.sha256.isEmpty())
            return refuse(AttachmentFailure::StoreFailed, QStringLiteral("SHA-256"));
        row.chunks = seq;
        if (!engine::finishAttachmentRow(db, row.id, row.size, row.sha256, row.chunks, &why))
            return false;
        a = infoOf(row);
        // Recorded inside the same write as the row, so that neither the attachment nor its
        // history event is kept without the other.
        return recordEntryEvent(db, HistoryEvent::Action::Attached, *entry, eventJson(a), &why);
    });
    if (!ok)
        return setFailure(failure, kind, error, text(833).arg(why));
    // Filled only once inWrite has succeeded, so a caller never receives the facts of an
    // attachment that was rolled back.
    if (added)
        *added = a;
    return true;
}

// Reads the stored bytes in order, each chunk to each; *state tells what
// was found. False only when the register cannot be read.
bool streamStored(engine::Database &db, const AttachmentRow &row, const std::function<bool(const QByteArray &)> &each,
                  const std::function<bool(qint64)> &step, AttachmentState *state, QString *error)
{
    // Hash and size are built up from the stored chunks alone and compared with the row at the
    // end.
    Sha256 hash;
    qint64 done = 0;
    *state = AttachmentState::Unchanged;
    // A chunk that is not there or bytes that differ are findings: they go into *state and the
    // result is true. Callers must therefore look at both.
    for (qint64 seq = 0; seq < row.chunks; ++seq) {
        QByteArray bytes;
        bool found = false;
        if (!engine::attachmentChunk(db, row.id, seq, &bytes, &found, error))
            return false;
        if (!found) {
            *state = AttachmentState::Missing;
            return true;
        }
        hash.addData(bytes);
        done += bytes.size();
        // Tested before the chunk is handed on, so each never gets more bytes than the row
        // promises. With a size of 100 and two chunks of 60, the second makes 120 and is held
        // back.
        if (done > row.size) {
            *state = AttachmentState::Changed;
            return true;
        }
        // A stop asked for by each or step also returns false, but leaves *error untouched.
        // Callers note the cause in flags of their own and test those first.
        if (!each(bytes) || (step && !step(bytes.size())))
            return false;
    }
    if (done != row.size || QString::fromLatin1(hash.hexResult()) != row.sha256)
        *state = AttachmentState::Changed;
    return true;
}

// Readers of a register made before attachments find none.
bool noTables(engine::Database &db)
{
    bool exists = true;
    // True only when the lookup itself worked and found no table; a failed lookup gives false, so
    // a real read error is not taken for an empty register.
    return db.hasOwnTable(QString::fromLatin1(engine::AttachmentTable), &exists) && !exists;
}

bool findRow(engine::Database &db, qint64 id, AttachmentRow *out, QString *error, AttachmentFailure *failure)
{
    std::optional<AttachmentRow> row;
    QString why;
    // In a register without the tables the query fails, yet row stays empty and the answer becomes
    // NotFound instead of StoreFailed.
    if (!engine::attachmentRow(db, id, &row, &why) && !noTables(db))
        return setFailure(failure, AttachmentFailure::StoreFailed, error, why);
    if (!row)
        return setFailure(failure, AttachmentFailure::NotFound, error, text(837));
    *out = *row;
    return true;
}

} // namespace

bool ensureAttachmentTables(engine::Database &db, QString *error)
{
    return ensureProofTables(db, error);
}

bool addAttachment(engine::Database &db, qint64 entryKey, const QString &path, AttachmentInfo *added, QString *error,
                   const AttachmentProgress &progress, AttachmentFailure *failure)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return setFailure(failure, AttachmentFailure::SourceFailed, error, text(833).arg(text(840).arg(f.errorString())));
    // Taken before the first byte is read, and compared by unchanged after the last. Its size also
    // serves as the total that store holds the byte count against.
    const FileState before = stateOf(f.handle());
    if (!before.ok)
        return setFailure(failure, AttachmentFailure::SourceFailed, error,
                          text(833).arg(text(840).arg(QFileInfo(path).fileName())));
    // The bytes stored are exactly those fingerprinted; a file written
    // meanwhile would make them a mix of two versions, so it is refused.
    const auto unchanged = [&] { return stateOf(f.handle()) == before; };
    return store(db, entryKey, f, QFileInfo(path).fileName(), before.size, unchanged, added, error, progress, failure);
}

bool addAttachment(engine::Database &db, qint64 entryKey, QIODevice &source, const QString &name,
                   AttachmentInfo *added, QString *error, const AttachmentProgress &progress,
                   AttachmentFailure *failure)
{
    // A sequential source has no known length, so -1. Otherwise only what lies ahead counts: a
    // size of 100 at position 40 gives 60. No unchanged test is passed, so for a device the byte
    // count is the only check.
    return store(db, entryKey, source, name, source.isSequential() ? -1 : source.size() - source.pos(), {}, added,
                 error, progress, failure);
}

bool attachmentsOf(engine::Database &db, qint64 entryKey, QList<AttachmentInfo> *out, QString *error,
                   bool withRemoved)
{
    std::vector<AttachmentRow> rows;
    out->clear();
    // A register without the tables gives success and an empty list.
    if (!engine::attachmentRows(db, entryKey, withRemoved, &rows, error))
        return noTables(db);
    for (const AttachmentRow &r : rows)
        out->append(infoOf(r));
    return true;
}

bool attachmentInfo(engine::Database &db, qint64 id, AttachmentInfo *out, QString *error, AttachmentFailure *failure)
{
    AttachmentRow row;
    if (!findRow(db, id, &row, error, failure))
        return false;
    *out = infoOf(row);
    return true;
}

bool readAttachment(engine::Database &db, qint64 id, QIODevice &sink, QString *error,
                    const AttachmentProgress &progress, AttachmentFailure *failure)
{
    if (failure)
        *failure = AttachmentFailure::None;
    AttachmentRow row;
    if (!findRow(db, id, &row, error, failure))
        return false;
    qint64 done = 0;
    bool sinkFailed = false, cancelled = false;
    AttachmentState state = AttachmentState::Unchanged;
    QString why;
    const bool read = streamStored(
        db, row,
        [&](const QByteArray &bytes) {
            // A short write counts as a failure too, since the sink would miss bytes while the
            // stored ones still matched their hash.
            sinkFailed = sink.write(bytes) != bytes.size();
            return !sinkFailed;
        },
        [&](qint64 n) {
            done += n;
            cancelled = progress && !progress(done, row.size);
            return !cancelled;
        },
        &state, &why);
    // The sink and cancel flags come first: both make streamStored return false without a reason
    // in why, and would otherwise be reported as StoreFailed.
    if (sinkFailed)
        return setFailure(failure, AttachmentFailure::SinkFailed, error, text(841).arg(sink.errorString()));
    if (cancelled)
        return setFailure(failure, AttachmentFailure::Cancelled, error, text(835));
    if (!read)
        return setFailure(failure, AttachmentFailure::StoreFailed, error, why);
    // Known only after the last chunk, when the sink already holds the bytes written so far. On
    // Damaged the caller must discard them.
    if (state != AttachmentState::Unchanged)
        return setFailure(failure, AttachmentFailure::Damaged, error, text(838).arg(row.name));
    return true;
}

bool exportAttachment(engine::Database &db, qint64 id, const QString &path, QString *error,
                      const AttachmentProgress &progress, AttachmentFailure *failure)
{
    if (failure)
        *failure = AttachmentFailure::None;
    AttachmentFailure kind = AttachmentFailure::None;
    QString why;
    // readAttachment's result goes back to writeFileSafely, so bytes found damaged at the very end
    // make the fill step fail. Its failure kind is kept aside in kind, because writeFileSafely
    // reports only its own outcome.
    const settings::SafeWrite w = settings::writeFileSafely(
        path, [&](QIODevice *out, QString *fillWhy) {
            const bool ok = readAttachment(db, id, *out, fillWhy, progress, &kind);
            return ok;
        },
        &why);
    if (w == settings::SafeWrite::Done)
        return true;
    // No kind from reading means the stored bytes were fine and the trouble lay in writing the
    // file.
    if (kind == AttachmentFailure::None)
        kind = AttachmentFailure::SinkFailed;
    return setFailure(failure, kind, error, why.isEmpty() ? text(841).arg(path) : why);
}

bool removeAttachment(engine::Database &db, qint64 id, QString *error, AttachmentFailure *failure)
{
    if (failure)
        *failure = AttachmentFailure::None;
    AttachmentRow row;
    if (!findRow(db, id, &row, error, failure))
        return false;
    AttachmentFailure kind = AttachmentFailure::StoreFailed;
    QString why;
    // The mark and its history event share one write. The chunks are not deleted here.
    const bool ok = inWrite(db, &why, [&] {
        const Workstation who = currentWorkstation();
        bool marked = false;
        if (!engine::markAttachmentRemoved(db, id, historyTimeUtc().toString(Qt::ISODateWithMs), who.user, who.host,
                                           &marked, &why))
            return false;
        // The call worked but marked no row, which is reported as NotFound and not as a store
        // error.
        if (!marked) {
            kind = AttachmentFailure::NotFound;
            why = text(839);
            return false;
        }
        // An entry deleted since keeps its attachments: the row names it by key.
        std::optional<EntryStamp> entry;
        if (!readEntry(db, row.entryKey, &entry, &why))
            return false;
        // When the entry is gone, the event is stamped with the key alone and empty values for the
        // rest.
        return recordEntryEvent(db, HistoryEvent::Action::Detached, entry.value_or(EntryStamp{row.entryKey, {}, {}, {}}),
                                eventJson(infoOf(row)), &why);
    });
    return ok || setFailure(failure, kind, error, why);
}

bool verifyAttachment(engine::Database &db, qint64 id, AttachmentCheck *out, QString *error)
{
    AttachmentRow row;
    if (!findRow(db, id, &row, error, nullptr))
        return false;
    out->info = infoOf(row);
    // True means the check could be carried out, not that the bytes are intact; the verdict is in
    // out->state.
    return streamStored(db, row, [](const QByteArray &) { return true; }, {}, &out->state, error);
}

namespace {

// Checks, in id order, the attachments that keep says to, with the bytes of
// all of them counted for progress.
bool verifyWhere(engine::Database &db, const std::function<bool(const AttachmentRow &)> &keep,
                 QList<AttachmentCheck> *out, QString *error, const AttachmentProgress &progress)
{
    out->clear();
    // Rows are fetched in slices, so that the list of all attachments is never held at once. A
    // full slice means there may be more: 1200 rows come as 500, 500 and 200, and the short one
    // ends the loop.
    constexpr int Slice = 500;
    qint64 after = 0, done = 0;
    std::vector<AttachmentRow> rows;
    do {
        if (!engine::attachmentRowsAfter(db, after, Slice, &rows, error))
            return noTables(db);
        for (const AttachmentRow &r : rows) {
            // Moved on before keep is asked. If skipped rows did not advance it, a slice with no
            // wanted row at its end would be fetched again.
            after = r.id;
            if (!keep(r))
                continue;
            AttachmentCheck c;
            c.info = infoOf(r);
            bool cancelled = false;
            const bool read = streamStored(
                db, r, [](const QByteArray &) { return true; },
                [&](qint64 n) {
                    done += n;
                    // done runs on across attachments. The total is given as -1 because the rows
                    // still to come have not been read.
                    cancelled = progress && !progress(done, -1);
                    return !cancelled;
                },
                &c.state, error);
            // Tested before read, since a cancel also makes streamStored return false, with no
            // text in *error.
            if (cancelled)
                return setFailure(nullptr, {}, error, text(835));
            if (!read)
                return false;
            out->append(c);
        }
    } while (rows.size() == size_t(Slice));
    return true;
}

} // namespace

bool verifyAttachments(engine::Database &db, QList<AttachmentCheck> *out, QString *error,
                       const AttachmentProgress &progress)
{
    return verifyWhere(db, [](const AttachmentRow &) { return true; }, out, error, progress);
}

bool verifyAttachmentsOfPeriod(engine::Database &db, const QDate &from, const QDate &to, QList<AttachmentCheck> *out,
                               QString *error, const AttachmentProgress &progress)
{
    // Dates are written month first between # marks: 5 March 2024 becomes #03/05/2024#. Both ends
    // of the period are included.
    auto rs = db.openRecordset(QStringLiteral("select Indice, Data, Zelvarino from Zelvarino where Data between #")
                                   + from.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("# and #")
                                   + to.toString(QStringLiteral("MM/dd/yyyy")) + u'#',
                               engine::RecordsetType::Snapshot);
    if (!rs)
        return setFailure(nullptr, {}, error, db.lastError());
    // Entry key to its date and number, used first as the filter and then to label and sort the
    // results.
    QHash<qint64, std::pair<QDate, qint64>> entries;
    for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext()) {
        const QVariant d = rs->value(1);
        // The date may arrive as a date with time or as a plain date; both are brought down to the
        // day.
        entries.insert(rs->value(0).toLongLong(),
                       {d.metaType().id() == QMetaType::QDateTime ? d.toDateTime().date() : d.toDate(),
                        rs->value(2).toLongLong()});
    }
    // The loop ends on any false from moveFirst or moveNext, so an error text counts only when the
    // recordset is not at its end.
    if (!rs->lastError().isEmpty() && !rs->eof())
        return setFailure(nullptr, {}, error, rs->lastError());
    // Released before the checks, which may read many chunks; everything needed is in entries by
    // now.
    rs.reset();
    // Attachments whose entry has been deleted are left out, as entries holds only those still in
    // the register.
    if (!verifyWhere(db, [&](const AttachmentRow &r) { return entries.contains(r.entryKey); }, out, error, progress))
        return false;
    // Each key is sure to be found, because the filter above kept only attachments whose entry is
    // in the map.
    for (AttachmentCheck &c : *out)
        std::tie(c.entryDate, c.entryNumber) = entries.value(c.info.entryKey);
    // By date, then entry number. The stable sort keeps the id order of verifyWhere among
    // attachments of the same entry.
    std::stable_sort(out->begin(), out->end(), [](const AttachmentCheck &a, const AttachmentCheck &b) {
        return std::pair(a.entryDate, a.entryNumber) < std::pair(b.entryDate, b.entryNumber);
    });
    return true;
}

} // namespace zelvar
