// Prepared statements on the SQLite handle, and how values are bound to them.
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine::detail {

// Compiles only the first statement of the text, since no tail pointer is asked for. After a
// failure m_stmt is null and m_rc keeps the code.
bool Statement::prepare(sqlite3 *db, const QString &sql)
{
    // One object can be prepared repeatedly; finalizing null does nothing, so the first call
    // passes here too.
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

// index counts from 1, as SQLite numbers parameters. The result is SQLite's own code, which
// bindAll reduces to a bool.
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
        // SQLite has no date type, so the converted value goes through this function a second
        // time.
        return bindValue(stmt, index, isoDate(v.toDate()));
    case QMetaType::QDateTime:
        return bindValue(stmt, index, isoDateTime(v.toDateTime()));
    case QMetaType::QByteArray: {
        // Bytes as they are, as a server takes them (record sets hand texts over as QString).
        const QByteArray bytes = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the local array is gone before the
        // statement is stepped.
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        // The length is in UTF-8 bytes, not characters: "né" passes 3.
        return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Stops at the first failure, leaving earlier values bound. A value too many fails as out of
// range; a parameter left without one keeps its former binding, or NULL.
bool bindAll(sqlite3_stmt *stmt, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        if (bindValue(stmt, i + 1, params[i]) != SQLITE_OK)
            return false;
    return true;
}

QVariant readColumn(sqlite3_stmt *stmt, int column, FieldType type)
{
    // Asked before any value is read, because SQLite leaves the type undefined after a conversion.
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
    // Text first, then its size: the first call may convert the value to UTF-8, and the second
    // counts the converted bytes. fromUtf8 copies them, as the pointer dies with the next step or
    // reset.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QString s = QString::fromUtf8(p, sqlite3_column_bytes(stmt, column));
    if (type == FieldType::Date) {
        // Text that does not parse as a date is returned as it stands, so a Date column can yield
        // a string.
        QVariant d = parseStoredDate(s);
        if (d.isValid())
            return d;
    }
    return s;
}

namespace {

QString lockedText()
{
    return QStringLiteral("The database is locked by another user or program; try again later.");
}

} // namespace

QString sqliteText(sqlite3 *h)
{
    return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
}

// The engine's wording for an SQLite failure.
QString describe(int rc, sqlite3 *h)
{
    // Taken before anything else runs on the handle, whose next call may replace the message;
    // sqlFail likewise calls this before interrupted() rolls back.
    const QString raw = sqliteText(h);
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, which is SQLITE_BUSY.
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
        // The message is empty when h is null; the full extended code is then shown.
        return raw.isEmpty() ? QStringLiteral("Database error %1").arg(rc) : raw;
    }
}

} // namespace zelvar::engine::detail
