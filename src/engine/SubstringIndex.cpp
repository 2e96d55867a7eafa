// Database: the trigram index that serves *text* searches.
#include "engine/DatabasePrivate.h"

#include "engine/TextMatch.h"

namespace zelvar::engine {

namespace {

// The index holds what the matcher compares, not the stored text.
QString searchTextOf(const QString &field)
{
    return QLatin1StringView(detail::SearchTextFunctionName) + u'(' + quoteIdentifier(field) + u')';
}

} // namespace

// Checks the names, returns at once when the index is in step, and otherwise drops it and builds
// it anew within one write.
bool Database::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    if (d->server) {
        d->lastError.clear();
        return d->onServer(d->server->ensureSubstringIndex(table, fields));
    }
    const std::optional<TableDef> def = tableDef(table);
    if (!def)
        return false;
    QStringList names;
    for (const QString &n : fields) {
        const Field *f = def->field(n);
        if (!f)
            return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(n, def->name));
        if (!isTextType(f->type))
            return d->fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
        // The name as the table defines it is kept, not the caller's spelling, because the stored
        // list is compared with this one exactly, order included.
        names << f->name;
    }
    if (names.isEmpty())
        return d->fail(QStringLiteral("An index needs a name and at least one field."));
    const QString name = quoteIdentifier(QString::fromLatin1(SubstringIndexName));
    const QString table_ = quoteIdentifier(def->name);
    // In step = ours, over these fields, and holding the table's rows: a
    // program or tool that wrote rows without keeping it current leaves
    // another count or highest key, and the index is made again.
    const auto inStep = [&](bool *yes) {
        *yes = false;
        // The return value says whether the check could be made, *yes what it found. A missing or
        // different index is therefore true with *yes false.
        std::optional<SubstringIndex> ix;
        if (!d->substringIndex(&ix))
            return false;
        if (!ix || ix->table != def->name || ix->fields != names)
            return true;
        // One statement reads all four numbers, so they belong to the same state of the file. With
        // ifnull an empty table gives 0 and agrees with an empty index. Three rows with highest
        // key 7 against three index rows ending at 5 means out of step; a text changed in place
        // alters neither number.
        Statement st(d->h, QStringLiteral("SELECT (SELECT count(*) FROM ") + table_
                               + QStringLiteral("), (SELECT ifnull(max(rowid), 0) FROM ") + table_
                               + QStringLiteral("), (SELECT count(*) FROM ") + quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"))
                               + QStringLiteral("), (SELECT ifnull(max(id), 0) FROM ") + quoteIdentifier(QString::fromLatin1(SubstringIndexName) + QStringLiteral("_content"))
                               + u')');
        if (!st.ok())
            return d->sqlFail(st.rc());
        if (st.step() != SQLITE_ROW)
            return d->sqlFail(st.rc());
        *yes = sqlite3_column_int64(st.get(), 0) == sqlite3_column_int64(st.get(), 2)
            && sqlite3_column_int64(st.get(), 1) == sqlite3_column_int64(st.get(), 3);
        return true;
    };
    bool current = false;
    if (!inStep(&current))
        return false;
    if (current)
        return true;
    QStringList cols, texts;
    for (const QString &n : std::as_const(names)) {
        cols << quoteIdentifier(n);
        texts << searchTextOf(n);
    }
    // Filling it reads the whole table in one step.
    const int deadline = d->watchdog.deadlineMs;
    // A deadline of zero or less is left alone, and std::max keeps a longer one from being
    // shortened.
    if (deadline > 0)
        d->watchdog.deadlineMs = std::max(deadline, LongWorkDeadlineMs);
    // Puts the old deadline back on every way out, a failed write included.
    const auto restore = qScopeGuard([&] { d->watchdog.deadlineMs = deadline; });
    return d->write([&] {
        // Checked again under the write lock: another handle may have made it.
        bool again = false;
        if (!inStep(&again))
            return false;
        if (again)
            return true;
        // The old table and its meta row go first so that the new ones do not collide with them.
        // The steps are chained with &&, so the meta row, which makes the index count as present,
        // is written only after the filling has succeeded. Its value is the table name and then
        // the fields, separated by tabs.
        return d->dropSubstringIndex() && d->run(detail::substringIndexSql(names))
            && d->run(QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ") + cols.join(u',')
                      + QStringLiteral(") SELECT rowid, ") + texts.join(u',') + QStringLiteral(" FROM ") + table_)
            && d->run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES (?, ?)"),
                      {QString::fromLatin1(SubstringMetaKey), (QStringList{def->name} + names).join(u'\t')});
    });
}

// False means a database error. True with *out empty means there is no usable index, and true with
// a value gives its table and fields.
bool Database::Private::substringIndex(std::optional<SubstringIndex> *out)
{
    if (server) {
        *out = std::nullopt;
        return true;
    }
    out->reset();
    // The join gives a row only when both the meta entry and the index table exist; one without
    // the other counts as no index.
    detail::ReusedStatement st(h, QStringLiteral("SELECT m.value, s.sql FROM zelvar_meta m, sqlite_schema s "
                                   "WHERE m.key = ? AND s.type = 'table' AND s.name = ?"));
    if (!st.ok() || !st.bind({QString::fromLatin1(SubstringMetaKey), QString::fromLatin1(SubstringIndexName)}))
        return sqlFail(st.rc());
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return true;
    if (rc != SQLITE_ROW)
        return sqlFail(rc);
    QStringList parts = detail::readColumn(st.get(), 0, FieldType::Text).toString().split(u'\t');
    const QString sql = detail::readColumn(st.get(), 1, FieldType::Text).toString();
    if (parts.size() < 2)
        return true;
    // Braces evaluate from left to right: takeFirst removes the table name before parts is copied,
    // so only the fields remain in it.
    SubstringIndex ix{parts.takeFirst(), parts};
    // The table must have been created by exactly the SQL used now for these fields. Otherwise it
    // is reported as absent, and ensureSubstringIndex makes it again.
    if (sql == detail::substringIndexSql(ix.fields))
        *out = std::move(ix);
    return true;
}

// Both statements also succeed when there is nothing to remove, so this can run before the first
// build.
bool Database::Private::dropSubstringIndex()
{
    return run(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(QLatin1StringView(SubstringIndexName)))
        && run(QStringLiteral("DELETE FROM zelvar_meta WHERE key = ?"), {QString::fromLatin1(SubstringMetaKey)});
}

// Deletes the index row of each key and, unless removeOnly is set, reads it again from the table.
// The table must therefore already hold the new values; a key whose row is gone just gets no new
// entry.
bool Database::Private::refreshSubstrings(const SubstringIndex &ix, const std::vector<qint64> &keys, bool removeOnly)
{
    const QString name = quoteIdentifier(QLatin1StringView(SubstringIndexName));
    detail::ReusedStatement del(h, QStringLiteral("DELETE FROM ") + name + QStringLiteral(" WHERE rowid = ?"));
    if (!del.ok())
        return sqlFail(del.rc());
    QStringList cols, texts;
    for (const QString &f : ix.fields) {
        cols << quoteIdentifier(f);
        texts << searchTextOf(f);
    }
    // For removeOnly a trivial statement stands in, so that the check below holds; the loop leaves
    // before it is stepped.
    detail::ReusedStatement ins(h, removeOnly ? QStringLiteral("SELECT 1")
                                : QStringLiteral("INSERT INTO ") + name + QStringLiteral("(rowid, ")
                          + cols.join(u',') + QStringLiteral(") SELECT rowid, ") + texts.join(u',')
                          + QStringLiteral(" FROM ") + quoteIdentifier(ix.table) + QStringLiteral(" WHERE rowid = ?"));
    if (!ins.ok())
        return sqlFail(ins.rc());
    for (const qint64 key : keys) {
        for (detail::ReusedStatement *st : {&del, &ins}) {
            if (st == &ins && removeOnly)
                break;
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // comes before each key's bind.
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

// Called with the keys of changed rows; does nothing when the index covers another table or does
// not exist.
bool Database::Private::keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                    const QStringList &written)
{
    if (server)
        return true; // the server's own indexes follow every write
    std::optional<SubstringIndex> ix;
    if (!substringIndex(&ix))
        return false;
    if (!ix || ix->table != def.name)
        return true;
    // An empty list of written fields is taken as "any field may have changed" and refreshes. With
    // a list, the work is skipped when none of its names is indexed, in any letter case.
    if (!removeOnly && !written.isEmpty()) {
        bool touches = false;
        for (const QString &w : written)
            touches = touches || ix->fields.contains(w, Qt::CaseInsensitive);
        if (!touches)
            return true;
    }
    return refreshSubstrings(*ix, keys, removeOnly);
}

} // namespace zelvar::engine
