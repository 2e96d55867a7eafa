// Database: the trigram index that serves *text* searches.
#include "engine/sqlite/SqliteStore.h"

#include "engine/query/TextMatch.h"

#include <QScopeGuard>

#include <algorithm>

namespace zelvar::engine::detail {

namespace {

// The index holds what the matcher compares, not the stored text.
QString searchTextOf(const QString &field)
{
    return QLatin1StringView(SearchTextFunctionName) + u'(' + quoteIdentifier(field) + u')';
}

} // namespace

QString substringIndexSql(const QStringList &fields)
{
    QStringList cols;
    for (const QString &f : fields)
        cols << quoteIdentifier(f);
    return QStringLiteral("CREATE VIRTUAL TABLE ") + quoteIdentifier(QLatin1StringView(SubstringIndexName))
        + QStringLiteral(" USING fts5(") + cols.join(QStringLiteral(", "))
        + QStringLiteral(", tokenize='trigram case_sensitive 1', columnsize=0)");
}

bool SqliteStore::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    if (!h)
        return closedFail();
    const std::optional<TableDef> def = loadTable(table);
    if (!def)
        return false;
    QStringList names;
    for (const QString &n : fields) {
        const Field *f = def->field(n);
        if (!f)
            return fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(n, def->name));
        if (!isTextType(f->type))
            return fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
        names << f->name;
    }
    if (names.isEmpty())
        return fail(QStringLiteral("An index needs a name and at least one field."));
    const QString name = quoteIdentifier(QString::fromLatin1(SubstringIndexName));
    const QString table_ = quoteIdentifier(def->name);
    const QString content = quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"));
    // In step = ours, over these fields, and holding the table's rows: a
    // program or tool that wrote rows without keeping it current leaves
    // another count or highest key, and the index is made again. A file
    // sealed since (nothing but our own writes changed it) is not counted.
    const auto inStep = [&](bool *yes, bool *isSealed) {
        *yes = *isSealed = false;
        std::optional<SubstringIndex> ix;
        if (!substringIndex(&ix))
            return false;
        if (!ix || ix->table != def->name || ix->fields != names)
            return true;
        if (sealed(*ix)) {
            *yes = *isSealed = true;
            return true;
        }
        Statement st(h, QStringLiteral("SELECT (SELECT count(*) FROM ") + table_
                               + QStringLiteral("), (SELECT ifnull(max(rowid), 0) FROM ") + table_
                               + QStringLiteral("), (SELECT count(*) FROM ") + content
                               + QStringLiteral("), (SELECT ifnull(max(id), 0) FROM ") + content + u')');
        if (!st.ok())
            return sqlFail(st.rc());
        if (st.step() != SQLITE_ROW)
            return sqlFail(st.rc());
        *yes = sqlite3_column_int64(st.get(), 0) == sqlite3_column_int64(st.get(), 2)
            && sqlite3_column_int64(st.get(), 1) == sqlite3_column_int64(st.get(), 3);
        return true;
    };
    // Sealed, or counted, in one read of the file.
    bool current = false, isSealed = false;
    std::optional<SealState> counted;
    {
        const bool began = sqlite3_get_autocommit(h) && exec("BEGIN");
        const auto end = qScopeGuard([&] {
            if (began && !sqlite3_get_autocommit(h))
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        });
        if (!inStep(&current, &isSealed))
            return false;
        if (current && !isSealed && began)
            counted = sealState(def->name);
    }
    // Sealed for the next start, unless the file changed since the count;
    // another program's lock is not waited for.
    const auto seal = [&] {
        sqlite3_busy_timeout(h, 0);
        const QString keep = lastError;
        write([&] {
            const std::optional<SealState> now = sealState(def->name);
            return now && now->counter == counted->counter && writeSeal(def->name);
        });
        sqlite3_busy_timeout(h, busyMs);
        lastError = keep;
    };
    if (current) {
        if (counted)
            seal();
        return true;
    }
    QStringList cols, texts;
    for (const QString &n : std::as_const(names)) {
        cols << quoteIdentifier(n);
        texts << searchTextOf(n);
    }
    // An index out of step is taken out in a transaction of its own first:
    // a filling stopped or killed then leaves no index that misses rows,
    // only none (searches read the table).
    std::optional<SubstringIndex> stale;
    if (!substringIndex(&stale) || (stale && !write([&] { return dropSubstringIndex(); })))
        return false;
    // Filling it reads the whole table.
    const int deadline = watchdog.deadlineMs;
    if (deadline > 0)
        watchdog.deadlineMs = std::max(deadline, Database::LongWorkDeadlineMs);
    const auto restore = qScopeGuard([&] { watchdog.deadlineMs = deadline; });
    return write([&] {
        // Checked again under the write lock: another handle may have made it.
        bool again = false;
        if (!inStep(&again, &isSealed))
            return false;
        if (again)
            return true;
        if (!dropSubstringIndex() || !run(substringIndexSql(names)))
            return false;
        // In slices of rows in key order, each one telling how far the
        // filling has come; all in this one transaction.
        qint64 total = 0;
        {
            Statement st(h, QStringLiteral("SELECT count(*) FROM ") + table_);
            if (!st.ok() || st.step() != SQLITE_ROW)
                return sqlFail(st.rc());
            total = sqlite3_column_int64(st.get(), 0);
        }
        const QString fill = QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ") + cols.join(u',')
            + QStringLiteral(") SELECT rowid, ") + texts.join(u',') + QStringLiteral(" FROM ") + table_;
        constexpr int Slice = 50000;
        const QString slice = QStringLiteral(" ORDER BY rowid LIMIT ") + QString::number(Slice);
        qint64 done = 0;
        std::optional<qint64> after; // the highest key filled in so far
        for (;;) {
            if (!run(fill + (after ? QStringLiteral(" WHERE rowid > ?") : QString()) + slice,
                        after ? QVariantList{*after} : QVariantList{}))
                return false;
            Statement st(h, QStringLiteral("SELECT max(id) FROM ") + content);
            if (!st.ok() || st.step() != SQLITE_ROW)
                return sqlFail(st.rc());
            if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
                break; // an empty table
            const qint64 highest = sqlite3_column_int64(st.get(), 0);
            if (after && highest == *after)
                break; // the last slice added nothing
            after = highest;
            done += Slice;
            if (workProgress && total > 0)
                workProgress(int(std::min<qint64>(1000, done * 1000 / total)));
        }
        return run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES (?, ?)"),
                      {QString::fromLatin1(SubstringMetaKey), (QStringList{def->name} + names).join(u'\t')})
            && writeSeal(def->name);
    });
}

// The seal. A write transaction in a rollback journal adds one to the
// file's change counter, whoever writes; the engine's own writes keep the
// index. So the index holds the table's rows while the counter (and the
// highest keys, against a writer whose journal left the counter alone) is
// what the seal recorded, and a handle may seal again on closing when the
// counter went up by exactly its own commits.

bool SqliteStore::changeCounter(quint32 *out)
{
    sqlite3_file *f = nullptr;
    if (!h || sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods)
        return false;
    // Through SQLite's own file: opening the file again would drop its locks.
    unsigned char b[4] = {};
    if (f->pMethods->xRead(f, b, 4, 24) != SQLITE_OK)
        return false;
    *out = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return true;
}

std::optional<SqliteStore::SealState> SqliteStore::sealState(const QString &table)
{
    const QString t = quoteIdentifier(table);
    ReusedStatement st(h, QStringLiteral("SELECT (SELECT ifnull(max(rowid), 0) FROM ") + t
                                      + QStringLiteral("), (SELECT ifnull(max(id), 0) FROM ")
                                      + quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"))
                                      + u')');
    SealState out;
    // The statement holds the file's read lock while the counter is read.
    if (!st.ok() || st.step() != SQLITE_ROW)
        return std::nullopt;
    out.tableKey = sqlite3_column_int64(st.get(), 0);
    out.indexKey = sqlite3_column_int64(st.get(), 1);
    if (!changeCounter(&out.counter))
        return std::nullopt;
    return out;
}

namespace {
QString sealText(quint32 counter, qint64 tableKey, qint64 indexKey)
{
    return QStringLiteral("%1\t%2\t%3").arg(counter).arg(tableKey).arg(indexKey);
}
} // namespace

bool SqliteStore::sealed(const SubstringIndex &ix, quint32 *counter)
{
    const QString keep = lastError;
    ReusedStatement st(h, QStringLiteral("SELECT value FROM zelvar_meta WHERE key = ?"));
    if (!st.ok() || !st.bind({QString::fromLatin1(SubstringSealKey)}) || st.step() != SQLITE_ROW) {
        lastError = keep;
        return false;
    }
    const QString value = readColumn(st.get(), 0, FieldType::Text).toString();
    sqlite3_reset(st.get());
    const std::optional<SealState> now = sealState(ix.table);
    lastError = keep;
    if (!now || value != sealText(now->counter, now->tableKey, now->indexKey))
        return false;
    if (counter)
        *counter = now->counter;
    return true;
}

bool SqliteStore::writeSeal(const QString &table)
{
    const std::optional<SealState> now = sealState(table);
    if (!now)
        return fail(QStringLiteral("The trigram index cannot be sealed."));
    // The counter once this transaction is committed; this handle's next
    // write must find it (should the commit fail, it finds less and looks
    // at the seal again).
    if (!run(QStringLiteral("INSERT OR REPLACE INTO zelvar_meta(key, value) VALUES (?, ?)"),
             {QString::fromLatin1(SubstringSealKey), sealText(now->counter + 1, now->tableKey, now->indexKey)}))
        return false;
    sealChain = SealChain::Intact;
    sealCounter = now->counter + 1;
    sealTxn = false;
    sealWritten = false;
    return true;
}

void SqliteStore::sealSettle()
{
    if (!sealTxn)
        return;
    // The last own transaction: its commit, if it changed rows, added one.
    sealTxn = false;
    const bool changed = sealCommitted && sqlite3_total_changes64(h) > sealChanges;
    sealCounter += changed ? 1 : 0;
    sealWritten = sealWritten || changed;
}

void SqliteStore::sealBegin()
{
    sealSettle();
    if (sealChain == SealChain::Broken)
        return;
    quint32 c = 0;
    if (!changeCounter(&c)) {
        sealChain = SealChain::Broken;
        return;
    }
    // At the first write, or after a commit not of this handle (another of
    // ours may have sealed it since): sealed now?
    if (sealChain == SealChain::Unknown || c != sealCounter) {
        const QString keep = lastError;
        std::optional<SubstringIndex> ix;
        const bool ok = substringIndex(&ix) && ix && sealed(*ix);
        lastError = keep;
        if (!ok) {
            sealChain = SealChain::Broken;
            return;
        }
        sealChain = SealChain::Intact;
        sealCounter = c;
        sealWritten = false;
    }
    sealTxn = true;
    sealCommitted = false;
    sealChanges = sqlite3_total_changes64(h);
}

void SqliteStore::sealOnClose()
{
    if (!h || !sqlite3_get_autocommit(h))
        return;
    sealSettle();
    if (sealChain != SealChain::Intact || !sealWritten)
        return;
    const QString keep = lastError;
    sqlite3_busy_timeout(h, 0);
    // write() begins with sealBegin(), which finds whether anyone else
    // committed since this handle's last commit.
    write([&] {
        std::optional<SubstringIndex> ix;
        return sealChain == SealChain::Intact && sealWritten && substringIndex(&ix) && ix && writeSeal(ix->table);
    });
    sqlite3_busy_timeout(h, busyMs);
    lastError = keep;
}

bool SqliteStore::substringIndex(std::optional<SubstringIndex> *out)
{
    out->reset();
    ReusedStatement st(h, QStringLiteral("SELECT m.value, s.sql FROM zelvar_meta m, sqlite_schema s "
                                   "WHERE m.key = ? AND s.type = 'table' AND s.name = ?"));
    if (!st.ok() || !st.bind({QString::fromLatin1(SubstringMetaKey), QString::fromLatin1(SubstringIndexName)}))
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return true;
    if (rc != SQLITE_ROW)
        return sqlFail(rc);
    QStringList parts = readColumn(st.get(), 0, FieldType::Text).toString().split(u'\t');
    const QString sql = readColumn(st.get(), 1, FieldType::Text).toString();
    if (parts.size() < 2)
        return true;
    SubstringIndex ix{parts.takeFirst(), parts};
    if (sql == substringIndexSql(ix.fields))
        *out = std::move(ix);
    return true;
}

bool SqliteStore::dropSubstringIndex()
{
    return run(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(QLatin1StringView(SubstringIndexName)))
        && run(QStringLiteral("DELETE FROM zelvar_meta WHERE key IN (?, ?)"),
               {QString::fromLatin1(SubstringMetaKey), QString::fromLatin1(SubstringSealKey)});
}

bool SqliteStore::refreshSubstrings(const SubstringIndex &ix, const std::vector<qint64> &keys, bool removeOnly)
{
    const QString name = quoteIdentifier(QLatin1StringView(SubstringIndexName));
    ReusedStatement del(h, QStringLiteral("DELETE FROM ") + name + QStringLiteral(" WHERE rowid = ?"));
    if (!del.ok())
        return sqlFail(del.rc());
    QStringList cols, texts;
    for (const QString &f : ix.fields) {
        cols << quoteIdentifier(f);
        texts << searchTextOf(f);
    }
    ReusedStatement ins(h, removeOnly ? QStringLiteral("SELECT 1")
                                : QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ")
                          + cols.join(u',') + QStringLiteral(") SELECT rowid, ") + texts.join(u',')
                          + QStringLiteral(" FROM ") + quoteIdentifier(ix.table) + QStringLiteral(" WHERE rowid = ?"));
    if (!ins.ok())
        return sqlFail(ins.rc());
    for (const qint64 key : keys) {
        for (ReusedStatement *st : {&del, &ins}) {
            if (st == &ins && removeOnly)
                break;
            sqlite3_reset(st->get());
            if (!st->bind({key}))
                return sqlFail(SQLITE_ERROR);
            const int rc = st->step();
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
        }
    }
    return true;
}

bool SqliteStore::keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                    const QStringList &written)
{
    std::optional<SubstringIndex> ix;
    if (!substringIndex(&ix))
        return false;
    if (!ix || ix->table != def.name)
        return true;
    if (!removeOnly && !written.isEmpty()) {
        bool touches = false;
        for (const QString &w : written)
            touches = touches || ix->fields.contains(w, Qt::CaseInsensitive);
        if (!touches)
            return true;
    }
    return refreshSubstrings(*ix, keys, removeOnly);
}

} // namespace zelvar::engine::detail
