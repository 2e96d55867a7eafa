// Database: each stored, edited or deleted row read whole and handed to the
// change hook (the history of entries is written from there).
#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

bool Database::Private::readFullRow(const TableDef &def, qint64 key, QVariantList *out)
{
    if (server)
        return onServer(server->readFullRow(def, key, out));
    QStringList cols;
    for (const Field &f : def.fields)
        cols << quoteIdentifier(f.name);
    // Kept prepared: every stored entry is read back for its history row.
    detail::ReusedStatement st(h, QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ")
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
        *out << detail::readColumn(st.get(), i, def.fields[i].type);
    return true;
}

bool Database::Private::notify(RowChange::Kind kind, const TableDef &def, qint64 key, QVariantList before)
{
    if (!changeHook)
        return true;
    RowChange c;
    c.kind = kind;
    c.table = &def;
    c.key = key;
    c.before = std::move(before);
    if (kind != RowChange::Kind::Delete && !readFullRow(def, key, &c.after))
        return false;
    QString err;
    if (!changeHook(*owner, c, &err))
        return fail(err.isEmpty() ? QStringLiteral("The change could not be recorded.") : err);
    return true;
}

} // namespace zelvar::engine
