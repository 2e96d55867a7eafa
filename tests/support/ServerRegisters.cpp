/*
 * Makes throwaway PostgreSQL databases for the tests, runs statements on them over short libpq
 * connections, and drops them again. One record for the whole process lists the databases still to
 * be dropped: newServerDatabase adds a name, ServerDatabase takes its own out early, and dropMade
 * clears the rest when the application object goes. A single mutex that is not recursive guards
 * this record, so code holding it must not call a function that locks it.
 */
#include "ServerRegisters.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>

namespace zelvar::testing {

namespace {

// libpq rather than the engine or Qt's driver: the databases are dropped
// as the application object goes, when Qt's plugins may be gone.
bool runOn(const QString &uri, const QString &sql, QString *error)
{
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        // Several statements in one string run as one transaction, so CREATE DATABASE and DROP
        // DATABASE have to be sent alone.
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    if (!ok && error)
        *error = QString::fromUtf8(PQerrorMessage(c)).trimmed() + QStringLiteral(" (") + sql + u')';
    // Needed after a failed connection as well, and only once the error message has been copied,
    // because the text belongs to the connection.
    PQfinish(c);
    return ok;
}

// names holds what is still to be dropped, and byPath gives a path asked for twice the same
// database. admin must be set before a name is added, since the drops connect through it.
struct Made {
    QMutex mutex;
    QString admin; // the server's own database, where databases are made and dropped
    QStringList names;
    bool dropAtExit = false;
    QHash<QString, QString> byPath;
    int counter = 0;
};

Made &made()
{
    static Made m;
    return m;
}

void dropNamed(const QString &admin, const QString &name)
{
    // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
    runOn(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), nullptr);
}

// When the application object goes, while libpq's own libraries still work
// (they are shut down by exit handlers of their own).
void dropMade()
{
    Made &m = made();
    QMutexLocker lock(&m.mutex);
    for (const QString &n : std::as_const(m.names))
        dropNamed(m.admin, n);
    m.names.clear();
}

QVariant typed(const PGresult *r, int row)
{
    // An SQL null becomes an invalid QVariant, which keeps it apart from an empty string.
    if (PQgetisnull(r, row, 0))
        return {};
    const QByteArray v(PQgetvalue(r, row, 0), PQgetlength(r, row, 0));
    // Type numbers of the server's built-in types, fixed in its catalogue.
    switch (PQftype(r, 0)) {
    case 16:
        // Results arrive in text form, where a boolean is t or f.
        return v == "t";
    case 20:
        return v.toLongLong();
    case 21:
    case 23:
        return v.toInt();
    case 700:
    case 701:
        return v.toDouble();
    default:
        return QString::fromUtf8(v);
    }
}

} // namespace

bool onServer()
{
    return qEnvironmentVariable("ZELVAR_TEST_BACKEND") == u"server";
}

QString newServerDatabase(const QString &tag, QString *error)
{
    const QString base = qEnvironmentVariable("ZELVAR_PG_URI");
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("ZELVAR_PG_URI is not set: run the tests through scripts/test.sh, which starts "
                                    "a PostgreSQL server for them.");
        return {};
    }
    Made &m = made();
    // Held while the server creates the database, so calls from several threads run one after
    // another.
    QMutexLocker lock(&m.mutex);
    m.admin = base;
    // Lower-case letters and digits only: the name goes into statements unquoted.
    QString stem = tag.toLower();
    stem.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    // Tag "Reg-1.mdb" in process 412 gives zt_reg1mdb_412_1 on the first call. Process id and
    // counter keep names apart when stems are equal or empty, and the cut to 30 stays within the
    // server's limit of 63 bytes.
    const QString name = QStringLiteral("zt_%1_%2_%3")
                             .arg(stem.left(30))
                             .arg(QCoreApplication::applicationPid())
                             .arg(++m.counter);
    // template0 accepts an encoding other than that of the server's default template.
    if (!runOn(base, QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name), error))
        return {};
    if (!m.dropAtExit)
        qAddPostRoutine(dropMade);
    m.dropAtExit = true;
    // Recorded only once the database exists; a failed creation uses up its number but leaves
    // nothing to drop.
    m.names << name;
    QUrl url(base);
    // Only the path changes, so user, host and options stay those of the base URI.
    url.setPath(u'/' + name);
    return url.toString();
}

QString registerLocation(const QString &path, QString *error)
{
    if (!onServer())
        return path;
    Made &m = made();
    {
        // The block releases the lock before newServerDatabase takes it again; holding on to it
        // would deadlock.
        QMutexLocker lock(&m.mutex);
        const auto it = m.byPath.constFind(path);
        if (it != m.byPath.constEnd())
            return it.value();
    }
    const QString uri = newServerDatabase(path.section(u'/', -1), error);
    // A failure is not remembered, so the next call for this path tries again.
    if (!uri.isEmpty()) {
        QMutexLocker lock(&m.mutex);
        m.byPath.insert(path, uri);
    }
    return uri;
}

int serverConnections(const QString &uri)
{
    const QString base = qEnvironmentVariable("ZELVAR_PG_URI");
    // Connects to the base database, so that this session is not counted among those of the
    // database asked about.
    PGconn *c = PQconnectdb(base.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        PQfinish(c);
        return -1;
    }
    const QByteArray name = QUrl(uri).path().mid(1).toUtf8();
    const char *params[] = {name.constData()};
    const auto count = [&] {
        PGresult *r = PQexecParams(c, "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE datname = $1", 1,
                                   nullptr, params, nullptr, nullptr, 0);
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : -1;
        PQclear(r);
        return n;
    };
    // A server process ends a moment after its client hangs up: the count
    // is taken when it holds still.
    int n = count();
    // Counts of 2, 1, 1 return 1 after two pauses. If the number keeps moving, the last count is
    // returned after 50 pauses, about a second.
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(20);
        const int again = count();
        if (again == n)
            break;
        n = again;
    }
    PQfinish(c);
    return n;
}

bool serverExec(const QString &uri, const QString &sql, QString *error)
{
    return runOn(uri, sql, error);
}

QVariantList serverValues(const QString &uri, const QString &sql)
{
    QVariantList out;
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        // Only the first column is read. A failed query gives an empty list, just as one without
        // rows does.
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                out << typed(r, i);
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

ServerDatabase::~ServerDatabase()
{
    drop();
}

void ServerDatabase::drop()
{
    if (m_uri.isEmpty())
        return;
    const QString name = QUrl(m_uri).path().mid(1);
    Made &m = made();
    QMutexLocker lock(&m.mutex);
    // Once dropMade has emptied the list the name is not found, so an object that outlives the
    // application sends no second drop.
    if (m.names.removeOne(name))
        dropNamed(m.admin, name);
    m_uri.clear();
}

bool ServerDatabase::create(const QString &tag, QString *error)
{
    // An object holds one database at a time, so an earlier one goes first, even if the new
    // creation then fails.
    drop();
    m_uri = newServerDatabase(tag, error);
    return !m_uri.isEmpty();
}

} // namespace zelvar::testing
