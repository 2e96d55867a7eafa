#pragma once
// Register locations that name a server register, beside those that name a
// file: how messages name them, when two name the same register, and the
// check and creation of a register on a server.

#include "engine/Database.h"
#include "engine/PgAddress.h"

#include <QString>

#include <memory>

namespace zelvar {

// The register as messages name it: a file's path, or host:port/database of a
// server register (never a password).
QString registerDisplayName(const QString &location);

// Whether two locations name the same register: files by the file they reach,
// server registers by host, port, database and user, however the address is
// spelt (a missing port is the server's default one).
bool sameRegister(const QString &a, const QString &b);

// What the user types to reach a server register.
struct ServerAddress {
    QString host; // a name, an address, or the folder of a local socket
    int port = 0; // 0 = the server's default
    QString database;
    QString user;
    QString sslmode; // empty = libpq's default
};

// The address as the first line of database.ini holds it.
QString serverLocation(const ServerAddress &address);

// Connects to the server register at uri and makes the register table and
// its catalogue there when the database has none (the same table as a new
// register file). A database with tables of the same names and another
// shape is refused and nothing is written. nullptr and *error on failure.
std::unique_ptr<engine::Database> connectServerRegister(const QString &uri, QString *error);

} // namespace zelvar
