#pragma once
// How every connection of the engine is set up: a register file may come
// from anyone, so its schema is data and never code, and no statement of
// ours may run without end.

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

#include <chrono>
#include <functional>

namespace zelvar::engine::detail {

// The limits a connection runs under; a register needs far less than
// SQLite allows.
struct Limits {
    int length;     // bytes of one text, blob or row
    int sqlLength;  // bytes of one statement
    int exprDepth;  // nesting of one expression
    int attached;   // other files a connection may attach
};
Limits connectionLimits();

// Per connection: how long one step of a statement of ours may run.
struct Watchdog {
    int deadlineMs = 0; // 0 = no deadline
    bool fired = false; // the last interrupt came from the deadline
    // Called every so often while a statement of ours runs (long work that
    // shows its progress); at most every 50 ms.
    std::function<void()> pump;
    std::chrono::steady_clock::time_point lastPump{};
};

// Defensive mode, untrusted schema, no triggers or views, cell size
// checks, the limits and the deadline. Runs before any statement of ours.
bool configureConnection(sqlite3 *db, Watchdog *watchdog, QString *error);

// One step of a statement of ours, or one batch of ours, under the
// deadline of the connection that runs it.
int step(sqlite3_stmt *stmt);
int exec(sqlite3 *db, const char *sql);

// The matcher and the case order of TextMatch.h as SQL functions and a
// collation of the connection, under these names.
inline constexpr const char *LikeFunctionName = "zelvar_like";       // zelvar_like(pattern, text)
inline constexpr const char *NoCaseCollationName = "zelvar_nocase";
inline constexpr const char *SearchTextFunctionName = "zelvar_search_text"; // zelvar_search_text(value)
bool registerTextFunctions(sqlite3 *db, QString *error);

} // namespace zelvar::engine::detail
