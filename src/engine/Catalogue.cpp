// Database: table definitions, fields and indexes.
#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

namespace detail {

// Checks table and field names alike; what only supplies the word for the message. The tests form
// one chain, so the first that applies gives the reason: 64 characters pass, 65 do not. SQLite
// keeps the sqlite_ prefix for itself, and rowid, oid and _rowid_ are its names for a row's
// number, which a column of that name would hide. error is written without a null test, so callers
// must pass one.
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
                // One bad character is enough; a filled why is what marks the name as refused
                // below.
                why = QStringLiteral("it holds a character that names cannot have");
                break;
            }
    if (why.isEmpty())
        return true;
    *error = QStringLiteral("Invalid %1 name '%2': %3.").arg(what, name, why);
    return false;
}

// Types without a case of their own, Text among them, are stored as TEXT.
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

// Shared by createTable() and appendField(), so a field added later meets the same rules as one
// created with its table. Like validName() it needs a non-null error.
bool validField(const Field &f, QString *error)
{
    if (!validName(f.name, QStringLiteral("field"), error))
        return false;
    // An enum can carry a number outside its list, and columnAffinity() would quietly treat such a
    // type as TEXT.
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

} // namespace detail

QStringList Database::tableNames() const
{
    QStringList out;
    d->lastError.clear();
    // A failed reading and a store without tables both give an empty list, so the list alone does
    // not tell them apart.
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

// False also when the table names could not be read.
bool Database::hasTable(const QString &name, Qt::CaseSensitivity cs) const
{
    return tableNames().contains(name, cs);
}

// Everything is checked before the store is touched, so a refused definition leaves nothing half
// made. The checks run from name to fields, counter, primary key and finally the clash with an
// existing table, which is the first to need the store.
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
        // indexOf() gives the first field of that name, so a repeated one finds an earlier
        // position: with A, B, A the third field, at 2, gets 0.
        if (def.indexOf(f.name) != i)
            return d->fail(QStringLiteral("Table '%1' has the field '%2' twice.").arg(def.name, f.name));
        // Adds 1 for a counter and 0 otherwise.
        counters += f.isAutoIncrement();
    }
    if (counters > 1)
        return d->fail(QStringLiteral("Table '%1' can have only one counter field.").arg(def.name));
    QStringList pk;
    for (const QString &k : def.primaryKey) {
        const Field *f = def.field(k);
        if (!f)
            return d->fail(QStringLiteral("Primary key field not found: '%1'.").arg(k));
        // The name comes from the field found and not from the caller's key list, so key and field
        // are spelled alike in what is stored.
        pk << f->name;
    }
    // An empty name from canonicalTable() can mean a free name or a failed lookup; ok tells which,
    // and without it a failed lookup would pass for a free name.
    bool ok = false;
    const QString existing = d->canonicalTable(def.name, &ok);
    if (!ok)
        return false;
    if (!existing.isEmpty())
        return d->fail(QStringLiteral("Table '%1' already exists.").arg(existing));
    TableDef stored = def;
    stored.primaryKey = pk;
    return d->onStore(d->store->createTable(stored));
}

bool Database::deleteTable(const QString &name)
{
    d->lastError.clear();
    if (!d->isOpen())
        return d->closedFail();
    bool ok = false;
    const QString canon = d->canonicalTable(name, &ok);
    if (!ok)
        return false;
    if (canon.isEmpty())
        return d->fail(QStringLiteral("Table not found: '%1'.").arg(name));
    // The store gets the name as the catalogue spells it, not as the caller typed it.
    return d->onStore(d->store->dropTable(canon));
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
    // Only createTable() takes a counter.
    if (field.isAutoIncrement())
        return d->fail(QStringLiteral("A counter field can only be part of a new table."));
    return d->onStore(d->store->addField(*def, field));
}

bool Database::deleteField(const QString &table, const QString &field)
{
    // tableDef() clears the last error and tests that the database is open, so neither is repeated
    // here.
    const std::optional<TableDef> def = tableDef(table);
    if (!def)
        return false;
    const Field *f = def->field(field);
    if (!f)
        return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(field, def->name));
    if (f->isAutoIncrement())
        return d->fail(QStringLiteral("Field '%1' is the table's counter: it cannot be deleted.").arg(f->name));
    // Compared without regard to case, since the key list may spell the field differently.
    if (def->primaryKey.contains(f->name, Qt::CaseInsensitive))
        return d->fail(QStringLiteral("Field '%1' is part of the primary key: it cannot be deleted.").arg(f->name));
    // A table must keep at least one field, as createTable() also demands.
    if (def->fields.size() == 1)
        return d->fail(QStringLiteral("Field '%1' is the only field of the table.").arg(f->name));
    const QString name = f->name;
    return d->onStore(d->store->dropField(*def, name));
}

// Turns the column names into plain keys in the same order and leaves the rest to
// ensureKeyIndex().
bool Database::ensureIndex(const QString &table, const QString &indexName, const QStringList &columns)
{
    QList<IndexKey> keys;
    for (const QString &c : columns)
        keys.append(IndexKey{c, IndexKey::Plain});
    return ensureKeyIndex(table, indexName, keys);
}

// Table and keys go to the store as given, without the lookup by canonicalTable() that
// deleteTable() makes.
bool Database::ensureKeyIndex(const QString &table, const QString &indexName, const QList<IndexKey> &keys)
{
    d->lastError.clear();
    return d->onStore(d->store->ensureKeyIndex(table, indexName, keys));
}

bool Database::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    d->lastError.clear();
    return d->onStore(d->store->ensureSubstringIndex(table, fields));
}

// Finds a table whatever the case of the name and returns the stored spelling: asking for "FAX"
// finds "Fax". Without a match the result is empty, and *ok says whether the names could be read
// at all, so callers test it first.
QString detail::Store::canonicalTable(const QString &name, bool *ok)
{
    QStringList names;
    *ok = tableNames(&names);
    for (const QString &n : std::as_const(names))
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

} // namespace zelvar::engine
