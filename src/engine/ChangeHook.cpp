// Database: each stored, edited or deleted row read whole and handed to the
// change hook (the history of entries is written from there).
#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

// Without a hook the row is not read again. A delete has no state after it, so the caller must
// have read before in time. The change points at def, which therefore has to live as long as the
// hook uses it.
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
