#include "register/Proof.h"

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

// The layout of our tables. Plain SQL types only: the same text serves a
// server back end.
const char *const historyColumns = "id, at_utc, at_local, user_name, host_name, action, entry_key, "
                                   "entry_number, entry_year, entry_direction, changes";
const char *const createHistory = "CREATE TABLE ZelvarHistory("
                                  "id INTEGER PRIMARY KEY, "
                                  "at_utc TEXT NOT NULL, "
                                  "at_local TEXT NOT NULL, "
                                  "user_name TEXT NOT NULL, "
                                  "host_name TEXT NOT NULL, "
                                  "action TEXT NOT NULL, "
                                  "entry_key INTEGER NOT NULL, "
                                  "entry_number INTEGER, "
                                  "entry_year INTEGER, "
                                  "entry_direction TEXT, "
                                  "changes TEXT NOT NULL)";
const char *const fingerprintColumns = "entry_key, file_name, sha256, file_size, at_utc";
const char *const createFingerprint = "CREATE TABLE ZelvarFingerprint("
                                      "entry_key INTEGER PRIMARY KEY, "
                                      "file_name TEXT NOT NULL, "
                                      "sha256 TEXT NOT NULL, "
                                      "file_size INTEGER NOT NULL, "
                                      "at_utc TEXT NOT NULL)";
// Named after their table, apart from the register's own speed indexes.
const char *const indexes[] = {
    "CREATE INDEX IF NOT EXISTS ZelvarHistory_entry ON ZelvarHistory(entry_key, id)",
    "CREATE INDEX IF NOT EXISTS ZelvarHistory_number ON ZelvarHistory(entry_year, entry_number)",
};

QDateTime g_fixedTime;

bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Runs body in a write transaction of its own, or inside the caller's.
template<class F>
bool inWrite(engine::Database &db, QString *error, F &&body)
{
    const bool own = !db.inTransaction();
    if (own && !db.beginWrite())
        return setError(error, db.lastError());
    bool ok = body();
    if (ok && own)
        ok = db.commit();
    if (!ok) {
        const QString why = db.lastError();
        if (own && db.inTransaction())
            db.rollback();
        return setError(error, why);
    }
    return true;
}

bool tableExists(engine::Database &db, const char *name, bool *exists, QString *error)
{
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"),
                     {QString::fromLatin1(name)}, &rows))
        return setError(error, db.lastError());
    *exists = !rows.empty();
    return true;
}

// A table of that name made by someone else must not take our rows.
bool hasLayout(engine::Database &db, const char *table, const char *columns)
{
    std::vector<QVariantList> rows;
    return db.querySql(QStringLiteral("SELECT ") + QLatin1StringView(columns) + QStringLiteral(" FROM ")
                           + QLatin1StringView(table) + QStringLiteral(" LIMIT 0"),
                       {}, &rows);
}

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

QVariant fieldValue(const engine::TableDef &def, const QVariantList &row, QLatin1StringView name)
{
    const int i = def.indexOf(name);
    return i >= 0 && i < row.size() ? row[i] : QVariant();
}

bool writeHistory(engine::Database &db, const engine::RowChange &c, QString *error)
{
    const engine::TableDef &def = *c.table;
    QJsonArray changes;
    for (int i = 0; i < def.fields.size(); ++i) {
        if (!recorded(def.fields[i]))
            continue;
        const QVariant b = i < c.before.size() ? c.before[i] : QVariant();
        const QVariant a = i < c.after.size() ? c.after[i] : QVariant();
        if (b.isNull() && a.isNull())
            continue;
        if (b.isNull() == a.isNull() && valueText(b) == valueText(a))
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("field"), def.fields[i].name);
        o.insert(QStringLiteral("before"), b.isNull() ? QJsonValue() : QJsonValue(valueText(b)));
        o.insert(QStringLiteral("after"), a.isNull() ? QJsonValue() : QJsonValue(valueText(a)));
        changes.append(o);
    }
    if (changes.isEmpty() && c.kind == engine::RowChange::Kind::Update)
        return true; // nothing of the entry changed
    const QVariantList &row = c.kind == engine::RowChange::Kind::Delete ? c.before : c.after;
    const QVariant data = fieldValue(def, row, RegisterColumn::Data);
    const QDate day = data.metaType().id() == QMetaType::QDateTime ? data.toDateTime().date() : data.toDate();
    const QVariant number = fieldValue(def, row, RegisterColumn::Zelvarino);

    const QDateTime utc = g_fixedTime.isValid() ? g_fixedTime : QDateTime::currentDateTimeUtc();
    const QDateTime local = utc.toLocalTime();
    const Workstation who = currentWorkstation();
    const HistoryEvent::Action action = c.kind == engine::RowChange::Kind::Insert ? HistoryEvent::Action::New
        : c.kind == engine::RowChange::Kind::Update                              ? HistoryEvent::Action::Edit
                                                                                 : HistoryEvent::Action::Delete;
    const bool ok = db.executeSql(
        QStringLiteral("INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, "
                       "entry_number, entry_year, entry_direction, changes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {utc.toString(Qt::ISODateWithMs), local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs),
         who.user, who.host, actionCode(action), c.key, number.isNull() ? QVariant() : QVariant(number.toLongLong()),
         day.isValid() ? QVariant(day.year()) : QVariant(), fieldValue(def, row, RegisterColumn::EntrataUscita),
         QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact))});
    if (!ok)
        return setError(error, db.lastError());
    return true;
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

bool readEvents(engine::Database &db, const QString &where, const QVariantList &params, QList<HistoryEvent> *out,
                QString *error)
{
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT ") + QLatin1StringView(historyColumns)
                         + QStringLiteral(" FROM ZelvarHistory WHERE ") + where + QStringLiteral(" ORDER BY id DESC"),
                     params, &rows))
        return setError(error, db.lastError());
    out->clear();
    for (const QVariantList &r : rows) {
        HistoryEvent e;
        e.utc = QDateTime::fromString(text(r[1]), Qt::ISODateWithMs);
        e.local = text(r[2]);
        e.who = {text(r[3]), text(r[4])};
        const QString a = text(r[5]);
        e.action = a == u"edit" ? HistoryEvent::Action::Edit
            : a == u"delete"    ? HistoryEvent::Action::Delete
                                : HistoryEvent::Action::New;
        e.key = r[6].toLongLong();
        e.number = r[7].toLongLong();
        e.year = r[8].toInt();
        e.direction = text(r[9]);
        // A history row damaged by hand shows without its changes rather than not at all.
        const QJsonArray changes = QJsonDocument::fromJson(text(r[10]).toUtf8()).array();
        for (const QJsonValue &v : changes) {
            const QJsonObject o = v.toObject();
            FieldChange f;
            f.field = o.value(QStringLiteral("field")).toString();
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
    bool haveHistory = false, haveFingerprint = false;
    if (!tableExists(db, HistoryTable, &haveHistory, error)
        || !tableExists(db, FingerprintTable, &haveFingerprint, error))
        return false;
    if (!haveHistory || !haveFingerprint) {
        const bool ok = inWrite(db, error, [&] {
            bool done = (haveHistory || db.executeSql(QString::fromLatin1(createHistory)))
                && (haveFingerprint || db.executeSql(QString::fromLatin1(createFingerprint)));
            for (const char *ix : indexes)
                done = done && db.executeSql(QString::fromLatin1(ix));
            return done;
        });
        if (!ok)
            return false;
    }
    if (!foreignProofTable(db).isEmpty())
        return setError(error, QStringLiteral("A table of the register file has the name of a table of ours but "
                                              "another layout."));
    return true;
}

QString foreignProofTable(engine::Database &db)
{
    const std::pair<const char *, const char *> tables[] = {{HistoryTable, historyColumns},
                                                            {FingerprintTable, fingerprintColumns}};
    for (const auto &[table, columns] : tables) {
        bool exists = false;
        if (tableExists(db, table, &exists, nullptr) && exists && !hasLayout(db, table, columns))
            return QString::fromLatin1(table);
    }
    return {};
}

void recordHistory(engine::Database &db)
{
    db.setChangeHook([](engine::Database &d, const engine::RowChange &c, QString *error) {
        if (c.table->name.compare(registerTable, Qt::CaseInsensitive) != 0)
            return true;
        return writeHistory(d, c, error);
    });
}

Workstation currentWorkstation()
{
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
    return {user, QSysInfo::machineHostName()};
}

void setHistoryTimeForTests(const QDateTime &utc)
{
    g_fixedTime = utc;
}

QString actionCode(HistoryEvent::Action a)
{
    switch (a) {
    case HistoryEvent::Action::New: return QStringLiteral("new");
    case HistoryEvent::Action::Edit: return QStringLiteral("edit");
    case HistoryEvent::Action::Delete: return QStringLiteral("delete");
    }
    return {};
}

bool historyOfEntry(engine::Database &db, qint64 key, QList<HistoryEvent> *out, QString *error)
{
    return readEvents(db, QStringLiteral("entry_key = ?"), {key}, out, error);
}

bool historyOfNumber(engine::Database &db, qint64 number, int year, QList<HistoryEvent> *out, QString *error)
{
    return readEvents(db,
                      QStringLiteral("entry_key IN (SELECT entry_key FROM ZelvarHistory "
                                     "WHERE entry_year = ? AND entry_number = ?)"),
                      {year, number}, out, error);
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
    if (!hash.addData(&f)) {
        setError(error, f.errorString());
        return std::nullopt;
    }
    return hash.result().toHex();
}

bool storeFingerprint(engine::Database &db, qint64 key, const QString &archivedFile, QString *error)
{
    const std::optional<QByteArray> sha = sha256OfFile(archivedFile, error);
    if (!sha)
        return false;
    if (!ensureProofTables(db, error))
        return false;
    const QString at = (g_fixedTime.isValid() ? g_fixedTime : QDateTime::currentDateTimeUtc()).toString(Qt::ISODateWithMs);
    // Delete and insert: the same two statements on every back end.
    return inWrite(db, error, [&] {
        return db.executeSql(QStringLiteral("DELETE FROM ZelvarFingerprint WHERE entry_key = ?"), {key})
            && db.executeSql(QStringLiteral("INSERT INTO ZelvarFingerprint(") + QLatin1StringView(fingerprintColumns)
                                 + QStringLiteral(") VALUES (?, ?, ?, ?, ?)"),
                             {key, QFileInfo(archivedFile).fileName(), QString::fromLatin1(*sha),
                              QFileInfo(archivedFile).size(), at});
    });
}

bool storeFingerprint(const QString &databasePath, qint64 key, const QString &archivedFile, QString *error)
{
    QString why;
    std::unique_ptr<engine::Database> db = engine::Database::open(databasePath, &why);
    if (!db)
        return setError(error, why);
    return storeFingerprint(*db, key, archivedFile, error);
}

bool archivedFaxes(engine::Database &db, const QDate &from, const QDate &to, QList<ArchivedFax> *out,
                   QString *error)
{
    out->clear();
    auto rs = db.openRecordset(QStringLiteral("select Indice, Data, Zelvarino from Zelvarino where Fax = true "
                                              "and EntrataUscita = \"1\" and Data between #")
                                   + from.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("# and #")
                                   + to.toString(QStringLiteral("MM/dd/yyyy"))
                                   + u'#',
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
    if (!rs->lastError().isEmpty() && !rs->eof())
        return setError(error, rs->lastError());
    std::stable_sort(out->begin(), out->end(), [](const ArchivedFax &a, const ArchivedFax &b) {
        return a.date != b.date ? a.date < b.date : a.number < b.number;
    });
    return true;
}

ArchiveCheck checkArchivedFile(engine::Database &db, const ArchivedFax &fax, const QString &file)
{
    ArchiveCheck c;
    c.key = fax.key;
    c.date = fax.date;
    c.number = fax.number;
    c.file = file;
    std::vector<QVariantList> rows;
    const bool known = db.querySql(QStringLiteral("SELECT sha256 FROM ZelvarFingerprint WHERE entry_key = ?"),
                                   {fax.key}, &rows)
        && !rows.empty();
    if (!QFileInfo::exists(file)) {
        c.state = ArchiveState::Missing;
        return c;
    }
    if (!known) {
        c.state = ArchiveState::NoFingerprint;
        return c;
    }
    const std::optional<QByteArray> sha = sha256OfFile(file);
    c.state = sha && QString::fromLatin1(*sha) == rows.front().value(0).toString() ? ArchiveState::Unchanged
                                                                                   : ArchiveState::Changed;
    return c;
}

} // namespace zelvar
