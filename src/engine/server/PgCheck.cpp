#include "engine/server/PgPrivate.h"

#include "engine/AttachmentStore.h"
#include "engine/server/PgCheck.h"

#include "engine/Store.h"
#include "engine/OwnTables.h"
#include "engine/server/PgText.h"

namespace zelvar::engine {

namespace pg {

struct ExpectedColumn {
    QString name;
    QString type;
    QString flags; // 'n' not null, identity 'a' or 'd'
    QString def;   // the default as the server writes it back
};

struct ExpectedTable {
    QString name;
    QList<ExpectedColumn> columns;
    QStringList constraints;      // "<type> <columns>"
    QStringList indexes;          // names of indexes of ours beside the constraints'
    QStringList indexPrefixes;    // names of the speed indexes
};

} // namespace pg

namespace {

using pg::ExpectedColumn;
using pg::ExpectedTable;


// The relations of ours, by their exact names in the register's schema, and
// the role that made the register (the owner of zelvar_meta). Parameters:
// the schema, the names one a line.
const char *const oursCte =
    "WITH ns AS (SELECT n.oid FROM pg_catalog.pg_namespace n "
    "WHERE n.nspname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name)), "
    "ours AS (SELECT c.oid, c.xmin, c.relname, c.relkind, c.relowner, c.relrowsecurity, c.relforcerowsecurity "
    "FROM pg_catalog.pg_class c WHERE c.relnamespace OPERATOR(pg_catalog.=) (SELECT oid FROM ns) "
    "AND c.relname OPERATOR(pg_catalog.=) "
    "ANY (CAST(pg_catalog.string_to_array(CAST(? AS pg_catalog.text), E'\\n') AS pg_catalog.name[]))), "
    "own AS (SELECT c.relowner FROM pg_catalog.pg_class c "
    "WHERE c.relnamespace OPERATOR(pg_catalog.=) (SELECT oid FROM ns) "
    "AND c.relname OPERATOR(pg_catalog.=) 'zelvar_meta' AND c.relkind OPERATOR(pg_catalog.=) 'r') ";

} // namespace

// What a write to our tables would find on them, cheaply, for the check
// before each COMMIT: their pg_class rows (any ALTER TABLE of the relation,
// row security, owner, a rename, one dropped), their columns' pg_attribute
// rows (a NOT NULL, a collation or a type changed there alone), every object
// that depends on them (a trigger, rule, policy, default, constraint, index,
// identity, inheriting table or view is recorded in pg_depend as it is
// made), what they depend on (a parent they were made to inherit from), and
// the fold functions (a body replaced). Each is read through its catalogue's
// index on exactly these keys; pg_class an oid at a time, as a plan for an
// array of oids scans the whole of it on every confirm (a table dropped
// since shows as a NULL). oids and ns: the expressions of the tables' oids
// and the schema's.
QString pg::fingerprintSelect(const QString &oids, const QString &ns)
{
    return QStringLiteral(
               "SELECT pg_catalog.concat("
               "(SELECT pg_catalog.array_agg((SELECT pg_catalog.concat(c.oid, ':', c.xmin) FROM pg_catalog.pg_class c "
               "WHERE c.oid OPERATOR(pg_catalog.=) u.o) ORDER BY u.o) FROM pg_catalog.unnest(%1) u(o)), '|', "
               "(SELECT pg_catalog.array_agg(pg_catalog.concat(a.attrelid, ':', a.attnum, ':', a.xmin) "
               "ORDER BY a.attrelid, a.attnum) FROM pg_catalog.pg_attribute a "
               "WHERE a.attrelid OPERATOR(pg_catalog.=) ANY (%1) AND a.attnum OPERATOR(pg_catalog.>) 0), '|', "
               "(SELECT pg_catalog.array_agg(d.objid ORDER BY d.objid) FROM pg_catalog.pg_depend d "
               "WHERE d.refclassid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_class' AS pg_catalog.regclass) "
               "AND d.refobjid OPERATOR(pg_catalog.=) ANY (%1)), '|', "
               "(SELECT pg_catalog.array_agg(pg_catalog.concat(d.objid, ':', d.refclassid, ':', d.refobjid, ':', "
               "d.deptype) ORDER BY d.objid, d.refclassid, d.refobjid) FROM pg_catalog.pg_depend d "
               "WHERE d.classid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_class' AS pg_catalog.regclass) "
               "AND d.objid OPERATOR(pg_catalog.=) ANY (%1)), '|', "
               "(SELECT pg_catalog.array_agg(pg_catalog.concat(f.oid, ':', f.xmin) ORDER BY f.oid) "
               "FROM pg_catalog.pg_proc f WHERE f.proname OPERATOR(pg_catalog.=) 'zelvar_fold' "
               "AND f.pronamespace OPERATOR(pg_catalog.=) %2))")
        .arg(oids, ns);
}

QString pg::fingerprintGuard(const QString &fingerprint)
{
    return QStringLiteral("SELECT pg_catalog.int4div(1, CAST((") + fingerprint
        + QStringLiteral(") OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.text) AS pg_catalog.int4))");
}

namespace {

// What the tables of ours are and what is on them, a row each: the
// relation (kind, owner, whether the register's owner owns it, row
// security), its columns in order (type, not null / identity / generated /
// type outside pg_catalog / a collation not the type's, default), triggers,
// rules, policies, inheritance, constraints (type, columns, the other table
// of a foreign key to ours), indexes (whether a constraint's, partial,
// functions or operator classes not the server's, pg_trgm's or ours), the
// fold functions, and the fingerprint.
const QString &checkSql()
{
    static const QString sql = QLatin1StringView(oursCte) + QStringLiteral(
        "SELECT w, tbl, nm, a, b, c, d FROM ("
        "SELECT 1 AS k, 'rel' AS w, CAST(o.relname AS pg_catalog.text) AS tbl, '' AS nm, "
        "CAST(o.relkind AS pg_catalog.text) AS a, CAST(pg_catalog.pg_get_userbyid(o.relowner) AS pg_catalog.text) AS b, "
        "CAST(coalesce(o.relowner OPERATOR(pg_catalog.=) (SELECT relowner FROM own), true) AS pg_catalog.text) AS c, "
        "CAST(o.relrowsecurity OR o.relforcerowsecurity AS pg_catalog.text) AS d, 0 AS ord FROM ours o "
        "UNION ALL SELECT 2, 'trigger', o.relname, t.tgname, '', '', '', '', 0 FROM pg_catalog.pg_trigger t "
        "JOIN ours o ON t.tgrelid OPERATOR(pg_catalog.=) o.oid WHERE NOT t.tgisinternal "
        "UNION ALL SELECT 3, 'rule', o.relname, r.rulename, '', '', '', '', 0 FROM pg_catalog.pg_rewrite r "
        "JOIN ours o ON r.ev_class OPERATOR(pg_catalog.=) o.oid WHERE r.rulename OPERATOR(pg_catalog.<>) '_RETURN' "
        "UNION ALL SELECT 4, 'policy', o.relname, p.polname, '', '', '', '', 0 FROM pg_catalog.pg_policy p "
        "JOIN ours o ON p.polrelid OPERATOR(pg_catalog.=) o.oid "
        "UNION ALL SELECT 5, 'inherits', o.relname, CAST(CAST(CASE WHEN h.inhrelid OPERATOR(pg_catalog.=) o.oid "
        "THEN h.inhparent ELSE h.inhrelid END AS pg_catalog.regclass) AS pg_catalog.text), '', '', '', '', 0 "
        "FROM pg_catalog.pg_inherits h "
        "JOIN ours o ON h.inhrelid OPERATOR(pg_catalog.=) o.oid OR h.inhparent OPERATOR(pg_catalog.=) o.oid "
        "UNION ALL SELECT 6, 'constraint', o.relname, k.conname, CAST(k.contype AS pg_catalog.text), "
        "coalesce((SELECT pg_catalog.string_agg(CAST(a.attname AS pg_catalog.text), ',' ORDER BY u.i) "
        "FROM pg_catalog.unnest(k.conkey) WITH ORDINALITY u(n, i) JOIN pg_catalog.pg_attribute a "
        "ON a.attrelid OPERATOR(pg_catalog.=) k.conrelid AND a.attnum OPERATOR(pg_catalog.=) u.n), ''), "
        "CASE WHEN k.conrelid OPERATOR(pg_catalog.=) o.oid THEN '' "
        "ELSE CAST(CAST(k.conrelid AS pg_catalog.regclass) AS pg_catalog.text) END, '', 0 "
        "FROM pg_catalog.pg_constraint k "
        "JOIN ours o ON k.conrelid OPERATOR(pg_catalog.=) o.oid OR k.confrelid OPERATOR(pg_catalog.=) o.oid "
        "UNION ALL SELECT 7, 'index', o.relname, x.relname, "
        "CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid OPERATOR(pg_catalog.=) i.indexrelid "
        "AND k.conrelid OPERATOR(pg_catalog.=) i.indrelid) THEN 'c' ELSE '' END, "
        "CASE WHEN i.indpred IS NULL THEN '' ELSE 'partial' END, "
        "pg_catalog.concat("
        "CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_depend e JOIN pg_catalog.pg_proc f "
        "ON f.oid OPERATOR(pg_catalog.=) e.refobjid WHERE e.classid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_class' AS pg_catalog.regclass) "
        "AND e.objid OPERATOR(pg_catalog.=) i.indexrelid "
        "AND e.refclassid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_proc' AS pg_catalog.regclass) "
        "AND f.pronamespace OPERATOR(pg_catalog.<>) CAST('pg_catalog' AS pg_catalog.regnamespace) "
        "AND NOT (f.proname OPERATOR(pg_catalog.=) 'zelvar_fold' AND f.pronamespace OPERATOR(pg_catalog.=) (SELECT oid FROM ns) "
        "AND f.proowner OPERATOR(pg_catalog.=) (SELECT relowner FROM own))) THEN 'function ' END, "
        "CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_depend e JOIN pg_catalog.pg_operator p "
        "ON p.oid OPERATOR(pg_catalog.=) e.refobjid WHERE e.classid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_class' AS pg_catalog.regclass) "
        "AND e.objid OPERATOR(pg_catalog.=) i.indexrelid "
        "AND e.refclassid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_operator' AS pg_catalog.regclass) "
        "AND p.oprnamespace OPERATOR(pg_catalog.<>) CAST('pg_catalog' AS pg_catalog.regnamespace)) THEN 'operator ' END, "
        "CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.unnest(CAST(i.indclass AS pg_catalog.oid[])) u(c) "
        "JOIN pg_catalog.pg_opclass oc ON oc.oid OPERATOR(pg_catalog.=) u.c "
        "WHERE oc.opcnamespace OPERATOR(pg_catalog.<>) CAST('pg_catalog' AS pg_catalog.regnamespace) "
        "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend e JOIN pg_catalog.pg_extension x "
        "ON x.oid OPERATOR(pg_catalog.=) e.refobjid WHERE e.classid OPERATOR(pg_catalog.=) CAST('pg_catalog.pg_opclass' AS pg_catalog.regclass) "
        "AND e.objid OPERATOR(pg_catalog.=) oc.oid AND e.deptype OPERATOR(pg_catalog.=) 'e' "
        "AND x.extname OPERATOR(pg_catalog.=) 'pg_trgm')) THEN 'operator class' END), '', 0 "
        "FROM pg_catalog.pg_index i JOIN ours o ON i.indrelid OPERATOR(pg_catalog.=) o.oid "
        "JOIN pg_catalog.pg_class x ON x.oid OPERATOR(pg_catalog.=) i.indexrelid "
        "UNION ALL SELECT 8, 'column', o.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
        "pg_catalog.concat(CASE WHEN a.attnotnull THEN 'n' END, CAST(a.attidentity AS pg_catalog.text), "
        "CASE WHEN a.attgenerated OPERATOR(pg_catalog.<>) '' THEN 'g' END, "
        "CASE WHEN y.typnamespace OPERATOR(pg_catalog.<>) CAST('pg_catalog' AS pg_catalog.regnamespace) THEN 'x' END, "
        "CASE WHEN a.attcollation OPERATOR(pg_catalog.<>) y.typcollation THEN 'l' END), "
        "coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid), ''), '', a.attnum "
        "FROM pg_catalog.pg_attribute a JOIN ours o ON a.attrelid OPERATOR(pg_catalog.=) o.oid "
        "JOIN pg_catalog.pg_type y ON y.oid OPERATOR(pg_catalog.=) a.atttypid "
        "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid OPERATOR(pg_catalog.=) a.attrelid "
        "AND d.adnum OPERATOR(pg_catalog.=) a.attnum "
        "WHERE a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped "
        "UNION ALL SELECT 9, 'function', '', f.proname, pg_catalog.pg_get_function_identity_arguments(f.oid), "
        "CAST(coalesce(f.proowner OPERATOR(pg_catalog.=) (SELECT relowner FROM own), true) AS pg_catalog.text), '', '', 0 "
        "FROM pg_catalog.pg_proc f WHERE f.pronamespace OPERATOR(pg_catalog.=) (SELECT oid FROM ns) "
        "AND f.proname OPERATOR(pg_catalog.=) 'zelvar_fold' "
        "UNION ALL SELECT 10, 'fingerprint', '', '', (")
        + pg::fingerprintSelect(QStringLiteral("CAST((SELECT pg_catalog.array_agg(o.oid) FROM ours o) AS pg_catalog.oid[])"),
                            QStringLiteral("(SELECT oid FROM ns)"))
        + QStringLiteral("), CAST(coalesce((SELECT pg_catalog.array_agg(o.oid) FROM ours o), '{}') AS pg_catalog.text), "
                         "CAST((SELECT oid FROM ns) AS pg_catalog.text), '', 0) f ORDER BY k, tbl, ord, nm");
    return sql;
}

ExpectedColumn col(const char *name, const char *type, const char *flags = "", const char *def = "")
{
    return {QString::fromLatin1(name), QString::fromLatin1(type), QString::fromLatin1(flags), QString::fromLatin1(def)};
}

// The tables the program makes beside the register tables, as PgSchema.cpp
// and OwnTables.cpp create them on a server.
const QList<ExpectedTable> &fixedTables()
{
    static const QList<ExpectedTable> tables = {
        {QStringLiteral("zelvar_meta"), {col("key", "text", "n"), col("value", "text")}, {QStringLiteral("p key")}, {}, {}},
        {QStringLiteral("zelvar_tables"),
         {col("name", "text", "n"), col("primary_key", "text", "n", "''::text")},
         {QStringLiteral("u name")}, {}, {}},
        {QStringLiteral("zelvar_fields"),
         {col("table_name", "text", "n"), col("name", "text", "n"), col("ord", "integer", "n"),
          col("type", "integer", "n"), col("size", "integer", "n", "0"), col("required", "integer", "n", "0"),
          col("allow_zero_length", "integer", "n", "0"), col("attributes", "integer", "n", "0")},
         {QStringLiteral("p table_name,name")}, {}, {}},
        {QString::fromLatin1(HistoryTable).toLower(),
         {col("id", "bigint", "nd"), col("at_utc", "text", "n"), col("at_local", "text", "n"),
          col("user_name", "text", "n"), col("host_name", "text", "n"), col("action", "text", "n"),
          col("entry_key", "bigint", "n"), col("entry_number", "bigint"), col("entry_year", "integer"),
          col("entry_direction", "text"), col("changes", "text", "n")},
         {QStringLiteral("p id")},
         {QStringLiteral("zelvarhistory_entry"), QStringLiteral("zelvarhistory_number")},
         {QStringLiteral("zelvar_idx_zelvarhistory_")}},
        {QString::fromLatin1(FingerprintTable).toLower(),
         {col("entry_key", "bigint", "n"), col("file_name", "text", "n"), col("sha256", "text", "n"),
          col("file_size", "bigint", "n"), col("at_utc", "text", "n")},
         {QStringLiteral("p entry_key")}, {}, {QStringLiteral("zelvar_idx_zelvarfingerprint_")}},
        {QString::fromLatin1(AttachmentTable).toLower(),
         {col("id", "bigint", "nd"), col("entry_key", "bigint", "n"), col("name", "text", "n"),
          col("kind", "text", "n"), col("size", "bigint", "n"), col("sha256", "text", "n"),
          col("chunks", "bigint", "n"), col("added_utc", "text", "n"), col("added_by", "text", "n"),
          col("added_host", "text", "n"), col("removed_utc", "text"), col("removed_by", "text"),
          col("removed_host", "text")},
         {QStringLiteral("p id")}, {QStringLiteral("zelvarattachment_entry")}, {}},
        {QString::fromLatin1(AttachmentChunkTable).toLower(),
         {col("attachment_id", "bigint", "n"), col("seq", "bigint", "n"), col("bytes", "bytea", "n")},
         {QStringLiteral("p attachment_id,seq")}, {}, {}},
    };
    return tables;
}

// A register table as createRegisterTable() and the index calls make it.
ExpectedTable registerTable(const TableDef &def)
{
    ExpectedTable t{def.name, {}, {}, {QStringLiteral("zelvar_pk_") + def.name},
                    {QStringLiteral("zelvar_idx_") + def.name + u'_', QStringLiteral("zelvar_trgm_") + def.name + u'_'}};
    for (const Field &f : def.fields)
        t.columns.append(f.isAutoIncrement() ? ExpectedColumn{f.name, QStringLiteral("integer"), QStringLiteral("nd"), {}}
                                             : ExpectedColumn{f.name, pg::columnType(f), {}, {}});
    if (!pg::counterOf(def))
        t.columns.append({pg::hiddenKey(), QStringLiteral("bigint"), QStringLiteral("na"), {}});
    t.constraints << QStringLiteral("p ") + pg::keyColumn(def);
    return t;
}

struct Found {
    QString what, table, name, a, b, c, d;
};

FileProblem finding(FileProblem::Kind kind, const QString &object, const QString &column = {})
{
    FileProblem p;
    p.kind = kind;
    p.object = object;
    p.column = column;
    return p;
}

// The first thing on the server that is not as the program makes it.
FileProblem judge(const QList<Found> &rows, const QList<ExpectedTable> &expected)
{
    using K = FileProblem::Kind;
    const auto expectedOf = [&](const QString &table) -> const ExpectedTable * {
        for (const ExpectedTable &t : expected)
            if (t.name == table)
                return &t;
        return nullptr;
    };
    int folds = 0;
    for (const Found &r : rows) {
        const ExpectedTable *t = expectedOf(r.table);
        if (r.what == u"rel") {
            if (r.a != u"r")
                return finding(K::NotOrdinaryTable, r.table);
            if (r.c != u"true")
                return finding(K::Owner, r.table, r.b);
            if (r.d == u"true")
                return finding(K::RowSecurity, r.table);
        } else if (r.what == u"trigger") {
            return finding(K::Trigger, r.table, r.name);
        } else if (r.what == u"rule") {
            return finding(K::Rule, r.table, r.name);
        } else if (r.what == u"policy") {
            return finding(K::Policy, r.table, r.name);
        } else if (r.what == u"inherits") {
            return finding(K::Inheritance, r.table, r.name);
        } else if (r.what == u"constraint") {
            const QStringList cols = r.b.split(u',');
            bool ours = r.c.isEmpty() && t && t->constraints.contains(r.a + u' ' + r.b);
            // A server that keeps NOT NULL as a constraint of its own.
            for (const ExpectedColumn &c : t ? t->columns : QList<ExpectedColumn>())
                ours = ours || (r.c.isEmpty() && r.a == u"n" && cols == QStringList{c.name} && c.flags.contains(u'n'));
            if (!ours)
                return finding(K::ColumnClause, r.table, r.name);
        } else if (r.what == u"index") {
            bool named = r.a == u"c" || (t && t->indexes.contains(r.name));
            for (const QString &prefix : t ? t->indexPrefixes : QStringList())
                named = named || r.name.startsWith(prefix);
            if (!named || !r.b.isEmpty() || !r.c.isEmpty())
                return finding(K::ForeignIndex, r.name);
        } else if (r.what == u"function") {
            if (r.a != u"t text" || r.b != u"true" || ++folds > 1)
                return finding(K::ForeignObject, r.name + u'(' + r.a + u')');
        }
    }
    // The columns against the tables' own.
    for (const ExpectedTable &t : expected) {
        QList<const Found *> cols;
        for (const Found &r : rows)
            if (r.what == u"column" && r.table == t.name)
                cols << &r;
        if (cols.isEmpty())
            continue; // not there: the caller tells
        for (const ExpectedColumn &e : t.columns) {
            const auto it = std::find_if(cols.cbegin(), cols.cend(), [&](const Found *f) { return f->name == e.name; });
            if (it == cols.cend())
                return finding(K::MissingColumn, t.name, e.name);
            const Found &f = **it;
            if (f.b.contains(u'g'))
                return finding(K::HiddenColumn, t.name, e.name);
            if (f.a != e.type || f.b.contains(u'x'))
                return finding(K::ColumnAffinity, t.name, e.name);
            if (f.b != e.flags || f.c != e.def)
                return finding(K::ColumnClause, t.name,
                                 e.name + (f.c.isEmpty() ? QString() : QStringLiteral(" DEFAULT ") + f.c));
        }
        // In any order: a column added later comes after the hidden key.
        for (const Found *c : std::as_const(cols))
            if (std::none_of(t.columns.cbegin(), t.columns.cend(),
                             [&](const ExpectedColumn &e) { return e.name == c->name; }))
                return finding(K::ExtraColumn, t.name, c->name);
    }
    return {};
}

} // namespace

QString PgConnection::Private::fingerprintSql() const
{
    // The oids stand in the text, not as values: planned with values, the
    // server would plan it again at each run, which doubled its cost. They
    // are numbers the server gave, written again from integers here.
    bool ok = checkedOids.startsWith(u'{') && checkedOids.endsWith(u'}');
    QStringList oids;
    for (const QString &o : checkedOids.mid(1, checkedOids.size() - 2).split(u',', Qt::SkipEmptyParts)) {
        bool number = false;
        oids << QString::number(o.toUInt(&number));
        ok = ok && number;
    }
    bool number = false;
    const uint schemaOid = checkedSchema.toUInt(&number);
    if (!ok || !number)
        return {};
    return pg::fingerprintSelect(QStringLiteral("CAST('{%1}' AS pg_catalog.oid[])").arg(oids.join(u',')),
                             QStringLiteral("CAST(%1 AS pg_catalog.oid)").arg(schemaOid));
}

bool PgConnection::Private::refuse(const FileProblem &found)
{
    problem = found;
    fingerprint.clear();
    fail(QStringLiteral("The server register %1 cannot be used, so nothing was changed: %2")
             .arg(address.displayName(), detail::describeProblem(problem)));
    problemError = lastError;
    return false;
}

bool PgConnection::Private::runCheck(const QList<ExpectedTable> &expected)
{
    QStringList names;
    for (const ExpectedTable &t : expected)
        names << t.name;
    pg::Rows q;
    if (!run(checkSql(), {schema, names.join(u'\n')}, &q))
        return false;
    QList<Found> rows;
    QString print, oids, schemaOid;
    while (q.next()) {
        Found f{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
        if (f.what == u"fingerprint") {
            print = f.a;
            oids = f.b;
            schemaOid = f.c;
        } else
            rows << f;
    }
    if (q.lastError().isValid())
        return sqlFail(q.lastError());
    if (const FileProblem found = judge(rows, expected); found.kind != FileProblem::Kind::None)
        return refuse(found);
    problem = {};
    problemError.clear();
    fingerprint = print;
    checkedOids = oids;
    checkedSchema = schemaOid;
    return true;
}

bool PgConnection::Private::checkObjects()
{
    // The catalogue's own tables first: only then is reading them no more
    // than reading rows.
    QList<ExpectedTable> expected = fixedTables();
    if (!runCheck(expected))
        return false;
    pg::Rows q;
    bool there = false;
    if (!ownTableExists(QStringLiteral("zelvar_meta"), &there))
        return false;
    if (!there)
        return true;
    if (!run(pg::catalogueSelect(), {}, &q) || !readCatalogue(q))
        return false;
    for (const pg::StoredTable &t : catalogue) {
        // The names go one a line: a name of two lines would escape the check.
        if (t.def.name.contains(u'\n'))
            return refuse(finding(FileProblem::Kind::ForeignObject, t.def.name));
        // As a register file's check refuses it: no field of a type unknown here is read.
        if (t.unknownType)
            return refuse(finding(FileProblem::Kind::UnknownFieldType, t.def.name, t.damaged));
        if (t.damaged.isEmpty())
            expected << registerTable(t.def);
    }
    if (!runCheck(expected))
        return false;
    checkedIn = inAnyTransaction() ? transactionsBegun : -1;
    checkedAfter = writesSent;
    return true;
}

bool PgConnection::Private::fingerprintHolds(const QString &now)
{
    if (!fingerprint.isEmpty() && now == fingerprint) {
        checkedIn = transactionsBegun;
        checkedAfter = writesSent;
        return true;
    }
    return checkObjects();
}

bool PgConnection::Private::commitChecked()
{
    // Why a check just before COMMIT cannot miss what runs inside our work:
    // it reads the catalogue after every write of the transaction had run,
    // with a snapshot of its own (the session's transactions are READ
    // COMMITTED), so it sees whatever was made before it; whatever is made
    // after it can only act on statements sent later, and the only later
    // one is COMMIT, whose deferred work was queued by the writes it saw.
    // Taking our tables' locks at the series lock instead would not do: an
    // inheriting table or a new body of the fold function (which every fold
    // index runs on each insert) needs no lock that conflicts with a writer's.
    const auto refused = [this] {
        const QString why = lastError;
        if (!lost)
            command(QStringLiteral("ROLLBACK"));
        return fail(why);
    };
    const QString sql = beginPending ? QString() : fingerprintSql();
    if (sql.isEmpty() || (checkedIn == transactionsBegun && checkedAfter == writesSent))
        return (checkBeforeCommit() && command(QStringLiteral("COMMIT"))) || refused();
    bool changed = false;
    if (commitGuarded(pg::fingerprintGuard(sql), {fingerprint}, &changed))
        return true;
    if (!changed)
        return refused();
    // Something changed since the last look: the whole check tells whether
    // it is ours (a desk's start-up adding an index) or names it.
    lastError.clear();
    return (command(QStringLiteral("ROLLBACK TO SAVEPOINT zelvar_commit")) && checkObjects()
            && command(QStringLiteral("COMMIT")))
        || refused();
}

bool PgConnection::Private::checkBeforeCommit()
{
    if (checkedIn == transactionsBegun && checkedAfter == writesSent)
        return true;
    const QString sql = fingerprintSql();
    if (sql.isEmpty())
        return checkObjects();
    pg::Rows q;
    if (!run(sql, {}, &q))
        return false;
    if (!q.next())
        return q.lastError().isValid() ? sqlFail(q.lastError()) : fail(QStringLiteral("The check gave no row."));
    return fingerprintHolds(q.value(0).toString());
}

} // namespace zelvar::engine
