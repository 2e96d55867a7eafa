#pragma once
// Raw SQLite baselines shared by the benchmark programs.

#include <QByteArray>
#include <QList>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace zelvar::bench {

// Keys of a raw query in the table's order (the order a search shows its
// rows in), then the first row read by key: what the program's search does
// with its result.
inline int rawSearch(sqlite3 *h, const char *sql, const QList<QByteArray> &params)
{
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &q, nullptr);
    for (int i = 0; i < params.size(); ++i)
        sqlite3_bind_text(q, i + 1, params[i].constData(), int(params[i].size()), SQLITE_STATIC);
    std::vector<qint64> keys;
    while (sqlite3_step(q) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    std::sort(keys.begin(), keys.end());
    sqlite3_prepare_v2(h, "SELECT * FROM Zelvarino WHERE rowid = ?1", -1, &q, nullptr);
    if (!keys.empty())
        sqlite3_bind_int64(q, 1, keys.front());
    sqlite3_step(q);
    sqlite3_finalize(q);
    return int(keys.size());
}

} // namespace zelvar::bench
