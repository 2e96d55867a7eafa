#pragma once
// The engine suites on both back ends: each suite runs on register files,
// and its twin <suite>_server (zelvar_server_twin) runs it again on server
// registers (a database of their own on the run's PostgreSQL server, see
// tests/support/ServerRegisters.h; without the server they fail). A case
// that makes register files of its own, reads the SQLite handle or needs
// no register at all starts with ZELVAR_FILES_ONLY(): the twin skips it.

#include "EngineFixture.h"
#include "ServerRegisters.h"
#include "engine/server/PgConnection.h"

#include <list>

#define ZELVAR_FILES_ONLY()                                                                  \
    do {                                                                                     \
        if (zelvar::testing::onServer())                                                     \
            QSKIP("does not go through the suite's registers: nothing of a server to test"); \
    } while (false)

namespace enginetest {

// The registers of a suite, on the back end its run is for.
class Registers
{
public:
    bool onServer() const { return zelvar::testing::onServer(); }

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
    int m_made = 0;
    QTemporaryDir m_dir;
    std::list<std::unique_ptr<zelvar::testing::ServerDatabase>> m_servers;
};

} // namespace enginetest
