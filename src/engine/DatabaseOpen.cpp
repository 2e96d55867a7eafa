// Where a register is opened: the one place that chooses its back end.
#include "engine/DatabasePrivate.h"
#include "engine/server/PgStore.h"
#include "engine/sqlite/SqliteStore.h"

namespace zelvar::engine {

// The form of the path alone decides the store: a server address is opened trimmed, a file path
// exactly as given. On failure the result is null and the reason goes to *error when the caller
// passed one. *problem is emptied before anything else, so a FileProblem used for several
// registers never carries a finding over from the one before.
std::unique_ptr<Database> Database::open(const QString &path, QString *error, FileProblem *problem)
{
    QString err;
    QString locale;
    if (problem)
        *problem = {};
    const auto failed = [&](const QString &e) -> std::unique_ptr<Database> {
        if (error)
            *error = e;
        return nullptr;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("No database file name given."));
    if (isServerLocation(path)) {
        std::unique_ptr<detail::PgStore> server =
            detail::PgStore::open(path.trimmed(), &locale, &err, problem);
        // The waits of a file's handles: a lock wait for the busy timeout, the
        // statement deadline as the server's statement timeout.
        if (server && !server->setTimeouts(defaultBusyMs(), defaultDeadlineMs())) {
            // The text is copied before reset(), because the store that holds it goes with it. The
            // null pointer then leads into the same failure exit as a server that did not open.
            err = server->lastErrorText();
            server.reset();
        }
        if (!server)
            return failed(err);
        return Private::over(std::move(server), path.trimmed(), locale);
    }
    std::unique_ptr<detail::SqliteStore> file = detail::SqliteStore::open(path, &locale, &err, problem);
    if (!file)
        return failed(err);
    return Private::over(std::move(file), path, locale);
}

// Takes server addresses only and hands the location on untrimmed, together with the password. The
// handle starts with an empty locale, as this way of opening asks the store for none.
std::unique_ptr<Database> Database::openServerDatabase(const QString &location, QString *error,
                                                       const QString &password)
{
    QString err;
    if (!isServerLocation(location)) {
        if (error)
            *error = QStringLiteral("Not a server register's address: ") + location;
        return nullptr;
    }
    std::unique_ptr<detail::PgStore> server =
        detail::PgStore::openDatabase(location, &err, password);
    if (!server) {
        if (error)
            *error = err;
        return nullptr;
    }
    return Private::over(std::move(server), location, QString());
}

// The locale is the caller's choice here, where open() gets it from the store.
std::unique_ptr<Database> Database::create(const QString &path, const QString &locale, QString *error)
{
    const auto failed = [&](const QString &e) -> std::unique_ptr<Database> {
        if (error)
            *error = e;
        return nullptr;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("No database file name given."));
    // Not a file name, whatever the folder holds: a server register is made on its server.
    if (isServerLocation(path))
        return failed(QStringLiteral("A server register is not a file: it is made on its server when the program "
                                     "first connects to it."));
    QString err;
    std::unique_ptr<detail::SqliteStore> file = detail::SqliteStore::create(path, locale, &err);
    if (!file)
        return failed(err);
    return Private::over(std::move(file), path, locale);
}

} // namespace zelvar::engine
