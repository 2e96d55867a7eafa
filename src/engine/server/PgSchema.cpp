// The server register's tables: its catalogue read and changed, the indexes
// of ours, and the register made or its tables checked.
#include "engine/server/PgStore.h"

#include "engine/server/PgText.h"

namespace zelvar::engine {

using pg::Column;
using pg::counterOf;
using pg::hiddenKey;

namespace {

// Keeps the definitions of the register's tables in zelvar_meta, zelvar_tables and zelvar_fields,
// and changes them in the same write step as the real tables. readCatalogue loads them all into
// one copy, which loadTable uses again while it belongs to the running transaction. Changes of
// definition end in catalogueChanged, which stores a new token; sessions compare it with the one
// they hold to notice the change. translate keeps finished statements for as long as the
// definitions they were built on stay equal. ensureRegister creates the whole layout under a lock,
// or checks what is there and refuses anything that differs.
constexpr int FormatVersion = 1;
// Used with pg::LockClass, as the keys of lockSeries are, so a series numbered -1 would wait on
// the creation of a register and the other way round.
constexpr int CreationLock = -1;

} // namespace

// The server's type for a field; a Date/Time keeps whole seconds as a file does.
QString pg::columnType(const Field &f)
{
    // registerTableMatches compares existing columns with these types through reportedType, so
    // another type here makes registers already created be refused.
    switch (f.type) {
    case FieldType::Boolean: return QStringLiteral("boolean");
    // PostgreSQL has no one-byte integer, so Byte shares the two-byte type.
    case FieldType::Byte:
    case FieldType::Integer: return QStringLiteral("smallint");
    case FieldType::Long: return QStringLiteral("integer");
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: return QStringLiteral("double precision");
    case FieldType::Date: return QStringLiteral("timestamp(0) without time zone");
    case FieldType::Text: return QStringLiteral("character varying(%1)").arg(f.maxLength());
    case FieldType::Memo: return QStringLiteral("text");
    }
    return QStringLiteral("text");
}

namespace {

// What information_schema reports for columnType(f): data type and length.
std::pair<QString, int> reportedType(const Field &f)
{
    // The server reports a declared type in parts: a Text of 50 is created as "character
    // varying(50)" but reported as "character varying" with length 50, and the (0) of a timestamp
    // is not in the type name at all.
    switch (f.type) {
    case FieldType::Date: return {QStringLiteral("timestamp without time zone"), 0};
    case FieldType::Text: return {QStringLiteral("character varying"), f.maxLength()};
    default: return {pg::columnType(f), 0};
    }
}

// The catalogue tables as a file holds them.
struct CatalogueTable {
    const char *name;
    const char *create;
    // Must name the columns of the create text in the same order, because ensureRegister compares
    // them with the server's by position.
    QList<Column> columns;
};

const QList<CatalogueTable> &catalogueTables()
{
    // The order and the number matter: ensureRegister takes these as wanted[0] to wanted[2] and
    // puts the program's own table at wanted[3], in a query with four places for names.
    static const QList<CatalogueTable> tables = {
        {"zelvar_meta", "CREATE TABLE zelvar_meta(key text PRIMARY KEY, value text)",
         {{QStringLiteral("key"), QStringLiteral("text")}, {QStringLiteral("value"), QStringLiteral("text")}}},
        {"zelvar_tables", "CREATE TABLE zelvar_tables(name text NOT NULL UNIQUE, primary_key text NOT NULL DEFAULT '')",
         {{QStringLiteral("name"), QStringLiteral("text")}, {QStringLiteral("primary_key"), QStringLiteral("text")}}},
        {"zelvar_fields",
         "CREATE TABLE zelvar_fields(table_name text NOT NULL, name text NOT NULL, ord integer NOT NULL, "
         "type integer NOT NULL, size integer NOT NULL DEFAULT 0, required integer NOT NULL DEFAULT 0, "
         "allow_zero_length integer NOT NULL DEFAULT 0, attributes integer NOT NULL DEFAULT 0, "
         "PRIMARY KEY(table_name, name))",
         {{QStringLiteral("table_name"), QStringLiteral("text")}, {QStringLiteral("name"), QStringLiteral("text")}, {QStringLiteral("ord"), QStringLiteral("integer")}, {QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("size"), QStringLiteral("integer")},
          {QStringLiteral("required"), QStringLiteral("integer")}, {QStringLiteral("allow_zero_length"), QStringLiteral("integer")}, {QStringLiteral("attributes"), QStringLiteral("integer")}}},
    };
    return tables;
}

// Lengths are compared through maxLength(), not the stored size, so two sizes that give the same
// maximum count as equal. Names must agree in letter case.
bool sameFields(const Field &a, const Field &b)
{
    return a.name == b.name && a.type == b.type && a.maxLength() == b.maxLength() && a.required == b.required
        && a.allowZeroLength == b.allowZeroLength && a.attributes == b.attributes;
}

} // namespace

// The whole catalogue in one round trip (a few tables of a few fields),
// after its token: a one-row relation, so that an empty catalogue still
// gives the token.
const QString &pg::catalogueSelect()
{
    // The left joins also keep a table without fields, as a row whose field columns are null. The
    // sort brings the rows of a table together, which readCatalogue needs to group them, and puts
    // its fields in their ord.
    static const QString sql = QStringLiteral(
        "SELECT g.token, t.name, t.primary_key, f.name, f.type, f.size, f.required, f.allow_zero_length, "
        "f.attributes FROM (SELECT (SELECT value FROM zelvar_meta WHERE key OPERATOR(pg_catalog.=) 'catalogue') AS token) g "
        "LEFT JOIN (zelvar_tables t LEFT JOIN zelvar_fields f ON f.table_name OPERATOR(pg_catalog.=) t.name) ON true "
        "ORDER BY t.name, f.ord");
    return sql;
}

bool PgConnection::Private::readCatalogue(pg::Rows &q)
{
    // The copy is emptied and detached from any transaction before the first row is read, so
    // loadTable cannot take the remains of a failed read for a current catalogue.
    catalogue.clear();
    catalogueOf = -1;
    const QString previous = std::exchange(catalogueToken, QString());
    QString token;
    while (q.next()) {
        token = q.value(0).toString();
        // The single row of an empty catalogue: it carries the token and no table.
        if (q.value(1).isNull())
            continue;
        const QString table = q.value(1).toString();
        // As rows come sorted by table, comparing with the last entry is enough: (A, x), (A, y),
        // (B, z) make two entries, with two fields and one.
        if (catalogue.isEmpty() || catalogue.last().def.name != table) {
            catalogue.append(pg::StoredTable{});
            catalogue.last().def.name = table;
            // createRegisterTable joins the key's names with line breaks. An empty text must not
            // be split, since that would give a key of one empty name instead of none.
            if (!q.value(2).toString().isEmpty())
                catalogue.last().def.primaryKey = q.value(2).toString().split(u'\n');
        }
        // A table without fields stays in the list, so that loadTable can report it as damaged and
        // not as missing.
        if (q.value(3).isNull())
            continue;
        Field f;
        f.name = q.value(3).toString();
        const int type = q.value(4).toInt();
        // A field with an unknown type, or with the prefix kept for our own names, marks its table
        // and is left out. Reading goes on, so the other tables stay usable.
        if (!isKnownFieldType(type) || f.name.startsWith(QLatin1StringView("zelvar_"), Qt::CaseInsensitive)) {
            // An unknown type is named before any other damage.
            if (!catalogue.last().unknownType) {
                catalogue.last().damaged = f.name;
                catalogue.last().unknownType = !isKnownFieldType(type);
            }
            continue;
        }
        f.type = FieldType(type);
        f.size = q.value(5).toInt();
        f.required = q.value(6).toInt() != 0;
        f.allowZeroLength = q.value(7).toInt() != 0;
        f.attributes = q.value(8).toInt();
        catalogue.last().def.fields << f;
    }
    if (q.lastError().isValid())
        return sqlFail(q.lastError());
    // Only a change from an earlier token counts; on a first read nothing older was held that
    // could be out of date.
    keptStale = keptStale || (!previous.isEmpty() && token != previous);
    catalogueToken = token;
    // Outside a transaction catalogueOf stays -1, so the next loadTable reads again; another
    // session may change the tables between two statements.
    if (inAnyTransaction())
        catalogueOf = transactionsBegun;
    return true;
}

// Takes the advisory lock of one series, which the server holds until the transaction ends, so the
// caller must be in a transaction for it to protect the numbering that follows. *rule becomes an
// invalid QVariant when no rule is stored; rule itself may be null.
bool PgConnection::Private::lockSeries(int key, QVariant *rule)
{
    // The numbering read must be a statement after this one, so that it sees
    // every entry committed before the lock was granted; the catalogue's
    // token, the numbering rule and the fingerprint of what is on our tables
    // come with the lock: a row lock reads the row's latest version, whatever
    // the statement's snapshot.
    // Without values, for the same reason as the fingerprint's (PgCheck.cpp):
    // the lock's key is written from an integer.
    const QString print = fingerprintSql();
    pg::Rows q;
    // The result columns are the lock, the token, the rule and the fingerprint, in that order. FOR
    // SHARE also keeps other sessions from changing the numbering entry until this transaction
    // ends.
    if (!run(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(%1, %2)::text, "
                            "(SELECT value FROM zelvar_meta WHERE key OPERATOR(pg_catalog.=) 'catalogue'), "
                            "(SELECT value FROM zelvar_meta WHERE key OPERATOR(pg_catalog.=) 'numbering' FOR SHARE), ")
                     .arg(pg::LockClass)
                     .arg(key)
                 + (print.isEmpty() ? QStringLiteral("''") : u'(' + print + u')'),
             {}, &q))
        return false;
    if (!q.next())
        return q.lastError().isValid() ? sqlFail(q.lastError()) : fail(QStringLiteral("The series lock gave no row."));
    if (rule)
        *rule = q.value(2).isNull() ? QVariant() : q.value(2);
    const QString token = q.value(1).toString();
    // A mismatch fails the call although the lock was granted; the lock then goes with the
    // transaction.
    if (!fingerprintHolds(q.value(3).toString()))
        return false;
    // The same token means the copy read earlier is still right, so it is assigned to this
    // transaction and loadTable needs no further round trip. With another token the copy is not
    // renewed here; what was kept is only marked as out of date.
    if (!token.isEmpty() && token == catalogueToken)
        catalogueOf = transactionsBegun;
    else if (!catalogueToken.isEmpty())
        keptStale = true;
    return true;
}

// Must run in the transaction that changes the definitions, so that other sessions see the new
// token and the new tables together. A random value differs from the last one without reading it
// first; the upsert also covers a register that has no token yet.
bool PgConnection::Private::catalogueChanged()
{
    keptStale = true;
    return run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES ('catalogue', pg_catalog.gen_random_uuid()::text) "
                              "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value"));
}

// Statements are kept by their exact text. A kept one is used only if each table it was built on
// still loads with an equal definition; otherwise the text is translated again and the new result
// takes its place.
bool PgConnection::Private::translate(const QString &text, TranslatedStatement *out)
{
    if (const auto kept = translations.constFind(text); kept != translations.cend()) {
        bool same = true;
        for (const TableDef &t : kept->tables) {
            const std::optional<TableDef> now = loadTable(t.name);
            // A table that has gone merely makes the kept statement outdated. Any other error,
            // such as a failed read, ends the call, because nothing can be said about the
            // definitions.
            if (!now && !lastError.startsWith(QLatin1StringView("Table not found")))
                return false;
            same = same && now && *now == t;
        }
        if (same) {
            *out = kept->statement;
            return true;
        }
    }
    QString error, lookupError;
    QList<TableDef> used;
    // Notes each definition handed to the translator, as these are what a later call compares. The
    // error of a failed lookup is set aside, since the translator reports in its own words.
    const TableLookup lookup = [&](const QString &n) {
        std::optional<TableDef> d = loadTable(n);
        if (d)
            used << *d;
        else
            lookupError = lastError;
        return d;
    };
    const FoldIndexLookup foldIndexed = [this](const QString &table, const QString &field) {
        return hasFoldIndex(table, field);
    };
    foldIndexUnknown = false;
    if (!translateQuery(text, lookup, out, &error, SqlDialect::Postgres, nullptr, foldIndexed)) {
        // When a lookup failed for a reason other than a missing table, that reason is returned;
        // the translator's message would blame the statement for a server error.
        const bool realFailure = !lookupError.isEmpty()
            && !lookupError.startsWith(QLatin1StringView("Table not found"));
        return fail(realFailure ? lookupError : error);
    }
    // If the flag was raised during the translation, the statement is handed out but not kept, so
    // the next call looks for the fold index again.
    if (foldIndexUnknown)
        return true;
    // The store is emptied as a whole when full, which bounds its size without tracking use; the
    // statements are simply translated again when needed.
    if (translations.size() >= MaxTranslations)
        translations.clear();
    translations.insert(text, {*out, used});
    return true;
}

// Looks the name up ignoring letter case and returns the definition with the spelling stored in
// the catalogue, which quoted names in SQL need. Damage is reported only for the table asked for.
std::optional<TableDef> PgConnection::Private::loadTable(const QString &name)
{
    if (!(inAnyTransaction() && catalogueOf == transactionsBegun)) {
        pg::Rows q;
        if (!run(pg::catalogueSelect(), {}, &q) || !readCatalogue(q))
            return std::nullopt;
    }
    const QList<pg::StoredTable> &tables = catalogue;
    const pg::StoredTable *found = nullptr;
    for (const pg::StoredTable &t : tables)
        if (t.def.name.compare(name, Qt::CaseInsensitive) == 0)
            found = &t;
    if (!found) {
        // translate recognises a missing table by how this message begins, so the first words must
        // stay as they are there.
        fail(QStringLiteral("Table not found: '%1'.").arg(name));
        return std::nullopt;
    }
    if (!found->damaged.isEmpty()) {
        fail(QStringLiteral("The catalogue of the server register is damaged: field '%1' of '%2'.")
                 .arg(found->damaged, found->def.name));
        return std::nullopt;
    }
    if (found->def.fields.isEmpty()) {
        fail(QStringLiteral("The catalogue of the server register is damaged: '%1' has no fields.").arg(found->def.name));
        return std::nullopt;
    }
    return found->def;
}

// The columns of a table of the schema as the server reports them.
bool PgConnection::Private::columnsOf(const QString &table, QList<pg::Column> *out)
{
    pg::Rows q;
    // The views of information_schema use types of their own, so they are cast to plain ones for
    // the catalogue operators. A type without a length reports null, which becomes 0. A table that
    // is not there gives no rows and no error.
    if (!run(QStringLiteral("SELECT CAST(column_name AS pg_catalog.text), CAST(data_type AS pg_catalog.text), "
                            "coalesce(CAST(character_maximum_length AS pg_catalog.int4), 0) "
                            "FROM information_schema.columns WHERE table_schema OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                            "AND table_name OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                            "ORDER BY ordinal_position"),
             {schema, table}, &q))
        return false;
    while (q.next())
        out->append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    return true;
}

// Creates the table and enters it in the catalogue with several statements, so it must be called
// inside a write step, or a failure halfway would leave one without the other. Required and
// zero-length rules go to the catalogue alone; the columns get no constraint for them.
bool PgConnection::Private::createRegisterTable(const TableDef &def)
{
    QStringList cols;
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name) + u' '
                + (f.isAutoIncrement() ? QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                       : pg::columnType(f));
    // A table without a counter still needs a row key. The column is not entered in zelvar_fields:
    // fields Code and Name give three columns on the server and two in the catalogue.
    if (!counterOf(def))
        cols << hiddenKey() + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    if (!command(QStringLiteral("CREATE TABLE ") + quoteIdentifier(def.name) + u'(' + cols.join(u',') + u')'))
        return false;
    if (!run(QStringLiteral("INSERT INTO zelvar_tables(name, primary_key) VALUES (?, ?)"),
             {def.name, def.primaryKey.join(u'\n')}))
        return false;
    // The position is stored from 0 upwards and is what catalogueSelect sorts by, so fields come
    // back in the order of def.
    for (int i = 0; i < def.fields.size(); ++i) {
        const Field &f = def.fields[i];
        if (!run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                "allow_zero_length, attributes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {def.name, f.name, i, int(f.type), f.size, int(f.required), int(f.allowZeroLength),
                  f.attributes}))
            return false;
    }
    return catalogueChanged();
}

// The table as it stands on the server against def; why not, when not.
bool PgConnection::Private::registerTableMatches(const TableDef &def, QString *why)
{
    const std::optional<TableDef> stored = loadTable(def.name);
    if (!stored) {
        *why = lastError;
        return false;
    }
    // Both loops of this method stop as soon as same is false, so lists of different length are
    // never indexed past the shorter one.
    bool same = stored->name == def.name && stored->fields.size() == def.fields.size()
        && stored->primaryKey == def.primaryKey;
    for (int i = 0; same && i < def.fields.size(); ++i)
        same = sameFields(stored->fields[i], def.fields[i]);
    if (!same) {
        *why = QStringLiteral("the catalogue describes '%1' with other fields").arg(def.name);
        return false;
    }
    QList<pg::Column> actual;
    if (!columnsOf(def.name, &actual)) {
        *why = lastError;
        return false;
    }
    // The second half compares the real columns with those createRegisterTable would make from
    // def, which shows a table altered on the server while its catalogue entry stayed the same.
    QList<pg::Column> expected;
    for (const Field &f : def.fields) {
        const auto [type, length] = reportedType(f);
        expected.append({f.name, type, length});
    }
    if (!counterOf(def))
        expected.append({hiddenKey(), QStringLiteral("bigint"), 0});
    same = actual.size() == expected.size();
    for (int i = 0; same && i < expected.size(); ++i)
        same = actual[i].name == expected[i].name && actual[i].type == expected[i].type
            && actual[i].length == expected[i].length;
    if (!same)
        *why = QStringLiteral("the table '%1' has other columns").arg(def.name);
    return same;
}

// Ends in one of three ways: with no catalogue it creates everything, with a catalogue of ours
// lacking this table it adds the table, and with both it only compares. It all runs in one write
// step, so a refusal after the lock leaves the database as it was.
bool PgConnection::Private::ensureRegister(const TableDef &def, const QString &locale)
{
    const QString refused = QStringLiteral("The database %1 holds tables of the same names that are not a Zelvar "
                                           "register of this layout (%2); nothing was changed.");
    // Two desks creating at once: the second waits and then finds the first's work.
    return write([&] {
        if (!run(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(?, ?)"), {pg::LockClass, CreationLock})
            || !checkObjects())
            return false;
        QStringList wanted;
        for (const CatalogueTable &t : catalogueTables())
            wanted << QString::fromLatin1(t.name);
        wanted << def.name;
        // Every relation of those names in any letter case, and the fold function.
        pg::Rows q;
        // Tables, views, indexes and sequences share one set of names in a PostgreSQL schema, so
        // every kind is looked at. A "Zelvar_Meta" is found through lower() and then refused,
        // because its spelling is not the wanted one.
        if (!run(QStringLiteral("SELECT c.relname, c.relkind FROM pg_catalog.pg_class c "
                                "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace "
                                "WHERE n.nspname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                                "AND pg_catalog.lower(CAST(c.relname AS pg_catalog.text)) OPERATOR(pg_catalog.=) "
                                "ANY (ARRAY[CAST(? AS pg_catalog.text), ?, ?, ?])"),
                 {schema, wanted[0].toLower(), wanted[1].toLower(), wanted[2].toLower(), wanted[3].toLower()}, &q))
            return false;
        QStringList present;
        while (q.next()) {
            const QString name = q.value(0).toString();
            if (!wanted.contains(name) || q.value(1).toString() != u"r")
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(name)));
            present << name;
        }
        // A function name may be overloaded, so there can be several rows; the comparison with a
        // one-element list further down accepts exactly one, with the expected body.
        if (!run(QStringLiteral("SELECT p.prosrc FROM pg_catalog.pg_proc p "
                                "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace "
                                "WHERE n.nspname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                                "AND p.proname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name)"),
                 {schema, QString::fromLatin1(detail::PgFoldFunctionName)}, &q))
            return false;
        QStringList functions;
        while (q.next())
            functions << q.value(0).toString();
        const QString foldBody = detail::pgFoldFunctionBody();

        // A single piece is enough to count as a catalogue. An incomplete one then fails the
        // checks below and is refused, not filled up.
        const bool catalogueThere = present.contains(wanted[0]) || present.contains(wanted[1])
            || present.contains(wanted[2]) || !functions.isEmpty();
        if (!catalogueThere) {
            // A table of this name without any catalogue belongs to something else, so it is not
            // taken over.
            if (present.contains(def.name))
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(def.name)));
            for (const CatalogueTable &t : catalogueTables())
                if (!command(QString::fromLatin1(t.create)))
                    return false;
            // Not STRICT: the server then inlines it (a null still gives null).
            return command(QStringLiteral("CREATE FUNCTION %1(t text) RETURNS text LANGUAGE sql IMMUTABLE "
                                      "PARALLEL SAFE AS $zelvar$%2$zelvar$")
                           .arg(QLatin1StringView(detail::PgFoldFunctionName), foldBody))
                && run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES ('application', 'Zelvar'), "
                                      "('format', ?), ('locale', ?)"),
                       {QString::number(FormatVersion), locale})
                && createRegisterTable(def);
        }
        // A catalogue is there: all of it must be ours.
        for (const CatalogueTable &t : catalogueTables()) {
            QList<Column> cols;
            if (!columnsOf(QString::fromLatin1(t.name), &cols))
                return false;
            bool same = cols.size() == t.columns.size();
            for (int i = 0; same && i < cols.size(); ++i)
                same = cols[i].name == t.columns[i].name && cols[i].type == t.columns[i].type;
            if (!same)
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(QLatin1StringView(t.name))));
        }
        // The source text must be the same to the letter, since folded searches and indexes depend
        // on what this function returns.
        if (functions != QStringList{foldBody})
            return fail(refused.arg(address.displayName(),
                                    QStringLiteral("the function '%1'").arg(QLatin1StringView(detail::PgFoldFunctionName))));
        if (!run(QStringLiteral("SELECT key, value FROM zelvar_meta"), {}, &q))
            return false;
        QString application;
        // Stays 0 when the entry is missing or not a number, which the test for a format below 1
        // then refuses.
        int format = 0;
        while (q.next()) {
            if (q.value(0).toString() == u"application")
                application = q.value(1).toString();
            else if (q.value(0).toString() == u"format")
                format = q.value(1).toString().toInt();
        }
        if (application != u"Zelvar" || format < 1)
            return fail(refused.arg(address.displayName(), QStringLiteral("'zelvar_meta'")));
        // With FormatVersion at 1, a stored 0 is refused above as no register, 1 goes on, and 2 is
        // reported as written by a newer program.
        if (format > FormatVersion)
            return fail(QStringLiteral("The server register %1 was written by a newer Zelvar.")
                            .arg(address.displayName()));
        QStringList names;
        if (!tableNames(&names))
            return false;
        const bool listed = names.contains(def.name, Qt::CaseInsensitive);
        // Listed in the catalogue and present on the server must go together. Neither means the
        // table is new; one without the other is refused below, where why is still empty and the
        // table's name is given instead.
        if (!listed && !present.contains(def.name))
            return createRegisterTable(def);
        QString why;
        if (!listed || !present.contains(def.name) || !registerTableMatches(def, &why))
            return fail(refused.arg(address.displayName(), why.isEmpty() ? QStringLiteral("'%1'").arg(def.name) : why));
        return true;
    });
}

namespace detail {

bool PgStore::createTable(const TableDef &def)
{
    return p().write([&] {
        if (!p().createRegisterTable(def))
            return false;
        // The names in primaryKey must be fields of def. A key that is just the counter is already
        // the server's primary key, so it needs no further index.
        const bool pkIsCounter = def.primaryKey.size() == 1 && def.field(def.primaryKey.first())->isAutoIncrement();
        if (def.primaryKey.isEmpty() || pkIsCounter)
            return true;
        QStringList q;
        for (const QString &k : def.primaryKey)
            q << quoteIdentifier(k);
        // The server's own primary key is the counter or the hidden column, so the declared key is
        // kept unique by this index.
        return p().command(QStringLiteral("CREATE UNIQUE INDEX ") + quoteIdentifier(QStringLiteral("zelvar_pk_") + def.name)
                           + QStringLiteral(" ON ") + quoteIdentifier(def.name) + u'(' + q.join(u',') + u')');
    });
}

bool PgStore::dropTable(const QString &name)
{
    return p().write([&] {
        // The steps stop at the first failure. Without CASCADE the server refuses to drop a table
        // that other objects depend on, and the catalogue then keeps its entry.
        return p().command(QStringLiteral("DROP TABLE ") + quoteIdentifier(name))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ?"), {name})
            && run(QStringLiteral("DELETE FROM zelvar_tables WHERE name OPERATOR(pg_catalog.=) ?"), {name}) && p().catalogueChanged();
    });
}

bool PgStore::addField(const TableDef &def, const Field &f)
{
    return p().write([&] {
        // The new field goes after the highest ord: after 0, 1, 2 it gets 3, and -1 stands in for
        // a table without entries, which gives 0. The table's name is passed twice, for the entry
        // and for the inner query. Rows already there hold null in the new column.
        return p().command(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" ADD COLUMN ")
                           + quoteIdentifier(f.name) + u' ' + pg::columnType(f))
            && run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                  "allow_zero_length, attributes) VALUES (?, ?, (SELECT coalesce(pg_catalog.max(ord), -1) "
                                  "OPERATOR(pg_catalog.+) 1 FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ?), "
                                  "?, ?, ?, ?, ?)"),
                   {def.name, f.name, def.name, int(f.type), f.size, int(f.required), int(f.allowZeroLength),
                    f.attributes})
            && p().catalogueChanged();
    });
}

bool PgStore::dropField(const TableDef &def, const QString &field)
{
    // The server drops the indexes on the column with it.
    return p().write([&] {
        // The ord of the remaining fields is not closed up; 0 and 2 still sort correctly, and
        // addField continues from the highest.
        return p().command(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" DROP COLUMN ")
                           + quoteIdentifier(field))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ? "
                               "AND name OPERATOR(pg_catalog.=) ?"),
                {def.name, field})
            && p().catalogueChanged();
    });
}

bool PgStore::ownTableExists(const QString &name, bool *exists)
{
    return p().ownTableExists(name, exists);
}

bool PgStore::ensureKeyIndex(const QString &table, const QString &indexName,
                             const QList<Database::IndexKey> &keys)
{
    if (indexName.isEmpty() || keys.isEmpty())
        return p().fail(QStringLiteral("An index needs a name and at least one field."));
    std::optional<TableDef> def = loadTable(table);
    QString target;
    if (def) {
        target = quoteIdentifier(def->name);
    } else {
        // Tables of ours outside the catalogue: their names are unquoted, so lower case.
        bool own = false;
        // For a table that is not one of ours the result is false, and the error loadTable left
        // stands as the reason.
        if (!table.startsWith(QLatin1StringView("Zelvar"), Qt::CaseInsensitive) || !ownTableExists(table, &own) || !own)
            return def.has_value();
        p().lastError.clear();
        QList<pg::Column> cols;
        if (!p().columnsOf(table.toLower(), &cols))
            return false;
        // A definition made from the server's columns, just enough for the checks below: text
        // becomes Memo and anything else Long. A YearOf key is therefore refused on these tables,
        // as none of their fields is a Date.
        def = TableDef{table.toLower(), {}, {}};
        for (const pg::Column &c : std::as_const(cols)) {
            Field f;
            f.name = c.name;
            f.type = c.type == u"text" ? FieldType::Memo : FieldType::Long;
            def->fields << f;
        }
        target = def->name;
    }
    QStringList cols;
    for (const Database::IndexKey &k : keys) {
        const Field *f = def->field(k.field);
        if (!f)
            return p().fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(k.field, def->name));
        const QString col = quoteIdentifier(f->name);
        switch (k.form) {
        case Database::IndexKey::Plain: cols << col; break;
        case Database::IndexKey::IgnoringAsciiCase:
            // The folded order the server's text comparisons and orders use.
            if (!isTextType(f->type))
                return p().fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
            // An index on an expression needs its own parentheses. The expression comes from
            // pgFolded, as in orderTerm and seekKey, because the server uses such an index only
            // for the same expression.
            cols << u'(' + pgFolded(col) + u')';
            break;
        case Database::IndexKey::YearOf:
            // Year ranges are ranges of the timestamp itself on the server.
            if (f->type != FieldType::Date)
                return p().fail(QStringLiteral("Field '%1' is not a date field.").arg(f->name));
            cols << col;
            break;
        }
    }
    // Searches look for the fold indexes again.
    p().foldIndexes.clear();
    // Kept statements were translated according to the fold indexes known then, so they go too.
    p().translations.clear();
    // IF NOT EXISTS compares the name alone: an index already there under this name stays as it is
    // even if its keys differ, so other keys need another indexName.
    return p().command(QStringLiteral("CREATE INDEX IF NOT EXISTS ")
                       + quoteIdentifier(QStringLiteral("zelvar_idx_") + def->name + u'_' + indexName)
                       + QStringLiteral(" ON ") + target + u'(' + cols.join(u',') + u')');
}

// True means that searches can go on, not that an index exists: an extension that is unavailable
// or may not be created also ends in true. False is left for a failed lookup, a wrong field or a
// failed index.
bool PgStore::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    const std::optional<TableDef> def = loadTable(table);
    if (!def)
        return false;
    pg::Rows q;
    if (!p().run(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_extension WHERE extname OPERATOR(pg_catalog.=) 'pg_trgm'), "
                                "EXISTS (SELECT 1 FROM pg_catalog.pg_available_extensions "
                                "WHERE name OPERATOR(pg_catalog.=) 'pg_trgm')"),
                 {}, &q)
        || !q.next())
        return false;
    const bool installed = q.value(0).toBool();
    if (!installed) {
        if (!q.value(1).toBool())
            return true;
        // A trusted extension: a database owner may add it; anyone else goes without.
        const bool added = p().write([&] {
            return p().command(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
        });
        // Being refused the extension is an expected outcome, so its error is cleared and does not
        // show up later as the last error.
        if (!added) {
            p().lastError.clear();
            return true;
        }
    }
    for (const QString &name : fields) {
        const Field *f = def->field(name);
        if (!f)
            return p().fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(name, def->name));
        if (!isTextType(f->type))
            return p().fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
        // The dialect's like patterns are regular expressions on the column itself.
        if (!p().command(QStringLiteral("CREATE INDEX IF NOT EXISTS ")
                         + quoteIdentifier(QStringLiteral("zelvar_trgm_") + def->name + u'_' + f->name)
                         + QStringLiteral(" ON ") + quoteIdentifier(def->name) + QStringLiteral(" USING gin (")
                         + quoteIdentifier(f->name) + QStringLiteral(" gin_trgm_ops)")))
            return false;
    }
    return true;
}

} // namespace detail

} // namespace zelvar::engine
