/*
 * Holds server passwords in the memory of the process, one per address. Addresses are parsed into
 * a key first, outside the lock, and the mutex then guards each access to the shared hash. A
 * separate test tells from an error's text whether a password was missing or refused.
 */
#include "engine/ServerPasswords.h"

#include "engine/server/PgConnection.h"

#include <QHash>
#include <QMutex>

namespace zelvar::engine::ServerPasswords {

namespace {

QMutex mutex;

QHash<QString, QString> &store()
{
    // Built on first use; callers must hold the mutex.
    static QHash<QString, QString> s;
    return s;
}

// One key for every way of writing the same address.
QString keyOf(const QString &location)
{
    const std::optional<PgAddress> a = PgAddress::parse(location);
    if (!a)
        return {};
    return a->host + u'\n' + QString::number(a->port) + u'\n' + a->database + u'\n' + a->user;
}

} // namespace

void remember(const QString &location, const QString &password)
{
    const QString key = keyOf(location);
    if (key.isEmpty())
        return;
    const QMutexLocker lock(&mutex);
    store().insert(key, password);
}

QString lookup(const QString &location)
{
    const QString key = keyOf(location);
    // An address that does not parse has an empty key, under which remember() stores nothing, so
    // the answer is an empty text.
    const QMutexLocker lock(&mutex);
    return store().value(key);
}

void forget(const QString &location)
{
    const QString key = keyOf(location);
    const QMutexLocker lock(&mutex);
    store().remove(key);
}

bool isPasswordFailure(const QString &errorText)
{
    // libpq's own texts (client side, and the server's authentication reply).
    return errorText.contains(QLatin1StringView("no password supplied"), Qt::CaseInsensitive)
        || errorText.contains(QLatin1StringView("password authentication failed"), Qt::CaseInsensitive);
}

} // namespace zelvar::engine::ServerPasswords
