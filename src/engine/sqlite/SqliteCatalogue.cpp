// The register file's table definitions, fields and indexes.
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine::detail {

namespace {

// Keeps SQLite's own schema and the rows of zelvar_tables and zelvar_fields in step. Each change
// to a table puts its DDL and its catalogue rows into one write() call, whose lambda returns false
// at the first statement that fails. loadTable() goes the other way and rebuilds a TableDef from
// the catalogue rows, and ensureKeyIndex() checks its keys against that definition. A field's
// type, size and rules therefore come from the catalogue, not from SQLite's column declarations.
QString indexPrefix(const QString &table)
{
    return QStringLiteral("zelvar_idx_") + table + u'_';
}

} // namespace

bool SqliteStore::createTable(const TableDef &def)
{
    const QStringList &pk = def.primaryKey;
    QStringList cols;
    // A counter must be declared INTEGER PRIMARY KEY to become the table's rowid, and
    // AUTOINCREMENT is allowed on nothing else. Other columns get an affinity alone; size and
    // required go to zelvar_fields.
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name) + u' '
                + (f.isAutoIncrement() ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                       : QLatin1StringView(columnAffinity(f)));
    return write([&] {
        if (!run(QStringLiteral("CREATE TABLE ") + quoteIdentifier(def.name) + u'(' + cols.join(u',') + u')'))
            return false;
        // A single key name must be one of def.fields. A counter key is the rowid, unique already,
        // so a second index would only cost space and time.
        const bool pkIsCounter = pk.size() == 1 && def.field(pk.first())->isAutoIncrement();
        if (!pk.isEmpty() && !pkIsCounter) {
            QStringList q;
            for (const QString &k : pk)
                q << quoteIdentifier(k);
            if (!run(QStringLiteral("CREATE UNIQUE INDEX ") + quoteIdentifier(QStringLiteral("zelvar_pk_") + def.name)
                        + QStringLiteral(" ON ") + quoteIdentifier(def.name) + u'(' + q.join(u',') + u')'))
                return false;
        }
        // The key's field names are stored in key order, one per line. loadTable() splits at the
        // same character, so the two must change together.
        if (!run(QStringLiteral("INSERT INTO zelvar_tables(name, primary_key) VALUES (?, ?)"),
                    {def.name, pk.join(u'\n')}))
            return false;
        // ord is the position from 0, and loadTable() sorts by it to give the fields back in this
        // order.
        for (int i = 0; i < def.fields.size(); ++i) {
            const Field &f = def.fields[i];
            if (!run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                       "allow_zero_length, attributes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {def.name, f.name, i, int(f.type), f.size, f.required, f.allowZeroLength, f.attributes}))
                return false;
        }
        return true;
    });
}

// canon must be the catalogue's own spelling, as it is compared exactly with the substring index's
// table. SQLite drops the table's ordinary indexes along with it.
bool SqliteStore::dropTable(const QString &canon)
{
    std::optional<SubstringIndex> substrings;
    if (!substringIndex(&substrings))
        return false;
    return write([&] {
        // The substring index is an object of its own that DROP TABLE would leave behind, so it
        // goes first, but only when it is built over this table.
        return (!substrings || substrings->table != canon || dropSubstringIndex())
            && run(QStringLiteral("DROP TABLE ") + quoteIdentifier(canon))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name = ?"), {canon})
            && run(QStringLiteral("DELETE FROM zelvar_tables WHERE name = ?"), {canon});
    });
}

bool SqliteStore::addField(const TableDef &def, const Field &field)
{
    return write([&] {
        // The new ord is one above the highest: after 0, 1, 2 it is 3, and coalesce makes it 0
        // when there are no rows. Gaps left by dropField() do no harm, since only the order
        // counts. def.name is bound twice, for the row and for the subquery.
        return run(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" ADD COLUMN ")
                   + quoteIdentifier(field.name) + u' ' + QLatin1StringView(columnAffinity(field)))
            && run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                  "allow_zero_length, attributes) VALUES (?, ?, (SELECT coalesce(max(ord), -1) + 1 "
                                  "FROM zelvar_fields WHERE table_name = ?), ?, ?, ?, ?, ?)"),
                   {def.name, field.name, def.name, int(field.type), field.size, field.required,
                    field.allowZeroLength, field.attributes});
    });
}

bool SqliteStore::dropField(const TableDef &def, const QString &name)
{
    // Our speed indexes on the field go with it.
    QStringList dropIndexes;
    {
        // Finds each index of the table that lists the column by name, at whatever position, so an
        // index over several fields goes too when one of them is dropped.
        Statement st(h, QStringLiteral("SELECT m.name FROM sqlite_schema m, pragma_index_info(m.name) i "
                                       "WHERE m.type = 'index' AND m.tbl_name = ? AND i.name = ? COLLATE NOCASE"));
        if (!st.ok() || !st.bind({def.name, name}))
            return sqlFail(st.rc());
        while (st.step() == SQLITE_ROW)
            dropIndexes << readColumn(st.get(), 0, FieldType::Text).toString();
    }
    std::optional<SubstringIndex> substrings;
    if (!substringIndex(&substrings))
        return false;
    // The substring index is dropped whole, even when it covers other fields as well.
    const bool dropSubstrings = substrings && substrings->table == def.name
        && substrings->fields.contains(name, Qt::CaseInsensitive);
    return write([&] {
        if (dropSubstrings && !dropSubstringIndex())
            return false;
        // Indexes go before the column, because SQLite refuses DROP COLUMN while an index still
        // uses it.
        for (const QString &ix : std::as_const(dropIndexes))
            if (!run(QStringLiteral("DROP INDEX ") + quoteIdentifier(ix)))
                return false;
        return run(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" DROP COLUMN ")
                   + quoteIdentifier(name))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name = ? AND name = ?"), {def.name, name});
    });
}

// An index is known by its name alone: if one of that name is there, the call succeeds without
// comparing keys. Different keys therefore need a different indexName.
bool SqliteStore::ensureKeyIndex(const QString &table, const QString &indexName, const QList<Database::IndexKey> &keys)
{
    using IndexKey = Database::IndexKey;
    if (!h)
        return closedFail();
    std::optional<TableDef> def = loadTable(table);
    if (!def) {
        // Tables of ours outside the catalogue (history, fingerprints) take
        // speed indexes too; their columns are as SQLite has them.
        const QString own = ownOrdinaryTable(table);
        // Here the error set by loadTable() stands as the answer. For a table of ours it is
        // cleared below, since the lookup goes on.
        if (own.isEmpty())
            return false;
        lastError.clear();
        def = TableDef{own, {}, {}};
        Statement st(h, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        if (!st.ok() || !st.bind({own}))
            return sqlFail(st.rc());
        while (st.step() == SQLITE_ROW) {
            Field f;
            f.name = readColumn(st.get(), 0, FieldType::Text).toString();
            def->fields << f;
        }
        if (st.rc() != SQLITE_DONE)
            return sqlFail(st.rc());
        if (def->fields.isEmpty())
            return fail(QStringLiteral("Table not found: '%1'.").arg(table));
    }
    if (indexName.isEmpty() || keys.isEmpty())
        return fail(QStringLiteral("An index needs a name and at least one field."));
    QStringList cols;
    for (const IndexKey &k : keys) {
        // The SQL is built from f->name, the definition's spelling, and not from the caller's
        // k.field.
        const Field *f = def->field(k.field);
        if (!f)
            return fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(k.field, def->name));
        switch (k.form) {
        case IndexKey::Plain:
            cols << quoteIdentifier(f->name);
            break;
        case IndexKey::IgnoringAsciiCase:
            if (!isTextType(f->type))
                return fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
            cols << noCaseIndexTerm(f->name);
            break;
        // SQLite uses an index on an expression only for a query with the same expression, so this
        // must stay the yearTerm() that SqliteEmitter's between() writes.
        case IndexKey::YearOf:
            if (f->type != FieldType::Date)
                return fail(QStringLiteral("Field '%1' is not a date field.").arg(f->name));
            cols << yearTerm(f->name);
            break;
        }
    }
    // The definition's name is used so that each spelling of the table leads to the same index:
    // "year" on Parts gives zelvar_idx_Parts_year.
    const QString ix = indexPrefix(def->name) + indexName;
    // Looked up first: an index that is there costs no write lock.
    {
        Statement st(h, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?"));
        if (!st.ok() || !st.bind({ix}))
            return sqlFail(st.rc());
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            return sqlFail(rc);
    }
    return write([&] {
        // IF NOT EXISTS covers another connection making the index between the lookup and this
        // write.
        return run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoteIdentifier(ix) + QStringLiteral(" ON ")
                      + quoteIdentifier(def->name) + u'(' + cols.join(u',') + u')');
    });
}

// Appends to *out without clearing it, in rowid order. After a failure the names read so far
// remain in the list.
bool SqliteStore::tableNames(QStringList *out)
{
    if (!h)
        return closedFail();
    ReusedStatement st(h, QStringLiteral("SELECT name FROM zelvar_tables ORDER BY rowid"));
    if (!st.ok())
        return sqlFail(st.rc());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        *out << readColumn(st.get(), 0, FieldType::Text).toString();
    if (rc != SQLITE_DONE)
        return sqlFail(rc);
    return true;
}

std::optional<TableDef> SqliteStore::loadTable(const QString &name)
{
    bool ok = false;
    // Two different failures: ok is false when the lookup itself failed, while an empty name with
    // ok true means there is no such table.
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
        ReusedStatement st(h, QStringLiteral("SELECT primary_key FROM zelvar_tables WHERE name = ?"));
        if (!st.ok() || !st.bind({canon})) {
            sqlFail(st.rc());
            return std::nullopt;
        }
        if (st.step() == SQLITE_ROW) {
            const QString pk = readColumn(st.get(), 0, FieldType::Text).toString();
            // Splitting an empty string would give a list with one empty name, so a table without
            // a key skips it and keeps an empty list.
            if (!pk.isEmpty())
                def.primaryKey = pk.split(u'\n');
        }
    }
    ReusedStatement st(h, QStringLiteral("SELECT name, type, size, required, allow_zero_length, attributes "
                                   "FROM zelvar_fields WHERE table_name = ? ORDER BY ord"));
    if (!st.ok() || !st.bind({canon})) {
        sqlFail(st.rc());
        return std::nullopt;
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        Field f;
        f.name = readColumn(st.get(), 0, FieldType::Text).toString();
        // The file holds the enum's number as createTable() and addField() wrote it, so
        // renumbering FieldType would change the meaning of existing files.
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

} // namespace zelvar::engine::detail
