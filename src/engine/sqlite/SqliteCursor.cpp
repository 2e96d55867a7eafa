// The register file's cursor: one statement stepping through the rows in a
// read transaction of its own, held from open to close.
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine::detail {

namespace {

// Turns a translated statement into a stream of rows in a fixed order. openRows() registers the
// date sort function, begins a read if none is open, and builds a SELECT whose sort keys come from
// orderTermSql(). The prepared statement and the duty to end the read then pass to
// SqliteCursorRows, which steps through the rows, converts the values by field type and cleans up
// when destroyed.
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
    const QVariant v = parseStoredDate(text);
    double key = 0;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // The time becomes a fraction of the day, so it sorts between two dates: 2024-01-01 18:00
        // gives 2460311 + 64800000 / 86400000 = 2460311.75.
        key = double(dt.date().toJulianDay()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else {
        // Text that parseStoredDate() takes for neither type still gets a key if its first ten
        // characters are an ISO date.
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
    // The casts make the order follow the field's type and not how a value happens to be stored:
    // as text "10" sorts before "9", as a number after it. For Yes/No, -1 and 1 become the same
    // key.
    switch (f.type) {
    case FieldType::Date: key = QLatin1StringView(DateKeyFunctionName) + u'(' + col + u')'; break;
    case FieldType::Boolean: key = QStringLiteral("(CAST(%1 AS INTEGER) <> 0)").arg(col); break;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        // A counter is the table's INTEGER PRIMARY KEY, an integer already:
        // bare, the planner reads it in the table's own order, with no sort.
        key = f.isAutoIncrement() ? col : QStringLiteral("CAST(%1 AS INTEGER)").arg(col);
        break;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: key = QStringLiteral("CAST(%1 AS REAL)").arg(col); break;
    case FieldType::Text:
    case FieldType::Memo:
        key = QStringLiteral("CAST(%1 AS TEXT) COLLATE ").arg(col) + QLatin1StringView(NoCaseCollationName);
        break;
    }
    return key + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

// Owns the statement, but holds the store only by reference, so the store must outlive it. m_types
// has one entry per selected column, in the same order.
class SqliteCursorRows final : public RowStream
{
public:
    SqliteCursorRows(SqliteStore &store, sqlite3_stmt *stmt, std::vector<FieldType> types, bool ownsRead)
        : m_store(store), m_stmt(stmt), m_types(std::move(types)), m_ownsRead(ownsRead)
    {
    }
    ~SqliteCursorRows() override
    {
        // Finalized before the COMMIT, because a SELECT still running would keep the read lock
        // after it.
        sqlite3_finalize(m_stmt);
        sqlite3 *h = m_store.h;
        // No COMMIT if the store is closed, if it is in a transaction of its own, which this would
        // end, or if SQLite has no transaction open.
        if (m_ownsRead && h && !m_store.inTransaction && !sqlite3_get_autocommit(h))
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    bool next() override
    {
        // Cleared on each call, so false with an empty lastError() means the end of the rows and
        // false with a text means a failure.
        m_error.clear();
        const int rc = step(m_stmt);
        m_onRow = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_error = describe(rc, m_store.h);
        return m_onRow;
    }
    QVariant value(int column) const override { return readColumn(m_stmt, column, m_types[size_t(column)]); }
    bool rewind() override
    {
        // A reset keeps the bound parameters, so next() starts again at the first row.
        sqlite3_reset(m_stmt);
        return true;
    }
    QString lastError() const override { return m_error; }

private:
    SqliteStore &m_store;
    sqlite3_stmt *m_stmt;
    std::vector<FieldType> m_types;
    bool m_ownsRead;
    bool m_onRow = false;
    QString m_error;
};

} // namespace

std::unique_ptr<RowStream> SqliteStore::openRows(const std::function<bool(TranslatedStatement *)> &statement,
                                                 const QList<OrderTerm> &order, QStringList *columns)
{
    if (!orderFunctions) {
        const int rc = sqlite3_create_function_v2(h, DateKeyFunctionName, 1,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS
                                                      | SQLITE_DIRECTONLY,
                                                  nullptr, dateKeyFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlFail(rc);
            return nullptr;
        }
        orderFunctions = true;
    }
    // The read begins before the catalogue is read, so the rows match it.
    bool ownsRead = false;
    // With autocommit off a transaction is already open; the cursor reads inside it and must not
    // end it.
    if (sqlite3_get_autocommit(h)) {
        if (!exec("BEGIN"))
            return nullptr;
        ownsRead = true;
    }
    // Each failure after the BEGIN leaves through here, or the read would stay open. Autocommit is
    // asked again because SQLite can roll back by itself on some errors.
    auto failed = [&]() -> std::unique_ptr<RowStream> {
        if (ownsRead && !sqlite3_get_autocommit(h))
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        return nullptr;
    };

    TranslatedStatement t;
    if (!statement(&t))
        return failed();

    QStringList selected;
    std::vector<FieldType> types;
    for (const QString &col : std::as_const(t.columns)) {
        const Field *f = t.table.field(col, Qt::CaseSensitive);
        if (!f) {
            fail(QStringLiteral("No field %1.").arg(col));
            return failed();
        }
        // Both lists grow together, so value(i) finds the type of column i.
        selected << quoteIdentifier(f->name);
        types.push_back(f->type);
    }
    QList<std::pair<const Field *, bool>> fields;
    QString error;
    if (!orderFields(t, order, &fields, &error)) {
        fail(error);
        return failed();
    }
    QStringList terms;
    for (const auto &[f, descending] : std::as_const(fields))
        terms << orderTermSql(*f, descending);
    // The statement's own order counts only when the caller gives none.
    if (order.isEmpty() && !t.orderBy.isEmpty())
        terms << t.orderBy;
    // The rowid settles ties: rows 4 and 7 with equal keys come as 4, 7, even under a descending
    // key.
    terms << QStringLiteral("rowid");
    // With no columns asked for, the rowid keeps the SELECT valid and the rows can still be
    // stepped through.
    QString sql = QStringLiteral("SELECT ") + (selected.isEmpty() ? QStringLiteral("rowid") : selected.join(u','))
        + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));

    Statement st(h, sql);
    if (!st.ok() || !st.bind(t.whereParams)) {
        sqlFail(st.rc());
        return failed();
    }
    *columns = t.columns;
    // release() hands over the statement, so st does not finalize it here, and ownsRead hands over
    // the COMMIT.
    return std::make_unique<SqliteCursorRows>(*this, st.release(), std::move(types), ownsRead);
}

} // namespace zelvar::engine::detail
