#include "engine/sqlite/FileCheck.h"

#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Sqlite.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace zelvar::engine::detail {

namespace {

constexpr OwnTable OwnTables[] = {
    {"zelvar_meta", OwnTable::Shape::Catalogue},
    {"zelvar_tables", OwnTable::Shape::Catalogue},
    {"zelvar_fields", OwnTable::Shape::Catalogue},
    {"ZelvarHistory", OwnTable::Shape::Ordinary},
    {"ZelvarFingerprint", OwnTable::Shape::Ordinary},
    {"ZelvarAttachment", OwnTable::Shape::Ordinary},
    {"ZelvarAttachmentChunk", OwnTable::Shape::Ordinary},
    {"ZelvarSearch", OwnTable::Shape::Fts5},
};

// The tables FTS5 keeps beside a full-text index.
constexpr const char *Fts5Shadows[] = {"_data", "_idx", "_content", "_docsize", "_config"};

// Tables SQLite itself adds: counters of AUTOINCREMENT, planner statistics.
constexpr const char *SqliteTables[] = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat4"};

struct Found {
    FileProblem problem;
    QString error;
    bool fail(FileProblem::Kind kind, const QString &object, const QString &column = {})
    {
        problem = {kind, object, column};
        return false;
    }
    bool sqlFail(sqlite3 *db)
    {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
};

struct SchemaRow {
    QString type, name, table, sql;
};

QString columnText(sqlite3_stmt *st, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const OwnTable *ownTable(const QString &name)
{
    for (const OwnTable &t : OwnTables)
        if (same(name, QLatin1StringView(t.name)))
            return &t;
    return nullptr;
}

// The full-text index a shadow table belongs to, or nullptr.
const OwnTable *shadowOwner(const QString &name)
{
    for (const OwnTable &t : OwnTables) {
        if (t.shape != OwnTable::Shape::Fts5)
            continue;
        for (const char *suffix : Fts5Shadows)
            if (same(name, QLatin1StringView(t.name) + QLatin1StringView(suffix)))
                return &t;
    }
    return nullptr;
}

bool isSqliteTable(const QString &name)
{
    for (const char *n : SqliteTables)
        if (same(name, QLatin1StringView(n)))
            return true;
    return false;
}

// SQLite's rule for the affinity of a declared column type.
QString affinityOf(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1StringView("INT")))
        return QStringLiteral("INTEGER");
    if (t.contains(QLatin1StringView("CHAR")) || t.contains(QLatin1StringView("CLOB"))
        || t.contains(QLatin1StringView("TEXT")))
        return QStringLiteral("TEXT");
    if (t.contains(QLatin1StringView("BLOB")) || t.isEmpty())
        return QStringLiteral("BLOB");
    if (t.contains(QLatin1StringView("REAL")) || t.contains(QLatin1StringView("FLOA"))
        || t.contains(QLatin1StringView("DOUB")))
        return QStringLiteral("REAL");
    return QStringLiteral("NUMERIC");
}

QString affinityFor(FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return QStringLiteral("INTEGER");
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return QStringLiteral("REAL");
    default:
        return QStringLiteral("TEXT");
    }
}

bool isRowidName(const QString &n)
{
    return same(n, QStringLiteral("rowid")) || same(n, QStringLiteral("oid")) || same(n, QStringLiteral("_rowid_"));
}

// An ordinary table keeps its rows by rowid; WITHOUT ROWID and virtual
// tables were ruled out by their kind or are found here.
bool ordinaryRowidTable(sqlite3 *db, const QString &name, bool *ordinary, Found *f)
{
    Statement st(db, QStringLiteral("SELECT type, wr FROM pragma_table_list(?)"));
    if (!st.ok() || !st.bind({name}))
        return f->sqlFail(db);
    const int rc = step(st.get());
    if (rc != SQLITE_ROW)
        return f->sqlFail(db);
    *ordinary = columnText(st.get(), 0) == u"table" && sqlite3_column_int(st.get(), 1) == 0;
    return true;
}

struct CatalogueField {
    QString name;
    FieldType type;
    bool counter;
};

bool catalogue(sqlite3 *db, QList<QString> *tables, QMultiHash<QString, CatalogueField> *fields, Found *f)
{
    {
        Statement st(db, QStringLiteral("SELECT name FROM zelvar_tables"));
        if (!st.ok())
            return f->sqlFail(db);
        int rc;
        while ((rc = step(st.get())) == SQLITE_ROW)
            *tables << columnText(st.get(), 0);
        if (rc != SQLITE_DONE)
            return f->sqlFail(db);
    }
    Statement st(db, QStringLiteral("SELECT table_name, name, type, attributes FROM zelvar_fields"));
    if (!st.ok())
        return f->sqlFail(db);
    int rc;
    while ((rc = step(st.get())) == SQLITE_ROW)
        fields->insert(columnText(st.get(), 0).toCaseFolded(),
                       {columnText(st.get(), 1), FieldType(sqlite3_column_int(st.get(), 2)),
                        (sqlite3_column_int(st.get(), 3) & AutoIncrField) != 0});
    if (rc != SQLITE_DONE)
        return f->sqlFail(db);
    return true;
}

// The columns of a table of the catalogue against its fields.
bool checkColumns(sqlite3 *db, const QString &table, const QList<CatalogueField> &fields, Found *f)
{
    Statement st(db, QStringLiteral("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?)"));
    if (!st.ok() || !st.bind({table}))
        return f->sqlFail(db);
    QStringList seen;
    QStringList keyColumns;
    int rc;
    while ((rc = step(st.get())) == SQLITE_ROW) {
        const QString name = columnText(st.get(), 0);
        const QString declared = columnText(st.get(), 1);
        const bool key = sqlite3_column_int(st.get(), 2) != 0;
        if (sqlite3_column_int(st.get(), 3) != 0)
            return f->fail(FileProblem::Kind::HiddenColumn, table, name);
        if (isRowidName(name))
            return f->fail(FileProblem::Kind::RowidColumn, table, name);
        const CatalogueField *field = nullptr;
        for (const CatalogueField &c : fields)
            if (same(c.name, name))
                field = &c;
        if (!field)
            return f->fail(FileProblem::Kind::ExtraColumn, table, name);
        if (!isKnownFieldType(int(field->type)))
            return f->fail(FileProblem::Kind::UnknownFieldType, table, name);
        if (affinityOf(declared) != affinityFor(field->type))
            return f->fail(FileProblem::Kind::ColumnAffinity, table, name);
        // Only a counter is the row key, and a counter must be it: any other
        // key column would turn the table's rows over to a field's values.
        if (key != field->counter || (key && declared.compare(u"INTEGER", Qt::CaseInsensitive) != 0))
            return f->fail(FileProblem::Kind::KeyColumn, table, name);
        if (key)
            keyColumns << name;
        seen << name;
    }
    if (rc != SQLITE_DONE)
        return f->sqlFail(db);
    for (const CatalogueField &c : fields)
        if (!seen.contains(c.name, Qt::CaseInsensitive))
            return f->fail(FileProblem::Kind::MissingColumn, table, c.name);
    if (keyColumns.size() > 1)
        return f->fail(FileProblem::Kind::KeyColumn, table, keyColumns.join(QStringLiteral(", ")));
    return true;
}

// The words of SQL text outside quoted names, strings and comments,
// upper-cased; a number counts as a word.
QStringList bareWords(const QString &sql)
{
    QStringList words;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == u'[') {
            const qsizetype j = sql.indexOf(u']', i + 1);
            i = j < 0 ? n : j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype j = sql.indexOf(u'\n', i);
            i = j < 0 ? n : j + 1;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            qsizetype j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$' || sql[j] == u'.'))
                ++j;
            words << sql.mid(i, j - i).toUpper();
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

// A table of the catalogue is written by the engine as its name and
// columns with their declared types only (the counter "PRIMARY KEY
// AUTOINCREMENT"); a CHECK, DEFAULT, COLLATE or conflict clause of another
// program's would refuse or change the rows the program stores.
bool checkColumnClauses(sqlite3 *db, const SchemaRow &table, Found *f)
{
    QStringList allowed = {QStringLiteral("CREATE"), QStringLiteral("TABLE"), QStringLiteral("PRIMARY"),
                           QStringLiteral("KEY"), QStringLiteral("AUTOINCREMENT"), table.name.toUpper()};
    Statement st(db, QStringLiteral("SELECT name, type FROM pragma_table_xinfo(?)"));
    if (!st.ok() || !st.bind({table.name}))
        return f->sqlFail(db);
    int rc;
    while ((rc = step(st.get())) == SQLITE_ROW) {
        allowed << columnText(st.get(), 0).toUpper();
        allowed << bareWords(columnText(st.get(), 1));
    }
    if (rc != SQLITE_DONE)
        return f->sqlFail(db);
    for (const QString &w : bareWords(table.sql))
        if (!allowed.contains(w))
            return f->fail(FileProblem::Kind::ColumnClause, table.name, w);
    return true;
}

// A speed index with the year of a date among its keys, exactly as the
// engine writes it (Database::ensureKeyIndex): quoted columns, each maybe
// in SQLite's NOCASE order, and substr("column", 1, 4). No other expression
// is taken.
bool yearIndexOfOurs(const SchemaRow &ix)
{
    static const QRegularExpression re(QStringLiteral(
        "^CREATE INDEX \"zelvar_idx_[^\"]+\" ON \"[^\"]+\"\\((?:\"[^\"]+\"(?: COLLATE NOCASE)?|substr\\(\"[^\"]+\", 1, 4\\))"
        "(?:,(?:\"[^\"]+\"(?: COLLATE NOCASE)?|substr\\(\"[^\"]+\", 1, 4\\)))*\\)$"));
    return ix.name.startsWith(QStringLiteral("zelvar_idx_") + ix.table + u'_', Qt::CaseInsensitive)
        && re.match(ix.sql).hasMatch();
}

// An index of ours: one SQLite makes for a key of its own, the key or a
// speed index the engine makes (zelvar_pk_<table>, zelvar_idx_<table>_*), or
// one an ordinary table of ours names after itself (<table>_*); plain
// columns only, over the whole table.
bool checkIndex(sqlite3 *db, const SchemaRow &ix, const QStringList &ourTables, const QList<QString> &registered,
                Found *f)
{
    const bool tableOurs = ourTables.contains(ix.table, Qt::CaseInsensitive);
    const OwnTable *own = ownTable(ix.table);
    const bool ordinaryOfOurs = own && own->shape == OwnTable::Shape::Ordinary;
    const bool named = ix.name.startsWith(QStringLiteral("sqlite_autoindex_") + ix.table + u'_', Qt::CaseInsensitive)
        ? ix.sql.isEmpty()
        : !ix.sql.isEmpty()
            && (same(ix.name, QStringLiteral("zelvar_pk_") + ix.table)
                || ix.name.startsWith(QStringLiteral("zelvar_idx_") + ix.table + u'_', Qt::CaseInsensitive)
                || (ordinaryOfOurs && ix.name.startsWith(ix.table + u'_', Qt::CaseInsensitive)));
    if (!tableOurs || !named)
        return f->fail(FileProblem::Kind::ForeignIndex, ix.name);
    // The engine makes a catalogued table's keys as zelvar_pk_ indexes, never
    // by a UNIQUE or PRIMARY KEY clause of its own.
    if (ix.sql.isEmpty() && registered.contains(ix.table, Qt::CaseInsensitive))
        return f->fail(FileProblem::Kind::ForeignIndex, ix.name);
    {
        // Only a key is unique: a unique speed index would refuse rows the
        // program means to store.
        const bool key = ix.sql.isEmpty() || same(ix.name, QStringLiteral("zelvar_pk_") + ix.table);
        Statement st(db, QStringLiteral("SELECT partial, \"unique\" FROM pragma_index_list(?) WHERE name = ?"));
        if (!st.ok() || !st.bind({ix.table, ix.name}))
            return f->sqlFail(db);
        const int rc = step(st.get());
        if (rc == SQLITE_ROW && (sqlite3_column_int(st.get(), 0) != 0 || (!key && sqlite3_column_int(st.get(), 1) != 0)))
            return f->fail(FileProblem::Kind::ForeignIndex, ix.name);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return f->sqlFail(db);
    }
    Statement st(db, QStringLiteral("SELECT count(*) FROM pragma_index_xinfo(?) WHERE key AND cid < 0"));
    if (!st.ok() || !st.bind({ix.name}))
        return f->sqlFail(db);
    if (step(st.get()) != SQLITE_ROW)
        return f->sqlFail(db);
    if (sqlite3_column_int(st.get(), 0) != 0 && !yearIndexOfOurs(ix))
        return f->fail(FileProblem::Kind::ForeignIndex, ix.name);
    return true;
}

// Only the trigram index as the engine makes it (or made it, folding case
// itself): other options (external content, another tokenizer) would read
// other tables or match otherwise.
bool fts5Module(const QString &sql)
{
    static const QRegularExpression re(
        QStringLiteral("^CREATE VIRTUAL TABLE \"ZelvarSearch\" USING fts5\\((\"(?:[^\"]|\"\")+\", )+"
                       "tokenize='trigram( case_sensitive 1)?', columnsize=0\\)$"));
    return re.match(sql).hasMatch();
}

bool isVirtual(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

bool check(sqlite3 *db, Found *f)
{
    QList<SchemaRow> rows;
    {
        Statement st(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema"));
        if (!st.ok())
            return f->sqlFail(db);
        int rc;
        while ((rc = step(st.get())) == SQLITE_ROW)
            rows.append({columnText(st.get(), 0), columnText(st.get(), 1), columnText(st.get(), 2),
                         columnText(st.get(), 3)});
        if (rc != SQLITE_DONE)
            return f->sqlFail(db);
    }
    // Triggers, views and foreign virtual tables first: they would run or
    // answer in place of a table as soon as anything reads it.
    for (const SchemaRow &r : std::as_const(rows)) {
        if (r.type == u"table" && isVirtual(r.sql)) {
            const OwnTable *own = ownTable(r.name);
            if (!own || own->shape != OwnTable::Shape::Fts5 || !fts5Module(r.sql))
                return f->fail(FileProblem::Kind::ForeignObject, r.name);
        } else if (r.type != u"table" && r.type != u"index") {
            return f->fail(FileProblem::Kind::ForeignObject, r.name);
        }
    }
    // The catalogue tables must be there and plain before they are read.
    for (const OwnTable &t : OwnTables) {
        if (t.shape != OwnTable::Shape::Catalogue)
            continue;
        const QString name = QLatin1StringView(t.name);
        bool present = false;
        for (const SchemaRow &r : std::as_const(rows))
            present = present || (r.type == u"table" && same(r.name, name));
        if (!present)
            return f->fail(FileProblem::Kind::NotOrdinaryTable, name);
        bool ordinary = false;
        if (!ordinaryRowidTable(db, name, &ordinary, f))
            return false;
        if (!ordinary)
            return f->fail(FileProblem::Kind::NotOrdinaryTable, name);
    }
    QList<QString> registered;
    QMultiHash<QString, CatalogueField> fields;
    if (!catalogue(db, &registered, &fields, f))
        return false;
    for (const QString &t : std::as_const(registered))
        if (ownTable(t) || shadowOwner(t) || t.startsWith(QLatin1StringView("sqlite_"), Qt::CaseInsensitive)
            || t.startsWith(QLatin1StringView("zelvar_"), Qt::CaseInsensitive))
            return f->fail(FileProblem::Kind::ForeignObject, t);

    QStringList ourTables;
    bool hasFts = false;
    for (const SchemaRow &r : std::as_const(rows)) {
        if (r.type != u"table")
            continue;
        ourTables << r.name;
        const OwnTable *own = ownTable(r.name);
        if (own && own->shape == OwnTable::Shape::Fts5) {
            hasFts = true;
            continue;
        }
        if (isSqliteTable(r.name) || shadowOwner(r.name))
            continue; // shadow tables are checked with their index below
        const bool catalogued = registered.contains(r.name, Qt::CaseInsensitive);
        if (!own && !catalogued)
            return f->fail(FileProblem::Kind::ForeignObject, r.name);
        bool ordinary = false;
        if (!ordinaryRowidTable(db, r.name, &ordinary, f))
            return false;
        if (!ordinary)
            return f->fail(FileProblem::Kind::NotOrdinaryTable, r.name);
        if (catalogued
            && (!checkColumns(db, r.name, fields.values(r.name.toCaseFolded()), f) || !checkColumnClauses(db, r, f)))
            return false;
    }
    // Shadow tables only beside their full-text index.
    for (const SchemaRow &r : std::as_const(rows)) {
        if (r.type != u"table")
            continue;
        const OwnTable *owner = shadowOwner(r.name);
        if (owner && !hasFts)
            return f->fail(FileProblem::Kind::ForeignObject, r.name);
    }
    for (const SchemaRow &r : std::as_const(rows))
        if (r.type == u"index" && !checkIndex(db, r, ourTables, registered, f))
            return false;
    return true;
}

} // namespace

QString ownOrdinaryTable(const QString &name)
{
    const OwnTable *own = ownTable(name);
    return own && own->shape == OwnTable::Shape::Ordinary ? QString::fromLatin1(own->name) : QString();
}

bool checkFileObjects(sqlite3 *db, FileProblem *problem, QString *error)
{
    Found f;
    const bool ok = check(db, &f);
    *problem = f.problem;
    if (!ok && f.problem.kind == FileProblem::Kind::None && error)
        *error = f.error;
    return ok;
}

} // namespace zelvar::engine::detail
