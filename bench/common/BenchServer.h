#pragma once
// The PostgreSQL server of a benchmark run: ZELVAR_PG_URI (password in
// PGPASSWORD or ~/.pgpass), a role that may create databases. The databases
// of a run are made and dropped on a connection to the server's own one.

#include <QByteArrayView>
#include <QString>

#include <libpq-fe.h>

namespace zelvar::bench {

// Whether the result is a success (a command, rows, or a COPY under way);
// cleared either way, libpq's message on stderr after `what` when not.
bool pqOk(PGresult *r, PGconn *c, const char *what);
bool pqExec(PGconn *c, const char *sql);

// COPY's text format of a value: backslash, tab and line ends escaped.
void appendCopyText(QByteArray *line, QByteArrayView text);

class BenchServer
{
public:
    BenchServer() = default;
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;
    ~BenchServer();

    // Connects; false with the reason on stderr.
    bool open();

    // A new empty database of the name (letters, digits and underscores),
    // one left from an earlier run dropped first; its address, or empty.
    QString create(const QString &name);
    void drop(const QString &name);

    PGconn *admin() const { return m_admin; }

private:
    QString m_base;
    PGconn *m_admin = nullptr;
};

} // namespace zelvar::bench
