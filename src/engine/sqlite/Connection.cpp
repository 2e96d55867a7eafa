#include "engine/sqlite/Connection.h"

#include <sqlite3.h>

#include <chrono>

namespace zelvar::engine::detail {

namespace {

using Clock = std::chrono::steady_clock;

// SQLite calls the progress handler on the thread that steps, so the start
// of the step in progress is the thread's own. Statements others run on the
// raw handle are not ours to stop.
struct StepClock {
    Clock::time_point start;
    int depth = 0;
};
thread_local StepClock t_step;

class Armed
{
public:
    Armed()
    {
        if (t_step.depth++ == 0)
            t_step.start = Clock::now();
    }
    ~Armed() { --t_step.depth; }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
};

int progress(void *data)
{
    auto *w = static_cast<Watchdog *>(data);
    if (w->pump && t_step.depth > 0) {
        const Clock::time_point now = Clock::now();
        if (now - w->lastPump >= std::chrono::milliseconds(50)) {
            w->lastPump = now;
            w->pump();
        }
    }
    if (t_step.depth == 0 || w->deadlineMs <= 0)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t_step.start).count();
    if (ms < w->deadlineMs)
        return 0;
    w->fired = true;
    return 1;
}

// Virtual machine instructions between two looks at the clock: a few
// microseconds of work.
constexpr int ProgressOps = 1000;

} // namespace

Limits connectionLimits()
{
    // A text of a register is at most a long description: 8 MiB holds any
    // memo a user types. Our statements are a few KiB (a search over every
    // field included), but a typed start becomes one index range per
    // spelling: a search of a thousand ORed starts takes some 300 KiB.
    // Expressions nest as deep as the query language lets a search nest,
    // with room; nothing of ours attaches another file.
    return {8 * 1024 * 1024, 1024 * 1024, 200, 0};
}

bool configureConnection(sqlite3 *db, Watchdog *watchdog, QString *error)
{
    const auto config = [db](int op, int on) {
        int now = -1;
        return sqlite3_db_config(db, op, on, &now) == SQLITE_OK && now == on;
    };
    bool ok = config(SQLITE_DBCONFIG_DEFENSIVE, 1) && config(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0)
        && config(SQLITE_DBCONFIG_ENABLE_TRIGGER, 0) && config(SQLITE_DBCONFIG_ENABLE_VIEW, 0)
        && config(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    // trusted_schema repeats the setting above for builds that only read the
    // pragma; cell_size_check finds a damaged page before it is used.
    ok = ok && sqlite3_exec(db, "PRAGMA trusted_schema = OFF; PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr)
            == SQLITE_OK;
    if (!ok) {
        if (error)
            *error = QStringLiteral("The database connection cannot be made safe: ")
                + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    const Limits l = connectionLimits();
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, l.length);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, l.sqlLength);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, l.exprDepth);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, l.attached);
    sqlite3_progress_handler(db, ProgressOps, progress, watchdog);
    return true;
}

int step(sqlite3_stmt *stmt)
{
    Armed armed;
    return sqlite3_step(stmt);
}

int exec(sqlite3 *db, const char *sql)
{
    Armed armed;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace zelvar::engine::detail
