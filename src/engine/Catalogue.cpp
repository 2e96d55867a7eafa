// Database: table definitions, fields and indexes.
#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

namespace {

// SQLite keeps index names in one namespace for the whole file, so the table's name goes into each
// one: table Orders with index name ByDate gives zelvar_idx_Orders_ByDate. The prefix is among
// those validName refuses, so a table made by createTable cannot take such a name.
QString indexPrefix(const QString &table)
{
    return QStringLiteral("zelvar_idx_") + table + u'_';
}

} // namespace

namespace detail {

// Tests run from top to bottom and the first that applies supplies the reason; *error is written
// on failure alone. A name of 64 characters passes, one of 65 does not. The row number's names are
// refused because a column called rowid would hide SQLite's own, by which readFullRow finds a row
// and a cursor breaks ties.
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
                // Characters below 32 include the line break. createTable joins the key fields
                // with line breaks and loadTable splits them there, so a name holding one would
                // come back as two.
                why = QStringLiteral("it holds a character that names cannot have");
                break;
            }
    if (why.isEmpty())
        return true;
    *error = QStringLiteral("Invalid %1 name '%2': %3.").arg(what, name, why);
    return false;
}

// The type a column is declared with in SQLite. Dates fall under the default and are kept as text;
// the exact field type lives in zelvar_fields, since Currency and Double, for one, look alike
// here.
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
    // The enum can carry a number outside its named values, as loadTable casts whatever the file
    // holds, so the type is tested as an int before it is stored.
    if (!isKnownFieldType(int(f.type))) {
        *error = QStringLiteral("Field '%1' has an unknown type.").arg(f.name);
        return false;
    }
    if (f.type == FieldType::Text && (f.size < 0 || f.size > 255)) {
        *error = QStringLiteral("Field '%1': a Text field holds 1 to 255 characters.").arg(f.name);
        return false;
    }
    // createTable declares a counter as INTEGER PRIMARY KEY AUTOINCREMENT, which makes it the row
    // number itself; no other column type can play that part in SQLite.
    if (f.isAutoIncrement() && f.type != FieldType::Long) {
        *error = QStringLiteral("Field '%1': only a Long field can be a counter.").arg(f.name);
        return false;
    }
    return true;
}

} // namespace detail

// An empty list stands for a register without tables as well as for a failed read. The error is
// cleared first, so lastError tells the two apart.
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
    if (!d->isOpen()) {
        d->closedFail();
        return std::nullopt;
    }
    return d->loadTable(name);
}

// A list that could not be read also gives false, so a caller that must know why has to look at
// lastError.
bool Database::hasTable(const QString &name, Qt::CaseSensitivity cs) const
{
    return tableNames().contains(name, cs);
}

// Checks the whole definition before anything is written, then makes the table, its key index and
// its catalogue rows in one write. The SQL table alone is not enough: loadTable knows a table by
// its rows in zelvar_tables and zelvar_fields.
bool Database::createTable(const TableDef &def)
{
    d->lastError.clear();
    if (!d->isOpen())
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
        // indexOf gives the first field of that name, so a repeated one finds an earlier position:
        // with ID, Name, Name the last has i = 2 but indexOf gives 1.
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
        // The key is kept in the spelling of the field it refers to, not in the caller's, so that
        // the catalogue's key list and field list agree.
        pk << f->name;
    }
    // An empty name from canonicalTable can mean a free name or a failed read; ok must be looked
    // at first, or a read error would pass for a free name.
    bool ok = false;
    const QString existing = d->canonicalTable(def.name, &ok);
    if (!ok)
        return false;
    if (!existing.isEmpty())
        return d->fail(QStringLiteral("Table '%1' already exists.").arg(existing));
    if (d->server) {
        TableDef stored = def;
        stored.primaryKey = pk;
        return d->onServer(d->server->createTable(stored));
    }

    // Size, required and zero-length rules are not part of the SQL columns; they are kept in
    // zelvar_fields. A counter's declaration already contains its primary key.
    QStringList cols;
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name) + u' '
                + (f.isAutoIncrement() ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                       : QLatin1StringView(columnAffinity(f)));
    return d->write([&] {
        if (!d->run(QStringLiteral("CREATE TABLE ") + quoteIdentifier(def.name) + u'(' + cols.join(u',') + u')'))
            return false;
        // A counter that is the whole key is the row number and unique already. Any other key
        // needs a unique index: Year and No as the key of Orders give zelvar_pk_Orders over both,
        // in that order. The lookup cannot be null, as each name in pk came from a field found
        // above.
        const bool pkIsCounter = pk.size() == 1 && def.field(pk.first())->isAutoIncrement();
        if (!pk.isEmpty() && !pkIsCounter) {
            QStringList q;
            for (const QString &k : pk)
                q << quoteIdentifier(k);
            if (!d->run(QStringLiteral("CREATE UNIQUE INDEX ") + quoteIdentifier(QStringLiteral("zelvar_pk_") + def.name)
                        + QStringLiteral(" ON ") + quoteIdentifier(def.name) + u'(' + q.join(u',') + u')'))
                return false;
        }
        // Key fields are stored as one text, a line break between names; loadTable takes it apart
        // again. A table without a key stores no names.
        if (!d->run(QStringLiteral("INSERT INTO zelvar_tables(name, primary_key) VALUES (?, ?)"),
                    {def.name, pk.join(u'\n')}))
            return false;
        // The position i goes into ord, counted from 0, and is what loadTable sorts by to bring
        // the fields back in the order of the definition.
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
    if (!d->isOpen())
        return d->closedFail();
    bool ok = false;
    // The catalogue rows are deleted with an exact comparison, so the stored spelling is needed: a
    // call with 'orders' must still remove the rows of 'Orders'.
    const QString canon = d->canonicalTable(name, &ok);
    if (!ok)
        return false;
    if (canon.isEmpty())
        return d->fail(QStringLiteral("Table not found: '%1'.").arg(name));
    if (d->server)
        return d->onServer(d->server->dropTable(canon));
    std::optional<SubstringIndex> substrings;
    if (!d->substringIndex(&substrings))
        return false;
    // The chain stops at the first step that fails and hands that result to write. The substring
    // index is dropped when it belongs to this table and left alone otherwise; ordinary indexes go
    // with the table in SQLite.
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
    if (!d->isOpen())
        return d->closedFail();
    QString err;
    if (!validField(field, &err))
        return d->fail(err);
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    if (def->field(field.name))
        return d->fail(QStringLiteral("Table '%1' already has a field '%2'.").arg(def->name, field.name));
    // SQLite's ALTER TABLE cannot add a primary key column, and a counter is one.
    if (field.isAutoIncrement())
        return d->fail(QStringLiteral("A counter field can only be part of a new table."));
    if (d->server)
        return d->onServer(d->server->addField(*def, field));
    // The new field goes behind the highest ord: positions 0, 1 and 3, with a gap from a deleted
    // field, give 4, and a table without field rows gives -1 + 1 = 0. Rows already stored hold
    // NULL in the new column.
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

// Starts from the public tableDef, which clears the old error and tests that the register is open.
// The refusals come before the server branch, so they hold for both kinds of register.
bool Database::deleteField(const QString &table, const QString &field)
{
    const std::optional<TableDef> def = tableDef(table);
    if (!def)
        return false;
    const Field *f = def->field(field);
    if (!f)
        return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(field, def->name));
    if (f->isAutoIncrement())
        return d->fail(QStringLiteral("Field '%1' is the table's counter: it cannot be deleted.").arg(f->name));
    if (def->primaryKey.contains(f->name, Qt::CaseInsensitive))
        return d->fail(QStringLiteral("Field '%1' is part of the primary key: it cannot be deleted.").arg(f->name));
    // SQLite cannot drop the last column of a table, so this is told in plain words beforehand.
    if (def->fields.size() == 1)
        return d->fail(QStringLiteral("Field '%1' is the only field of the table.").arg(f->name));
    const QString name = f->name;
    if (d->server)
        return d->onServer(d->server->dropField(*def, name));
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
    // The substring index can span several fields of one table. If this field is one of them the
    // index goes as a whole, not just the field's share.
    const bool dropSubstrings = substrings && substrings->table == def->name
        && substrings->fields.contains(name, Qt::CaseInsensitive);
    // Indexes go before the column because SQLite refuses to drop a column that an index still
    // uses. The field's catalogue row goes last; the gap it leaves in ord does no harm, as
    // loadTable sorts by ord and does not count on it.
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

// Makes the index unless one of that name exists. An existing index counts as success whatever its
// columns are, so a changed list of keys needs a new indexName to take effect.
bool Database::ensureKeyIndex(const QString &table, const QString &indexName, const QList<IndexKey> &keys)
{
    d->lastError.clear();
    if (d->server) {
        if (indexName.isEmpty() || keys.isEmpty())
            return d->fail(QStringLiteral("An index needs a name and at least one field."));
        return d->onServer(d->server->ensureKeyIndex(table, indexName, keys));
    }
    if (!d->h)
        return d->closedFail();
    std::optional<TableDef> def = d->loadTable(table);
    if (!def) {
        // Tables of ours outside the catalogue (history, fingerprints) take
        // speed indexes too; their columns are as SQLite has them.
        const QString own = detail::ownOrdinaryTable(table);
        // The error loadTable left behind is kept here and becomes the caller's answer.
        if (own.isEmpty())
            return false;
        // The failed lookup in the catalogue has set an error that must not outlast a call that
        // goes on to succeed.
        d->lastError.clear();
        def = TableDef{own, {}, {}};
        Statement st(d->h, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        if (!st.ok() || !st.bind({own}))
            return d->sqlFail(st.rc());
        // Just the name is filled in. The type stays at the default of Field, and the checks of
        // the key forms below see that default.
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
        // Each key becomes one term, in the order given, which is also the order the index sorts
        // by. A form that does not suit the field's type ends the call before anything is written.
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
    // Built from the stored table name, so 'orders' and 'Orders' lead to the same index instead of
    // two equal ones.
    const QString ix = indexPrefix(def->name) + indexName;
    // Looked up first: an index that is there costs no write lock.
    {
        Statement st(d->h, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?"));
        if (!st.ok() || !st.bind({ix}))
            return d->sqlFail(st.rc());
        // A row means the index is there, SQLITE_DONE that it is not; anything else is an error
        // and must not be taken for a missing index.
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            return d->sqlFail(rc);
    }
    // Another connection may have made the index since the lookup; IF NOT EXISTS lets that pass as
    // success.
    return d->write([&] {
        return d->run(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoteIdentifier(ix) + QStringLiteral(" ON ")
                      + quoteIdentifier(def->name) + u'(' + cols.join(u',') + u')');
    });
}

// Appends to *out without clearing it, and on a failure may leave part of the list there. It does
// not clear lastError either; the public methods do that before they call in.
bool Database::Private::tableNames(QStringList *out)
{
    if (server)
        return onServer(server->tableNames(out));
    if (!h)
        return closedFail();
    detail::ReusedStatement st(h, QStringLiteral("SELECT name FROM zelvar_tables ORDER BY rowid"));
    if (!st.ok())
        return sqlFail(st.rc());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        *out << detail::readColumn(st.get(), 0, FieldType::Text).toString();
    if (rc != SQLITE_DONE)
        return sqlFail(rc);
    return true;
}

// Gives the stored spelling for a name in any case. Qt's comparison also folds letters beyond
// ASCII, which SQLite's NOCASE does not: 'ÄPFEL' finds 'Äpfel'. Callers test ok before the result.
QString Database::Private::canonicalTable(const QString &name, bool *ok)
{
    QStringList names;
    *ok = tableNames(&names);
    for (const QString &n : std::as_const(names))
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

// Builds the definition from the catalogue, not from the SQL schema, so a table missing from
// zelvar_tables is not found even if SQLite has it. An empty result comes with the error already
// set, and callers just return.
std::optional<TableDef> Database::Private::loadTable(const QString &name)
{
    if (server) {
        std::optional<TableDef> def = server->loadTable(name);
        onServer(def.has_value());
        return def;
    }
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
        detail::ReusedStatement st(h, QStringLiteral("SELECT primary_key FROM zelvar_tables WHERE name = ?"));
        if (!st.ok() || !st.bind({canon})) {
            sqlFail(st.rc());
            return std::nullopt;
        }
        if (st.step() == SQLITE_ROW) {
            const QString pk = detail::readColumn(st.get(), 0, FieldType::Text).toString();
            // Splitting an empty text would give a list with one empty name, so a table without a
            // key is left with an empty list.
            if (!pk.isEmpty())
                def.primaryKey = pk.split(u'\n');
        }
    }
    detail::ReusedStatement st(h, QStringLiteral("SELECT name, type, size, required, allow_zero_length, attributes "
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
    // The loop also ends on an error; without this test a half-read field list would pass for the
    // whole table.
    if (rc != SQLITE_DONE) {
        sqlFail(rc);
        return std::nullopt;
    }
    return def;
}

} // namespace zelvar::engine
