#pragma once
// Where a register lives, as the first line of database.ini names it: a
// file's path, or the address of a register on a PostgreSQL server
// (postgresql://user@host:port/database, libpq's syntax, one host, never a
// password). The text is parsed once, here, into a value that knows how
// messages name the register and when two locations reach the same one;
// nothing above the engine looks into a location's text.

#include <QString>

namespace zelvar::engine {

// What the user types to reach a server register.
struct ServerAddress {
    QString host; // a name, an address, or the folder of a local socket
    int port = 0; // 0 = the server's default
    QString database;
    QString user;
    QString sslmode; // empty = libpq's default
};

class RegisterLocation
{
public:
    enum class Kind { None, File, Server };

    RegisterLocation() = default; // no register named
    // A location as database.ini holds it: a server address when it begins
    // with postgresql:// or postgres://, a file's path otherwise.
    explicit RegisterLocation(const QString &text);
    // A file's path, whatever its text looks like.
    static RegisterLocation ofFile(const QString &path);
    // The address as the first line of database.ini is to hold it.
    static RegisterLocation ofServer(const ServerAddress &address);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::None; }
    bool isFile() const { return m_kind == Kind::File; }
    bool isServer() const { return m_kind == Kind::Server; }
    // A file, or a server address the engine takes; error() says why not.
    bool isValid() const { return m_kind != Kind::None && m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The text as given (as database.ini holds it).
    const QString &text() const { return m_text; }
    // The register as messages name it: the file's path, or
    // host:port/database of a server register (never a password, and never
    // the whole text of an address the engine refuses: it may hold one).
    QString displayName() const;
    // A server register's address as fields (empty for a file or an
    // address refused).
    const ServerAddress &serverAddress() const { return m_server; }

    // Files by the file they reach, server registers by host, port,
    // database and user however the address is spelt (a missing port is the
    // server's default one); an address refused is the same as none.
    bool sameRegister(const RegisterLocation &other) const;

private:
    Kind m_kind = Kind::None;
    QString m_text;
    QString m_error;
    ServerAddress m_server;
    QString m_serverName; // host:port/database
};

} // namespace zelvar::engine
