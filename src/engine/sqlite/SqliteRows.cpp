// The register file's side of the record set's rows and keys (Store.h).
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine::detail {

namespace {

// The row statement stays prepared for the set's life and is reset after
// every read, so no read transaction stays open between calls. (Db is the
// file's store, SqliteStore.)
template<class Db>
class SqliteRowReader final : public RowReader
{
public:
    // Takes over stmt, whose only parameter is the row key. types must follow the order of the
    // selected columns. Only the name of def is copied, so def need not outlive the reader, but db
    // must.
    SqliteRowReader(Db &db, const TableDef &def, std::vector<FieldType> types, sqlite3_stmt *stmt)
        : m_db(db), m_table(def.name), m_types(std::move(types)), m_stmt(stmt)
    {
    }
    ~SqliteRowReader() override { sqlite3_finalize(m_stmt); }

    // Gives the values of one row in column order. On failure out is empty and error holds the
    // text. A reader made without columns succeeds with an empty list, so it tells only whether
    // the row exists.
    bool read(qint64 key, QVariantList *out, QString *error) override
    {
        out->clear();
        sqlite3_bind_int64(m_stmt, 1, key);
        const int rc = step(m_stmt);
        bool ok = false;
        if (rc == SQLITE_ROW) {
            out->reserve(qsizetype(m_types.size()));
            for (size_t i = 0; i < m_types.size(); ++i)
                *out << readColumn(m_stmt, int(i), m_types[i]);
            ok = true;
        } else if (rc == SQLITE_DONE) {
            // Gone from the table but still in an index (the "+" keeps
            // SQLite from asking the table again): the file is damaged, not
            // changed by someone else. A full index scan, on this path only.
            Statement probe(m_db.h, QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(m_table)
                                        + QStringLiteral(" WHERE +rowid = ? LIMIT 1"));
            // A probe that cannot be prepared or bound yields its error code here, which is
            // neither DONE nor ROW and so ends in the last branch as a failure of its own.
            const int prc = probe.ok() && probe.bind({key}) ? probe.step() : probe.rc();
            if (prc == SQLITE_DONE)
                *error = QStringLiteral("The record was deleted by another user or program.");
            else if (prc == SQLITE_ROW)
                *error = QStringLiteral("The file is not a Zelvar database or it is damaged (a row that an index "
                                        "lists is missing)");
            else
                *error = failure(prc);
        } else {
            *error = failure(rc);
        }
        // No branch above returns early, so a failed read also gives up its lock and its key here.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return ok;
    }

private:
    // The text is made first, from the connection as the failed step left it; only then is the
    // store told the code.
    QString failure(int rc)
    {
        const QString e = describe(rc, m_db.h);
        m_db.interrupted(rc);
        return e;
    }

    Db &m_db;
    QString m_table;
    // One type for each selected column, by position; the column index in read() runs over this
    // list.
    std::vector<FieldType> m_types;
    sqlite3_stmt *m_stmt;
};

} // namespace

// Builds the statement for a reader: the columns name and city give SELECT name,city FROM the
// table WHERE rowid = ?, with the names quoted. The columns must be spelled as in def, because the
// lookup is case-sensitive and its result is used at once.
std::unique_ptr<RowReader> SqliteStore::rowReader(const TableDef &def, const QStringList &columns)
{
    QStringList cols;
    std::vector<FieldType> types;
    for (const QString &c : columns) {
        cols << quoteIdentifier(c);
        types.push_back(def.field(c, Qt::CaseSensitive)->type);
    }
    // A select needs at least one column, so an empty list asks for the rowid, which read() then
    // leaves out.
    const QString sql = QStringLiteral("SELECT ") + (cols.isEmpty() ? QStringLiteral("rowid") : cols.join(u','))
        + QStringLiteral(" FROM ") + quoteIdentifier(def.name) + QStringLiteral(" WHERE rowid = ?");
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for long. The length is
    // that of the UTF-8 bytes, which exceeds the count of characters once a name holds a letter
    // such as "ä".
    const int rc = sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        sqlFail(rc);
        return nullptr;
    }
    return std::make_unique<SqliteRowReader<SqliteStore>>(*this, def, std::move(types), stmt);
}

// Runs a select whose first column is a row key and appends the keys to out, which is not cleared.
// After a failure out may hold the keys read until then, so use it only when the result is true.
bool SqliteStore::keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out)
{
    // Kept prepared: a search of the same kind differs only in its values.
    detail::ReusedStatement st(h, sql);
    if (!st.ok() || !st.bind(params))
        return sqlFail(st.rc());
    sqlite3_stmt *s = st.get();
    int rc;
    while ((rc = step(s)) == SQLITE_ROW)
        out->push_back(sqlite3_column_int64(s, 0));
    // Any other end, such as an interrupt or a lock, is a failure, so a list cut short does not
    // pass for a complete one.
    if (rc != SQLITE_DONE)
        return sqlFail(rc);
    return true;
}

// Gives the keys of a translated select in its order. The rowid added to ORDER BY settles ties, so
// rows with equal values come in the same order each time.
bool SqliteStore::keysOf(const TranslatedStatement &t, std::vector<qint64> *out)
{
    QString sql = QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    if (!t.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + t.orderBy + QStringLiteral(", rowid");
    // A search the trigram index answers alone gives its keys in key order.
    const bool fromIndex = !t.keysSql.isEmpty();
    // Text and values are chosen by the same flag, because the "?" marks of one statement do not
    // fit the values of the other.
    if (!keys(fromIndex ? t.keysSql : sql, fromIndex ? t.keysParams : t.whereParams, out))
        return false;
    // Without an order the rows come in the table's own order; SQLite may
    // have read them from a smaller index in another order.
    if (t.orderBy.isEmpty())
        sortKeys(*out);
    // A growing vector can hold much unused room. It is given back when it exceeds half the size:
    // 1000 keys in room for 1600 are shrunk, in room for 1400 they are not.
    if (out->capacity() - out->size() > out->size() / 2)
        out->shrink_to_fit();
    return true;
}

// Two separate subqueries let SQLite go straight to each end of the table, where min and max in
// one select would walk through it. Keys 3, 8 and 20 give the pair 3 and 20.
bool SqliteStore::keyRange(const TableDef &def, std::optional<std::pair<qint64, qint64>> *range)
{
    Statement st(h, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)")
                        .arg(quoteIdentifier(def.name)));
    if (!st.ok() || st.step() != SQLITE_ROW)
        return sqlFail(st.rc());
    *range = std::nullopt;
    // In an empty table both values are null, so testing one is enough; the range is then nullopt
    // and the call still succeeds.
    if (sqlite3_column_type(st.get(), 1) != SQLITE_NULL)
        *range = std::pair{qint64(sqlite3_column_int64(st.get(), 0)), qint64(sqlite3_column_int64(st.get(), 1))};
    return true;
}

// For the keys 1, 2, 5 and 9 and a limit of 5 this is 4 - 1 = 3. A limit at or above the highest
// key takes nothing off.
bool SqliteStore::countUpTo(const TableDef &def, qint64 limit, qint64 *count)
{
    // The table's count less the rows past the limit (a short range at the
    // table's end), both in one read.
    Statement st(h, QStringLiteral("SELECT (SELECT count(*) FROM %1) - (SELECT count(*) FROM %1 WHERE rowid > ?)")
                        .arg(quoteIdentifier(def.name)));
    if (!st.ok() || !st.bind({limit}) || st.step() != SQLITE_ROW)
        return sqlFail(st.rc());
    *count = sqlite3_column_int64(st.get(), 0);
    return true;
}

bool SqliteStore::keysUpTo(const TableDef &def, qint64 limit, std::vector<qint64> *out)
{
    // "+": not a range of the table itself; SQLite reads the keys from its
    // smallest index.
    if (!keys(QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(def.name) + QStringLiteral(" WHERE +rowid <= ?"),
              {limit}, out))
        return false;
    // An index yields the keys in its own order. The sort covers the whole vector, including
    // whatever the caller already had in it.
    sortKeys(*out);
    return true;
}

// The direction applies to the rowid too, so descending is the exact reverse of ascending: with
// 1:b, 2:a, 3:a the keys are 2, 3, 1 and backwards 1, 3, 2.
bool SqliteStore::keysOrderedBy(const TableDef &def, const Field &f, bool descending, std::vector<qint64> *out)
{
    QString order = quoteIdentifier(f.name);
    if (isTextType(f.type))
        order += QStringLiteral(" COLLATE ") + QLatin1StringView(NoCaseCollationName);
    const QString dir = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return keys(QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(def.name) + QStringLiteral(" ORDER BY ") + order
                    + dir + QStringLiteral(", rowid") + dir,
                {}, out);
}

// Finds one row by "=" or by an ordering operator; stored holds one value for each field, in the
// same order. For a single field holding 10, 20 and 30, "<" with 25 sorts downwards and gives the
// row of 20.
bool SqliteStore::seekKey(const TableDef &def, const QString &op, const QList<const Field *> &fields,
                                const QVariantList &stored, qint64 *found)
{
    const bool equal = op == u"=";
    QStringList conds;
    QVariantList params;
    QString order;
    for (int i = 0; i < fields.size(); ++i) {
        const Field *f = fields[i];
        // Text keys match ignoring case, as the old indexes did.
        const bool fold = isTextType(f->type) && (!equal || mayNeedCaseFolding(stored[i].toString()));
        const QString collate = fold ? QStringLiteral(" COLLATE ") + QLatin1StringView(NoCaseCollationName)
                                     : QString();
        // In SQL a comparison with null is never true, so a null value becomes IS NULL whatever
        // the operator, and adds no parameter. params may therefore be shorter than fields.
        if (stored[i].isNull()) {
            conds << quoteIdentifier(f->name) + QStringLiteral(" IS NULL");
        } else {
            conds << quoteIdentifier(f->name) + u' ' + op + QStringLiteral(" ?") + collate;
            params << stored[i];
        }
        // ">" and ">=" sort upwards, "<" and "<=" downwards, so that LIMIT 1 takes the nearest
        // row. The collation must be the one of the condition, or "nearest" would mean something
        // else in each.
        if (!equal)
            order = quoteIdentifier(f->name) + collate + (op.startsWith(u'>') ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    QString sql = QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(def.name) + QStringLiteral(" WHERE ")
        + conds.join(QStringLiteral(" AND "));
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    sql += QStringLiteral(" LIMIT 1");
    // No match gives -1 with a true result; false means that the search itself failed.
    std::vector<qint64> k;
    if (!keys(sql, params, &k))
        return false;
    *found = k.empty() ? -1 : k.front();
    return true;
}

// fields and stored run in parallel, one value for each "?". Two fields a and b give (a,b) VALUES
// (?,?).
bool SqliteStore::insertRow(const TableDef &def, const QList<const Field *> &fields, const QVariantList &stored,
                                  qint64 *key)
{
    QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(def.name);
    if (fields.isEmpty()) {
        // SQLite accepts no empty column list; this form adds a row of defaults. stored must be
        // empty then, as there is nothing to bind.
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names;
        for (const Field *f : fields)
            names << quoteIdentifier(f->name);
        sql += u'(' + names.join(u',') + QStringLiteral(") VALUES (")
            + QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
    }
    if (!run(sql, stored))
        return false;
    *key = lastInsertKey();
    return true;
}

// fields must name at least one field, since SET with nothing after it is no SQL. A row that is
// gone is no failure: the result is true and changes is 0.
bool SqliteStore::updateRow(const TableDef &def, qint64 key, const QList<const Field *> &fields,
                                  const QVariantList &stored, int *changes)
{
    QStringList sets;
    for (const Field *f : fields)
        sets << quoteIdentifier(f->name) + QStringLiteral(" = ?");
    QVariantList values = stored;
    // The key goes last because its "?" in the WHERE comes after those of the SET list.
    values << key;
    return run(QStringLiteral("UPDATE ") + quoteIdentifier(def.name) + QStringLiteral(" SET ") + sets.join(u',')
                   + QStringLiteral(" WHERE rowid = ?"),
               values, changes);
}

// As in updateRow(), a key without a row gives true with 0 changes, so the caller has to look at
// changes to notice it.
bool SqliteStore::deleteRow(const TableDef &def, qint64 key, int *changes)
{
    return run(QStringLiteral("DELETE FROM ") + quoteIdentifier(def.name) + QStringLiteral(" WHERE rowid = ?"), {key},
               changes);
}

} // namespace zelvar::engine::detail
