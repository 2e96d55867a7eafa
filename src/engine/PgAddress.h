#pragma once
// The address of a server register, as callers above the engine read and
// show it; the connection itself is the server wing's (server/PgConnection.h).

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zelvar::engine {

// Where a server register lives: a postgresql:// URI in libpq's syntax with
// one host. A password inside the URI is refused: it comes from libpq's
// password file or environment, or is handed over in memory.
struct PgAddress {
    QString host; // a name, an address, or a socket folder (from ?host=)
    int port = 0; // 0 = libpq's default
    QString database;
    QString user;
    QList<std::pair<QString, QString>> options; // sslmode, connect_timeout, ...

    // host:port/database, for messages: never a password.
    QString displayName() const;
    static std::optional<PgAddress> parse(const QString &uri, QString *error = nullptr);
};

} // namespace zelvar::engine
