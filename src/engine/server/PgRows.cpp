// The server register's side of the record sets' rows and keys (Store.h).
#include "engine/server/PgStore.h"

#include "engine/server/PgText.h"

namespace zelvar::engine::pg {

// Turns row and key requests on a server table into SQL, runs it through the session p(), and
// converts values with pg::toServer on the way out and pg::fromServer on the way back. The small
// builders at the top supply the key column, order terms and select lists that the PgStore methods
// join into statements. Inserts and updates return the whole row, which keepWritten stores in
// m_written with the session's counters. readFullRow and rowAsWritten hand that copy out while the
// counters still fit; otherwise readFullRow asks the server and rowAsWritten declines.
QString quotedKey(const TableDef &def)
{
    return quoteIdentifier(keyColumn(def));
}

// PostgreSQL by default puts nulls last when ascending and first when descending, so both ends are
// spelled out. Null, 1, 2 ascending becomes 2, 1, null descending, an exact mirror.
QString orderTerm(const Field &f, bool descending)
{
    const QString col = quoteIdentifier(f.name);
    return (isTextType(f.type) ? detail::pgFolded(col) : col)
        + (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
}

// Appends to *fields in the order of the columns, so result column i belongs to fields[i]; readers
// convert values by that position. Each name must be a field of def in the same letter case.
QString selectList(const TableDef &def, const QStringList &columns, QList<Field> *fields)
{
    QStringList cols;
    for (const QString &c : columns) {
        const Field *f = def.field(c, Qt::CaseSensitive);
        cols << selectExpression(*f);
        if (fields)
            fields->append(*f);
    }
    // With no columns asked for, the key is selected so that the statement stays valid and still
    // shows whether the row exists.
    return cols.isEmpty() ? quotedKey(def) : cols.join(u',');
}

} // namespace zelvar::engine::pg

namespace zelvar::engine::detail {

using pg::orderTerm;
using pg::quotedKey;
using pg::selectList;

namespace {

// WHERE key = ?, with the server's own "=".
QString byKey(const TableDef &def)
{
    return QStringLiteral(" WHERE ") + quotedKey(def) + pgOperator(u"=") + u'?';
}

// A row by its key through the session's kept statements: opening a
// selection costs no statement prepared and freed of its own. (P is the
// session, PgConnection::Private.)
template<class P>
bool readRowByKey(P &p, const QString &sql, const QList<Field> &fields, qint64 k,
                  QVariantList *out)
{
    pg::Rows q;
    if (!p.run(sql, {k}, &q))
        return false;
    // No row can mean a failed read or a missing record, so the error is tested first; otherwise a
    // failure would be reported as a deletion.
    if (!q.next()) {
        if (q.lastError().isValid())
            return p.sqlFail(q.lastError());
        return p.fail(QStringLiteral("The record was deleted by another user or program."));
    }
    out->clear();
    out->reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        *out << pg::fromServer(fields[i], q.value(i));
    return true;
}

// Keeps one SELECT text for many reads, with just the key changing between them. It holds the
// session by reference, so it must not outlive the store that made it.
template<class P>
class PgRowReader final : public RowReader
{
public:
    PgRowReader(P &p, QString sql, QList<Field> fields)
        : m_p(p), m_sql(std::move(sql)), m_fields(std::move(fields))
    {
    }
    bool read(qint64 k, QVariantList *out, QString *error) override
    {
        if (!readRowByKey(m_p, m_sql, m_fields, k, out)) {
            out->clear();
            *error = m_p.lastError;
            return false;
        }
        return true;
    }

private:
    P &m_p;
    QString m_sql;
    QList<Field> m_fields;
};

} // namespace

std::unique_ptr<RowReader> PgStore::rowReader(const TableDef &def, const QStringList &columns)
{
    QList<Field> fields;
    const QString sql = QStringLiteral("SELECT ") + selectList(def, columns, &fields) + QStringLiteral(" FROM ")
        + quoteIdentifier(def.name) + byKey(def);
    return std::make_unique<PgRowReader<PgConnection::Private>>(p(), sql, std::move(fields));
}

// The kept row serves only inside a write step, in the step that wrote it, and with no statement
// sent since: kept at sent 41, it is used while the counter is 41 and read again at 42.
bool PgStore::readFullRow(const TableDef &def, qint64 k, QVariantList *out)
{
    // The row as the write just returned it: nothing sent since, and this
    // session holds the row (uncommitted or locked), so a read would see the same.
    if (p().steps > 0 && m_written.step == p().stepsBegun && m_written.sent == p().sent && m_written.key == k
        && m_written.table == def.name
        && m_written.values.size() == def.fields.size()) {
        *out = m_written.values;
        return true;
    }
    QStringList all;
    for (const Field &f : def.fields)
        all << f.name;
    // Through the kept statements: each change written reads its row.
    QList<Field> fields;
    const QString sql = QStringLiteral("SELECT ") + selectList(def, all, &fields) + QStringLiteral(" FROM ")
        + quoteIdentifier(def.name) + byKey(def);
    return readRowByKey(p(), sql, fields, k, out);
}

// Looser than readFullRow: statements counted as harmless may have followed, so a row kept at 41
// with 2 harmless ones still holds at 43. False is no failure and sets no error; the row has to be
// read instead.
bool PgStore::rowAsWritten(const TableDef &def, qint64 k, QVariantList *out)
{
    if (m_written.key != k || m_written.table != def.name || m_written.values.size() != def.fields.size()
        || p().sent != m_written.sent + m_written.harmless)
        return false;
    *out = m_written.values;
    return true;
}

bool PgStore::keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out)
{
    pg::Rows q;
    if (!p().run(sql, params, &q))
        return false;
    out->clear();
    while (q.next())
        out->push_back(q.value(0).toLongLong());
    // next() also returns false on an error, so without this test a list cut short would pass for
    // a complete one.
    if (q.lastError().isValid())
        return p().sqlFail(q.lastError());
    return true;
}

bool PgStore::keysOf(const TranslatedStatement &t, std::vector<qint64> *out)
{
    QString sql = QStringLiteral("SELECT ") + quotedKey(t.table) + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    // The key comes last as a tie-breaker; rows equal in the other terms could otherwise change
    // places from one run to the next.
    sql += QStringLiteral(" ORDER BY ") + (t.orderBy.isEmpty() ? QString() : t.orderBy + QStringLiteral(", "))
        + quotedKey(t.table);
    return keys(sql, t.whereParams, out);
}

bool PgStore::keyRange(const TableDef &def, std::optional<std::pair<qint64, qint64>> *range)
{
    pg::Rows q;
    // The two-argument arg() fills both places in one pass, so a "%1" inside a quoted name is not
    // replaced again.
    if (!p().run(QStringLiteral("SELECT pg_catalog.min(%1), pg_catalog.max(%1) FROM %2").arg(quotedKey(def), quoteIdentifier(def.name)), {}, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    *range = std::nullopt;
    // The aggregates give one row even for an empty table, with both values null, so testing the
    // maximum is enough.
    if (!q.value(1).isNull())
        *range = std::pair{q.value(0).toLongLong(), q.value(1).toLongLong()};
    return true;
}

// The bound is inclusive: with keys 2, 5 and 9, a limit of 5 counts 2, which is the position of
// key 5 in key order counted from one.
bool PgStore::countUpTo(const TableDef &def, qint64 limit, qint64 *count)
{
    pg::Rows q;
    if (!p().run(QStringLiteral("SELECT pg_catalog.count(*) FROM %2 WHERE %1 OPERATOR(pg_catalog.<=) ?").arg(quotedKey(def), quoteIdentifier(def.name)),
                 {limit}, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    *count = q.value(0).toLongLong();
    return true;
}

bool PgStore::keysUpTo(const TableDef &def, qint64 limit, std::vector<qint64> *out)
{
    return keys(QStringLiteral("SELECT %1 FROM %2 WHERE %1 OPERATOR(pg_catalog.<=) ? ORDER BY %1").arg(quotedKey(def), quoteIdentifier(def.name)),
                {limit}, out);
}

// The key follows the direction of the field, so descending is the exact reverse of ascending even
// among equal values: keys 1, 2 become 2, 1.
bool PgStore::keysOrderedBy(const TableDef &def, const Field &f, bool descending,
                            std::vector<qint64> *out)
{
    return keys(QStringLiteral("SELECT ") + quotedKey(def) + QStringLiteral(" FROM ") + quoteIdentifier(def.name)
                    + QStringLiteral(" ORDER BY ") + orderTerm(f, descending) + u',' + quotedKey(def)
                    + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")),
                {}, out);
}

// Finds the nearest row, with *found at -1 and a true result when there is none. For one number
// field holding 3, 7 and 9, ">" with 5 sorts ascending and finds 7, while "<" sorts descending and
// finds 3. At least one field is needed, as the WHERE would otherwise be empty.
bool PgStore::seekKey(const TableDef &def, const QString &op, const QList<const Field *> &fields,
                      const QVariantList &stored, qint64 *found)
{
    QStringList conds;
    QVariantList params;
    QString order;
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = *fields[i];
        const QString col = quoteIdentifier(f.name);
        // In SQL a comparison with null is not true, so null needs IS NULL whatever op says. It
        // adds no mark and no parameter, which keeps the two in step.
        if (stored[i].isNull()) {
            conds << col + QStringLiteral(" IS NULL");
            continue;
        }
        // Text keys match ignoring case, as the old indexes did.
        const bool text = isTextType(f.type);
        const auto [value, mark] = pg::toServer(f, stored[i]);
        conds << (text ? pgFolded(col) : col) + pgOperator(op) + mark;
        // The server folds the column and foldText folds the value; the two foldings must agree or
        // equal texts would not meet.
        params << (text ? QVariant(foldText(value.toString())) : value);
        if (op != u"=")
            order = (text ? pgFolded(col) : col) + (op.startsWith(u'>') ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // With "=" there is no order term, so the lowest key among the matches is the one found.
    QString sql = QStringLiteral("SELECT ") + quotedKey(def) + QStringLiteral(" FROM ") + quoteIdentifier(def.name)
        + QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ")
        + (order.isEmpty() ? QString() : order + QStringLiteral(", ")) + quotedKey(def) + QStringLiteral(" LIMIT 1");
    std::vector<qint64> k;
    if (!keys(sql, params, &k))
        return false;
    *found = k.empty() ? -1 : k.front();
    return true;
}

bool PgStore::insertRow(const TableDef &def, const QList<const Field *> &fields,
                        const QVariantList &stored, qint64 *k)
{
    QList<Field> all;
    QStringList cols, marks;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        const auto [value, mark] = pg::toServer(*fields[i], stored[i]);
        cols << quoteIdentifier(fields[i]->name);
        marks << mark;
        params << value;
    }
    // PostgreSQL does not accept an empty column list, so a row without given fields is made with
    // DEFAULT VALUES.
    const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(def.name)
        + (cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                          : u'(' + cols.join(u',') + QStringLiteral(") VALUES (") + marks.join(u',') + u')')
        + returningAll(def, &all);
    pg::Rows q;
    if (!p().run(sql, params, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    m_lastKey = *k = q.value(0).toLongLong();
    keepWritten(def, all, q);
    return true;
}

bool PgStore::updateRow(const TableDef &def, qint64 k, const QList<const Field *> &fields,
                        const QVariantList &stored, int *changes)
{
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        const auto [value, mark] = pg::toServer(*fields[i], stored[i]);
        sets << quoteIdentifier(fields[i]->name) + QStringLiteral(" = ") + mark;
        params << value;
    }
    // Marks are bound by position, and the key's mark in byKey comes after those of the SET list,
    // so the key must be appended last.
    params << k;
    QList<Field> all;
    const QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(def.name) + QStringLiteral(" SET ")
        + sets.join(u',') + byKey(def) + returningAll(def, &all);
    return p().alone([&] {
        pg::Rows q;
        if (!p().run(sql, params, &q))
            return false;
        const bool found = q.next();
        if (changes)
            *changes = found ? 1 : 0;
        // A key that matches no row is a success with *changes at 0; only a server error makes
        // this false.
        if (!found)
            return !q.lastError().isValid() || p().sqlFail(q.lastError());
        keepWritten(def, all, q);
        return true;
    });
}

// The key stands first, so it is column 0 for any table and field i is column i + 1; insertRow and
// keepWritten count on that. A counter field therefore comes back twice.
QString PgStore::returningAll(const TableDef &def, QList<Field> *fields)
{
    QStringList all;
    for (const Field &f : def.fields)
        all << f.name;
    return QStringLiteral(" RETURNING ") + quotedKey(def) + u',' + selectList(def, all, fields);
}

// q must already stand on the returned row. The counters are taken after the statement has run,
// and assigning the whole struct sets harmless back to 0.
void PgStore::keepWritten(const TableDef &def, const QList<Field> &fields, const pg::Rows &q)
{
    m_written = {def.name, q.value(0).toLongLong(), p().sent, p().stepsBegun, {}};
    m_written.values.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        m_written.values << pg::fromServer(fields[i], q.value(i + 1));
}

// On the server a DELETE that matches no row still succeeds, so *changes is what tells a row
// deleted from one already gone.
bool PgStore::deleteRow(const TableDef &def, qint64 k, int *changes)
{
    return run(QStringLiteral("DELETE FROM ") + quoteIdentifier(def.name) + byKey(def), {k}, changes);
}

} // namespace zelvar::engine::detail
