#pragma once
// What lets an office prove its register: the history of every change of an
// entry and the fingerprints of archived faxes, kept in tables of ours
// beside the register table (which keeps its ten fields). Their layouts and
// statements are the engine's (engine/OwnTables.h); what a row says is here.

#include "engine/Database.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelvar {

// Creates both tables and their indexes when missing; running it again
// changes nothing. False when they cannot be made or a table of that name
// has another layout.
bool ensureProofTables(engine::Database &db, QString *error = nullptr);

// A table of ours by name whose layout is another (empty: none); read only.
QString foreignProofTable(engine::Database &db);

// From now on every insert, update and delete of a `Zelvarino` row through
// a record set of db writes its history row in the same transaction.
void recordHistory(engine::Database &db);

// The file entries come from when they are imported: its name and SHA-256.
struct ImportSource {
    QString fileName;
    QString sha256; // hex
    friend bool operator==(const ImportSource &, const ImportSource &) = default;
};
// As recordHistory, but a new row's history says "imported" from source.
void recordImport(engine::Database &db, const ImportSource &source);

// Who works at this desk: the login name and the host name.
struct Workstation {
    QString user;
    QString host;
    friend bool operator==(const Workstation &, const Workstation &) = default;
};
Workstation currentWorkstation();
// Test seam: a fixed time for history rows (invalid = the system clock).
void setHistoryTimeForTests(const QDateTime &utc);

struct FieldChange {
    QString field;
    QString before; // shown form: dates ISO, yes/no "1"/"0"; empty = no value
    QString after;
    bool beforeNull = true;
    bool afterNull = true;
};

// An attachment added to or removed from an entry, as its history row names it.
struct AttachmentNote {
    qint64 id = -1;
    QString name;
    qint64 size = 0;
    QString sha256; // hex
    friend bool operator==(const AttachmentNote &, const AttachmentNote &) = default;
};

struct HistoryEvent {
    enum class Action { New, Edit, Delete, Imported, Attached, Detached };
    Action action = Action::New;
    QDateTime utc;
    QString local; // the desk's local time with its offset, as written
    Workstation who;
    qint64 key = -1; // Indice of the entry
    qint64 number = 0;
    int year = 0;
    QString direction;
    QList<FieldChange> changes;
    ImportSource source; // Imported only
    AttachmentNote attachment; // Attached and Detached only
};

// "new", "edit", "delete", "imported", "attached", "detached"
QString actionCode(HistoryEvent::Action a);

// The time history rows are written with now (setHistoryTimeForTests).
QDateTime historyTimeUtc();

// An entry as its history rows name it: key, and number, date and direction as stored.
struct EntryStamp {
    qint64 key = -1;
    QVariant number;
    QVariant date;
    QVariant direction;
};
// Writes a history row of the entry for what happens to it beside its fields
// (an attachment), with changes as the JSON array the row keeps, in db's
// open transaction or a write of its own.
bool recordEntryEvent(engine::Database &db, HistoryEvent::Action action, const EntryStamp &entry,
                      const QString &changes, QString *error = nullptr);

// Newest first.
bool historyOfEntry(engine::Database &db, qint64 key, QList<HistoryEvent> *out, QString *error = nullptr);
// Every entry that ever had this register number in this year (also deleted
// ones), of the direction given ("1" in, "2" out; empty: either).
bool historyOfNumber(engine::Database &db, qint64 number, int year, QList<HistoryEvent> *out,
                     QString *error = nullptr, const QString &direction = {});

// ------------------------------------------------------------- fingerprints

// SHA-256 of a file's bytes, read in blocks; nullopt when it cannot be read.
std::optional<QByteArray> sha256OfFile(const QString &path, QString *error = nullptr);

// Computes the fingerprint of an archived copy and stores it with the
// entry's key (replacing an older one of that key).
bool storeFingerprint(engine::Database &db, qint64 key, const QString &archivedFile, QString *error = nullptr);

// Unnamed: a file in the fax folder that no entry's archive name names.
enum class ArchiveState { Unchanged, Changed, Missing, NoFingerprint, Unnamed };

struct ArchiveCheck {
    qint64 key = -1;
    QDate date;
    qint64 number = 0;
    QString file;
    ArchiveState state = ArchiveState::NoFingerprint;
};

// The incoming faxes dated from..to, in date and number order, with the
// archived file each one has by the naming rule.
struct ArchivedFax {
    qint64 key = -1;
    QDate date;
    qint64 number = 0;
};
bool archivedFaxes(engine::Database &db, const QDate &from, const QDate &to, QList<ArchivedFax> *out,
                   QString *error = nullptr);
// Every incoming entry, of any date, fax or not (a fax's file stays its
// own when the tick is taken off): those whose archive names a file in the
// fax folder may have.
bool incomingEntries(engine::Database &db, QList<ArchivedFax> *out, QString *error = nullptr);
// Compares one file with its stored fingerprint.
ArchiveCheck checkArchivedFile(engine::Database &db, const ArchivedFax &fax, const QString &file);

} // namespace zelvar
