// The register file's store: transactions, timeouts and the statements
// Database runs as they are (SqliteStore.h).
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine::detail {

// Only states what the store can do; the connection comes later, from connect().
SqliteStore::SqliteStore() : Store(Database::Feature::Backup | Database::Feature::SubstringIndex) {}

// close() may already have run: h is null and qdb invalid then, so its rollback and its closing of
// the connection are skipped.
SqliteStore::~SqliteStore()
{
    close();
}

// Takes the connection down in a fixed order: the seal while the handle is still there, then an
// open transaction, then the kept statements, and last the Qt connection.
void SqliteStore::close()
{
    sealOnClose();
    // Asks SQLite rather than inTransaction, so a transaction opened past beginWrite(), such as
    // that of a OneRead, is ended too. Uncommitted changes are dropped.
    if (h && !sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
    // Statements kept by ReusedStatement belong to this handle; SQLite does not fully close a
    // connection that still has prepared statements.
    if (h)
        forgetStatements(h);
    h = nullptr;
    if (qdb.isValid()) {
        qdb.close();
        // The member is emptied first, since removeDatabase() expects that no object still uses
        // the connection.
        qdb = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

// Opens the one write transaction; it does not nest. With whole set, commit() refuses to keep the
// work once spoiled has been set.
bool SqliteStore::beginWrite(bool whole)
{
    if (!h)
        return closedFail();
    if (inTransaction)
        return fail(QStringLiteral("A transaction is already open."));
    // IMMEDIATE takes the write lock now. A plain BEGIN would take it at the first write, and a
    // conflict with another user would show only halfway through the work.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    sealBegin();
    inTransaction = true;
    wholeWrite = whole;
    spoiled = false;
    return true;
}

// Tells three ends apart. After StillOpen the transaction and its changes are still there, so the
// caller can commit again or roll back; after RolledBack they are gone.
Store::CommitEnd SqliteStore::commit()
{
    if (wholeWrite && spoiled) {
        rollback();
        // Set after the rollback, so that this text is the one left even if the rollback reports
        // an error of its own.
        fail(spoiledText());
        return CommitEnd::RolledBack;
    }
    // A COMMIT can fail because another connection is still reading the file. SQLite then keeps
    // the transaction open, and inTransaction rightly stays true.
    if (!exec("COMMIT"))
        return CommitEnd::StillOpen;
    sealCommitted = true;
    inTransaction = false;
    return CommitEnd::Committed;
}

bool SqliteStore::rollback()
{
    // The sets read their rows again before the rollback ends the read.
    inTransaction = false;
    transactionLost();
    // After some errors, such as a full disk, SQLite may already have rolled back by itself.
    // Autocommit is on again then, and a ROLLBACK would fail for want of a transaction.
    if (sqlite3_get_autocommit(h))
        return true;
    return exec("ROLLBACK");
}

// A negative time counts as 0, which means not waiting at all. The value is also kept, so it can
// be set while no connection is open.
bool SqliteStore::setLockTimeoutMs(int ms)
{
    busyMs = std::max(0, ms);
    if (h)
        sqlite3_busy_timeout(h, busyMs);
    return true;
}

void SqliteStore::setLongWorkProgress(std::function<void(int permille)> progress)
{
    workProgress = std::move(progress);
    // The watchdog has no figure to give, so it passes -1 in place of a permille. Without a
    // progress function the pump is emptied as well, so that it does not call an empty function.
    // The captured this stays valid because the watchdog is a member of the same store.
    watchdog.pump = workProgress ? std::function<void()>([this] { workProgress(-1); }) : std::function<void()>();
}

// Runs one statement whose rows nobody wants: it is stepped once, and a first row counts as
// success just like the end.
bool SqliteStore::run(const QString &sql, const QVariantList &params, int *changes)
{
    ReusedStatement st(h, sql);
    if (!st.ok())
        return sqlFail(st.rc());
    if (!st.bind(params))
        return sqlFail(SQLITE_ERROR);
    const int rc = st.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return sqlFail(rc);
    // sqlite3_changes() speaks of the latest INSERT, UPDATE or DELETE. After another kind of
    // statement it still gives the older count, so ask for changes only with one of these three.
    if (changes)
        *changes = sqlite3_changes(h);
    return true;
}

// A file's write transaction holds the whole file: held rows need nothing more.
bool SqliteStore::query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows, bool)
{
    if (!h)
        return closedFail();
    // Kept prepared: the rule and the own tables are read at every Confirm.
    ReusedStatement st(h, sql);
    if (!st.ok())
        return sqlFail(st.rc());
    if (!st.bind(params))
        return sqlFail(SQLITE_ERROR);
    // Rows are appended to what the caller passes in, and those read before a failure stay there;
    // only a true result means the list is complete.
    const int n = sqlite3_column_count(st.get());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            sqlite3_stmt *s = st.get();
            // The type comes from the value itself, not from the declaration of the column, so one
            // column can give different types in different rows. Null becomes an invalid QVariant.
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(s, i))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(s, i)); break;
            case SQLITE_NULL: row << QVariant(); break;
            case SQLITE_BLOB:
                // The bytes are copied, because the pointer SQLite gives is good only until the
                // next step.
                row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, i)),
                                           sqlite3_column_bytes(s, i)));
                break;
            default: row << readColumn(s, i, FieldType::Memo); break;
            }
        }
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return sqlFail(rc);
    return true;
}

// Checks, update, index refresh and count run inside one write(), and a false from any step ends
// the block there. rowsAffected is set only on success.
bool SqliteStore::update(const TranslatedStatement &t, int *rowsAffected)
{
    int changes = 0;
    const bool ok = write([&] {
        // Each check is a select for offending rows: one row is enough to refuse the update with
        // the error of that check, and no row at all lets it pass.
        for (const auto &c : std::as_const(t.checks)) {
            Statement st(h, c.sql);
            if (!st.ok() || !st.bind(c.params))
                return sqlFail(st.rc());
            const int rc = st.step();
            if (rc == SQLITE_ROW)
                return fail(c.error);
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
        }
        // The rows an update of indexed texts may change, read before it
        // changes what the condition finds.
        QStringList written;
        for (const auto &a : std::as_const(t.assignments))
            written << a.column;
        std::optional<SubstringIndex> substrings;
        if (!substringIndex(&substrings))
            return false;
        // For an update that sets city to 'X' where city is 'Y', the condition no longer finds the
        // changed rows afterwards, so their keys are kept here. The list is read only when the
        // update assigns a field of the indexed table that the index covers.
        std::vector<qint64> touched;
        const bool indexed = substrings && substrings->table == t.table.name
            && std::any_of(written.cbegin(), written.cend(),
                           [&](const QString &w) { return substrings->fields.contains(w, Qt::CaseInsensitive); });
        if (indexed) {
            Statement st(h, QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(t.table.name)
                                + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return sqlFail(st.rc());
            int rc;
            while ((rc = st.step()) == SQLITE_ROW)
                touched.push_back(sqlite3_column_int64(st.get(), 0));
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
        }
        // Rows that already hold their new value are not written again (the
        // print copy of a big register then costs a read, not a rewrite);
        // the rows the statement addresses are still counted as updated.
        if (!run(t.sqlWritingChangedRows(), t.params(), &changes))
            return false;
        // Comes after the update, because the index has to hold the new texts.
        if (indexed && !refreshSubstrings(*substrings, touched, false))
            return false;
        // Without changedOnly, the count from run() stands as it is. The extra count is another
        // read, so it is made only when the caller asks for the number.
        if (rowsAffected && !t.changedOnly.isEmpty()) {
            Statement st(h, QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(t.table.name)
                                + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where));
            if (!st.ok() || !st.bind(t.whereParams))
                return sqlFail(st.rc());
            if (st.step() != SQLITE_ROW)
                return sqlFail(st.rc());
            changes = sqlite3_column_int(st.get(), 0);
        }
        return true;
    });
    if (ok && rowsAffected)
        *rowsAffected = changes;
    return ok;
}

// Gives the value in the last row of a query without reading the rows before it. The result has
// three states: nullopt when there is no row, a null value when the last row is empty in that
// field, otherwise the value.
bool SqliteStore::lastValueOf(const QString &query, std::optional<QVariant> *result)
{
    TranslatedStatement t;
    if (!translate(query, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Select || t.columns.size() != 1)
        return fail(QStringLiteral("The query must select exactly one field."));
    const Field *f = t.table.field(t.columns.first(), Qt::CaseSensitive);
    const QString where = t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where;
    const QString from = QStringLiteral(" FROM ") + quoteIdentifier(t.table.name) + where;
    // A number column in its own ascending order: the last row holds the
    // maximum (nulls sort first), which max() finds through the best index.
    if (!t.orderDescending && !t.orderColumn.isEmpty() && isNumericType(f->type)
        && t.table.field(t.orderColumn, Qt::CaseSensitive) == f) {
        // For 3, null and 7 the ascending order is null, 3, 7, so the last row and the maximum
        // agree. Descending, the last row would be the null, which is why that case takes the
        // other way.
        ReusedStatement st(h, QStringLiteral("SELECT max(") + quoteIdentifier(f->name) + u')' + from);
        if (!st.ok() || !st.bind(t.whereParams))
            return sqlFail(st.rc());
        const int rc = st.step();
        // An aggregate without GROUP BY gives exactly one row, even over no rows, so anything else
        // is an error.
        if (rc != SQLITE_ROW)
            return sqlFail(rc);
        if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL) {
            *result = readColumn(st.get(), 0, f->type);
            return true;
        }
        // Null: either no row at all or only empty values.
        Statement any(h, QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1"));
        if (!any.ok() || !any.bind(t.whereParams))
            return sqlFail(any.rc());
        const int rc2 = any.step();
        if (rc2 == SQLITE_ROW)
            *result = QVariant();
        else if (rc2 == SQLITE_DONE)
            *result = std::nullopt;
        else
            return sqlFail(rc2);
        return true;
    }
    QString order;
    if (t.orderColumn.isEmpty()) {
        // Without an order the rows count in key order, so the last one has the highest rowid.
        order = QStringLiteral("rowid DESC");
    } else {
        // keysOf() settles ties by ascending rowid in both directions, so both branches below end
        // in rowid DESC. With 1:a, 2:b, 3:b in ascending order the last row is 3, and the reversed
        // order finds it first. Texts need the collation, or capitals would sort apart from small
        // letters.
        const Field *of = t.table.field(t.orderColumn, Qt::CaseSensitive);
        order = quoteIdentifier(of->name);
        if (isTextType(of->type))
            order += QStringLiteral(" COLLATE ") + QLatin1StringView(NoCaseCollationName);
        // The last row in the query's order comes first in the opposite one.
        order += t.orderDescending ? QStringLiteral(" ASC, rowid DESC") : QStringLiteral(" DESC, rowid DESC");
    }
    QString sql = QStringLiteral("SELECT ") + quoteIdentifier(f->name) + QStringLiteral(" FROM ")
        + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 1");
    Statement st(h, sql);
    if (!st.ok() || !st.bind(t.whereParams))
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        *result = readColumn(st.get(), 0, f->type);
    else if (rc == SQLITE_DONE)
        *result = std::nullopt;
    else
        return sqlFail(rc);
    return true;
}

// A missing table is an answer, not a failure: the result is true and exists is false. Only tables
// count, not views or indexes, and the name must be given just as it was created.
bool SqliteStore::ownTableExists(const QString &name, bool *exists)
{
    if (!h)
        return closedFail();
    Statement st(h, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    if (!st.ok() || !st.bind({name}))
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqlFail(rc);
    *exists = rc == SQLITE_ROW;
    return true;
}

QString SqliteStore::ownColumnType(Database::OwnColumn column) const
{
    switch (column) {
    // In SQLite this exact type makes the column another name for the rowid, so an insert without
    // a value gets a number by itself.
    case Database::OwnColumn::CounterKey: return QStringLiteral("INTEGER PRIMARY KEY");
    case Database::OwnColumn::Bytes: return QStringLiteral("BLOB");
    case Database::OwnColumn::Integer64: break;
    }
    // An INTEGER of SQLite holds up to 64 bits, so it serves Integer64.
    return QStringLiteral("INTEGER");
}

bool SqliteStore::translate(const QString &text, TranslatedStatement *out)
{
    if (!h)
        return closedFail();
    QString error;
    QString lookupError;
    // The translator learns of a failed lookup only by the empty result, so the cause is set aside
    // here for the message below.
    const TableLookup lookup = [&](const QString &n) {
        std::optional<TableDef> d = loadTable(n);
        if (!d)
            lookupError = lastError;
        return d;
    };
    std::optional<SubstringIndex> substrings;
    if (!substringIndex(&substrings))
        return false;
    if (!translateQuery(text, lookup, out, &error, SqlDialect::Sqlite, substrings ? &*substrings : nullptr)) {
        // A lookup that failed for another reason than a missing table
        // (a lock, a damaged file) is the real cause.
        const bool realFailure = !lookupError.isEmpty()
            && !lookupError.startsWith(QLatin1StringView("Table not found"));
        // The prefix test hangs on the wording of the error loadTable() leaves: if that text
        // changes, the test has to change with it, or a plain missing table would be taken for a
        // deeper failure.
        return fail(realFailure ? lookupError : error);
    }
    return true;
}

// Reads the row as the file now holds it, one value for each field in the order of def.fields; def
// needs at least one field for a valid select. out is cleared only once the row is there, so a
// failure leaves its old content.
bool SqliteStore::readFullRow(const TableDef &def, qint64 key, QVariantList *out)
{
    QStringList cols;
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name);
    // Kept prepared: every stored entry is read back for its history row.
    ReusedStatement st(h, QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ")
                              + quoteIdentifier(def.name) + QStringLiteral(" WHERE rowid = ?"));
    if (!st.ok() || !st.bind({key}))
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return fail(QStringLiteral("The record was deleted by another user or program."));
    if (rc != SQLITE_ROW)
        return sqlFail(rc);
    out->clear();
    for (int i = 0; i < def.fields.size(); ++i)
        *out << readColumn(st.get(), i, def.fields[i].type);
    return true;
}

namespace {

// A read transaction of its own while it lives, unless one is open.
class OneRead final : public ReadGuard
{
public:
    explicit OneRead(sqlite3 *handle)
        : m_h(handle),
          m_own(handle && sqlite3_get_autocommit(handle) && sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~OneRead() override
    {
        // The transaction may have been ended by a rollback meanwhile, and a COMMIT without one
        // would fail.
        if (m_own && !sqlite3_get_autocommit(m_h))
            sqlite3_exec(m_h, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_h;
    bool m_own;
};

} // namespace

// The guard keeps the raw handle, so let it go before close(). Let it go before beginWrite() too:
// inTransaction knows nothing of it, and SQLite refuses a BEGIN inside a transaction.
std::unique_ptr<ReadGuard> SqliteStore::oneRead()
{
    return std::make_unique<OneRead>(h);
}

bool SqliteStore::quickCheck()
{
    if (!h)
        return closedFail();
    // The 1 stops the check at the first problem, as one is enough to refuse the file. quick_check
    // is faster than integrity_check because it does not compare the indexes with the rows of
    // their tables.
    Statement st(h, QStringLiteral("PRAGMA quick_check(1)"));
    if (!st.ok())
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc != SQLITE_ROW)
        return sqlFail(rc);
    // A sound file gives the single row "ok"; any other text describes the problem and goes into
    // the message.
    const QString verdict = readColumn(st.get(), 0, FieldType::Text).toString();
    if (verdict != u"ok")
        return fail(QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path
                    + QStringLiteral(" (") + verdict + u')');
    return true;
}

} // namespace zelvar::engine::detail
