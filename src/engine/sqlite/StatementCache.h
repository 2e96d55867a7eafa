#pragma once
// Prepared statements of the engine's own connections kept after use for the
// next statement of the same text: parsing and planning cost more than
// running most of the engine's short statements (a confirm runs a dozen).

#include <QByteArray>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvar::engine::detail {

// Used like Statement; on leaving scope the statement is reset and kept for
// the connection (a few dozen at most, the least recently used given up).
// Only on a connection that is closed through forgetStatements.
class ReusedStatement
{
public:
    ReusedStatement(sqlite3 *db, const QString &sql);
    ~ReusedStatement();
    ReusedStatement(const ReusedStatement &) = delete;
    ReusedStatement &operator=(const ReusedStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    int rc() const { return m_rc; }
    sqlite3_stmt *get() const { return m_stmt; }
    bool bind(const QVariantList &params);
    int step();

private:
    sqlite3 *m_db;
    QByteArray m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = 0;
};

// Finalizes every statement kept for the connection; before it closes.
void forgetStatements(sqlite3 *db);

} // namespace zelvar::engine::detail
