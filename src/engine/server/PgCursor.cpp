// A server register's cursor: its rows on a connection of their own, in a
// read-only snapshot (PgStore.h).
#include "engine/server/PgStore.h"

namespace zelvar::engine::detail {

// Runs a SELECT on a connection opened just for it and hands its rows out one at a time. The
// store's openRows builds the SQL and its order, then open() connects, begins a read-only
// REPEATABLE READ transaction and calls start(). Callers step with next() before reading value();
// rewind() sends the same statement again in that transaction, so it meets the same snapshot.
std::unique_ptr<PgCursorRows> PgCursorRows::open(const QString &location, const QString &sql, const QVariantList &params,
                                                 QList<Field> fields, QString *error)
{
    std::unique_ptr<PgCursorRows> r(new PgCursorRows);
    r->m_conn = PgConnection::open(location, error);
    if (!r->m_conn)
        return nullptr;
    r->m_sql = sql;
    r->m_params = params;
    r->m_fields = std::move(fields);
    PgConnection::Private &p = *r->m_conn->d;
    if (!p.command(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) || !r->start()) {
        *error = p.lastError;
        return nullptr;
    }
    return r;
}

PgCursorRows::~PgCursorRows() = default;

bool PgCursorRows::start()
{
    m_onRow = false;
    // What is left of the last run, read off the connection before it runs again.
    m_conn->d->finishStream(m_rows);
    if (!m_conn->d->run(m_sql, m_params, &m_rows, true)) {
        m_error = m_conn->d->lastError;
        return false;
    }
    return true;
}

// False means the end or a failure; only a failure leaves m_error set.
bool PgCursorRows::next()
{
    m_error.clear();
    m_onRow = m_rows.next();
    if (!m_onRow && m_rows.error.isValid())
        m_error = m_conn->d->lastError;
    return m_onRow;
}

QVariant PgCursorRows::value(int column) const
{
    // Before the first next(), after a rewind or past the end there is no row, so the value is
    // null.
    if (!m_onRow || column < 0 || column >= m_fields.size())
        return {};
    return pg::fromServer(m_fields[column], m_rows.value(column));
}

bool PgCursorRows::rewind()
{
    m_error.clear();
    return start();
}

std::unique_ptr<PgCursorRows> PgStore::openRows(const TranslatedStatement &t,
                                                const QList<std::pair<const Field *, bool>> &order)
{
    QList<Field> fields;
    const QString cols = pg::selectList(t.table, t.columns, &fields);
    QStringList terms;
    for (const auto &[f, descending] : order)
        terms << pg::orderTerm(*f, descending);
    // The statement's own order counts only when the caller gave none.
    if (order.isEmpty() && !t.orderBy.isEmpty())
        terms << t.orderBy;
    // The key comes last to settle ties in the earlier terms, and keeps ORDER BY from ever being
    // empty.
    terms << pg::quotedKey(t.table);
    QString sql = QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    QString error;
    // Being another session, the cursor does not see what the store's own transaction has yet to
    // commit.
    std::unique_ptr<PgCursorRows> rows = PgCursorRows::open(m_location, sql, t.whereParams, std::move(fields), &error);
    if (!rows)
        p().fail(error);
    return rows;
}

std::unique_ptr<RowStream> PgStore::openRows(const std::function<bool(TranslatedStatement *)> &statement,
                                             const QList<OrderTerm> &order, QStringList *columns)
{
    TranslatedStatement t;
    if (!statement(&t))
        return nullptr;
    QList<std::pair<const Field *, bool>> terms;
    QString error;
    // The terms point at fields instead of copying them, so what they point into must outlive the
    // call that builds the SQL.
    if (!orderFields(t, order, &terms, &error)) {
        p().fail(error);
        return nullptr;
    }
    std::unique_ptr<PgCursorRows> rows = openRows(t, terms);
    if (!rows)
        return nullptr;
    *columns = t.columns;
    return rows;
}

} // namespace zelvar::engine::detail
