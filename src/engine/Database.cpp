#include "engine/Database.h"

#include "engine/Connection.h"
#include "engine/FileCheck.h"
#include "engine/QueryTranslator.h"
#include "engine/Sqlite.h"
#include "engine/TextMatch.h"
#include "engine/Values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace zelvar::engine {

// ---------------------------------------------------------------- types

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::Boolean: return QStringLiteral("Yes/No");
    case FieldType::Byte: return QStringLiteral("Byte");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Long: return QStringLiteral("Long");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Single: return QStringLiteral("Single");
    case FieldType::Double: return QStringLiteral("Double");
    case FieldType::Date: return QStringLiteral("Date/Time");
    case FieldType::Text: return QStringLiteral("Text");
    case FieldType::Memo: return QStringLiteral("Memo");
    }
    return QStringLiteral("Unknown");
}

bool isNumericType(FieldType t)
{
    switch (t) {
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return true;
    default:
        return false;
    }
}

bool isIntegerType(FieldType t)
{
    return t == FieldType::Byte || t == FieldType::Integer || t == FieldType::Long;
}

bool isTextType(FieldType t)
{
    return t == FieldType::Text || t == FieldType::Memo;
}

bool isKnownFieldType(int code)
{
    const FieldType t = FieldType(code);
    return isNumericType(t) || isTextType(t) || t == FieldType::Boolean || t == FieldType::Date;
}

int TableDef::indexOf(const QString &f, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(f, cs) == 0)
            return i;
    return -1;
}

const Field *TableDef::field(const QString &n, Qt::CaseSensitivity cs) const
{
    const int i = indexOf(n, cs);
    return i < 0 ? nullptr : &fields[i];
}

// ---------------------------------------------------------------- SQLite helpers

namespace detail {

bool Statement::prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    m_rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (m_rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return false;
    }
    return true;
}

bool Statement::bind(const QVariantList &params)
{
    return bindAll(m_stmt, params);
}

int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    if (isIntegerVariant(v))
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QDate:
        return bindValue(stmt, index, isoDate(v.toDate()));
    case QMetaType::QDateTime:
        return bindValue(stmt, index, isoDateTime(v.toDateTime()));
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

bool bindAll(sqlite3_stmt *stmt, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        if (bindValue(stmt, i + 1, params[i]) != SQLITE_OK)
            return false;
    return true;
}

QVariant readColumn(sqlite3_stmt *stmt, int column, FieldType type)
{
    const int st = sqlite3_column_type(stmt, column);
    if (st == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::Boolean:
        return sqlite3_column_int64(stmt, column) != 0;
    case FieldType::Byte:
    case FieldType::Integer:
        return int(sqlite3_column_int64(stmt, column));
    case FieldType::Long:
        return qint64(sqlite3_column_int64(stmt, column));
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return sqlite3_column_double(stmt, column);
    case FieldType::Date:
    case FieldType::Text:
    case FieldType::Memo:
        break;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QString s = QString::fromUtf8(p, sqlite3_column_bytes(stmt, column));
    if (type == FieldType::Date) {
        QVariant d = parseStoredDate(s);
        if (d.isValid())
            return d;
    }
    return s;
}

} // namespace detail

using detail::Statement;

// ---------------------------------------------------------------- private state

namespace {

constexpr quint32 ApplicationId = 0x5A454C56; // "ZELV" in the file header
constexpr int FormatVersion = 1;
// zelvar_meta's record of the trigram index: the table, then its fields, tab-separated.
constexpr const char *SubstringMetaKey = "substring_index";
std::atomic<int> connectionCounter{0};

QString sqliteText(sqlite3 *h)
{
    return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
}

QString lockedText()
{
    return QStringLiteral("The database is locked by another user or program; try again later.");
}

// The engine's wording for an SQLite failure.
QString describe(int rc, sqlite3 *h)
{
    const QString raw = sqliteText(h);
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return lockedText() + QStringLiteral(" (") + raw + u')';
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("The file is not a Zelvar database or it is damaged (") + raw + u')';
    case SQLITE_READONLY:
        return QStringLiteral("The database file cannot be written (") + raw + u')';
    case SQLITE_FULL:
        return QStringLiteral("The disk is full (") + raw + u')';
    case SQLITE_INTERRUPT:
        return QStringLiteral("The database work took too long and was stopped (") + raw + u')';
    case SQLITE_TOOBIG:
        return QStringLiteral("A value or statement is larger than a register allows (") + raw + u')';
    default:
        return raw.isEmpty() ? QStringLiteral("Database error %1").arg(rc) : raw;
    }
}

quint32 be32(const QByteArray &h, int at)
{
    return (quint32(quint8(h[at])) << 24) | (quint32(quint8(h[at + 1])) << 16)
        | (quint32(quint8(h[at + 2])) << 8) | quint32(quint8(h[at + 3]));
}

// Reads the first bytes of the file only: a file that is not ours is
// refused before SQLite could write anything into it.
bool probeFile(const QString &path, QString *error)
{
    const QFileInfo fi(path);
    if (!fi.exists()) {
        *error = QStringLiteral("File not found: ") + path;
        return false;
    }
    if (!fi.isFile()) {
        *error = QStringLiteral("Not a file: ") + path;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the file ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    const qint64 size = f.size();
    const QByteArray h = f.read(100);
    const QString notOurs = QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path;
    if (size == 0) {
        *error = QStringLiteral("The file is empty, not a Zelvar database: ") + path;
        return false;
    }
    if (h.size() < 100 || !h.startsWith(QByteArrayView("SQLite format 3\0", 16))) {
        *error = notOurs;
        return false;
    }
    if (be32(h, 68) != ApplicationId) {
        *error = QStringLiteral("The file is a database of another program, not a Zelvar database: ") + path;
        return false;
    }
    qint64 pageSize = (quint8(h[16]) << 8) | quint8(h[17]);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0) {
        *error = notOurs;
        return false;
    }
    const quint32 pages = be32(h, 28);
    if (pages != 0 && be32(h, 24) == be32(h, 92) && size < qint64(pages) * pageSize) {
        *error = notOurs;
        return false;
    }
    return true;
}

bool validName(const QString &name, const QString &what, QString *error)
{
    QString why;
    if (name.trimmed().isEmpty())
        why = QStringLiteral("it is empty");
    else if (name.size() > 64)
        why = QStringLiteral("it is longer than 64 characters");
    else if (name.startsWith(u' '))
        why = QStringLiteral("it begins with a blank");
    else if (name.startsWith(QLatin1StringView("zelvar_"), Qt::CaseInsensitive)
             || name.startsWith(QLatin1StringView("sqlite_"), Qt::CaseInsensitive))
        why = QStringLiteral("the name is reserved");
    else if (name.compare(u"rowid", Qt::CaseInsensitive) == 0 || name.compare(u"oid", Qt::CaseInsensitive) == 0
             || name.compare(u"_rowid_", Qt::CaseInsensitive) == 0)
        why = QStringLiteral("the name is reserved");
    else
        for (QChar c : name)
            if (c.unicode() < 32 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') {
                why = QStringLiteral("it holds a character that names cannot have");
                break;
            }
    if (why.isEmpty())
        return true;
    *error = QStringLiteral("Invalid %1 name '%2': %3.").arg(what, name, why);
    return false;
}

const char *columnAffinity(const Field &f)
{
    switch (f.type) {
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return "INTEGER";
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return "REAL";
    default:
        return "TEXT";
    }
}

bool validField(const Field &f, QString *error)
{
    if (!validName(f.name, QStringLiteral("field"), error))
        return false;
    if (!isKnownFieldType(int(f.type))) {
        *error = QStringLiteral("Field '%1' has an unknown type.").arg(f.name);
        return false;
    }
    if (f.type == FieldType::Text && (f.size < 0 || f.size > 255)) {
        *error = QStringLiteral("Field '%1': a Text field holds 1 to 255 characters.").arg(f.name);
        return false;
    }
    if (f.isAutoIncrement() && f.type != FieldType::Long) {
        *error = QStringLiteral("Field '%1': only a Long field can be a counter.").arg(f.name);
        return false;
    }
    return true;
}

// Keys in ascending order. Rowids are nearly dense, so a bitmap over their
// range sorts a million of them in one pass; sparse ones take std::sort.
void sortKeys(std::vector<qint64> &keys)
{
    if (std::is_sorted(keys.begin(), keys.end()))
        return;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    const qint64 first = *lo;
    const quint64 span = quint64(*hi - first) + 1;
    if (span / 16 > keys.size() || span > (quint64(1) << 34)) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<quint64> bits(size_t((span + 63) / 64));
    bool duplicate = false;
    for (qint64 k : keys) {
        const quint64 o = quint64(k - first);
        const quint64 mask = quint64(1) << (o & 63);
        duplicate |= (bits[size_t(o >> 6)] & mask) != 0;
        bits[size_t(o >> 6)] |= mask;
    }
    if (duplicate) { // cannot happen with rowids; stay correct anyway
        std::sort(keys.begin(), keys.end());
        return;
    }
    size_t n = 0;
    for (size_t w = 0; w < bits.size(); ++w)
        for (quint64 b = bits[w]; b; b &= b - 1)
            keys[n++] = first + qint64(w * 64 + size_t(__builtin_ctzll(b)));
}

QString indexPrefix(const QString &table)
{
    return QStringLiteral("zelvar_idx_") + table + u'_';
}

} // namespace

namespace {
int &defaultBusyMs()
{
    static int ms = 5000;
    return ms;
}
int &defaultDeadlineMs()
{
    static int ms = Database::InteractiveDeadlineMs;
    return ms;
}
} // namespace

struct Database::Private {
    QString connectionName;
    QSqlDatabase qdb;
    sqlite3 *h = nullptr;
    QString path;
    QString locale;
    QString lastError;
    int busyMs = defaultBusyMs();
    detail::Watchdog watchdog{defaultDeadlineMs()};
    bool userTransaction = false;
    std::vector<Recordset::Private *> recordsets;
    std::vector<Cursor *> cursors;
    bool orderFunctions = false; // the cursor's order keys are registered
    ChangeHook changeHook;
    Database *owner = nullptr;
    // Rows record sets took in during the open transaction, with the
    // position each set had before: a rollback takes them out again.
    struct Added {
        Recordset::Private *rs;
        qint64 key;
        qsizetype previousPos;
        qint64 previousLazyKey; // the same for a set that has not read its keys
        int previousLazyAt;
    };
    std::vector<Added> added;

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    bool sqlFail(int rc)
    {
        fail(describe(rc, h));
        interrupted(rc);
        return false;
    }
    // A statement stopped by its deadline gives up the write lock at once:
    // whatever the transaction did is rolled back.
    void interrupted(int rc)
    {
        if ((rc & 0xFF) != SQLITE_INTERRUPT || !h)
            return;
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        userTransaction = false;
        forgetAdded();
    }
    void forgetAdded();
    bool closedFail() { return fail(QStringLiteral("The database is closed.")); }

    bool exec(const char *sql)
    {
        const int rc = detail::exec(h, sql);
        if (rc != SQLITE_OK)
            return sqlFail(rc);
        return true;
    }

    // Runs body inside a write transaction of its own (BEGIN IMMEDIATE), or
    // inside a savepoint when the caller holds one; all or nothing.
    template<class F>
    bool write(F &&body)
    {
        if (!h)
            return closedFail();
        const bool own = !userTransaction;
        if (!exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT zelvar_step"))
            return false;
        bool ok = body();
        if (ok)
            ok = exec(own ? "COMMIT" : "RELEASE zelvar_step");
        if (!ok) {
            const QString keep = lastError;
            if (own || !userTransaction) {
                if (!sqlite3_get_autocommit(h))
                    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            } else {
                sqlite3_exec(h, "ROLLBACK TO zelvar_step", nullptr, nullptr, nullptr);
                sqlite3_exec(h, "RELEASE zelvar_step", nullptr, nullptr, nullptr);
            }
            lastError = keep;
        }
        return ok;
    }

    // Runs one statement that returns no rows.
    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr)
    {
        Statement st(h, sql);
        if (!st.ok())
            return sqlFail(st.rc());
        if (!st.bind(params))
            return sqlFail(SQLITE_ERROR);
        const int rc = st.step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return sqlFail(rc);
        if (changes)
            *changes = sqlite3_changes(h);
        return true;
    }

    // The trigram index, when the file holds it as the program makes it
    // (the record in zelvar_meta and the statement in the schema agree);
    // read at every use, so a handle sees what another one built.
    bool substringIndex(std::optional<SubstringIndex> *out)
    {
        out->reset();
        Statement st(h, QStringLiteral("SELECT m.value, s.sql FROM zelvar_meta m, sqlite_schema s "
                                       "WHERE m.key = ? AND s.type = 'table' AND s.name = ?"));
        if (!st.ok() || !st.bind({QString::fromLatin1(SubstringMetaKey), QString::fromLatin1(SubstringIndexName)}))
            return sqlFail(st.rc());
        const int rc = st.step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return sqlFail(rc);
        QStringList parts = detail::readColumn(st.get(), 0, FieldType::Text).toString().split(u'\t');
        const QString sql = detail::readColumn(st.get(), 1, FieldType::Text).toString();
        if (parts.size() < 2)
            return true;
        SubstringIndex ix{parts.takeFirst(), parts};
        if (sql == detail::substringIndexSql(ix.fields))
            *out = std::move(ix);
        return true;
    }

    bool dropSubstringIndex()
    {
        return run(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(QLatin1StringView(SubstringIndexName)))
            && run(QStringLiteral("DELETE FROM zelvar_meta WHERE key = ?"), {QString::fromLatin1(SubstringMetaKey)});
    }

    // Writes the row's indexed texts into the trigram index again (or only
    // takes them out), inside the write that changed the row.
    bool refreshSubstrings(const SubstringIndex &ix, const std::vector<qint64> &keys, bool removeOnly)
    {
        const QString name = quoteIdentifier(QLatin1StringView(SubstringIndexName));
        Statement del(h, QStringLiteral("DELETE FROM ") + name + QStringLiteral(" WHERE rowid = ?"));
        if (!del.ok())
            return sqlFail(del.rc());
        QStringList cols;
        for (const QString &f : ix.fields)
            cols << quoteIdentifier(f);
        Statement ins(h, removeOnly ? QStringLiteral("SELECT 1")
                                    : QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ")
                              + cols.join(u',') + QStringLiteral(") SELECT rowid, ") + cols.join(u',')
                              + QStringLiteral(" FROM ") + quoteIdentifier(ix.table) + QStringLiteral(" WHERE rowid = ?"));
        if (!ins.ok())
            return sqlFail(ins.rc());
        for (const qint64 key : keys) {
            for (Statement *st : {&del, &ins}) {
                if (st == &ins && removeOnly)
                    break;
                sqlite3_reset(st->get());
                if (!st->bind({key}))
                    return sqlFail(SQLITE_ERROR);
                const int rc = st->step();
                if (rc != SQLITE_DONE)
                    return sqlFail(rc);
            }
        }
        return true;
    }

    // The same for a record set's or a statement's write to one table: only
    // when the table is the indexed one and (for an update) an indexed
    // field is among the written ones.
    bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                        const QStringList &written = {})
    {
        std::optional<SubstringIndex> ix;
        if (!substringIndex(&ix))
            return false;
        if (!ix || ix->table != def.name)
            return true;
        if (!removeOnly && !written.isEmpty()) {
            bool touches = false;
            for (const QString &w : written)
                touches = touches || ix->fields.contains(w, Qt::CaseInsensitive);
            if (!touches)
                return true;
        }
        return refreshSubstrings(*ix, keys, removeOnly);
    }

    // Every field of one row, for the change hook.
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out)
    {
        QStringList cols;
        for (const Field &f : def.fields)
            cols << quoteIdentifier(f.name);
        Statement st(h, QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ")
                         + quoteIdentifier(def.name) + QStringLiteral(" WHERE rowid = ?"));
        if (!st.ok() || !st.bind({key}))
            return sqlFail(st.rc());
        const int rc = st.step();
        if (rc == SQLITE_DONE)
            return fail(QStringLiteral("The record was deleted by another user or program."));
        if (rc != SQLITE_ROW)
            return sqlFail(rc);
        out->clear();
        for (int i = 0; i < def.fields.size(); ++i)
            *out << detail::readColumn(st.get(), i, def.fields[i].type);
        return true;
    }

    // Hands a change to the hook; called inside the change's transaction.
    bool notify(RowChange::Kind kind, const TableDef &def, qint64 key, QVariantList before)
    {
        if (!changeHook)
            return true;
        RowChange c;
        c.kind = kind;
        c.table = &def;
        c.key = key;
        c.before = std::move(before);
        if (kind != RowChange::Kind::Delete && !readFullRow(def, key, &c.after))
            return false;
        QString err;
        if (!changeHook(*owner, c, &err))
            return fail(err.isEmpty() ? QStringLiteral("The change could not be recorded.") : err);
        return true;
    }

    bool tableNames(QStringList *out)
    {
        if (!h)
            return closedFail();
        Statement st(h, QStringLiteral("SELECT name FROM zelvar_tables ORDER BY rowid"));
        if (!st.ok())
            return sqlFail(st.rc());
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            *out << detail::readColumn(st.get(), 0, FieldType::Text).toString();
        if (rc != SQLITE_DONE)
            return sqlFail(rc);
        return true;
    }

    // The stored name of a table, looked up ignoring case; empty when missing.
    QString canonicalTable(const QString &name, bool *ok)
    {
        QStringList names;
        *ok = tableNames(&names);
        for (const QString &n : std::as_const(names))
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return n;
        return {};
    }

    std::optional<TableDef> loadTable(const QString &name)
    {
        bool ok = false;
        const QString canon = canonicalTable(name, &ok);
        if (!ok)
            return std::nullopt;
        if (canon.isEmpty()) {
            fail(QStringLiteral("Table not found: '%1'.").arg(name));
            return std::nullopt;
        }
        TableDef def;
        def.name = canon;
        {
            Statement st(h, QStringLiteral("SELECT primary_key FROM zelvar_tables WHERE name = ?"));
            if (!st.ok() || !st.bind({canon})) {
                sqlFail(st.rc());
                return std::nullopt;
            }
            if (st.step() == SQLITE_ROW) {
                const QString pk = detail::readColumn(st.get(), 0, FieldType::Text).toString();
                if (!pk.isEmpty())
                    def.primaryKey = pk.split(u'\n');
            }
        }
        Statement st(h, QStringLiteral("SELECT name, type, size, required, allow_zero_length, attributes "
                                       "FROM zelvar_fields WHERE table_name = ? ORDER BY ord"));
        if (!st.ok() || !st.bind({canon})) {
            sqlFail(st.rc());
            return std::nullopt;
        }
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            Field f;
            f.name = detail::readColumn(st.get(), 0, FieldType::Text).toString();
            f.type = FieldType(sqlite3_column_int(st.get(), 1));
            f.size = sqlite3_column_int(st.get(), 2);
            f.required = sqlite3_column_int(st.get(), 3) != 0;
            f.allowZeroLength = sqlite3_column_int(st.get(), 4) != 0;
            f.attributes = sqlite3_column_int(st.get(), 5);
            def.fields << f;
        }
        if (rc != SQLITE_DONE) {
            sqlFail(rc);
            return std::nullopt;
        }
        return def;
    }

    bool translate(const QString &text, TranslatedStatement *out)
    {
        if (!h)
            return closedFail();
        QString error;
        QString lookupError;
        const TableLookup lookup = [&](const QString &n) {
            std::optional<TableDef> d = loadTable(n);
            if (!d)
                lookupError = lastError;
            return d;
        };
        std::optional<SubstringIndex> substrings;
        if (!substringIndex(&substrings))
            return false;
        if (!translateQuery(text, lookup, out, &error, SqlDialect::Sqlite, substrings ? &*substrings : nullptr)) {
            // A lookup that failed for another reason than a missing table
            // (a lock, a damaged file) is the real cause.
            const bool realFailure = !lookupError.isEmpty()
                && !lookupError.startsWith(QLatin1StringView("Table not found"));
            return fail(realFailure ? lookupError : error);
        }
        return true;
    }

    void detachAll();
    void closeConnection();
    static std::unique_ptr<Private> connect(const QString &path, const char *mode, QString *error);
};

struct Recordset::Private {
    Database::Private *db = nullptr; // null once closed
    RecordsetType type = RecordsetType::Dynaset;
    TableDef def;
    QStringList columns;
    std::vector<int> columnField; // index into def.fields per column
    sqlite3_stmt *rowStmt = nullptr; // prepared, reset after every read
    std::vector<qint64> keys;
    qsizetype pos = -1; // -1 = before the first, keys.size() = after the last
    bool current = false;
    bool afterDelete = false;
    QVariantList row;

    enum class Edit { None, Adding, Editing } edit = Edit::None;
    QVariantList buffer;
    std::vector<bool> dirty;

    bool indexChosen = false;
    bool noMatch = false;
    mutable QString lastError;

    // A whole table opened by name reads its keys only when a move needs
    // them (materialize()): until then the set is the table's rows up to
    // lazyLimit, then the rows it added itself, which `keys` holds; the
    // position is the first or the last row, or one it added.
    bool lazy = false;
    qint64 lazyLimit = 0;
    qint64 lazyFirst = -1, lazyLast = -1; // smallest and largest key up to the limit
    mutable qsizetype lazyBase = -1;      // rows up to the limit, -1 until counted
    enum class At { Before, On, After } lazyAt = At::On;
    qint64 lazyKey = -1;

    bool fail(const QString &e) const
    {
        lastError = e;
        return false;
    }
    bool sqlFail(int rc) const
    {
        fail(describe(rc, db ? db->h : nullptr));
        if (db)
            db->interrupted(rc);
        return false;
    }
    bool openCheck() const
    {
        if (db)
            return true;
        return fail(QStringLiteral("The record set is closed."));
    }

    int column(const QString &name) const
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    const Field &fieldOf(int column) const { return def.fields[columnField[size_t(column)]]; }

    void release()
    {
        sqlite3_finalize(rowStmt);
        rowStmt = nullptr;
        db = nullptr;
        current = false;
        edit = Edit::None;
        std::vector<qint64>().swap(keys);
        lazy = false;
        row.clear();
        buffer.clear();
    }

    bool prepareRow()
    {
        if (rowStmt)
            return true;
        QStringList cols;
        for (const QString &c : std::as_const(columns))
            cols << quoteIdentifier(c);
        const QString sql = QStringLiteral("SELECT ") + (cols.isEmpty() ? QStringLiteral("rowid") : cols.join(u','))
            + QStringLiteral(" FROM ") + quoteIdentifier(def.name) + QStringLiteral(" WHERE rowid = ?");
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db->h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                          &rowStmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(rowStmt);
            rowStmt = nullptr;
            return sqlFail(rc);
        }
        return true;
    }

    // Reads the row with this key; a row another handle deleted fails with
    // an error saying so.
    bool readKey(qint64 key, QVariantList *out) const
    {
        out->clear();
        if (!const_cast<Private *>(this)->prepareRow())
            return false;
        sqlite3_bind_int64(rowStmt, 1, key);
        const int rc = detail::step(rowStmt);
        bool ok = false;
        if (rc == SQLITE_ROW) {
            out->reserve(columns.size());
            for (int i = 0; i < columns.size(); ++i)
                *out << detail::readColumn(rowStmt, i, fieldOf(i).type);
            ok = true;
        } else if (rc == SQLITE_DONE) {
            // Gone from the table but still in an index (the "+" keeps
            // SQLite from asking the table again): the file is damaged, not
            // changed by someone else. A full index scan, on this path only.
            Statement probe(db->h, QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(def.name)
                                       + QStringLiteral(" WHERE +rowid = ? LIMIT 1"));
            const int prc = probe.ok() && probe.bind({key}) ? probe.step() : probe.rc();
            if (prc == SQLITE_DONE)
                fail(QStringLiteral("The record was deleted by another user or program."));
            else if (prc == SQLITE_ROW)
                fail(QStringLiteral("The file is not a Zelvar database or it is damaged (a row that an index "
                                    "lists is missing)"));
            else
                sqlFail(prc);
        } else {
            sqlFail(rc);
        }
        sqlite3_reset(rowStmt);
        sqlite3_clear_bindings(rowStmt);
        return ok;
    }

    // Reads the row at pos by its key; a row another handle deleted leaves
    // no current row and an error.
    bool loadRow()
    {
        current = false;
        row.clear();
        if (pos < 0 || pos >= qsizetype(keys.size()))
            return false;
        return loadRowByKey(keys[size_t(pos)]);
    }

    bool loadRowByKey(qint64 key)
    {
        current = false;
        row.clear();
        current = readKey(key, &row);
        return current;
    }

    // What every move does first: a pending edit is dropped.
    bool beginMove()
    {
        if (!openCheck())
            return false;
        lastError.clear();
        edit = Edit::None;
        afterDelete = false;
        return true;
    }

    bool moveTo(qsizetype target)
    {
        if (!beginMove())
            return false;
        const qsizetype n = qsizetype(keys.size());
        if (target < 0) {
            pos = -1;
            current = false;
            return false;
        }
        if (target >= n) {
            pos = n;
            current = false;
            return false;
        }
        pos = target;
        return loadRow();
    }

    qint64 keyOfCurrent() const { return lazy ? lazyKey : keys[size_t(pos)]; }

    // A move of a lazy set to a row it knows the key of.
    bool lazyMoveTo(qint64 key)
    {
        if (!beginMove())
            return false;
        lazyAt = At::On;
        lazyKey = key;
        return loadRowByKey(key);
    }

    // Rows up to the limit: the table's count less the rows past the limit
    // (a short range at the table's end), both in one read.
    qsizetype lazyBaseCount() const
    {
        if (lazyBase >= 0)
            return lazyBase;
        Statement st(db->h, QStringLiteral("SELECT (SELECT count(*) FROM %1) - (SELECT count(*) FROM %1 WHERE rowid > ?)")
                                .arg(quoteIdentifier(def.name)));
        if (!st.ok() || !st.bind({lazyLimit}) || st.step() != SQLITE_ROW) {
            sqlFail(st.rc());
            return 0;
        }
        lazyBase = qsizetype(sqlite3_column_int64(st.get(), 0));
        return lazyBase;
    }

    // Reads the keys; the position stays on the same row.
    bool materialize()
    {
        if (!lazy)
            return true;
        if (!openCheck())
            return false;
        std::vector<qint64> all;
        {
            // "+": not a range of the table itself; SQLite reads the keys
            // from its smallest index.
            Statement st(db->h, QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(def.name)
                                    + QStringLiteral(" WHERE +rowid <= ?"));
            if (!st.ok() || !st.bind({lazyLimit}))
                return sqlFail(st.rc());
            int rc;
            while ((rc = st.step()) == SQLITE_ROW)
                all.push_back(sqlite3_column_int64(st.get(), 0));
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
        }
        sortKeys(all);
        const size_t base = all.size();
        all.insert(all.end(), keys.begin(), keys.end());
        keys.swap(all);
        lazy = false;
        lazyBase = -1;
        if (lazyAt == At::Before) {
            pos = -1;
        } else if (lazyAt == At::After) {
            pos = qsizetype(keys.size());
        } else {
            const auto from = lazyKey > lazyLimit ? keys.begin() + qsizetype(base) : keys.begin();
            const auto to = lazyKey > lazyLimit ? keys.end() : keys.begin() + qsizetype(base);
            pos = std::lower_bound(from, to, lazyKey) - keys.begin();
        }
        return true;
    }
};

void Database::Private::forgetAdded()
{
    // Newest first, so that each set gets back the position it had.
    for (auto a = added.rbegin(); a != added.rend(); ++a) {
        Recordset::Private &r = *a->rs;
        const auto at = std::find(r.keys.begin(), r.keys.end(), a->key);
        if (at == r.keys.end())
            continue;
        r.keys.erase(at);
        r.current = false;
        r.row.clear();
        if (r.lazy) {
            r.lazyKey = a->previousLazyKey;
            r.lazyAt = Recordset::Private::At(a->previousLazyAt);
            if (r.lazyAt == Recordset::Private::At::On)
                r.loadRowByKey(r.lazyKey);
            continue;
        }
        r.pos = std::min(a->previousPos, qsizetype(r.keys.size()));
        if (r.pos >= 0 && r.pos < qsizetype(r.keys.size()))
            r.loadRow();
    }
    added.clear();
}

void Database::Private::detachAll()
{
    added.clear();
    for (Recordset::Private *r : recordsets)
        r->release();
    recordsets.clear();
    for (Cursor *c : cursors)
        c->releaseStatement();
    cursors.clear();
}

void Database::Private::closeConnection()
{
    detachAll();
    if (h && !sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    userTransaction = false;
    h = nullptr;
    if (qdb.isValid()) {
        qdb.close();
        qdb = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

// ---------------------------------------------------------------- Database

Database::Database() : d(std::make_unique<Private>()) {}

Database::~Database()
{
    close();
}

// Opens the connection; mode "rw" (never creates) or "rwc".
std::unique_ptr<Database::Private> Database::Private::connect(const QString &path, const char *mode, QString *error)
{
    auto p = std::make_unique<Database::Private>();
    p->connectionName = QStringLiteral("zelvar_engine_%1").arg(++connectionCounter);
    p->path = path;
    p->qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), p->connectionName);
    if (!p->qdb.isValid()) {
        *error = QStringLiteral("The SQLite driver of Qt (QSQLITE) is not available.");
        p->qdb = QSqlDatabase();
        QSqlDatabase::removeDatabase(p->connectionName);
        return nullptr;
    }
    // A URI with mode=rw keeps SQLite from creating a file that vanished
    // since it was checked.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
        + QStringLiteral("?mode=") + QLatin1StringView(mode);
    p->qdb.setDatabaseName(uri);
    p->qdb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(p->busyMs));
    if (!p->qdb.open()) {
        *error = QStringLiteral("Cannot open the database ") + path + QStringLiteral(": ")
            + p->qdb.lastError().text();
        p->closeConnection();
        return nullptr;
    }
    const QVariant hv = p->qdb.driver()->handle();
    if (!hv.isValid() || qstrcmp(hv.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(hv.constData())) {
        *error = QStringLiteral("The SQLite driver gave no usable handle.");
        p->closeConnection();
        return nullptr;
    }
    p->h = *static_cast<sqlite3 *const *>(hv.constData());
    sqlite3_busy_timeout(p->h, p->busyMs);
    if (!detail::configureConnection(p->h, &p->watchdog, error) || !detail::registerTextFunctions(p->h, error)) {
        p->closeConnection();
        return nullptr;
    }
    return p;
}

std::unique_ptr<Database> Database::open(const QString &path, QString *error, FileProblem *problem)
{
    QString err;
    if (problem)
        *problem = {};
    const auto failed = [&](const QString &e) -> std::unique_ptr<Database> {
        if (error)
            *error = e;
        return nullptr;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("No database file name given."));
    if (!probeFile(path, &err))
        return failed(err);
    std::unique_ptr<Private> p = Private::connect(path, "rw", &err);
    if (!p)
        return failed(err);

    // Only the objects the program makes, before anything of ours reads or
    // writes the file.
    {
        FileProblem found;
        if (!detail::checkFileObjects(p->h, &found, &err)) {
            p->closeConnection();
            if (found.kind == FileProblem::Kind::None)
                return failed(QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path
                              + QStringLiteral(" (") + err + u')');
            if (problem)
                *problem = found;
            return failed(detail::describeProblem(found) + QStringLiteral(" (") + path + u')');
        }
    }
    // Our catalogue must be there before anything else touches the file.
    {
        Statement st(p->h, QStringLiteral("SELECT key, value FROM zelvar_meta"));
        if (!st.ok()) {
            const int rc = st.rc() & 0xFF;
            const QString e = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                ? describe(st.rc(), p->h)
                : QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path
                    + QStringLiteral(" (") + sqliteText(p->h) + u')';
            p->closeConnection();
            return failed(e);
        }
        int format = 0;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            const QString key = detail::readColumn(st.get(), 0, FieldType::Text).toString();
            const QString value = detail::readColumn(st.get(), 1, FieldType::Text).toString();
            if (key == u"format")
                format = value.toInt();
            else if (key == u"locale")
                p->locale = value;
        }
        if (rc != SQLITE_DONE || format < 1 || format > FormatVersion) {
            const QString e = rc != SQLITE_DONE ? describe(rc, p->h)
                : format > FormatVersion ? QStringLiteral("The database was written by a newer Zelvar: ") + path
                                         : QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path;
            st.finalize();
            p->closeConnection();
            return failed(e);
        }
    }
    // Rollback journal only: the file may live on a shared folder.
    {
        Statement st(p->h, QStringLiteral("PRAGMA journal_mode"));
        if (st.ok() && st.step() == SQLITE_ROW) {
            const QString mode = detail::readColumn(st.get(), 0, FieldType::Text).toString();
            if (mode.compare(u"wal", Qt::CaseInsensitive) == 0) {
                st.finalize();
                sqlite3_exec(p->h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            }
        }
    }
    std::unique_ptr<Database> db(new Database);
    db->d = std::move(p);
    db->d->owner = db.get();
    return db;
}

std::unique_ptr<Database> Database::create(const QString &path, const QString &locale, QString *error)
{
    const auto failed = [&](const QString &e) -> std::unique_ptr<Database> {
        if (error)
            *error = e;
        return nullptr;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("No database file name given."));
    const QFileInfo fi(path);
    if (fi.exists())
        return failed(QStringLiteral("The file already exists: ") + path);
    if (!fi.absoluteDir().exists())
        return failed(QStringLiteral("The folder does not exist: ") + fi.absolutePath());
    QString err;
    std::unique_ptr<Private> p = Private::connect(path, "rwc", &err);
    if (!p)
        return failed(err);
    p->locale = locale;
    const bool ok = p->exec("PRAGMA application_id = 1514490966") // ApplicationId
        && p->exec("PRAGMA journal_mode = DELETE")
        && p->write([&] {
               return p->exec("CREATE TABLE zelvar_meta(key TEXT PRIMARY KEY, value TEXT)")
                   && p->exec("CREATE TABLE zelvar_tables(name TEXT NOT NULL UNIQUE COLLATE NOCASE, "
                              "primary_key TEXT NOT NULL DEFAULT '')")
                   && p->exec("CREATE TABLE zelvar_fields(table_name TEXT NOT NULL COLLATE NOCASE, "
                              "name TEXT NOT NULL COLLATE NOCASE, ord INTEGER NOT NULL, type INTEGER NOT NULL, "
                              "size INTEGER NOT NULL DEFAULT 0, required INTEGER NOT NULL DEFAULT 0, "
                              "allow_zero_length INTEGER NOT NULL DEFAULT 0, attributes INTEGER NOT NULL DEFAULT 0, "
                              "PRIMARY KEY(table_name, name))")
                   && p->run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES "
                                            "('application', 'Zelvar'), ('format', ?), ('locale', ?)"),
                             {QString::number(FormatVersion), locale});
           });
    static_assert(ApplicationId == 1514490966u);
    if (!ok) {
        const QString e = QStringLiteral("Cannot create the database ") + path + QStringLiteral(": ") + p->lastError;
        p->closeConnection();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        return failed(e);
    }
    std::unique_ptr<Database> db(new Database);
    db->d = std::move(p);
    db->d->owner = db.get();
    return db;
}

QString Database::path() const
{
    return d->path;
}

QString Database::locale() const
{
    return d->locale;
}

bool Database::isOpen() const
{
    return d->h != nullptr;
}

void Database::close()
{
    if (d)
        d->closeConnection();
}

QStringList Database::tableNames() const
{
    QStringList out;
    d->lastError.clear();
    if (!d->tableNames(&out))
        return {};
    return out;
}

std::optional<TableDef> Database::tableDef(const QString &name) const
{
    d->lastError.clear();
    if (!d->h) {
        d->closedFail();
        return std::nullopt;
    }
    return d->loadTable(name);
}

bool Database::hasTable(const QString &name, Qt::CaseSensitivity cs) const
{
    return tableNames().contains(name, cs);
}

bool Database::createTable(const TableDef &def)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    QString err;
    if (!validName(def.name, QStringLiteral("table"), &err))
        return d->fail(err);
    if (def.fields.isEmpty())
        return d->fail(QStringLiteral("Table '%1' has no fields.").arg(def.name));
    int counters = 0;
    for (int i = 0; i < def.fields.size(); ++i) {
        const Field &f = def.fields[i];
        if (!validField(f, &err))
            return d->fail(err);
        if (def.indexOf(f.name) != i)
            return d->fail(QStringLiteral("Table '%1' has the field '%2' twice.").arg(def.name, f.name));
        counters += f.isAutoIncrement();
    }
    if (counters > 1)
        return d->fail(QStringLiteral("Table '%1' can have only one counter field.").arg(def.name));
    QStringList pk;
    for (const QString &k : def.primaryKey) {
        const Field *f = def.field(k);
        if (!f)
            return d->fail(QStringLiteral("Primary key field not found: '%1'.").arg(k));
        pk << f->name;
    }
    bool ok = false;
    const QString existing = d->canonicalTable(def.name, &ok);
    if (!ok)
        return false;
    if (!existing.isEmpty())
        return d->fail(QStringLiteral("Table '%1' already exists.").arg(existing));

    QStringList cols;
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name) + u' '
                + (f.isAutoIncrement() ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                       : QLatin1StringView(columnAffinity(f)));
    return d->write([&] {
        if (!d->run(QStringLiteral("CREATE TABLE ") + quoteIdentifier(def.name) + u'(' + cols.join(u',') + u')'))
            return false;
        const bool pkIsCounter = pk.size() == 1 && def.field(pk.first())->isAutoIncrement();
        if (!pk.isEmpty() && !pkIsCounter) {
            QStringList q;
            for (const QString &k : pk)
                q << quoteIdentifier(k);
            if (!d->run(QStringLiteral("CREATE UNIQUE INDEX ") + quoteIdentifier(QStringLiteral("zelvar_pk_") + def.name)
                        + QStringLiteral(" ON ") + quoteIdentifier(def.name) + u'(' + q.join(u',') + u')'))
                return false;
        }
        if (!d->run(QStringLiteral("INSERT INTO zelvar_tables(name, primary_key) VALUES (?, ?)"),
                    {def.name, pk.join(u'\n')}))
            return false;
        for (int i = 0; i < def.fields.size(); ++i) {
            const Field &f = def.fields[i];
            if (!d->run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                       "allow_zero_length, attributes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {def.name, f.name, i, int(f.type), f.size, f.required, f.allowZeroLength, f.attributes}))
                return false;
        }
        return true;
    });
}

bool Database::deleteTable(const QString &name)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    bool ok = false;
    const QString canon = d->canonicalTable(name, &ok);
    if (!ok)
        return false;
    if (canon.isEmpty())
        return d->fail(QStringLiteral("Table not found: '%1'.").arg(name));
    std::optional<SubstringIndex> substrings;
    if (!d->substringIndex(&substrings))
        return false;
    return d->write([&] {
        return (!substrings || substrings->table != canon || d->dropSubstringIndex())
            && d->run(QStringLiteral("DROP TABLE ") + quoteIdentifier(canon))
            && d->run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name = ?"), {canon})
            && d->run(QStringLiteral("DELETE FROM zelvar_tables WHERE name = ?"), {canon});
    });
}

bool Database::appendField(const QString &table, const Field &field)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    QString err;
    if (!validField(field, &err))
        return d->fail(err);
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    if (def->field(field.name))
        return d->fail(QStringLiteral("Table '%1' already has a field '%2'.").arg(def->name, field.name));
    if (field.isAutoIncrement())
        return d->fail(QStringLiteral("A counter field can only be part of a new table."));
    return d->write([&] {
        return d->run(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def->name) + QStringLiteral(" ADD COLUMN ")
                      + quoteIdentifier(field.name) + u' ' + QLatin1StringView(columnAffinity(field)))
            && d->run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                     "allow_zero_length, attributes) VALUES (?, ?, (SELECT coalesce(max(ord), -1) + 1 "
                                     "FROM zelvar_fields WHERE table_name = ?), ?, ?, ?, ?, ?)"),
                      {def->name, field.name, def->name, int(field.type), field.size, field.required,
                       field.allowZeroLength, field.attributes});
    });
}

bool Database::deleteField(const QString &table, const QString &field)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    const Field *f = def->field(field);
    if (!f)
        return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(field, def->name));
    if (f->isAutoIncrement())
        return d->fail(QStringLiteral("Field '%1' is the table's counter: it cannot be deleted.").arg(f->name));
    if (def->primaryKey.contains(f->name, Qt::CaseInsensitive))
        return d->fail(QStringLiteral("Field '%1' is part of the primary key: it cannot be deleted.").arg(f->name));
    if (def->fields.size() == 1)
        return d->fail(QStringLiteral("Field '%1' is the only field of the table.").arg(f->name));
    const QString name = f->name;
    // Our speed indexes on the field go with it.
    QStringList dropIndexes;
    {
        Statement st(d->h, QStringLiteral("SELECT m.name FROM sqlite_schema m, pragma_index_info(m.name) i "
                                          "WHERE m.type = 'index' AND m.tbl_name = ? AND i.name = ? COLLATE NOCASE"));
        if (!st.ok() || !st.bind({def->name, name}))
            return d->sqlFail(st.rc());
        while (st.step() == SQLITE_ROW)
            dropIndexes << detail::readColumn(st.get(), 0, FieldType::Text).toString();
    }
    std::optional<SubstringIndex> substrings;
    if (!d->substringIndex(&substrings))
        return false;
    const bool dropSubstrings = substrings && substrings->table == def->name
        && substrings->fields.contains(name, Qt::CaseInsensitive);
    return d->write([&] {
        if (dropSubstrings && !d->dropSubstringIndex())
            return false;
        for (const QString &ix : std::as_const(dropIndexes))
            if (!d->run(QStringLiteral("DROP INDEX ") + quoteIdentifier(ix)))
                return false;
        return d->run(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def->name) + QStringLiteral(" DROP COLUMN ")
                      + quoteIdentifier(name))
            && d->run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name = ? AND name = ?"), {def->name, name});
    });
}

bool Database::ensureIndex(const QString &table, const QString &indexName, const QStringList &columns)
{
    QList<IndexKey> keys;
    for (const QString &c : columns)
        keys.append(IndexKey{c, IndexKey::Plain});
    return ensureKeyIndex(table, indexName, keys);
}

bool Database::ensureKeyIndex(const QString &table, const QString &indexName, const QList<IndexKey> &keys)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    std::optional<TableDef> def = d->loadTable(table);
    if (!def) {
        // Tables of ours outside the catalogue (history, fingerprints) take
        // speed indexes too; their columns are as SQLite has them.
        const QString own = detail::ownOrdinaryTable(table);
        if (own.isEmpty())
            return false;
        d->lastError.clear();
        def = TableDef{own, {}, {}};
        Statement st(d->h, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        if (!st.ok() || !st.bind({own}))
            return d->sqlFail(st.rc());
        while (st.step() == SQLITE_ROW) {
            Field f;
            f.name = detail::readColumn(st.get(), 0, FieldType::Text).toString();
            def->fields << f;
        }
        if (st.rc() != SQLITE_DONE)
            return d->sqlFail(st.rc());
        if (def->fields.isEmpty())
            return d->fail(QStringLiteral("Table not found: '%1'.").arg(table));
    }
    if (indexName.isEmpty() || keys.isEmpty())
        return d->fail(QStringLiteral("An index needs a name and at least one field."));
    QStringList cols;
    for (const IndexKey &k : keys) {
        const Field *f = def->field(k.field);
        if (!f)
            return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(k.field, def->name));
        switch (k.form) {
        case IndexKey::Plain:
            cols << quoteIdentifier(f->name);
            break;
        case IndexKey::IgnoringAsciiCase:
            if (!isTextType(f->type))
                return d->fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
            cols << detail::noCaseIndexTerm(f->name);
            break;
        case IndexKey::YearOf:
            if (f->type != FieldType::Date)
                return d->fail(QStringLiteral("Field '%1' is not a date field.").arg(f->name));
            cols << detail::yearTerm(f->name);
            break;
        }
    }
    const QString ix = indexPrefix(def->name) + indexName;
    // Looked up first: an index that is there costs no write lock.
    {
        Statement st(d->h, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?"));
        if (!st.ok() || !st.bind({ix}))
            return d->sqlFail(st.rc());
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            return d->sqlFail(rc);
    }
    return d->write([&] {
        return d->run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoteIdentifier(ix) + QStringLiteral(" ON ")
                      + quoteIdentifier(def->name) + u'(' + cols.join(u',') + u')');
    });
}

bool Database::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    QStringList names;
    for (const QString &n : fields) {
        const Field *f = def->field(n);
        if (!f)
            return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(n, def->name));
        if (!isTextType(f->type))
            return d->fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
        names << f->name;
    }
    if (names.isEmpty())
        return d->fail(QStringLiteral("An index needs a name and at least one field."));
    const QString name = quoteIdentifier(QString::fromLatin1(SubstringIndexName));
    const QString table_ = quoteIdentifier(def->name);
    // In step = ours, over these fields, and holding the table's rows: a
    // program or tool that wrote rows without keeping it current leaves
    // another count or highest key, and the index is made again.
    const auto inStep = [&](bool *yes) {
        *yes = false;
        std::optional<SubstringIndex> ix;
        if (!d->substringIndex(&ix))
            return false;
        if (!ix || ix->table != def->name || ix->fields != names)
            return true;
        Statement st(d->h, QStringLiteral("SELECT (SELECT count(*) FROM ") + table_
                               + QStringLiteral("), (SELECT ifnull(max(rowid), 0) FROM ") + table_
                               + QStringLiteral("), (SELECT count(*) FROM ") + quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"))
                               + QStringLiteral("), (SELECT ifnull(max(id), 0) FROM ") + quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"))
                               + u')');
        if (!st.ok())
            return d->sqlFail(st.rc());
        if (st.step() != SQLITE_ROW)
            return d->sqlFail(st.rc());
        *yes = sqlite3_column_int64(st.get(), 0) == sqlite3_column_int64(st.get(), 2)
            && sqlite3_column_int64(st.get(), 1) == sqlite3_column_int64(st.get(), 3);
        return true;
    };
    bool current = false;
    if (!inStep(&current))
        return false;
    if (current)
        return true;
    QStringList cols;
    for (const QString &n : std::as_const(names))
        cols << quoteIdentifier(n);
    // Filling it reads the whole table in one step.
    const int deadline = d->watchdog.deadlineMs;
    if (deadline > 0)
        d->watchdog.deadlineMs = std::max(deadline, LongWorkDeadlineMs);
    const auto restore = qScopeGuard([&] { d->watchdog.deadlineMs = deadline; });
    return d->write([&] {
        // Checked again under the write lock: another handle may have made it.
        bool again = false;
        if (!inStep(&again))
            return false;
        if (again)
            return true;
        return d->dropSubstringIndex() && d->run(detail::substringIndexSql(names))
            && d->run(QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ") + cols.join(u',')
                      + QStringLiteral(") SELECT rowid, ") + cols.join(u',') + QStringLiteral(" FROM ") + table_)
            && d->run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES (?, ?)"),
                      {QString::fromLatin1(SubstringMetaKey), (QStringList{def->name} + names).join(u'\t')});
    });
}

bool Database::execute(const QString &statement, int *rowsAffected)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(statement, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Update)
        return d->fail(QStringLiteral("Only update statements can be executed; a select opens a record set."));
    int changes = 0;
    const bool ok = d->write([&] {
        for (const auto &c : std::as_const(t.checks)) {
            Statement st(d->h, c.sql);
            if (!st.ok() || !st.bind(c.params))
                return d->sqlFail(st.rc());
            const int rc = st.step();
            if (rc == SQLITE_ROW)
                return d->fail(c.error);
            if (rc != SQLITE_DONE)
                return d->sqlFail(rc);
        }
        // The rows an update of indexed texts may change, read before it
        // changes what the condition finds.
        QStringList written;
        for (const auto &a : std::as_const(t.assignments))
            written << a.column;
        std::optional<SubstringIndex> substrings;
        if (!d->substringIndex(&substrings))
            return false;
        std::vector<qint64> touched;
        const bool indexed = substrings && substrings->table == t.table.name
            && std::any_of(written.cbegin(), written.cend(),
                           [&](const QString &w) { return substrings->fields.contains(w, Qt::CaseInsensitive); });
        if (indexed) {
            Statement st(d->h, QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(t.table.name)
                                   + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return d->sqlFail(st.rc());
            int rc;
            while ((rc = st.step()) == SQLITE_ROW)
                touched.push_back(sqlite3_column_int64(st.get(), 0));
            if (rc != SQLITE_DONE)
                return d->sqlFail(rc);
        }
        // Rows that already hold their new value are not written again (the
        // print copy of a big register then costs a read, not a rewrite);
        // the rows the statement addresses are still counted as updated.
        if (!d->run(t.sqlWritingChangedRows(), t.params(), &changes))
            return false;
        if (indexed && !d->refreshSubstrings(*substrings, touched, false))
            return false;
        if (rowsAffected && !t.changedOnly.isEmpty()) {
            Statement st(d->h, QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(t.table.name)
                                   + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return d->sqlFail(st.rc());
            if (st.step() != SQLITE_ROW)
                return d->sqlFail(st.rc());
            changes = sqlite3_column_int(st.get(), 0);
        }
        return true;
    });
    if (ok && rowsAffected)
        *rowsAffected = changes;
    return ok;
}

namespace {

bool isSelectText(const QString &src)
{
    return src.startsWith(QLatin1StringView("select"), Qt::CaseInsensitive)
        && (src.size() == 6 || src[6].isSpace() || src[6] == u'*');
}

} // namespace

std::unique_ptr<Recordset> Database::openRecordset(const QString &source, RecordsetType type)
{
    d->lastError.clear();
    if (!d->h) {
        d->closedFail();
        return nullptr;
    }
    // The catalogue, the keys and the first row in one read: one lock
    // taken and one check of the file instead of one per statement.
    struct OneRead {
        sqlite3 *h;
        bool own;
        explicit OneRead(sqlite3 *handle)
            : h(handle), own(sqlite3_get_autocommit(handle) && sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        {
        }
        ~OneRead()
        {
            if (own && !sqlite3_get_autocommit(h))
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        }
    } oneRead(d->h);
    const QString src = source.trimmed();
    TranslatedStatement t;
    const bool isQuery = isSelectText(src);
    if (isQuery) {
        if (type == RecordsetType::Table) {
            d->fail(QStringLiteral("A table-type record set opens a table, not a query."));
            return nullptr;
        }
        if (!d->translate(src, &t))
            return nullptr;
        if (t.kind != TranslatedStatement::Kind::Select) {
            d->fail(QStringLiteral("A record set needs a select statement or a table name."));
            return nullptr;
        }
    } else {
        std::optional<TableDef> def = d->loadTable(src);
        if (!def)
            return nullptr;
        t.table = *def;
        t.allColumns = true;
        for (const Field &f : std::as_const(def->fields))
            t.columns << f.name;
    }

    std::unique_ptr<Recordset> rs(new Recordset);
    Recordset::Private &r = *rs->d;
    r.type = type;
    r.def = t.table;
    r.columns = t.columns;
    for (const QString &c : std::as_const(t.columns))
        r.columnField.push_back(t.table.indexOf(c, Qt::CaseSensitive));

    if (!isQuery && type == RecordsetType::Dynaset) {
        // A whole table: its first and last key now (one read), the rest
        // when a move needs it. Adding a row costs nothing more at a
        // million rows than at ten.
        Statement st(d->h, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)")
                               .arg(quoteIdentifier(t.table.name)));
        if (!st.ok() || st.step() != SQLITE_ROW) {
            d->sqlFail(st.rc());
            return nullptr;
        }
        r.db = d.get();
        d->recordsets.push_back(&r);
        if (sqlite3_column_type(st.get(), 1) != SQLITE_NULL) {
            r.lazy = true;
            r.lazyFirst = sqlite3_column_int64(st.get(), 0);
            r.lazyLast = r.lazyLimit = sqlite3_column_int64(st.get(), 1);
            st.finalize();
            r.lazyMoveTo(r.lazyFirst);
        }
        return rs;
    }

    // The keys, once; rows are read by key as the position moves.
    QString sql = QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    if (!t.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + t.orderBy + QStringLiteral(", rowid");
    {
        Statement st(d->h, sql);
        if (!st.ok() || !st.bind(t.whereParams)) {
            d->sqlFail(st.rc());
            return nullptr;
        }
        sqlite3_stmt *s = st.get();
        int rc;
        while ((rc = detail::step(s)) == SQLITE_ROW)
            r.keys.push_back(sqlite3_column_int64(s, 0));
        if (rc != SQLITE_DONE) {
            d->sqlFail(rc);
            return nullptr;
        }
    }
    // Without an order the rows come in the table's own order; SQLite may
    // have read them from a smaller index in another order.
    if (t.orderBy.isEmpty())
        sortKeys(r.keys);
    if (r.keys.capacity() - r.keys.size() > r.keys.size() / 2)
        r.keys.shrink_to_fit();

    r.db = d.get();
    d->recordsets.push_back(&r);
    if (!r.keys.empty())
        r.moveTo(0);
    return rs;
}

bool Database::lastValueOf(const QString &query, std::optional<QVariant> *result)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(query, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Select || t.columns.size() != 1)
        return d->fail(QStringLiteral("The query must select exactly one field."));
    const Field *f = t.table.field(t.columns.first(), Qt::CaseSensitive);
    const QString where = t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where;
    const QString from = QStringLiteral(" FROM ") + quoteIdentifier(t.table.name) + where;
    // A number column in its own ascending order: the last row holds the
    // maximum (nulls sort first), which max() finds through the best index.
    if (!t.orderDescending && !t.orderColumn.isEmpty() && isNumericType(f->type)
        && t.table.field(t.orderColumn, Qt::CaseSensitive) == f) {
        Statement st(d->h, QStringLiteral("SELECT max(") + quoteIdentifier(f->name) + u')' + from);
        if (!st.ok() || !st.bind(t.whereParams))
            return d->sqlFail(st.rc());
        const int rc = st.step();
        if (rc != SQLITE_ROW)
            return d->sqlFail(rc);
        if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL) {
            *result = detail::readColumn(st.get(), 0, f->type);
            return true;
        }
        // Null: either no row at all or only empty values.
        Statement any(d->h, QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1"));
        if (!any.ok() || !any.bind(t.whereParams))
            return d->sqlFail(any.rc());
        const int rc2 = any.step();
        if (rc2 == SQLITE_ROW)
            *result = QVariant();
        else if (rc2 == SQLITE_DONE)
            *result = std::nullopt;
        else
            return d->sqlFail(rc2);
        return true;
    }
    QString order;
    if (t.orderColumn.isEmpty()) {
        order = QStringLiteral("rowid DESC");
    } else {
        const Field *of = t.table.field(t.orderColumn, Qt::CaseSensitive);
        order = quoteIdentifier(of->name);
        if (isTextType(of->type))
            order += QStringLiteral(" COLLATE ") + QLatin1StringView(detail::NoCaseCollationName);
        // The last row in the query's order comes first in the opposite one.
        order += t.orderDescending ? QStringLiteral(" ASC, rowid DESC") : QStringLiteral(" DESC, rowid DESC");
    }
    QString sql = QStringLiteral("SELECT ") + quoteIdentifier(f->name) + QStringLiteral(" FROM ")
        + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 1");
    Statement st(d->h, sql);
    if (!st.ok() || !st.bind(t.whereParams))
        return d->sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        *result = detail::readColumn(st.get(), 0, f->type);
    else if (rc == SQLITE_DONE)
        *result = std::nullopt;
    else
        return d->sqlFail(rc);
    return true;
}

void Database::setChangeHook(ChangeHook hook)
{
    d->changeHook = std::move(hook);
}

bool Database::executeSql(const QString &sql, const QVariantList &params, int *rowsAffected)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    return d->run(sql, params, rowsAffected);
}

bool Database::querySql(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    Statement st(d->h, sql);
    if (!st.ok())
        return d->sqlFail(st.rc());
    if (!st.bind(params))
        return d->sqlFail(SQLITE_ERROR);
    const int n = sqlite3_column_count(st.get());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            sqlite3_stmt *s = st.get();
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(s, i))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(s, i)); break;
            case SQLITE_NULL: row << QVariant(); break;
            default: row << detail::readColumn(s, i, FieldType::Memo); break;
            }
        }
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return d->sqlFail(rc);
    return true;
}

bool Database::beginWrite()
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    if (d->userTransaction)
        return d->fail(QStringLiteral("A transaction is already open."));
    if (!d->exec("BEGIN IMMEDIATE"))
        return false;
    d->userTransaction = true;
    return true;
}

bool Database::commit()
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    if (!d->exec("COMMIT"))
        return false; // still open: commit again or roll back
    d->userTransaction = false;
    d->added.clear();
    return true;
}

bool Database::rollback()
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    d->userTransaction = false;
    d->forgetAdded();
    if (sqlite3_get_autocommit(d->h))
        return true;
    return d->exec("ROLLBACK");
}

bool Database::inTransaction() const
{
    return d->userTransaction;
}

QString Database::lastError() const
{
    return d->lastError;
}

void Database::setDefaultBusyTimeoutMs(int ms)
{
    defaultBusyMs() = std::max(0, ms);
}

void Database::setDefaultStatementDeadlineMs(int ms)
{
    defaultDeadlineMs() = std::max(0, ms);
}

int Database::statementDeadlineMs() const
{
    return d->watchdog.deadlineMs;
}

void Database::setStatementDeadlineMs(int ms)
{
    d->watchdog.deadlineMs = std::max(0, ms);
}

bool Database::quickCheck()
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    Statement st(d->h, QStringLiteral("PRAGMA quick_check(1)"));
    if (!st.ok())
        return d->sqlFail(st.rc());
    const int rc = st.step();
    if (rc != SQLITE_ROW)
        return d->sqlFail(rc);
    const QString verdict = detail::readColumn(st.get(), 0, FieldType::Text).toString();
    if (verdict != u"ok")
        return d->fail(QStringLiteral("The file is not a Zelvar database or it is damaged: ") + d->path
                       + QStringLiteral(" (") + verdict + u')');
    return true;
}

int Database::busyTimeoutMs() const
{
    return d->busyMs;
}

void Database::setBusyTimeoutMs(int ms)
{
    d->busyMs = std::max(0, ms);
    if (d->h)
        sqlite3_busy_timeout(d->h, d->busyMs);
}

sqlite3 *Database::handle() const
{
    return d->h;
}

// ---------------------------------------------------------------- Recordset

Recordset::Recordset() : d(std::make_unique<Private>()) {}

Recordset::~Recordset()
{
    close();
}

void Recordset::close()
{
    if (d->db) {
        auto &list = d->db->recordsets;
        list.erase(std::remove(list.begin(), list.end(), d.get()), list.end());
        auto &added = d->db->added;
        added.erase(std::remove_if(added.begin(), added.end(), [this](const auto &a) { return a.rs == d.get(); }),
                    added.end());
    }
    d->release();
}

bool Recordset::isOpen() const
{
    return d->db != nullptr;
}

RecordsetType Recordset::type() const
{
    return d->type;
}

QString Recordset::tableName() const
{
    return d->def.name;
}

const TableDef &Recordset::tableDef() const
{
    return d->def;
}

const QStringList &Recordset::columns() const
{
    return d->columns;
}

const Field *Recordset::columnField(int column) const
{
    if (column < 0 || column >= d->columns.size())
        return nullptr;
    return &d->fieldOf(column);
}

bool Recordset::isUpdatable() const
{
    return d->db && d->type != RecordsetType::Snapshot;
}

bool Recordset::bof() const
{
    if (d->lazy)
        return d->lazyAt == Private::At::Before;
    return d->keys.empty() || d->pos < 0;
}

bool Recordset::eof() const
{
    if (d->lazy)
        return d->lazyAt == Private::At::After;
    return d->keys.empty() || d->pos >= qsizetype(d->keys.size());
}

int Recordset::recordCount() const
{
    if (d->lazy)
        return int(d->lazyBaseCount() + qsizetype(d->keys.size()));
    return int(d->keys.size());
}

int Recordset::absolutePosition() const
{
    if (!d->current)
        return -1;
    if (d->lazy) {
        // A lazy set stands only on its first or last row or one it added.
        if (d->lazyKey > d->lazyLimit)
            return int(d->lazyBaseCount()
                       + (std::lower_bound(d->keys.begin(), d->keys.end(), d->lazyKey) - d->keys.begin()));
        return d->lazyKey == d->lazyFirst ? 0 : int(d->lazyBaseCount()) - 1;
    }
    return int(d->pos);
}

bool Recordset::setAbsolutePosition(int pos)
{
    if (!d->openCheck() || !d->materialize())
        return false;
    if (pos < 0 || pos >= int(d->keys.size()))
        return d->fail(QStringLiteral("Invalid position %1: the record set has %2 records.")
                           .arg(pos)
                           .arg(d->keys.size()));
    return d->moveTo(pos);
}

bool Recordset::moveFirst()
{
    if (d->lazy)
        return d->lazyMoveTo(d->lazyFirst);
    return d->moveTo(d->keys.empty() ? -1 : 0);
}

bool Recordset::moveLast()
{
    if (d->lazy)
        return d->lazyMoveTo(d->keys.empty() ? d->lazyLast : d->keys.back());
    return d->moveTo(d->keys.empty() ? -1 : qsizetype(d->keys.size()) - 1);
}

bool Recordset::moveNext()
{
    if (!d->materialize())
        return false;
    if (d->afterDelete)
        return d->moveTo(d->pos); // the row after the deleted one took its place
    if (d->pos >= qsizetype(d->keys.size()))
        return d->moveTo(qsizetype(d->keys.size()));
    return d->moveTo(d->pos + 1);
}

bool Recordset::movePrevious()
{
    if (!d->materialize())
        return false;
    if (d->pos < 0)
        return d->moveTo(-1);
    return d->moveTo(d->pos - 1);
}

bool Recordset::hasCurrent() const
{
    return d->db && d->current;
}

QVariant Recordset::value(int column) const
{
    if (!d->openCheck())
        return {};
    if (column < 0 || column >= d->columns.size()) {
        d->fail(QStringLiteral("No field at position %1.").arg(column));
        return {};
    }
    if (d->edit != Private::Edit::None)
        return d->buffer[column];
    if (!d->current) {
        d->fail(QStringLiteral("No current record."));
        return {};
    }
    return d->row[column];
}

QVariant Recordset::value(const QString &column) const
{
    const int i = d->column(column);
    if (i < 0) {
        d->fail(QStringLiteral("Field not found: '%1'.").arg(column));
        return {};
    }
    return value(i);
}

qint64 Recordset::currentKey() const
{
    return d->current ? d->keyOfCurrent() : -1;
}

bool Recordset::addNew()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    d->edit = Private::Edit::Adding;
    d->buffer = QVariantList(d->columns.size());
    d->dirty.assign(size_t(d->columns.size()), false);
    return true;
}

bool Recordset::edit()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    if (!d->current)
        return d->fail(QStringLiteral("No current record."));
    d->edit = Private::Edit::Editing;
    d->buffer = d->row;
    d->dirty.assign(size_t(d->columns.size()), false);
    return true;
}

bool Recordset::setValue(const QString &column, const QVariant &v)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->edit == Private::Edit::None)
        return d->fail(QStringLiteral("No record is being edited or added."));
    const int i = d->column(column);
    if (i < 0)
        return d->fail(QStringLiteral("Field not found: '%1'.").arg(column));
    const Field &f = d->fieldOf(i);
    if (f.isAutoIncrement()) {
        // Writing back the value it already has is harmless (bound fields do).
        const QVariant now = d->buffer[i];
        const bool same = (now.isNull() && (v.isNull() || v.toString().trimmed().isEmpty()))
            || (!now.isNull() && v.toString().trimmed() == now.toString());
        if (same)
            return true;
        return d->fail(QStringLiteral("Field '%1' is a counter: the engine fills it.").arg(f.name));
    }
    d->buffer[i] = v;
    d->dirty[size_t(i)] = true;
    return true;
}

bool Recordset::update()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->edit == Private::Edit::None)
        return d->fail(QStringLiteral("No record is being edited or added."));
    const bool adding = d->edit == Private::Edit::Adding;
    QStringList names;
    QVariantList values;
    QString err;
    for (int i = 0; i < d->columns.size(); ++i) {
        const Field &f = d->fieldOf(i);
        if (f.isAutoIncrement() || (!adding && !d->dirty[size_t(i)]))
            continue;
        QVariant stored;
        if (!detail::toStorage(f, d->dirty[size_t(i)] ? d->buffer[i] : QVariant(), &stored, &err)
            || !detail::checkStored(f, stored, &err))
            return d->fail(err);
        names << quoteIdentifier(f.name);
        values << stored;
    }
    if (adding) {
        // Fields outside the selection stay empty: they must allow it.
        for (const Field &f : std::as_const(d->def.fields)) {
            if (d->column(f.name) >= 0 || f.isAutoIncrement())
                continue;
            if (f.type == FieldType::Boolean) {
                names << quoteIdentifier(f.name);
                values << qint64(0);
            } else if (!detail::checkStored(f, QVariant(), &err)) {
                return d->fail(err);
            }
        }
    }
    Database::Private *db = d->db;
    qint64 newKey = -1;
    int changes = 0;
    const bool ok = db->write([&] {
        if (adding) {
            QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(d->def.name);
            if (names.isEmpty())
                sql += QStringLiteral(" DEFAULT VALUES");
            else
                sql += u'(' + names.join(u',') + QStringLiteral(") VALUES (")
                    + QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
            if (!db->run(sql, values))
                return false;
            newKey = sqlite3_last_insert_rowid(db->h);
            return db->keepSubstrings(d->def, {newKey}, false)
                && db->notify(RowChange::Kind::Insert, d->def, newKey, {});
        }
        if (names.isEmpty())
            return true;
        const qint64 key = d->keyOfCurrent();
        QVariantList before;
        if (db->changeHook && !db->readFullRow(d->def, key, &before))
            return false;
        QStringList sets;
        for (const QString &n : std::as_const(names))
            sets << n + QStringLiteral(" = ?");
        values << key;
        if (!db->run(QStringLiteral("UPDATE ") + quoteIdentifier(d->def.name) + QStringLiteral(" SET ")
                         + sets.join(u',') + QStringLiteral(" WHERE rowid = ?"),
                     values, &changes))
            return false;
        if (changes == 0)
            return db->fail(QStringLiteral("The record was deleted by another user or program."));
        QStringList written;
        for (int i = 0; i < d->columns.size(); ++i)
            if (d->dirty[size_t(i)])
                written << d->fieldOf(i).name;
        return db->keepSubstrings(d->def, {key}, false, written)
            && db->notify(RowChange::Kind::Update, d->def, key, std::move(before));
    });
    if (!ok)
        return d->fail(db->lastError); // the edit stays pending: it can be stored again
    d->edit = Private::Edit::None;
    d->buffer.clear();
    d->afterDelete = false;
    if (adding) {
        if (db->userTransaction)
            db->added.push_back({d.get(), newKey, d->pos, d->lazyKey, int(d->lazyAt)});
        d->keys.push_back(newKey);
    }
    if (d->lazy) {
        if (adding)
            d->lazyKey = newKey;
        d->lazyAt = Private::At::On;
        d->loadRowByKey(d->lazyKey);
    } else {
        if (adding)
            d->pos = qsizetype(d->keys.size()) - 1;
        d->loadRow();
    }
    d->lastError.clear();
    return true;
}

void Recordset::cancelUpdate()
{
    d->edit = Private::Edit::None;
    d->buffer.clear();
}

bool Recordset::isEditing() const
{
    return d->edit != Private::Edit::None;
}

bool Recordset::isAdding() const
{
    return d->edit == Private::Edit::Adding;
}

bool Recordset::remove()
{
    if (!d->openCheck() || !d->materialize())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    if (d->edit == Private::Edit::Adding || !d->current)
        return d->fail(QStringLiteral("No current record."));
    Database::Private *db = d->db;
    const qint64 key = d->keys[size_t(d->pos)];
    int changes = 0;
    const bool ok = db->write([&] {
        QVariantList before;
        if (db->changeHook && !db->readFullRow(d->def, key, &before))
            return false;
        if (!db->run(QStringLiteral("DELETE FROM ") + quoteIdentifier(d->def.name) + QStringLiteral(" WHERE rowid = ?"),
                     {key}, &changes))
            return false;
        if (changes == 0)
            return db->fail(QStringLiteral("The record was deleted by another user or program."));
        return db->keepSubstrings(d->def, {key}, true)
            && db->notify(RowChange::Kind::Delete, d->def, key, std::move(before));
    });
    if (!ok)
        return d->fail(db->lastError);
    d->edit = Private::Edit::None;
    d->keys.erase(d->keys.begin() + d->pos);
    d->current = false;
    d->row.clear();
    d->afterDelete = true;
    return true;
}

bool Recordset::reload()
{
    if (!d->openCheck() || !d->materialize())
        return false;
    d->lastError.clear();
    d->edit = Private::Edit::None;
    d->buffer.clear();
    if (d->afterDelete || d->pos < 0 || d->pos >= qsizetype(d->keys.size()))
        return d->fail(QStringLiteral("No current record."));
    return d->loadRow();
}

bool Recordset::setIndex(const QString &indexName)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type != RecordsetType::Table)
        return d->fail(QStringLiteral("Only a table-type record set has indexes."));
    if (indexName.compare(u"primaryKey", Qt::CaseInsensitive) != 0 || d->def.primaryKey.isEmpty())
        return d->fail(QStringLiteral("Index not found: '%1' in table '%2'.").arg(indexName, d->def.name));
    d->indexChosen = true;
    return true;
}

bool Recordset::seek(const QString &comparison, const QVariantList &key)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type != RecordsetType::Table || !d->indexChosen)
        return d->fail(QStringLiteral("Seek needs a table-type record set with its index chosen."));
    const QStringList &pk = d->def.primaryKey;
    const QString op = comparison.trimmed();
    const bool equal = op == u"=";
    if (!equal && !(pk.size() == 1 && (op == u"<" || op == u"<=" || op == u">" || op == u">=")))
        return d->fail(QStringLiteral("Seek comparison not supported: '%1'.").arg(comparison));
    if (key.size() != pk.size())
        return d->fail(QStringLiteral("The key has %1 values; the index has %2 fields.").arg(key.size()).arg(pk.size()));
    QStringList conds;
    QVariantList params;
    QString order;
    for (int i = 0; i < pk.size(); ++i) {
        const Field *f = d->def.field(pk[i]);
        if (!f)
            return d->fail(QStringLiteral("Field not found: '%1'.").arg(pk[i]));
        QVariant stored;
        QString err;
        if (!detail::toStorage(*f, key[i], &stored, &err))
            return d->fail(err);
        // Text keys match ignoring case, as the old indexes did.
        const bool fold = isTextType(f->type) && (!equal || detail::mayNeedCaseFolding(stored.toString()));
        const QString collate = fold ? QStringLiteral(" COLLATE ") + QLatin1StringView(detail::NoCaseCollationName)
                                     : QString();
        if (stored.isNull())
            conds << quoteIdentifier(f->name) + QStringLiteral(" IS NULL");
        else
            conds << quoteIdentifier(f->name) + u' ' + op + QStringLiteral(" ?") + collate;
        if (!stored.isNull())
            params << stored;
        if (!equal)
            order = quoteIdentifier(f->name) + collate + (op.startsWith(u'>') ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    QString sql = QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(d->def.name) + QStringLiteral(" WHERE ")
        + conds.join(QStringLiteral(" AND "));
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    sql += QStringLiteral(" LIMIT 1");
    qint64 found = -1;
    {
        Statement st(d->db->h, sql);
        if (!st.ok() || !st.bind(params))
            return d->sqlFail(st.rc());
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            found = sqlite3_column_int64(st.get(), 0);
        else if (rc != SQLITE_DONE)
            return d->sqlFail(rc);
    }
    d->edit = Private::Edit::None;
    d->afterDelete = false;
    d->noMatch = found < 0;
    if (d->noMatch) {
        d->current = false;
        d->row.clear();
        return true;
    }
    // A row another handle added since the set opened joins it in key order.
    auto it = std::lower_bound(d->keys.begin(), d->keys.end(), found);
    if (it == d->keys.end() || *it != found)
        it = d->keys.insert(it, found);
    d->pos = it - d->keys.begin();
    d->loadRow();
    return true;
}

bool Recordset::noMatch() const
{
    return d->noMatch;
}

QString Recordset::lastError() const
{
    return d->lastError;
}

std::unique_ptr<Recordset> Recordset::clone() const
{
    // A whole table opened without its keys reads them now: a copy of the
    // keys read so far would be a few rows of it.
    if (!d->openCheck() || !d->materialize())
        return nullptr;
    std::unique_ptr<Recordset> rs(new Recordset);
    Recordset::Private &r = *rs->d;
    r.type = RecordsetType::Snapshot;
    r.def = d->def;
    r.columns = d->columns;
    r.columnField = d->columnField;
    r.keys = d->keys;
    r.db = d->db;
    r.db->recordsets.push_back(&r);
    return rs;
}

const std::vector<qint64> &Recordset::keys() const
{
    d->materialize();
    return d->keys;
}

int Recordset::positionOf(qint64 key) const
{
    if (!d->materialize())
        return -1;
    const auto it = std::find(d->keys.cbegin(), d->keys.cend(), key);
    return it == d->keys.cend() ? -1 : int(it - d->keys.cbegin());
}

bool Recordset::readRow(qint64 key, QVariantList *row) const
{
    row->clear();
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    return d->readKey(key, row);
}

bool Recordset::sortBy(int column, bool descending)
{
    if (!d->openCheck() || !d->materialize())
        return false;
    if (column < 0 || column >= d->columns.size())
        return d->fail(QStringLiteral("No field at position %1.").arg(column));
    d->lastError.clear();
    const Field &f = d->fieldOf(column);
    QString order = quoteIdentifier(f.name);
    if (isTextType(f.type))
        order += QStringLiteral(" COLLATE ") + QLatin1StringView(detail::NoCaseCollationName);
    const QString dir = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString sql = QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(d->def.name)
        + QStringLiteral(" ORDER BY ") + order + dir + QStringLiteral(", rowid") + dir;
    // The whole table in that order, kept to the set's own keys.
    std::vector<qint64> members = d->keys;
    sortKeys(members);
    std::vector<qint64> sorted;
    sorted.reserve(d->keys.size());
    Statement st(d->db->h, sql);
    if (!st.ok())
        return d->sqlFail(st.rc());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const qint64 k = sqlite3_column_int64(st.get(), 0);
        if (std::binary_search(members.cbegin(), members.cend(), k))
            sorted.push_back(k);
    }
    if (rc != SQLITE_DONE)
        return d->sqlFail(rc);
    // Rows deleted since the set opened keep their place at the end: the
    // set's size never changes under a sort.
    if (sorted.size() != members.size()) {
        std::vector<qint64> seen = sorted;
        sortKeys(seen);
        for (qint64 k : d->keys)
            if (!std::binary_search(seen.cbegin(), seen.cend(), k))
                sorted.push_back(k);
    }
    d->keys = std::move(sorted);
    d->pos = -1;
    d->current = false;
    d->edit = Private::Edit::None;
    d->afterDelete = false;
    return true;
}

// ---------------------------------------------------------------- backup

bool Database::backupTo(const QString &target)
{
    d->lastError.clear();
    if (!d->h)
        return d->closedFail();
    const QFileInfo info(target);
    if (info.isSymLink() || info.isDir())
        return d->fail(QStringLiteral("Cannot write the copy to %1: it is a link or a folder.").arg(target));
    // The copy grows under a name of its own and takes the target's name
    // only once it is complete and checked.
    QTemporaryFile tmp(info.absoluteDir().filePath(info.fileName() + QStringLiteral(".XXXXXX")));
    if (!tmp.open())
        return d->fail(QStringLiteral("Cannot create %1: %2").arg(tmp.fileTemplate(), tmp.errorString()));
    tmp.close();
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());
    sqlite3 *dst = nullptr;
    int rc = sqlite3_open_v2(tmpName.constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    QString error;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(dst, d->busyMs);
        // The copy is checked on a handle as guarded as the register's own.
        sqlite3_db_config(dst, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", d->h, "main");
        if (!b) {
            rc = sqlite3_errcode(dst);
        } else {
            // One step copies the file under one read lock: a consistent
            // state even while other handles write. A writer holding the
            // file makes the step busy; it is tried again for a while.
            QElapsedTimer waited;
            waited.start();
            do {
                rc = sqlite3_backup_step(b, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(20);
            } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK)
                     && waited.elapsed() < 4 * qint64(std::max(d->busyMs, 1000)));
            const int frc = sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE)
                rc = frc;
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            error = QStringLiteral("The copy failed: ") + QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        error = QStringLiteral("Cannot open %1: %2").arg(tmp.fileName(), QString::fromUtf8(sqlite3_errstr(rc)));
    }
    if (error.isEmpty()) {
        Statement st(dst, QStringLiteral("PRAGMA integrity_check"));
        QStringList problems;
        while (st.ok() && st.step() == SQLITE_ROW)
            problems << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)));
        if (!st.ok() || st.rc() != SQLITE_DONE)
            error = QStringLiteral("The copy cannot be checked: ") + QString::fromUtf8(sqlite3_errmsg(dst));
        else if (problems != QStringList{QStringLiteral("ok")})
            error = QStringLiteral("The copy is damaged: ") + problems.join(u' ');
    }
    if (sqlite3_close(dst) != SQLITE_OK && error.isEmpty())
        error = QStringLiteral("The copy could not be closed.");
    if (error.isEmpty()) {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(tmpName.constData()),
                                std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).constData()), ec);
        if (ec)
            error = QStringLiteral("Cannot name the copy %1: %2").arg(target, QString::fromStdString(ec.message()));
        else
            tmp.setAutoRemove(false);
    }
    return error.isEmpty() || d->fail(error);
}

// ---------------------------------------------------------------- Cursor

namespace {

constexpr const char *DateKeyFunctionName = "zelvar_datekey";

// The day number (and fraction of the day) of a stored date, read as a row
// read reads it; null when it is none.
void dateKeyFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QString text = QString::fromUtf8(p, sqlite3_value_bytes(argv[0]));
    const QVariant v = detail::parseStoredDate(text);
    double key = 0;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        key = double(dt.date().toJulianDay()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(text.left(10), Qt::ISODate);
        if (!d.isValid()) {
            sqlite3_result_null(ctx);
            return;
        }
        key = double(d.toJulianDay());
    }
    sqlite3_result_double(ctx, key);
}

QString orderTermSql(const Field &f, bool descending)
{
    const QString col = quoteIdentifier(f.name);
    QString key;
    switch (f.type) {
    case FieldType::Date: key = QLatin1StringView(DateKeyFunctionName) + u'(' + col + u')'; break;
    case FieldType::Boolean: key = QStringLiteral("(CAST(%1 AS INTEGER) <> 0)").arg(col); break;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long: key = QStringLiteral("CAST(%1 AS INTEGER)").arg(col); break;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: key = QStringLiteral("CAST(%1 AS REAL)").arg(col); break;
    case FieldType::Text:
    case FieldType::Memo:
        key = QStringLiteral("CAST(%1 AS TEXT) COLLATE ").arg(col) + QLatin1StringView(detail::NoCaseCollationName);
        break;
    }
    return key + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

} // namespace

struct Cursor::Private {
    Database::Private *db = nullptr; // null once closed
    sqlite3_stmt *stmt = nullptr;
    QStringList columns;
    std::vector<FieldType> types;
    bool ownsRead = false; // the read transaction is this cursor's
    bool onRow = false;
    QString lastError;

    bool fail(const QString &e)
    {
        lastError = e;
        onRow = false;
        return false;
    }
};

Cursor::Cursor() : d(std::make_unique<Private>()) {}

Cursor::~Cursor()
{
    if (d->db)
        std::erase(d->db->cursors, this);
    releaseStatement();
}

void Cursor::releaseStatement()
{
    sqlite3_finalize(d->stmt);
    d->stmt = nullptr;
    d->onRow = false;
    if (d->ownsRead && d->db && d->db->h && !d->db->userTransaction && !sqlite3_get_autocommit(d->db->h))
        sqlite3_exec(d->db->h, "COMMIT", nullptr, nullptr, nullptr);
    d->ownsRead = false;
    d->db = nullptr;
}

const QStringList &Cursor::columns() const
{
    return d->columns;
}

bool Cursor::next()
{
    d->lastError.clear();
    if (!d->stmt)
        return d->fail(QStringLiteral("The database is closed."));
    const int rc = detail::step(d->stmt);
    if (rc == SQLITE_ROW)
        return d->onRow = true;
    d->onRow = false;
    if (rc == SQLITE_DONE)
        return false;
    return d->fail(describe(rc, d->db->h));
}

QVariant Cursor::value(int column) const
{
    if (!d->onRow || column < 0 || column >= int(d->types.size()))
        return {};
    return detail::readColumn(d->stmt, column, d->types[size_t(column)]);
}

bool Cursor::rewind()
{
    d->lastError.clear();
    if (!d->stmt)
        return d->fail(QStringLiteral("The database is closed."));
    d->onRow = false;
    sqlite3_reset(d->stmt);
    return true;
}

QString Cursor::lastError() const
{
    return d->lastError;
}

std::unique_ptr<Cursor> Database::openCursor(const QString &source, const QList<OrderTerm> &order)
{
    d->lastError.clear();
    if (!d->h) {
        d->closedFail();
        return nullptr;
    }
    if (!d->orderFunctions) {
        const int rc = sqlite3_create_function_v2(d->h, DateKeyFunctionName, 1,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS
                                                      | SQLITE_DIRECTONLY,
                                                  nullptr, dateKeyFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            d->sqlFail(rc);
            return nullptr;
        }
        d->orderFunctions = true;
    }
    std::unique_ptr<Cursor> c(new Cursor);
    Cursor::Private &p = *c->d;
    // The read begins before the catalogue is read, so the rows match it.
    if (sqlite3_get_autocommit(d->h)) {
        if (!d->exec("BEGIN"))
            return nullptr;
        p.ownsRead = true;
        p.db = d.get();
    }
    auto failed = [&]() -> std::unique_ptr<Cursor> {
        if (p.ownsRead && !sqlite3_get_autocommit(d->h))
            sqlite3_exec(d->h, "COMMIT", nullptr, nullptr, nullptr);
        p.ownsRead = false;
        p.db = nullptr;
        return nullptr;
    };

    const QString src = source.trimmed();
    TranslatedStatement t;
    if (isSelectText(src)) {
        if (!d->translate(src, &t))
            return failed();
        if (t.kind != TranslatedStatement::Kind::Select) {
            d->fail(QStringLiteral("A cursor needs a select statement or a table name."));
            return failed();
        }
    } else {
        std::optional<TableDef> def = d->loadTable(src);
        if (!def)
            return failed();
        t.table = *def;
        for (const Field &f : std::as_const(def->fields))
            t.columns << f.name;
    }

    QStringList selected;
    for (const QString &col : std::as_const(t.columns)) {
        const Field *f = t.table.field(col, Qt::CaseSensitive);
        if (!f) {
            d->fail(QStringLiteral("No field %1.").arg(col));
            return failed();
        }
        selected << quoteIdentifier(f->name);
        p.types.push_back(f->type);
    }
    p.columns = t.columns;
    QStringList terms;
    for (const OrderTerm &o : order) {
        const Field *f = t.table.field(o.field);
        if (!f) {
            d->fail(QStringLiteral("No field %1 to order by.").arg(o.field));
            return failed();
        }
        terms << orderTermSql(*f, o.descending);
    }
    if (order.isEmpty() && !t.orderBy.isEmpty())
        terms << t.orderBy;
    terms << QStringLiteral("rowid");
    QString sql = QStringLiteral("SELECT ") + (selected.isEmpty() ? QStringLiteral("rowid") : selected.join(u','))
        + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));

    Statement st(d->h, sql);
    if (!st.ok() || !st.bind(t.whereParams)) {
        d->sqlFail(st.rc());
        return failed();
    }
    p.stmt = st.release();
    p.db = d.get();
    d->cursors.push_back(c.get());
    return c;
}

} // namespace zelvar::engine
