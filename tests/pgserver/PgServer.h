#pragma once
// The PostgreSQL server of the test run: scripts/test.sh starts a private
// cluster and exports ZELVAR_PG_URI. Each suite gets a database of its own,
// dropped when it ends. Without the server these suites fail: they never skip.

#include "engine/PgConnection.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <atomic>

namespace pgtest {

using namespace zelvar::engine;

// Runs body(desk) for every desk at once, each on a thread of its own;
// body gives how many of its steps failed, the sum comes back.
template<class F>
int runDesks(int desks, F &&body)
{
    std::atomic<int> failures{0};
    QList<QThread *> threads;
    for (int i = 0; i < desks; ++i) {
        threads << QThread::create([&, i] { failures += body(i); });
        threads.last()->start();
    }
    for (QThread *t : std::as_const(threads)) {
        t->wait();
        delete t;
    }
    return failures.load();
}

class ServerDatabase
{
public:
    ServerDatabase() = default;
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;
    ~ServerDatabase() { drop(); }

    // A new empty database; false with *error when there is no server.
    bool create(const QString &tag, QString *error)
    {
        const QString base = qEnvironmentVariable("ZELVAR_PG_URI");
        if (base.isEmpty()) {
            *error = QStringLiteral("ZELVAR_PG_URI is not set: run the tests through scripts/test.sh, which "
                                    "starts a PostgreSQL server for them.");
            return false;
        }
        m_base = base;
        m_name = QStringLiteral("zelvar_%1_%2").arg(tag).arg(QCoreApplication::applicationPid());
        if (!admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name), error)
            || !admin(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(m_name), error))
            return false;
        QUrl url(base);
        url.setPath(u'/' + m_name);
        m_uri = url.toString();
        return true;
    }

    QString uri() const { return m_uri; }
    QString name() const { return m_name; }

    // A statement on the new database outside the engine, as another program would.
    bool exec(const QString &sql, QString *error) const { return run(m_uri, sql, error); }

    // Values of the first column of a query on the new database.
    QVariantList values(const QString &sql) const
    {
        QVariantList out;
        withConnection(m_uri, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next())
                    out << q.value(0);
            return true;
        });
        return out;
    }

private:
    bool admin(const QString &sql, QString *error) const { return run(m_base, sql, error); }

    template<class F>
    static bool withConnection(const QString &uri, F &&body, QString *error = nullptr)
    {
        const std::optional<PgAddress> a = PgAddress::parse(uri, error);
        if (!a)
            return false;
        static int counter = 0;
        const QString name = QStringLiteral("pgtest_%1").arg(++counter);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(a->host);
            db.setPort(a->port);
            db.setDatabaseName(a->database);
            db.setUserName(a->user);
            ok = db.open();
            if (!ok && error)
                *error = QStringLiteral("Cannot reach the test server at %1: %2").arg(a->displayName(), db.lastError().text());
            if (ok)
                ok = body(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    static bool run(const QString &uri, const QString &sql, QString *error)
    {
        return withConnection(uri, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(sql))
                return true;
            if (error)
                *error = q.lastError().text() + QStringLiteral(" in: ") + sql;
            return false;
        }, error);
    }

    void drop()
    {
        if (m_name.isEmpty())
            return;
        QString ignored;
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name), &ignored);
        m_name.clear();
    }

    QString m_base, m_uri, m_name;
};

} // namespace pgtest
