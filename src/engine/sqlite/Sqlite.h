#pragma once
// Small helpers over the SQLite C API used inside the engine only.

#include "engine/sqlite/Connection.h"
#include "engine/Database.h"

#include <sqlite3.h>

namespace zelvar::engine::detail {

// A prepared statement that is finalized when it goes out of scope.
class Statement
{
public:
    Statement() = default;
    Statement(sqlite3 *db, const QString &sql) { prepare(db, sql); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepare(sqlite3 *db, const QString &sql);
    void finalize()
    {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    bool ok() const { return m_stmt != nullptr; }
    // The statement becomes the caller's to finalize.
    sqlite3_stmt *release()
    {
        sqlite3_stmt *s = m_stmt;
        m_stmt = nullptr;
        return s;
    }
    int rc() const { return m_rc; }
    sqlite3_stmt *get() const { return m_stmt; }
    bool bind(const QVariantList &params);
    int step() { return m_rc = detail::step(m_stmt); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v);
bool bindAll(sqlite3_stmt *stmt, const QVariantList &params);

// A stored column read back in the form the program gets (see Database.h).
QVariant readColumn(sqlite3_stmt *stmt, int column, FieldType type);

} // namespace zelvar::engine::detail
