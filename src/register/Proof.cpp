/*
 * Turns changes of register rows into history rows, reads those rows back as events, and compares
 * archived files with the SHA-256 stored for their entry. A change hook set on the database passes
 * each change of the register table to one writer, which lists the field differences as a JSON
 * array; that array, like the one of an attachment event, is then stamped with time, user and host
 * in a single place. Reading goes the other way, from engine rows through the JSON to events, so
 * writer and reader must agree on the JSON keys and action codes. Fingerprint and history times
 * obey the same fixed-time override. Storing a fingerprint ensures the tables itself, while the
 * history functions here do not.
 */
#include "register/Proof.h"

#include "engine/OwnTables.h"
#include "register/RegisterTable.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace zelvar {

namespace {

const QString registerTable = RegisterTableName;

// Default-constructed and so invalid, which selects the system clock; setting an invalid value
// later switches back to it.
QDateTime g_fixedTime;

// The result is false whatever happens, so a failing function can end with "return setError(...)";
// error may be null.
bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The one text form used both to compare two values and to store them. A null gives an empty text,
// the same as an empty string does, so callers must keep null apart themselves. Date-times are
// written without milliseconds, so two that differ only there count as equal.
QString valueText(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODate);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

// Fields whose changes are no edit of the entry: the counter is the entry's
// key, the print copy is staged by every print run.
bool recorded(const engine::Field &f)
{
    return !f.isAutoIncrement() && f.name.compare(RegisterColumn::AppoggioPerStampaNote, Qt::CaseInsensitive) != 0;
}

// A column the table lacks and a row too short to hold it both give an invalid QVariant, which
// reads as null.
QVariant fieldValue(const engine::TableDef &def, const QVariantList &row, QLatin1StringView name)
{
    const int i = def.indexOf(name);
    return i >= 0 && i < row.size() ? row[i] : QVariant();
}

// Works for all three kinds of change: it collects the differing fields, picks the row that names
// the entry, and leaves the stamping to recordEntryEvent(). source is null except under the import
// hook.
bool writeHistory(engine::Database &db, const engine::RowChange &c, const ImportSource *source, QString *error)
{
    const engine::TableDef &def = *c.table;
    QJsonArray changes;
    for (int i = 0; i < def.fields.size(); ++i) {
        if (!recorded(def.fields[i]))
            continue;
        // A list shorter than the fields counts as nulls from there on, so an empty before or
        // after list needs no case of its own.
        const QVariant b = i < c.before.size() ? c.before[i] : QVariant();
        const QVariant a = i < c.after.size() ? c.after[i] : QVariant();
        if (b.isNull() && a.isNull())
            continue;
        // Null is compared before the text because valueText() gives the same for null and "": a
        // field going from null to "" is still recorded, one staying "" is not.
        if (b.isNull() == a.isNull() && valueText(b) == valueText(a))
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("field"), def.fields[i].name);
        // Null is written as a JSON null and any value as a JSON string, even numbers and yes/no;
        // readEvents() tells null by the value not being a string.
        o.insert(QStringLiteral("before"), b.isNull() ? QJsonValue() : QJsonValue(valueText(b)));
        o.insert(QStringLiteral("after"), a.isNull() ? QJsonValue() : QJsonValue(valueText(a)));
        changes.append(o);
    }
    // An update that touched only fields left out by recorded() gets no history row. Inserts and
    // deletes are recorded even when the array is empty, since the event itself matters.
    if (changes.isEmpty() && c.kind == engine::RowChange::Kind::Update)
        return true; // nothing of the entry changed
    // A delete can only be named by the values it had. An edit is named by its new ones, so after
    // a change of number the row carries the new number and the old one stands in the changes.
    const QVariantList &row = c.kind == engine::RowChange::Kind::Delete ? c.before : c.after;
    // The source travels in the same array as the field changes, recognised by its "source" key.
    // Edits and deletes made while the import hook is set keep their own action and carry no
    // source.
    if (source && c.kind == engine::RowChange::Kind::Insert) {
        QJsonObject o;
        o.insert(QStringLiteral("source"), source->fileName);
        o.insert(QStringLiteral("sha256"), source->sha256);
        changes.append(o);
    }
    const HistoryEvent::Action action = c.kind == engine::RowChange::Kind::Insert
        ? (source ? HistoryEvent::Action::Imported : HistoryEvent::Action::New)
        : c.kind == engine::RowChange::Kind::Update                              ? HistoryEvent::Action::Edit
                                                                                 : HistoryEvent::Action::Delete;
    return recordEntryEvent(db, action,
                            {c.key, fieldValue(def, row, RegisterColumn::Zelvarino),
                             fieldValue(def, row, RegisterColumn::Data),
                             fieldValue(def, row, RegisterColumn::EntrataUscita)},
                            QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)), error);
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// Keeps the order the engine returns. The list is cleared only after the query succeeded, so a
// failed read leaves the caller's list as it was.
bool readEvents(engine::Database &db, const engine::HistoryFilter &filter, QList<HistoryEvent> *out, QString *error)
{
    std::vector<engine::HistoryRow> rows;
    if (!engine::historyRows(db, filter, &rows, error))
        return false;
    out->clear();
    for (const engine::HistoryRow &r : rows) {
        HistoryEvent e;
        e.utc = QDateTime::fromString(r.atUtc, Qt::ISODateWithMs);
        e.local = r.atLocal;
        e.who = {r.user, r.host};
        // Reverse of actionCode(). A code not listed here reads as New, so a new action needs a
        // branch here as well as there.
        e.action = r.action == u"edit" ? HistoryEvent::Action::Edit
            : r.action == u"delete"    ? HistoryEvent::Action::Delete
            : r.action == u"imported"  ? HistoryEvent::Action::Imported
            : r.action == u"attached"  ? HistoryEvent::Action::Attached
            : r.action == u"detached"  ? HistoryEvent::Action::Detached
                                       : HistoryEvent::Action::New;
        e.key = r.entryKey;
        // A null number or year, as recordEntryEvent() writes for an entry without one, comes back
        // as 0.
        e.number = r.entryNumber.toLongLong();
        e.year = r.entryYear.toInt();
        e.direction = text(r.entryDirection);
        // A history row damaged by hand shows without its changes rather than not at all.
        const QJsonArray changes = QJsonDocument::fromJson(r.changes.toUtf8()).array();
        for (const QJsonValue &v : changes) {
            const QJsonObject o = v.toObject();
            // Attachment and source objects share the array with field changes, so each is picked
            // out by its key and skipped with continue; otherwise it would show as a change of a
            // field without a name.
            if (o.contains(QStringLiteral("attachment"))) {
                e.attachment = {o.value(QStringLiteral("attachment")).toInteger(-1), o.value(QStringLiteral("name")).toString(),
                                o.value(QStringLiteral("size")).toInteger(), o.value(QStringLiteral("sha256")).toString()};
                continue;
            }
            if (o.contains(QStringLiteral("source"))) {
                e.source = {o.value(QStringLiteral("source")).toString(), o.value(QStringLiteral("sha256")).toString()};
                continue;
            }
            FieldChange f;
            f.field = o.value(QStringLiteral("field")).toString();
            // A key that is absent is no string either, so an incomplete object reads as null
            // rather than as an empty value.
            f.beforeNull = !o.value(QStringLiteral("before")).isString();
            f.afterNull = !o.value(QStringLiteral("after")).isString();
            f.before = o.value(QStringLiteral("before")).toString();
            f.after = o.value(QStringLiteral("after")).toString();
            e.changes << f;
        }
        out->append(e);
    }
    return true;
}

} // namespace

bool ensureProofTables(engine::Database &db, QString *error)
{
    if (!engine::ensureOwnTables(db, error))
        return false;
    if (!foreignProofTable(db).isEmpty())
        return setError(error, QStringLiteral("A table of the register file has the name of a table of ours but "
                                              "another layout."));
    return true;
}

QString foreignProofTable(engine::Database &db)
{
    return engine::foreignOwnTable(db);
}

// The hook passes no source, so inserts are recorded as "new".
void recordHistory(engine::Database &db)
{
    db.setChangeHook([](engine::Database &d, const engine::RowChange &c, QString *error) {
        // Rows of other tables have no history; true reports success with nothing written.
        if (c.table->name.compare(registerTable, Qt::CaseInsensitive) != 0)
            return true;
        return writeHistory(d, c, nullptr, error);
    });
}

void recordImport(engine::Database &db, const ImportSource &source)
{
    // source is captured by value, because the hook runs long after this call returns; the pointer
    // handed on is to the hook's own copy.
    db.setChangeHook([source](engine::Database &d, const engine::RowChange &c, QString *error) {
        if (c.table->name.compare(registerTable, Qt::CaseInsensitive) != 0)
            return true;
        return writeHistory(d, c, &source, error);
    });
}

Workstation currentWorkstation()
{
    // A process keeps its login and machine: looked up once, not per entry.
    static const Workstation once = [] {
        // The first variable that is not empty wins, in the order USER, USERNAME, LOGNAME. If
        // nothing gives a name, user stays empty and history rows are still written.
        QString user = qEnvironmentVariable("USER");
        if (user.isEmpty())
            user = qEnvironmentVariable("USERNAME");
        if (user.isEmpty())
            user = qEnvironmentVariable("LOGNAME");
#ifdef Q_OS_UNIX
        if (user.isEmpty()) // a service or a container without a login environment
            if (const passwd *pw = ::getpwuid(::geteuid()))
                user = QString::fromLocal8Bit(pw->pw_name);
#endif
        return Workstation{user, QSysInfo::machineHostName()};
    }();
    return once;
}

void setHistoryTimeForTests(const QDateTime &utc)
{
    g_fixedTime = utc;
}

// These codes are stored in the history rows and matched by readEvents(). Changing one would make
// rows already written read as New.
QString actionCode(HistoryEvent::Action a)
{
    // Without a default branch a compiler can warn when an enumerator is added but not handled;
    // the empty return below serves only values outside the enum.
    switch (a) {
    case HistoryEvent::Action::New: return QStringLiteral("new");
    case HistoryEvent::Action::Edit: return QStringLiteral("edit");
    case HistoryEvent::Action::Delete: return QStringLiteral("delete");
    case HistoryEvent::Action::Imported: return QStringLiteral("imported");
    case HistoryEvent::Action::Attached: return QStringLiteral("attached");
    case HistoryEvent::Action::Detached: return QStringLiteral("detached");
    }
    return {};
}

QDateTime historyTimeUtc()
{
    return g_fixedTime.isValid() ? g_fixedTime : QDateTime::currentDateTimeUtc();
}

// Every history row made here passes through this function. The clock is read once, so the UTC and
// the local time of a row are the same instant.
bool recordEntryEvent(engine::Database &db, HistoryEvent::Action action, const EntryStamp &entry,
                      const QString &changes, QString *error)
{
    const QVariant &data = entry.date;
    // The date may arrive as a date or as a date with time; only the day is used, to derive the
    // year.
    const QDate day = data.metaType().id() == QMetaType::QDateTime ? data.toDateTime().date() : data.toDate();
    const QDateTime utc = historyTimeUtc();
    const QDateTime local = utc.toLocalTime();
    const Workstation who = currentWorkstation();
    engine::HistoryRow h;
    h.atUtc = utc.toString(Qt::ISODateWithMs);
    // Fixing the offset makes the ISO text carry it, which plain local time would not. In a zone
    // two hours ahead, 2024-07-01T10:00:00.000Z is written as 2024-07-01T12:00:00.000+02:00,
    // readable later whatever zone the reader is in.
    h.atLocal = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
    h.user = who.user;
    h.host = who.host;
    h.action = actionCode(action);
    h.entryKey = entry.key;
    // A missing number or date is stored as null, not as 0, so it can't be taken for a real number
    // or year.
    h.entryNumber = entry.number.isNull() ? QVariant() : QVariant(entry.number.toLongLong());
    h.entryYear = day.isValid() ? QVariant(day.year()) : QVariant();
    h.entryDirection = entry.direction;
    h.changes = changes;
    return engine::appendHistory(db, h, error);
}

bool historyOfEntry(engine::Database &db, qint64 key, QList<HistoryEvent> *out, QString *error)
{
    return readEvents(db, engine::HistoryFilter::ofEntry(key), out, error);
}

bool historyOfNumber(engine::Database &db, qint64 number, int year, QList<HistoryEvent> *out, QString *error,
                     const QString &direction)
{
    return readEvents(db, engine::HistoryFilter::ofNumber(number, year, direction), out, error);
}

// ------------------------------------------------------------- fingerprints

std::optional<QByteArray> sha256OfFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, f.errorString());
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads from the device until its end, so memory does not grow with the file; false means the
    // end was not reached and the partial hash is dropped.
    if (!hash.addData(&f)) {
        setError(error, f.errorString());
        return std::nullopt;
    }
    // 64 lower-case hex digits. checkArchivedFile() compares case-sensitively with the stored
    // text, so this form must not change.
    return hash.result().toHex();
}

// The file is hashed first, so one that can't be read fails before any table is created or
// written.
bool storeFingerprint(engine::Database &db, qint64 key, const QString &archivedFile, QString *error)
{
    const std::optional<QByteArray> sha = sha256OfFile(archivedFile, error);
    if (!sha)
        return false;
    if (!ensureProofTables(db, error))
        return false;
    const QString at = (g_fixedTime.isValid() ? g_fixedTime : QDateTime::currentDateTimeUtc()).toString(Qt::ISODateWithMs);
    // Only the file's name is stored, without its folder; checkArchivedFile() looks the
    // fingerprint up by the entry's key and gets the path from its caller.
    return engine::storeFingerprint(
        db, {key, QFileInfo(archivedFile).fileName(), QString::fromLatin1(*sha), QFileInfo(archivedFile).size(), at},
        error);
}


namespace {

// where goes into the statement as it stands, so callers pass only conditions built here. The
// values are read by position and must follow the order of the select list.
bool readFaxRows(engine::Database &db, const QString &where, QList<ArchivedFax> *out, QString *error)
{
    out->clear();
    auto rs = db.openRecordset(QStringLiteral("select Indice, Data, Zelvarino from Zelvarino where ") + where,
                               engine::RecordsetType::Snapshot);
    if (!rs)
        return setError(error, db.lastError());
    for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext()) {
        ArchivedFax f;
        f.key = rs->value(0).toLongLong();
        const QVariant d = rs->value(1);
        f.date = d.metaType().id() == QMetaType::QDateTime ? d.toDateTime().date() : d.toDate();
        f.number = rs->value(2).toLongLong();
        out->append(f);
    }
    // The loop ends the same way at the last row and on a read error; an error before the end is a
    // failure, and out may then hold only part of the rows.
    if (!rs->lastError().isEmpty() && !rs->eof())
        return setError(error, rs->lastError());
    // Sorted here because the statement has no order; entries equal in date and number keep the
    // order they were read in.
    std::stable_sort(out->begin(), out->end(), [](const ArchivedFax &a, const ArchivedFax &b) {
        return a.date != b.date ? a.date < b.date : a.number < b.number;
    });
    return true;
}

} // namespace

// Date literals stand between # signs with the month first, whatever the desk's locale: 5 March
// 2024 becomes #03/05/2024#. Both end days are included.
bool archivedFaxes(engine::Database &db, const QDate &from, const QDate &to, QList<ArchivedFax> *out,
                   QString *error)
{
    return readFaxRows(db,
                       QStringLiteral("Fax = true and EntrataUscita = \"1\" and Data between #")
                           + from.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("# and #")
                           + to.toString(QStringLiteral("MM/dd/yyyy")) + u'#',
                       out, error);
}

bool incomingEntries(engine::Database &db, QList<ArchivedFax> *out, QString *error)
{
    return readFaxRows(db, QStringLiteral("EntrataUscita = \"1\""), out, error);
}

ArchiveCheck checkArchivedFile(engine::Database &db, const ArchivedFax &fax, const QString &file)
{
    ArchiveCheck c;
    c.key = fax.key;
    c.date = fax.date;
    c.number = fax.number;
    c.file = file;
    const std::optional<QString> known = engine::fingerprintOf(db, fax.key);
    // Tested before the fingerprint, so an absent file is Missing even if none was ever stored for
    // it.
    if (!QFileInfo::exists(file)) {
        c.state = ArchiveState::Missing;
        return c;
    }
    if (!known) {
        c.state = ArchiveState::NoFingerprint;
        return c;
    }
    const std::optional<QByteArray> sha = sha256OfFile(file);
    // Unchanged needs a hash that was really computed and equals the stored one; a file that
    // exists but can't be read therefore counts as Changed.
    c.state = sha && QString::fromLatin1(*sha) == *known ? ArchiveState::Unchanged
                                                                                   : ArchiveState::Changed;
    return c;
}

} // namespace zelvar
