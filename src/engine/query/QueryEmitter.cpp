/*
 * Picks the SQL emitter: Postgres gets its own, any other dialect SQLite's.
 */
#include "engine/query/QueryEmitter.h"

namespace zelvar::engine::detail {

const Emitter &emitterFor(SqlDialect dialect)
{
    return dialect == SqlDialect::Postgres ? postgresEmitter() : sqliteEmitter();
}

} // namespace zelvar::engine::detail
