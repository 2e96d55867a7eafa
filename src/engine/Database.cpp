#include "engine/DatabasePrivate.h"

#include <QElapsedTimer>

namespace zelvar::engine {

namespace detail {

int &defaultBusyMs()
{
    static int ms = 5000;
    return ms;
}
int &defaultDeadlineMs()
{
    static int ms = Database::InteractiveDeadlineMs;
    return ms;
}

bool isSelectText(const QString &src)
{
    return src.startsWith(QLatin1StringView("select"), Qt::CaseInsensitive)
        && (src.size() == 6 || src[6].isSpace() || src[6] == u'*');
}

} // namespace detail

void Database::Private::forgetAdded()
{
    // Newest first, so that each set gets back the position it had.
    for (auto a = added.rbegin(); a != added.rend(); ++a) {
        Recordset::Private &r = *a->rs;
        const auto at = std::find(r.keys.begin(), r.keys.end(), a->key);
        if (at == r.keys.end())
            continue;
        r.keys.erase(at);
        r.current = false;
        r.row.clear();
        if (r.lazy) {
            r.lazyKey = a->previousLazyKey;
            r.lazyAt = Recordset::Private::At(a->previousLazyAt);
            if (r.lazyAt == Recordset::Private::At::On)
                r.loadRowByKey(r.lazyKey);
            continue;
        }
        r.pos = std::min(a->previousPos, qsizetype(r.keys.size()));
        if (r.pos >= 0 && r.pos < qsizetype(r.keys.size()))
            r.loadRow();
    }
    added.clear();
}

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
    detachAll();
    sealOnClose();
    if (h && !sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    userTransaction = false;
    if (h)
        detail::forgetStatements(h);
    h = nullptr;
    if (server)
        server->close();
    if (qdb.isValid()) {
        qdb.close();
        qdb = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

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
    close();
}

QString Database::path() const
{
    return d->path;
}

bool Database::isServerLocation(const QString &location)
{
    const QString l = location.trimmed();
    return l.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive)
        || l.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive);
}

bool Database::isServer() const
{
    return d->server != nullptr;
}

QString Database::displayName() const
{
    return d->server ? d->server->connection().displayName() : d->path;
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
    d->workProgress = std::move(progress);
    d->watchdog.pump = d->workProgress ? std::function<void()>([p = d.get()] { p->workProgress(-1); })
                                       : std::function<void()>();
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
    if (d->server)
        return d->onServer(d->server->update(t, rowsAffected));
    int changes = 0;
    const bool ok = d->write([&] {
        for (const auto &c : std::as_const(t.checks)) {
            Statement st(d->h, c.sql);
            if (!st.ok() || !st.bind(c.params))
                return d->sqlFail(st.rc());
            const int rc = st.step();
            if (rc == SQLITE_ROW)
                return d->fail(c.error);
            if (rc != SQLITE_DONE)
                return d->sqlFail(rc);
        }
        // The rows an update of indexed texts may change, read before it
        // changes what the condition finds.
        QStringList written;
        for (const auto &a : std::as_const(t.assignments))
            written << a.column;
        std::optional<SubstringIndex> substrings;
        if (!d->substringIndex(&substrings))
            return false;
        std::vector<qint64> touched;
        const bool indexed = substrings && substrings->table == t.table.name
            && std::any_of(written.cbegin(), written.cend(),
                           [&](const QString &w) { return substrings->fields.contains(w, Qt::CaseInsensitive); });
        if (indexed) {
            Statement st(d->h, QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(t.table.name)
                                   + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return d->sqlFail(st.rc());
            int rc;
            while ((rc = st.step()) == SQLITE_ROW)
                touched.push_back(sqlite3_column_int64(st.get(), 0));
            if (rc != SQLITE_DONE)
                return d->sqlFail(rc);
        }
        // Rows that already hold their new value are not written again (the
        // print copy of a big register then costs a read, not a rewrite);
        // the rows the statement addresses are still counted as updated.
        if (!d->run(t.sqlWritingChangedRows(), t.params(), &changes))
            return false;
        if (indexed && !d->refreshSubstrings(*substrings, touched, false))
            return false;
        if (rowsAffected && !t.changedOnly.isEmpty()) {
            Statement st(d->h, QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(t.table.name)
                                   + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return d->sqlFail(st.rc());
            if (st.step() != SQLITE_ROW)
                return d->sqlFail(st.rc());
            changes = sqlite3_column_int(st.get(), 0);
        }
        return true;
    });
    if (ok && rowsAffected)
        *rowsAffected = changes;
    return ok;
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
    struct OneRead {
        sqlite3 *h;
        bool own;
        explicit OneRead(sqlite3 *handle)
            : h(handle), own(handle && sqlite3_get_autocommit(handle) && sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        {
        }
        ~OneRead()
        {
            if (own && !sqlite3_get_autocommit(h))
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        }
    } oneRead(d->h);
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
    for (const QString &c : std::as_const(t.columns))
        r.columnField.push_back(t.table.indexOf(c, Qt::CaseSensitive));

    detail::RegisterConnection &store = d->store();
    if (!isQuery && type == RecordsetType::Dynaset) {
        // A whole table: its first and last key now (one read), the rest
        // when a move needs it. Adding a row costs nothing more at a
        // million rows than at ten.
        std::optional<std::pair<qint64, qint64>> range;
        if (!d->onStore(store.keyRange(t.table, &range)))
            return nullptr;
        r.db = d.get();
        d->recordsets.push_back(&r);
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
    if (!r.keys.empty())
        r.moveTo(0);
    return rs;
}

bool Database::lastValueOf(const QString &query, std::optional<QVariant> *result)
{
    d->lastError.clear();
    if (d->server)
        return d->onServer(d->server->connection().lastValueOf(query, result));
    TranslatedStatement t;
    if (!d->translate(query, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Select || t.columns.size() != 1)
        return d->fail(QStringLiteral("The query must select exactly one field."));
    const Field *f = t.table.field(t.columns.first(), Qt::CaseSensitive);
    const QString where = t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where;
    const QString from = QStringLiteral(" FROM ") + quoteIdentifier(t.table.name) + where;
    // A number column in its own ascending order: the last row holds the
    // maximum (nulls sort first), which max() finds through the best index.
    if (!t.orderDescending && !t.orderColumn.isEmpty() && isNumericType(f->type)
        && t.table.field(t.orderColumn, Qt::CaseSensitive) == f) {
        detail::ReusedStatement st(d->h, QStringLiteral("SELECT max(") + quoteIdentifier(f->name) + u')' + from);
        if (!st.ok() || !st.bind(t.whereParams))
            return d->sqlFail(st.rc());
        const int rc = st.step();
        if (rc != SQLITE_ROW)
            return d->sqlFail(rc);
        if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL) {
            *result = detail::readColumn(st.get(), 0, f->type);
            return true;
        }
        // Null: either no row at all or only empty values.
        Statement any(d->h, QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1"));
        if (!any.ok() || !any.bind(t.whereParams))
            return d->sqlFail(any.rc());
        const int rc2 = any.step();
        if (rc2 == SQLITE_ROW)
            *result = QVariant();
        else if (rc2 == SQLITE_DONE)
            *result = std::nullopt;
        else
            return d->sqlFail(rc2);
        return true;
    }
    QString order;
    if (t.orderColumn.isEmpty()) {
        order = QStringLiteral("rowid DESC");
    } else {
        const Field *of = t.table.field(t.orderColumn, Qt::CaseSensitive);
        order = quoteIdentifier(of->name);
        if (isTextType(of->type))
            order += QStringLiteral(" COLLATE ") + QLatin1StringView(detail::NoCaseCollationName);
        // The last row in the query's order comes first in the opposite one.
        order += t.orderDescending ? QStringLiteral(" ASC, rowid DESC") : QStringLiteral(" DESC, rowid DESC");
    }
    QString sql = QStringLiteral("SELECT ") + quoteIdentifier(f->name) + QStringLiteral(" FROM ")
        + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 1");
    Statement st(d->h, sql);
    if (!st.ok() || !st.bind(t.whereParams))
        return d->sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        *result = detail::readColumn(st.get(), 0, f->type);
    else if (rc == SQLITE_DONE)
        *result = std::nullopt;
    else
        return d->sqlFail(rc);
    return true;
}

void Database::setChangeHook(ChangeHook hook)
{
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
    if (d->server)
        return d->onServer(d->server->query(sql, params, rows));
    if (!d->h)
        return d->closedFail();
    // Kept prepared: the rule and the own tables are read at every Confirm.
    detail::ReusedStatement st(d->h, sql);
    if (!st.ok())
        return d->sqlFail(st.rc());
    if (!st.bind(params))
        return d->sqlFail(SQLITE_ERROR);
    const int n = sqlite3_column_count(st.get());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            sqlite3_stmt *s = st.get();
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(s, i))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(s, i)); break;
            case SQLITE_NULL: row << QVariant(); break;
            default: row << detail::readColumn(s, i, FieldType::Memo); break;
            }
        }
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return d->sqlFail(rc);
    return true;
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
    if (server) {
        if (!onServer(server->connection().beginWrite(whole)))
            return false;
        userTransaction = true;
        return true;
    }
    if (!h)
        return closedFail();
    if (userTransaction)
        return fail(QStringLiteral("A transaction is already open."));
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    sealBegin();
    userTransaction = true;
    wholeWrite = whole;
    spoiled = false;
    return true;
}

bool Database::commit()
{
    d->lastError.clear();
    if (!d->server && !d->isOpen())
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    if (d->server) {
        // A failed commit has ended the transaction on the server: nothing was stored.
        d->userTransaction = false;
        const bool ok = d->onServer(d->server->connection().commit());
        if (ok)
            d->added.clear();
        else
            d->forgetAdded();
        return ok;
    }
    if (d->wholeWrite && d->spoiled) {
        rollback();
        return d->fail(pg::spoiledText());
    }
    if (!d->exec("COMMIT"))
        return false; // still open: commit again or roll back
    d->sealCommitted = true;
    d->userTransaction = false;
    d->added.clear();
    return true;
}

bool Database::rollback()
{
    d->lastError.clear();
    // A server connection the server has cut still ends its transaction here.
    if (!d->server && !d->isOpen())
        return d->closedFail();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    d->userTransaction = false;
    if (d->server) {
        // Rolled back first: the sets then read their rows outside the transaction.
        const bool ok = d->onServer(d->server->connection().rollback());
        d->forgetAdded();
        return ok;
    }
    d->forgetAdded();
    if (sqlite3_get_autocommit(d->h))
        return true;
    return d->exec("ROLLBACK");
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
    return d->server ? d->server->connection().problemOf(error) : FileProblem{};
}

void Database::setDefaultBusyTimeoutMs(int ms)
{
    defaultBusyMs() = std::max(0, ms);
}

void Database::setDefaultStatementDeadlineMs(int ms)
{
    defaultDeadlineMs() = std::max(0, ms);
}

int Database::statementDeadlineMs() const
{
    return d->server ? d->server->connection().statementTimeoutMs() : d->watchdog.deadlineMs;
}

void Database::setStatementDeadlineMs(int ms)
{
    if (d->server)
        d->onServer(d->server->connection().setStatementTimeoutMs(ms));
    d->watchdog.deadlineMs = std::max(0, ms);
}

bool Database::quickCheck()
{
    d->lastError.clear();
    // The server keeps its own files sound; the check is that it answers.
    if (d->server)
        return d->run(QStringLiteral("SELECT 1"));
    if (!d->h)
        return d->closedFail();
    Statement st(d->h, QStringLiteral("PRAGMA quick_check(1)"));
    if (!st.ok())
        return d->sqlFail(st.rc());
    const int rc = st.step();
    if (rc != SQLITE_ROW)
        return d->sqlFail(rc);
    const QString verdict = detail::readColumn(st.get(), 0, FieldType::Text).toString();
    if (verdict != u"ok")
        return d->fail(QStringLiteral("The file is not a Zelvar database or it is damaged: ") + d->path
                       + QStringLiteral(" (") + verdict + u')');
    return true;
}

bool Database::outcomesKnown()
{
    d->lastError.clear();
    bool known = true;
    return !d->server || (d->onServer(d->server->connection().outcomesKnown(&known)) && known);
}

int Database::busyTimeoutMs() const
{
    return d->server ? d->server->connection().lockTimeoutMs() : d->busyMs;
}

void Database::setBusyTimeoutMs(int ms)
{
    if (d->server)
        d->onServer(d->server->connection().setLockTimeoutMs(ms));
    d->busyMs = std::max(0, ms);
    if (d->h)
        sqlite3_busy_timeout(d->h, d->busyMs);
}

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
    if (!d->userTransaction)
        return d->fail(QStringLiteral("A series is locked inside a write transaction."));
    // A file's write transaction holds the whole file already.
    return !d->server || d->onServer(d->server->connection().lockSeries(direction, year, rule));
}

bool Database::hasOwnTable(const QString &name, bool *exists)
{
    d->lastError.clear();
    *exists = false;
    if (d->server)
        return d->onServer(d->server->ownTableExists(name, exists));
    if (!d->h)
        return d->closedFail();
    Statement st(d->h, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    if (!st.ok() || !st.bind({name}))
        return d->sqlFail(st.rc());
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return d->sqlFail(rc);
    *exists = rc == SQLITE_ROW;
    return true;
}

sqlite3 *Database::handle() const
{
    return d->h;
}

} // namespace zelvar::engine
