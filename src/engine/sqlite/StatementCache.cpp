// The statements kept prepared per connection, and their handing out and back.
#include "engine/sqlite/StatementCache.h"

#include "engine/sqlite/Sqlite.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvar::engine::detail {

namespace {

constexpr size_t KeptPerConnection = 32;

// One store for all connections and threads. A statement in use is not listed here, so the lock
// covers the lists, not the running of statements.
struct Kept {
    std::mutex lock;
    // Idle statements per connection, the most recently used last.
    std::unordered_map<sqlite3 *, std::vector<std::pair<QByteArray, sqlite3_stmt *>>> idle;
};

Kept &kept()
{
    static Kept k;
    return k;
}

// Taking a statement removes it from the list, so two users of the same text at once get separate
// statements. The text must match byte for byte.
sqlite3_stmt *takeKept(sqlite3 *db, const QByteArray &sql)
{
    Kept &k = kept();
    const std::lock_guard<std::mutex> guard(k.lock);
    const auto it = k.idle.find(db);
    if (it == k.idle.end())
        return nullptr;
    auto &list = it->second;
    for (auto s = list.rbegin(); s != list.rend(); ++s) {
        if (s->first == sql) {
            sqlite3_stmt *stmt = s->second;
            // A reverse iterator's base() lies one element further on: for a match at index 1,
            // s.base() is index 2 and next(s).base() is index 1.
            list.erase(std::next(s).base());
            return stmt;
        }
    }
    return nullptr;
}

void keep(sqlite3 *db, QByteArray sql, sqlite3_stmt *stmt)
{
    sqlite3_stmt *dropped = nullptr;
    {
        Kept &k = kept();
        const std::lock_guard<std::mutex> guard(k.lock);
        auto &list = k.idle[db];
        // With 32 idle, the front one, returned longest ago, makes room.
        if (list.size() >= KeptPerConnection) {
            dropped = list.front().second;
            list.erase(list.begin());
        }
        list.emplace_back(std::move(sql), stmt);
    }
    // Finalized after the lock is released; null when nothing was dropped.
    sqlite3_finalize(dropped);
}

} // namespace

ReusedStatement::ReusedStatement(sqlite3 *db, const QString &sql) : m_db(db), m_sql(sql.toUtf8())
{
    m_stmt = takeKept(db, m_sql);
    if (m_stmt)
        return;
    m_rc = sqlite3_prepare_v3(db, m_sql.constData(), int(m_sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (m_rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

ReusedStatement::~ReusedStatement()
{
    if (!m_stmt)
        return;
    // The reset ends the statement's read, so an idle one holds no file lock; clearing the
    // bindings keeps old values from the next user.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    keep(m_db, std::move(m_sql), m_stmt);
}

bool ReusedStatement::bind(const QVariantList &params)
{
    return bindAll(m_stmt, params);
}

int ReusedStatement::step()
{
    return m_rc = detail::step(m_stmt);
}

// Must run after the connection's last ReusedStatement is gone, since its destructor would list a
// statement again.
void forgetStatements(sqlite3 *db)
{
    std::vector<std::pair<QByteArray, sqlite3_stmt *>> list;
    {
        Kept &k = kept();
        const std::lock_guard<std::mutex> guard(k.lock);
        const auto it = k.idle.find(db);
        if (it == k.idle.end())
            return;
        list = std::move(it->second);
        k.idle.erase(it);
    }
    for (const auto &s : list)
        sqlite3_finalize(s.second);
}

} // namespace zelvar::engine::detail
