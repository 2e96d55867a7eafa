/*
 * Creates, checks, fills and reads the tables the program keeps for itself beside the register's
 * data: history, file fingerprints, attachments and their chunks; it also keeps the numbering
 * rule, a row of zelvar_meta. SQL goes through Database, and the column lists at the top serve the
 * selects, the layout check and the table definitions alike, so a change to one reaches all three.
 * Writes that need to be whole run in inWrite(), which joins a transaction the caller has open.
 * Taking the numbering rule or locking a series instead demands an open transaction, since the
 * locks must last until the number is stored.
 */
#include "engine/OwnTables.h"

#include "engine/AttachmentStore.h"

namespace zelvar::engine {

namespace {

// Plain SQL types, the same on both back ends but for the keys, which each
// store names (Database::ownColumnType): {key} a key the store numbers,
// {int64} a 64-bit integer.
const char *const historyColumns = "id, at_utc, at_local, user_name, host_name, action, entry_key, "
                                   "entry_number, entry_year, entry_direction, changes";
// There is no IF NOT EXISTS here, so the statement runs only after tableExists() found the table
// missing. Number, year and direction may be null; the remaining columns may not. A column renamed
// here must be renamed in historyColumns too, or hasLayout() takes the program's own table for a
// foreign one.
const char *const createHistory = "CREATE TABLE ZelvarHistory("
                                  "id {key}, "
                                  "at_utc TEXT NOT NULL, "
                                  "at_local TEXT NOT NULL, "
                                  "user_name TEXT NOT NULL, "
                                  "host_name TEXT NOT NULL, "
                                  "action TEXT NOT NULL, "
                                  "entry_key {int64} NOT NULL, "
                                  "entry_number {int64}, "
                                  "entry_year INTEGER, "
                                  "entry_direction TEXT, "
                                  "changes TEXT NOT NULL)";
// The order counts: storeFingerprint() binds its five values in it. The separator must stay a
// comma and one space, because plainTableDef() splits on exactly that.
const char *const fingerprintColumns = "entry_key, file_name, sha256, file_size, at_utc";
const char *const createFingerprint = "CREATE TABLE ZelvarFingerprint("
                                      "entry_key {int64} PRIMARY KEY, "
                                      "file_name TEXT NOT NULL, "
                                      "sha256 TEXT NOT NULL, "
                                      "file_size {int64} NOT NULL, "
                                      "at_utc TEXT NOT NULL)";
// Named after their table, apart from the register's own speed indexes.
const char *const indexes[] = {
    "CREATE INDEX IF NOT EXISTS ZelvarHistory_entry ON ZelvarHistory(entry_key, id)",
    "CREATE INDEX IF NOT EXISTS ZelvarHistory_number ON ZelvarHistory(entry_year, entry_number)",
};

// Returns false whatever happens, so that a caller can report and leave in one statement. A null
// error is allowed; foreignOwnTable() passes one.
bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Runs body in a write transaction of its own, or inside the caller's.
template<class F>
bool inWrite(Database &db, QString *error, F &&body)
{
    // Only the call that began the transaction ends it. Inside a caller's transaction a failure is
    // just reported, and the caller decides whether to roll back what came before.
    const bool own = !db.inTransaction();
    if (own && !db.beginWrite())
        return setError(error, db.lastError());
    bool ok = body();
    if (ok && own)
        ok = db.commit();
    if (!ok) {
        // The reason is fetched before the rollback, which is a database call too and could
        // replace it. The transaction is asked for again because a failed commit may already have
        // ended it.
        const QString why = db.lastError();
        if (own && db.inTransaction())
            db.rollback();
        return setError(error, why);
    }
    return true;
}

bool tableExists(Database &db, const char *name, bool *exists, QString *error)
{
    if (!db.hasOwnTable(QString::fromLatin1(name), exists))
        return setError(error, db.lastError());
    return true;
}

// A table of that name made by someone else must not take our rows.
bool hasLayout(Database &db, const char *table, const char *columns)
{
    // LIMIT 0 fetches nothing: the query is there to fail when one of the named columns is
    // missing. Column types and additional columns are not compared.
    std::vector<QVariantList> rows;
    return db.querySql(QStringLiteral("SELECT ") + QLatin1StringView(columns) + QStringLiteral(" FROM ")
                           + QLatin1StringView(table) + QStringLiteral(" LIMIT 0"),
                       {}, &rows);
}

// A layout with the column types of db's store.
QString layout(Database &db, const char *create)
{
    // The markers are replaced wherever they occur, so "entry_number {int64}" becomes the column
    // name followed by the store's own word for a 64-bit integer. A statement without markers
    // comes back unchanged.
    return QString::fromLatin1(create)
        .replace(QLatin1StringView("{key}"), db.ownColumnType(Database::OwnColumn::CounterKey))
        .replace(QLatin1StringView("{int64}"), db.ownColumnType(Database::OwnColumn::Integer64));
}

bool makeOwnTables(Database &db, QString *error)
{
    // Looks first, without a transaction, so a register that already has all four tables is not
    // written to at all.
    bool haveHistory = false, haveFingerprint = false, haveAttachments = false, haveChunks = false;
    if (!tableExists(db, HistoryTable, &haveHistory, error)
        || !tableExists(db, FingerprintTable, &haveFingerprint, error)
        || !tableExists(db, AttachmentTable, &haveAttachments, error)
        || !tableExists(db, AttachmentChunkTable, &haveChunks, error))
        return false;
    if (haveHistory && haveFingerprint && haveAttachments && haveChunks)
        return true;
    return inWrite(db, error, [&] {
        // Once a statement fails, done stays false and the loops run out without executing more,
        // which leaves lastError() telling of the statement that failed. The indexes come after
        // the tables they are built on. They and the attachment statements run even when only
        // another table was missing, so they must succeed over what is already there.
        bool done = (haveHistory || db.executeSql(layout(db, createHistory)))
            && (haveFingerprint || db.executeSql(layout(db, createFingerprint)));
        for (const char *ix : indexes)
            done = done && db.executeSql(QString::fromLatin1(ix));
        for (const QString &sql : attachmentTableStatements(db))
            done = done && db.executeSql(sql);
        return done;
    });
}

QString fieldList(const TableDef &def)
{
    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    return names.join(QStringLiteral(", "));
}

// Reads one slice by key rather than by offset, so rows added or deleted between two calls do not
// shift the next slice. The caller passes the last key it got: with after = 500 and limit = 100
// the history is read as "WHERE id > ? ORDER BY id LIMIT 100". No value means from the very start,
// which is not the same as 0, since 0 would leave out keys of zero and below.
bool readSlice(Database &db, const TableDef &def, std::optional<qint64> after, int limit, std::vector<QVariantList> *rows)
{
    // The first field has to be the unique key. With a key that repeats, rows sharing the last
    // value of a slice would be skipped by the next one.
    const QString key = def.fields.first().name;
    return db.querySql(QStringLiteral("SELECT ") + fieldList(def) + QStringLiteral(" FROM ") + def.name
                           + (after ? QStringLiteral(" WHERE ") + key + QStringLiteral(" > ?") : QString())
                           + QStringLiteral(" ORDER BY ") + key + QStringLiteral(" LIMIT ") + QString::number(limit),
                       after ? QVariantList{*after} : QVariantList{}, rows);
}

// A column named in texts becomes a Memo field, any other a Long one. Of the fingerprint columns,
// entry_key and file_size are left as Long. A new text column must therefore be added to texts as
// well, since nothing reports its absence.
TableDef plainTableDef(const char *table, const char *columns, const QStringList &texts)
{
    TableDef def;
    def.name = QString::fromLatin1(table);
    for (const QString &c : QString::fromLatin1(columns).split(QStringLiteral(", "))) {
        Field f;
        f.name = c;
        f.type = texts.contains(c) ? FieldType::Memo : FieldType::Long;
        def.fields << f;
    }
    return def;
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The four rules as zelvar_meta spells them.
constexpr const char *NumberingKey = "numbering";
// The spellings are stored data: once a name is changed, parseRule() refuses a register that holds
// the old one. The first flag stands for a series per year, the second for one per direction.
constexpr std::pair<NumberingRule, const char *> ruleNames[] = {
    {{false, false}, "single"},
    {{true, false}, "per_year"},
    {{false, true}, "per_direction"},
    {{true, true}, "per_year_and_direction"},
};

QString ruleName(const NumberingRule &rule)
{
    for (const auto &[r, name] : ruleNames)
        if (r == rule)
            return QString::fromLatin1(name);
    return {};
}

// The stored value, which must be one of the four names exactly.
bool parseRule(const QVariant &v, std::optional<NumberingRule> *rule, QString *error)
{
    // The type is checked before the text, so a null or a number is not converted into a match.
    // Case counts as well: "Per_Year" is refused.
    for (const auto &[r, name] : ruleNames)
        if (v.typeId() == QMetaType::QString && v.toString() == QLatin1StringView(name)) {
            *rule = r;
            return true;
        }
    return setError(error, QStringLiteral("The register's numbering rule is not one the program writes: '%1'.")
                               .arg(v.toString().left(40)));
}

bool readRule(Database &db, bool hold, std::optional<NumberingRule> *rule, QString *error)
{
    // On a server the row stays locked until the transaction ends: a change of
    // the rule waits for it, and a read that waited for a change sees the new
    // value (a row lock reads the latest version). A file is locked whole.
    std::vector<QVariantList> rows;
    const QString sql = QStringLiteral("SELECT value FROM zelvar_meta WHERE key = ?");
    const QVariantList params{QString::fromLatin1(NumberingKey)};
    if (!(hold ? db.querySqlHeld(sql, params, &rows) : db.querySql(sql, params, &rows)))
        return setError(error, db.lastError());
    // A register without a stored rule is a success that leaves *rule empty. Callers have to tell
    // this apart from a failure, which returns false.
    rule->reset();
    return rows.empty() || parseRule(rows.front().value(0), rule, error);
}

// A desk numbering holds the rule's row until it commits: the change waits for it.
bool writeRule(Database &db, const NumberingRule &rule, QString *error)
{
    // One statement covers both the first store and a later change; excluded.value is the value
    // the refused insert carried.
    return inWrite(db, error, [&] {
        return db.executeSql(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES (?, ?) "
                                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                             {QString::fromLatin1(NumberingKey), ruleName(rule)});
    });
}

} // namespace

HistoryFilter HistoryFilter::ofEntry(qint64 key)
{
    HistoryFilter f;
    f.key = key;
    return f;
}

// The filter goes by number and year instead of by key. An empty direction matches entries of
// either direction.
HistoryFilter HistoryFilter::ofNumber(qint64 number, int year, const QString &direction)
{
    HistoryFilter f;
    f.byNumber = true;
    f.number = number;
    f.year = year;
    f.direction = direction;
    return f;
}

bool ensureOwnTables(Database &db, QString *error)
{
    return makeOwnTables(db, error);
}

// Names the first table that exists but lacks a column the program reads, or gives an empty string
// when there is none. A missing table is no finding, as ensureOwnTables() can still make it.
QString foreignOwnTable(Database &db)
{
    const std::pair<const char *, const char *> tables[] = {{HistoryTable, historyColumns},
                                                            {FingerprintTable, fingerprintColumns},
                                                            {AttachmentTable, attachmentColumns()},
                                                            {AttachmentChunkTable, attachmentChunkColumns()}};
    for (const auto &[table, columns] : tables) {
        bool exists = false;
        if (tableExists(db, table, &exists, nullptr) && exists && !hasLayout(db, table, columns))
            return QString::fromLatin1(table);
    }
    return {};
}

// The id is left out, so the store numbers the row. No transaction is opened here: for the history
// row to stand or fall with the change it records, the caller must have one open around both.
bool appendHistory(Database &db, const HistoryRow &row, QString *error)
{
    if (!db.executeSql(
            QStringLiteral("INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, "
                           "entry_number, entry_year, entry_direction, changes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {row.atUtc, row.atLocal, row.user, row.host, row.action, row.entryKey, row.entryNumber, row.entryYear,
             row.entryDirection, row.changes}))
        return setError(error, db.lastError());
    return true;
}

bool historyRows(Database &db, const HistoryFilter &filter, std::vector<HistoryRow> *out, QString *error)
{
    // With separate series the same number of a year names an incoming and
    // an outgoing entry: the direction tells them apart.
    const bool byDirection = filter.byNumber && !filter.direction.isEmpty();
    // The number is first turned into entry keys, then all rows of those entries are read,
    // including rows written under another number. If entry 7 was number 12 of a year and later
    // became 15, asking for 12 shows the rows from both times.
    const QString where = filter.byNumber
        ? QStringLiteral("entry_key IN (SELECT entry_key FROM ZelvarHistory WHERE entry_year = ? AND entry_number = ?")
            + (byDirection ? QStringLiteral(" AND entry_direction = ?)") : QStringLiteral(")"))
        : QStringLiteral("entry_key = ?");
    // The values must follow the question marks: year, number, then the direction if it is asked
    // for.
    QVariantList params = filter.byNumber ? QVariantList{filter.year, filter.number} : QVariantList{filter.key};
    if (byDirection)
        params << filter.direction;
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT ") + QLatin1StringView(historyColumns)
                         + QStringLiteral(" FROM ZelvarHistory WHERE ") + where + QStringLiteral(" ORDER BY id DESC"),
                     params, &rows))
        return setError(error, db.lastError());
    // Emptied only after the query succeeded, so a failure leaves the caller's rows as they were.
    // The newest row comes first.
    out->clear();
    out->reserve(rows.size());
    for (const QVariantList &r : rows) {
        HistoryRow h;
        h.atUtc = text(r[1]);
        h.atLocal = text(r[2]);
        h.user = text(r[3]);
        h.host = text(r[4]);
        h.action = text(r[5]);
        h.entryKey = r[6].toLongLong();
        // Positions follow historyColumns, with r[0], the id, not handed out. Number, year and
        // direction stay QVariants so that a null is not mistaken for 0 or an empty text.
        h.entryNumber = r[7];
        h.entryYear = r[8];
        h.entryDirection = r[9];
        h.changes = text(r[10]);
        out->push_back(std::move(h));
    }
    return true;
}

bool storeFingerprint(Database &db, const FingerprintRow &row, QString *error)
{
    // Delete and insert: the same two statements on every back end.
    return inWrite(db, error, [&] {
        // The entry key is the primary key, so the old row must go before the new one comes. Both
        // run in one transaction: if the insert fails in a transaction begun here, the rollback
        // brings the old fingerprint back.
        return db.executeSql(QStringLiteral("DELETE FROM ZelvarFingerprint WHERE entry_key = ?"), {row.entryKey})
            && db.executeSql(QStringLiteral("INSERT INTO ZelvarFingerprint(") + QLatin1StringView(fingerprintColumns)
                                 + QStringLiteral(") VALUES (?, ?, ?, ?, ?)"),
                             {row.entryKey, row.fileName, row.sha256, row.fileSize, row.atUtc});
    });
}

// No value means either that the entry has no fingerprint or that the query failed; db.lastError()
// is not passed on.
std::optional<QString> fingerprintOf(Database &db, qint64 key)
{
    std::vector<QVariantList> rows;
    if (!db.querySql(QStringLiteral("SELECT sha256 FROM ZelvarFingerprint WHERE entry_key = ?"), {key}, &rows)
        || rows.empty())
        return std::nullopt;
    return rows.front().value(0).toString();
}

// Built at the first call and shared from then on. The chunk table is not in the list and has to
// be asked for through attachmentChunkTableDef(), so code that walks this list must handle it
// separately.
const QList<TableDef> &ownTableDefs()
{
    static const QList<TableDef> defs = {
        plainTableDef(HistoryTable, historyColumns,
                      {u"at_utc"_qs, u"at_local"_qs, u"user_name"_qs, u"host_name"_qs, u"action"_qs,
                       u"entry_direction"_qs, u"changes"_qs}),
        plainTableDef(FingerprintTable, fingerprintColumns, {u"file_name"_qs, u"sha256"_qs, u"at_utc"_qs}),
        plainTableDef(AttachmentTable, attachmentColumns(),
                      {u"name"_qs, u"kind"_qs, u"sha256"_qs, u"added_utc"_qs, u"added_by"_qs, u"added_host"_qs,
                       u"removed_utc"_qs, u"removed_by"_qs, u"removed_host"_qs}),
    };
    return defs;
}

const TableDef &attachmentChunkTableDef()
{
    static const TableDef def = plainTableDef(AttachmentChunkTable, attachmentChunkColumns(), {u"bytes"_qs});
    return def;
}

bool readRowsInKeyOrder(Database &db, const TableDef &def, std::optional<qint64> after, int limit,
                        std::vector<QVariantList> *rows)
{
    return readSlice(db, def, after, limit, rows);
}

// Stops at the first row instead of counting them. The answer is in *any; a false result means the
// query failed and *any was not set.
bool hasRows(Database &server, const TableDef &def, bool *any)
{
    std::vector<QVariantList> rows;
    if (!server.querySql(QStringLiteral("SELECT 1 FROM ") + def.name + QStringLiteral(" LIMIT 1"), {}, &rows))
        return false;
    *any = !rows.empty();
    return true;
}

// The columns are named in field order, so next must deliver its values in that order too, which
// is how readRowsInKeyOrder() returns them. The key is copied along with the rest.
bool copyRows(Database &server, const TableDef &def, const Database::RowSource &next)
{
    QStringList columns;
    for (const Field &f : def.fields)
        columns << f.name;
    return server.copySqlRows(def.name, columns, next);
}

// A table that does not exist counts as 0 rows and is no failure: the query is skipped and out
// stays empty.
bool countRows(Database &db, const TableDef &def, qint64 *rows)
{
    bool exists = false;
    if (!db.hasOwnTable(def.name, &exists))
        return false;
    std::vector<QVariantList> out;
    if (exists && !db.querySql(QStringLiteral("SELECT count(*) FROM ") + def.name, {}, &out))
        return false;
    *rows = out.empty() ? 0 : out.front().value(0).toLongLong();
    return true;
}

// Inside a transaction the read is a held one, so the rule cannot change before the caller has
// finished; outside one it is a plain read.
bool readNumberingRule(Database &db, std::optional<NumberingRule> *rule, QString *error)
{
    return readRule(db, db.inTransaction(), rule, error);
}

// The rule handed back may differ from the proposed one, and the caller must number by the one
// handed back. Say two desks meet a register without a rule, one proposing "single", the other
// "per_year". If the first stores its row, the second's insert does nothing and its second read
// returns "single".
bool takeNumberingRule(Database &db, const NumberingRule &proposed, NumberingRule *rule, QString *error)
{
    if (!db.inTransaction())
        return setError(error, QStringLiteral("The numbering rule is taken inside a write transaction."));
    std::optional<NumberingRule> found;
    if (!readRule(db, true, &found, error))
        return false;
    // Two desks numbering a new register at once: the second waits for the
    // first one's row and then reads it.
    if (!found) {
        if (!db.executeSql(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING"),
                           {QString::fromLatin1(NumberingKey), ruleName(proposed)}))
            return setError(error, db.lastError());
        if (!readRule(db, true, &found, error))
            return false;
    }
    if (!found)
        return setError(error, QStringLiteral("The register's numbering rule could not be stored."));
    *rule = *found;
    return true;
}

bool lockNumberedSeries(Database &db, const NumberingRule &proposed, const QString &direction, int year,
                        NumberingRule *rule, QString *error)
{
    if (!db.inTransaction())
        return setError(error, QStringLiteral("The numbering rule is taken inside a write transaction."));
    // A part the rule does not separate by is blanked, so desks with the same rule lock the same
    // pair. For year 2024, "per_year" gives an empty direction and 2024, while "single" gives an
    // empty direction and 0.
    const auto seriesOf = [&](const NumberingRule &r) {
        return std::pair{r.inOut ? direction : QString(), r.perAnno ? year : 0};
    };
    // The desk's own rule is the guess, and the rule comes with that lock:
    // one round trip where the two agree. A file's write transaction holds
    // the whole file, and with it the rule: its lock hands no rule back.
    const auto guessed = seriesOf(proposed);
    QVariant value;
    if (!db.lockSeries(guessed.first, guessed.second, &value))
        return setError(error, db.lastError());
    std::optional<NumberingRule> found;
    // A null means the lock brought no rule along, either because the store hands none back or
    // because none is stored yet. takeNumberingRule() settles both cases, storing the proposed
    // rule if need be.
    if (value.isNull()) {
        NumberingRule taken;
        if (!takeNumberingRule(db, proposed, &taken, error))
            return false;
        found = taken;
    } else if (!parseRule(value, &found, error)) {
        return false;
    }
    *rule = *found;
    // A lock taken on a wrong guess is only held a little longer than needed.
    const auto series = seriesOf(*found);
    // If the desk guessed "single" but the register says "per_year", the lock on year 0 does not
    // keep out desks numbering 2024, so that year is locked as well. Only after this may the
    // caller look for the next free number.
    if (series != guessed && !db.lockSeries(series.first, series.second))
        return setError(error, db.lastError());
    return true;
}

bool storeNumberingRule(Database &db, const NumberingRule &rule, QString *error)
{
    return writeRule(db, rule, error);
}

// Needed after copyRows(), which brings the ids along instead of having the server count them.
// Without this step the counter could hand out an id that a copied row already has. The
// fingerprint table is left out because its key is the entry's, not a counted one.
bool moveHistoryCounterPastRows(Database &server, QString *error)
{
    // The next row takes the number after the highest one there.
    for (const char *table : {HistoryTable, AttachmentTable})
        if (!server.moveOwnCounterPastRows(QString::fromLatin1(table), QStringLiteral("id")))
            return setError(error, server.lastError());
    return true;
}

} // namespace zelvar::engine
