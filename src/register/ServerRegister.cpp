#include "register/ServerRegister.h"

#include "engine/Database.h"
#include "register/Register.h"
#include "register/RegisterTable.h"

#include <QUrl>
#include <QUrlQuery>

namespace zelvar {

namespace {
constexpr int DefaultServerPort = 5432;
} // namespace

QString registerDisplayName(const QString &location)
{
    if (!engine::Database::isServerLocation(location))
        return location;
    const std::optional<engine::PgAddress> a = engine::PgAddress::parse(location);
    // An address that does not parse is never shown whole: it may hold a password.
    return a ? a->displayName() : QStringLiteral("postgresql://…");
}

bool sameRegister(const QString &a, const QString &b)
{
    const bool serverA = engine::Database::isServerLocation(a);
    if (serverA != engine::Database::isServerLocation(b))
        return false;
    if (!serverA)
        return sameFile(a, b);
    const std::optional<engine::PgAddress> x = engine::PgAddress::parse(a);
    const std::optional<engine::PgAddress> y = engine::PgAddress::parse(b);
    if (!x || !y)
        return false;
    const auto port = [](int p) { return p > 0 ? p : DefaultServerPort; };
    return x->host.compare(y->host, Qt::CaseInsensitive) == 0 && port(x->port) == port(y->port)
        && x->database == y->database && x->user == y->user;
}

QString serverLocation(const ServerAddress &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    QUrlQuery query;
    // A socket folder is no host name: libpq takes it as a parameter.
    if (address.host.startsWith(u'/'))
        query.addQueryItem(QStringLiteral("host"), address.host);
    else
        url.setHost(address.host);
    if (!address.user.isEmpty())
        url.setUserName(address.user);
    if (address.port > 0) {
        if (address.host.startsWith(u'/'))
            query.addQueryItem(QStringLiteral("port"), QString::number(address.port));
        else
            url.setPort(address.port);
    }
    url.setPath(u'/' + address.database);
    if (!address.sslmode.isEmpty())
        query.addQueryItem(QStringLiteral("sslmode"), address.sslmode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

std::unique_ptr<engine::Database> connectServerRegister(const QString &uri, QString *error)
{
    std::unique_ptr<engine::Database> c = engine::Database::openServerDatabase(uri, error);
    if (!c)
        return nullptr;
    if (!c->ensureRegister(zelvarinoTableDef(), RegisterLocale)) {
        const engine::FileProblem problem = c->problemOf(c->lastError());
        if (error)
            *error = problem.kind == engine::FileProblem::Kind::None ? c->lastError() : fileProblemReason(problem);
        return nullptr;
    }
    return c;
}

} // namespace zelvar
