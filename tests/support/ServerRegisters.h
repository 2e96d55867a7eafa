#pragma once
// Databases on the PostgreSQL server of the test run (scripts/test.sh starts
// a private cluster and exports ZELVAR_PG_URI), made, named, reached and
// dropped one way for every suite. By default the register suites keep their
// registers in files; with ZELVAR_TEST_BACKEND=server each register a test
// makes is a database of its own there. Without the server such a suite
// fails: it never skips.

#include <QList>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>

namespace zelvar::testing {

// Whether this run of the suite is on the server.
bool onServer();

// Where the register a test would keep at `path` lives: the path itself on
// files; on the server the address of a new empty database made for it (the
// same one for the same path, for the program's life). Empty, with *error,
// when the server cannot be reached.
QString registerLocation(const QString &path, QString *error = nullptr);

// A new empty database on the run's server named after `tag`; its address,
// or empty with *error. Dropped when the test program ends.
QString newServerDatabase(const QString &tag, QString *error = nullptr);

// A statement on a server database outside the engine, as another program
// would run it; false with *error on failure.
bool serverExec(const QString &uri, const QString &sql, QString *error = nullptr);

// The first column of a query on a server database, outside the engine;
// integers, booleans and floating values come typed, the rest as text and
// SQL null as a null variant. Empty when the query fails.
QVariantList serverValues(const QString &uri, const QString &sql);

// How many connections the server has to the database of the address, once
// those just closed have gone (-1 when it cannot be asked).
int serverConnections(const QString &uri);

// A database of the run's server for the life of the object: dropped with
// it, or when the test program ends if that comes first.
class ServerDatabase
{
public:
    ServerDatabase() = default;
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;
    ~ServerDatabase();

    // A new empty database; false with *error when there is no server.
    bool create(const QString &tag, QString *error);

    QString uri() const { return m_uri; }
    bool exec(const QString &sql, QString *error) const { return serverExec(m_uri, sql, error); }
    QVariantList values(const QString &sql) const { return serverValues(m_uri, sql); }

private:
    void drop();

    QString m_uri;
};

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

} // namespace zelvar::testing
