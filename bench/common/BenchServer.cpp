/*
 * Keeps one administrative connection on which the databases of a run are created and dropped,
 * with helpers that run SQL and escape COPY values. open() has to succeed before create() or
 * drop(), since both work through m_admin, and create() builds its address from m_base.
 */
#include "BenchServer.h"

#include <QUrl>

#include <cstdio>

namespace zelvar::bench {

bool pqOk(PGresult *r, PGconn *c, const char *what)
{
    const ExecStatusType s = PQresultStatus(r);
    // COPY_IN counts as success so that a COPY FROM STDIN can be started through pqExec().
    const bool good = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN;
    if (!good)
        std::fprintf(stderr, "%s: %s\n", what, PQerrorMessage(c));
    PQclear(r);
    return good;
}

bool pqExec(PGconn *c, const char *sql)
{
    return pqOk(PQexec(c, sql), c, sql);
}

void appendCopyText(QByteArray *line, QByteArrayView text)
{
    for (const char ch : text) {
        switch (ch) {
        case '\\': line->append("\\\\"); break;
        case '\t': line->append("\\t"); break;
        case '\n': line->append("\\n"); break;
        case '\r': line->append("\\r"); break;
        default: line->append(ch);
        }
    }
}

BenchServer::~BenchServer()
{
    PQfinish(m_admin);
}

bool BenchServer::open()
{
    m_base = qEnvironmentVariable("ZELVAR_PG_URI");
    if (m_base.isEmpty()) {
        std::fprintf(stderr, "ZELVAR_PG_URI is not set: the address of a PostgreSQL server to use "
                             "(scripts/pgcluster.sh starts one)\n");
        return false;
    }
    m_admin = PQconnectdb(m_base.toUtf8().constData());
    if (PQstatus(m_admin) != CONNECTION_OK) {
        std::fprintf(stderr, "server: %s\n", PQerrorMessage(m_admin));
        return false;
    }
    // Silences the notice that DROP DATABASE IF EXISTS gives when there is nothing to drop.
    return pqExec(m_admin, "SET client_min_messages = warning");
}

QString BenchServer::create(const QString &name)
{
    drop(name);
    const QByteArray sql = "CREATE DATABASE " + name.toLatin1() + " ENCODING 'UTF8' TEMPLATE template0";
    if (!pqExec(m_admin, sql.constData()))
        return {};
    QUrl url(m_base);
    // Only the database part changes; user, host, port and query stay as in m_base.
    url.setPath(u'/' + name);
    return url.toString();
}

void BenchServer::drop(const QString &name)
{
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail.
    pqExec(m_admin, QByteArray("DROP DATABASE IF EXISTS " + name.toLatin1() + " WITH (FORCE)").constData());
}

} // namespace zelvar::bench
