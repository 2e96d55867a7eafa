#pragma once
// The engine suites on both back ends: each suite runs whole on register
// files, then the functions that do not poke the file itself run again on
// server registers (a database of their own on the run's PostgreSQL server,
// see tests/support/ServerRegisters.h; without the server they fail).

#include "EngineFixture.h"
#include "ServerRegisters.h"
#include "engine/PgConnection.h"

#include <list>

namespace enginetest {

enum class Backend { File, Server };

class Registers
{
public:
    explicit Registers(Backend backend) : m_backend(backend) {}
    Backend backend() const { return m_backend; }
    bool onServer() const { return m_backend == Backend::Server; }

    // A new register named after name (a new one at every call) holding the
    // empty register table; *location is where it opens again.
    std::unique_ptr<Database> empty(const QString &name, QString *location = nullptr)
    {
        QString err;
        std::unique_ptr<Database> db;
        const int made = m_made++;
        if (!onServer()) {
            const QString path = m_dir.filePath(QString::number(made) + u'_' + name);
            db = zelvar::testing::createFile(path, &err);
            if (db && !db->createTable(registerLayout()))
                err = db->lastError(), db.reset();
            if (location)
                *location = path;
        } else {
            auto &server = *m_servers.emplace_back(std::make_unique<zelvar::testing::ServerDatabase>());
            if (server.create(name + QString::number(made), &err)) {
                auto pg = PgConnection::open(server.uri(), &err);
                if (pg && pg->ensureRegister(registerLayout(), zelvar::testing::registerLocale())) {
                    pg.reset();
                    db = Database::open(server.uri(), &err);
                } else if (pg) {
                    err = pg->lastError();
                }
            }
            if (location)
                *location = server.uri();
        }
        if (!db)
            qWarning() << "cannot make the register" << name << ":" << err;
        return db;
    }

    // The same with the sample rows.
    std::unique_ptr<Database> sample(const QString &name, QString *location = nullptr)
    {
        auto db = empty(name, location);
        return db && addSampleRows(*db) ? std::move(db) : nullptr;
    }

private:
    Backend m_backend;
    int m_made = 0;
    QTemporaryDir m_dir;
    std::list<std::unique_ptr<zelvar::testing::ServerDatabase>> m_servers;
};

// Runs the suite on files, then serverFunctions on server registers; the
// arguments given narrow both runs alike.
template<class Suite>
int runOnBothBackends(int argc, char **argv, const QStringList &serverFunctions)
{
    QCoreApplication app(argc, argv);
    Suite files(Backend::File);
    int rc = QTest::qExec(&files, argc, argv);
    const QStringList args = app.arguments();
    QStringList server{args.first()}, asked;
    for (const QString &a : args.mid(1))
        (a.startsWith(u'-') ? server : asked) << a;
    const qsizetype options = server.size();
    for (const QString &f : serverFunctions)
        if (asked.isEmpty() || asked.contains(f))
            server << f;
    if (server.size() > options) {
        Suite onServer(Backend::Server);
        rc |= QTest::qExec(&onServer, server);
    }
    return rc;
}

} // namespace enginetest
