/*
 * Passes the calls of a database handle on to its store, file or server alike, and keeps the state
 * that spans calls: whether the caller's transaction is open, which record sets and cursors are
 * alive, and which rows were added in the transaction. Most calls clear lastError, ask the store
 * and hand its result through onStore(). A source text becomes a statement in statementOf(), which
 * record sets and cursors share. When a transaction is lost the added rows leave their sets again,
 * and closing releases every set and cursor before the store.
 */
#include "engine/DatabasePrivate.h"
#include "engine/RegisterLocation.h"

#include <sqlite3.h>

namespace zelvar::engine {

namespace detail {

int &defaultBusyMs()
{
    // Handed out by reference, so that setDefaultBusyTimeoutMs() can assign through the call.
    static int ms = 5000;
    return ms;
}
int &defaultDeadlineMs()
{
    static int ms = Database::InteractiveDeadlineMs;
    return ms;
}

// The word has to stand alone: "select", "SELECT a" and "select*" pass, while "Selection" is taken
// as a table name. The size test comes first, so src[6] is read only when it exists. Leading
// blanks are not skipped; callers trim the text before.
bool isSelectText(const QString &src)
{
    return src.startsWith(QLatin1StringView("select"), Qt::CaseInsensitive)
        && (src.size() == 6 || src[6].isSpace() || src[6] == u'*');
}

QString spoiledText()
{
    return QStringLiteral("A step of the transaction failed, so it was rolled back: nothing was stored.");
}

} // namespace detail

// Takes the rows of a lost transaction out of their record sets. With keys 5, 6 and the position
// at 0, adding 7 and then 8 records the positions 0 and 2; undoing 8 goes back to 2, undoing 7
// back to 0. Oldest first would end at 2 instead, past both remaining rows.
void Database::Private::forgetAdded()
{
    // Newest first, so that each set gets back the position it had.
    for (auto a = added.rbegin(); a != added.rend(); ++a) {
        Recordset::Private &r = *a->rs;
        const auto at = std::find(r.keys.begin(), r.keys.end(), a->key);
        // A key that has already left the set does not disturb the set's position.
        if (at == r.keys.end())
            continue;
        r.keys.erase(at);
        r.current = false;
        r.row.clear();
        if (r.lazy) {
            r.lazyKey = a->previousLazyKey;
            r.lazyAt = Recordset::Private::At(a->previousLazyAt);
            // Only a set that stood on a row reads one again; before the first or after the last
            // row there is nothing to load.
            if (r.lazyAt == Recordset::Private::At::On)
                r.loadRowByKey(r.lazyKey);
            continue;
        }
        // The set may have become shorter since the position was noted, so it is held to the size,
        // which is the place after the last row. There, as below 0, no row is loaded.
        r.pos = std::min(a->previousPos, qsizetype(r.keys.size()));
        if (r.pos >= 0 && r.pos < qsizetype(r.keys.size()))
            r.loadRow();
    }
    added.clear();
}

// The sets and cursors belong to the caller, so they are cut loose here and not deleted.
// releaseStatement() clears the cursor's db without touching this list, which keeps the loop valid
// and lets the cursor be destroyed later without looking for the database.
void Database::Private::detachAll()
{
    added.clear();
    for (Recordset::Private *r : recordsets)
        r->release();
    recordsets.clear();
    for (Cursor *c : cursors)
        c->releaseStatement();
    cursors.clear();
}

void Database::Private::closeConnection()
{
    // Comes before the store closes, because the cursors still hold streams the store opened.
    detachAll();
    userTransaction = false;
    if (store)
        store->close();
}

std::unique_ptr<Database> Database::Private::over(std::unique_ptr<detail::Store> store, const QString &path,
                                                  const QString &locale)
{
    std::unique_ptr<Database> db(new Database);
    Private &p = *db->d;
    p.store = std::move(store);
    p.path = path;
    p.locale = locale;
    p.owner = db.get();
    // The store calls this when the transaction is gone. Capturing p by reference holds good
    // although db is moved to the caller, since the Private stays at its place on the heap.
    p.store->setTransactionLost([&p] {
        p.userTransaction = false;
        p.forgetAdded();
    });
    return db;
}

// Turns a select text or a table name into *t. what begins the message for another kind of
// statement, as in "A cursor needs a select statement or a table name." For a table name only the
// table and its columns are filled in.
bool Database::Private::statementOf(const QString &source, const QString &what, TranslatedStatement *t)
{
    const QString src = source.trimmed();
    if (isSelectText(src)) {
        if (!translate(src, t))
            return false;
        if (t->kind != TranslatedStatement::Kind::Select)
            return fail(what + QStringLiteral(" needs a select statement or a table name."));
        return true;
    }
    std::optional<TableDef> def = loadTable(src);
    if (!def)
        return false;
    t->table = *def;
    for (const Field &f : std::as_const(def->fields))
        t->columns << f.name;
    return true;
}

// ---------------------------------------------------------------- Database

Database::Database() : d(std::make_unique<Private>()) {}

Database::~Database()
{
    // Sets and cursors may outlive the database; closing clears their way back to it.
    close();
}

QString Database::path() const
{
    return d->path;
}

bool Database::isServerLocation(const QString &location)
{
    return RegisterLocation(location).isServer();
}

Database::Features Database::features() const
{
    return d->store ? d->store->features() : Features();
}

QString Database::displayName() const
{
    return d->store ? d->store->displayName() : d->path;
}

QString Database::locale() const
{
    return d->locale;
}

bool Database::isOpen() const
{
    return d->isOpen();
}

void Database::setLongWorkProgress(std::function<void(int permille)> progress)
{
    d->store->setLongWorkProgress(std::move(progress));
}

void Database::close()
{
    if (d)
        d->closeConnection();
}

bool Database::execute(const QString &statement, int *rowsAffected)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(statement, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Update)
        return d->fail(QStringLiteral("Only update statements can be executed; a select opens a record set."));
    return d->onStore(d->store->update(t, rowsAffected));
}

std::unique_ptr<Recordset> Database::openRecordset(const QString &source, RecordsetType type)
{
    d->lastError.clear();
    if (!d->isOpen()) {
        d->closedFail();
        return nullptr;
    }
    // The catalogue, the keys and the first row in one read: one lock
    // taken and one check of the file instead of one per statement.
    const std::unique_ptr<detail::ReadGuard> oneRead = d->store->oneRead();
    const QString src = source.trimmed();
    const bool isQuery = isSelectText(src);
    if (isQuery && type == RecordsetType::Table) {
        d->fail(QStringLiteral("A table-type record set opens a table, not a query."));
        return nullptr;
    }
    TranslatedStatement t;
    if (!d->statementOf(src, QStringLiteral("A record set"), &t))
        return nullptr;
    if (!isQuery)
        t.allColumns = true;

    std::unique_ptr<Recordset> rs(new Recordset);
    Recordset::Private &r = *rs->d;
    r.type = type;
    r.def = t.table;
    r.columns = t.columns;
    // Each selected column is matched to its field by the exact stored name; one without a field
    // is kept as -1.
    for (const QString &c : std::as_const(t.columns))
        r.columnField.push_back(t.table.indexOf(c, Qt::CaseSensitive));

    detail::Store &store = *d->store;
    if (!isQuery && type == RecordsetType::Dynaset) {
        // A whole table: its first and last key now (one read), the rest
        // when a move needs it. Adding a row costs nothing more at a
        // million rows than at ten.
        std::optional<std::pair<qint64, qint64>> range;
        if (!d->onStore(store.keyRange(t.table, &range)))
            return nullptr;
        // Entered in the list only after the last step that can return nullptr, so a set that
        // failed to open is never listed.
        r.db = d.get();
        d->recordsets.push_back(&r);
        // With keys from 3 to 9, lazyFirst is 3, lazyLast and lazyLimit are both 9, and the set
        // starts on 3. Without a range the set is not lazy and no move is made.
        if (range) {
            r.lazy = true;
            r.lazyFirst = range->first;
            r.lazyLast = r.lazyLimit = range->second;
            r.lazyMoveTo(r.lazyFirst);
        }
        return rs;
    }
    // The keys, once; rows are read by key as the position moves.
    if (!d->onStore(store.keysOf(t, &r.keys)))
        return nullptr;

    r.db = d.get();
    d->recordsets.push_back(&r);
    // A query without rows is no failure: the set is returned with no current row.
    if (!r.keys.empty())
        r.moveTo(0);
    return rs;
}

bool Database::lastValueOf(const QString &query, std::optional<QVariant> *result)
{
    d->lastError.clear();
    return d->onStore(d->store->lastValueOf(query, result));
}

void Database::setChangeHook(ChangeHook hook)
{
    // An empty hook turns the recording off, as notify() then returns true at once.
    d->changeHook = std::move(hook);
}

bool Database::executeSql(const QString &sql, const QVariantList &params, int *rowsAffected)
{
    d->lastError.clear();
    if (!d->isOpen())
        return d->closedFail();
    return d->run(sql, params, rowsAffected);
}

bool Database::querySql(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows)
{
    d->lastError.clear();
    return d->onStore(d->store->query(sql, params, rows));
}

bool Database::querySqlHeld(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows)
{
    d->lastError.clear();
    return d->onStore(d->store->query(sql, params, rows, true));
}

QString Database::ownColumnType(OwnColumn column) const
{
    return d->store->ownColumnType(column);
}

bool Database::moveOwnCounterPastRows(const QString &table, const QString &column)
{
    d->lastError.clear();
    return d->onStore(d->store->moveOwnCounterPastRows(table, column));
}

bool Database::beginWrite()
{
    return d->beginWrite(false);
}

bool Database::beginWholeWrite()
{
    return d->beginWrite(true);
}

bool Database::Private::beginWrite(bool whole)
{
    lastError.clear();
    // A refused begin leaves the flag as it was, so a transaction that is already open still
    // counts as open.
    if (!onStore(store->beginWrite(whole)))
        return false;
    userTransaction = true;
    return true;
}

bool Database::commit()
{
    d->lastError.clear();
    if (!d->store->canEndTransaction())
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    // The three ends differ in what the caller may do next: after Committed and RolledBack no
    // transaction is open, after StillOpen the flag stays set, so commit() can be tried again or
    // rollback() called.
    switch (d->store->commit()) {
    case detail::Store::CommitEnd::Committed:
        d->userTransaction = false;
        // These rows are stored now; left in the list, a later forgetAdded() would take them out
        // of their sets.
        d->added.clear();
        return true;
    case detail::Store::CommitEnd::RolledBack:
        d->userTransaction = false; // nothing was stored
        break;
    case detail::Store::CommitEnd::StillOpen:
        break; // commit again or roll back
    }
    return d->fail(d->store->lastErrorText());
}

bool Database::rollback()
{
    d->lastError.clear();
    // A server connection the server has cut still ends its transaction here.
    if (!d->store->canEndTransaction())
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    // Cleared before the store is asked, so the handle counts as outside a transaction even when
    // the rollback reports a failure.
    d->userTransaction = false;
    return d->onStore(d->store->rollback());
}

bool Database::inTransaction() const
{
    return d->userTransaction;
}

QString Database::lastError() const
{
    return d->lastError;
}

FileProblem Database::problemOf(const QString &error) const
{
    return d->store ? d->store->problemOf(error) : FileProblem{};
}

void Database::setDefaultBusyTimeoutMs(int ms)
{
    defaultBusyMs() = std::max(0, ms);
}

void Database::setDefaultStatementDeadlineMs(int ms)
{
    // A negative value becomes 0, which means no limit.
    defaultDeadlineMs() = std::max(0, ms);
}

int Database::statementDeadlineMs() const
{
    return d->store->statementTimeoutMs();
}

void Database::setStatementDeadlineMs(int ms)
{
    d->onStore(d->store->setStatementTimeoutMs(ms));
}

bool Database::quickCheck()
{
    d->lastError.clear();
    return d->onStore(d->store->quickCheck());
}

bool Database::outcomesKnown()
{
    d->lastError.clear();
    bool known = true;
    // False has two meanings: the question failed, or it was answered and some outcome is still
    // unknown. Callers must treat both as unknown.
    return d->onStore(d->store->outcomesKnown(&known)) && known;
}

int Database::busyTimeoutMs() const
{
    return d->store->lockTimeoutMs();
}

void Database::setBusyTimeoutMs(int ms)
{
    d->onStore(d->store->setLockTimeoutMs(ms));
}

// Only the beginning is compared, so details may follow it, but rewording that beginning in a back
// end would hide its lock failures from callers.
bool Database::isLockFailure(const QString &error)
{
    // The text both back ends give a lock wait that ran out (Statement.cpp, PgConnection.cpp).
    return error.startsWith(QLatin1StringView("The database is locked by another user or program"));
}

bool Database::lockSeries(const QString &direction, int year, QVariant *rule)
{
    d->lastError.clear();
    if (!d->isOpen())
        return d->closedFail();
    // The lock lasts until the transaction ends, so without one there would be nothing to hold it.
    if (!d->userTransaction)
        return d->fail(QStringLiteral("A series is locked inside a write transaction."));
    return d->onStore(d->store->lockSeries(direction, year, rule));
}

// *exists is false after a failure too, so check the return value before concluding that the table
// is missing.
bool Database::hasOwnTable(const QString &name, bool *exists)
{
    d->lastError.clear();
    *exists = false;
    return d->onStore(d->store->ownTableExists(name, exists));
}

bool Database::backupTo(const QString &target)
{
    d->lastError.clear();
    return d->onStore(d->store->backupTo(target));
}

bool Database::ensureRegister(const TableDef &def, const QString &locale)
{
    d->lastError.clear();
    return d->onStore(d->store->ensureRegister(def, locale));
}

bool Database::copyRows(const QString &table, const QStringList &columns, const RowSource &next)
{
    d->lastError.clear();
    return d->onStore(d->store->copyRows(table, columns, next, false));
}

bool Database::copySqlRows(const QString &table, const QStringList &columns, const RowSource &next)
{
    d->lastError.clear();
    // The last argument marks one of our own tables, whose values go in as they are.
    return d->onStore(d->store->copyRows(table, columns, next, true));
}

bool Database::canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                             const CanonicalSink &sink)
{
    d->lastError.clear();
    return d->onStore(d->store->canonicalRows(def, after, upTo, sink, false));
}

bool Database::canonicalSqlRows(const TableDef &def, const CanonicalSink &sink)
{
    d->lastError.clear();
    // Both bounds are left empty, so the whole table is read.
    return d->onStore(d->store->canonicalRows(def, {}, {}, sink, true));
}

sqlite3 *Database::handle() const
{
    return d->store ? d->store->sqliteHandle() : nullptr;
}

void Database::interruptWork()
{
    // handle() is null for a server register or without a store, and the call then does nothing.
    if (sqlite3 *h = handle())
        sqlite3_interrupt(h);
}

} // namespace zelvar::engine
