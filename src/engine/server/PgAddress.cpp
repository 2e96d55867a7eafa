#include "engine/server/PgConnection.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace zelvar::engine {

namespace {

// Connection parameters a URI may carry besides host, port, database and
// user. Values reach libpq's connection string unquoted through the driver,
// so they are held to characters that cannot start another parameter.
const char *const allowedOptions[] = {"sslmode", "connect_timeout", "application_name", "sslrootcert",
                                      "sslcert", "sslkey", "sslcrl", "passfile", "gssencmode",
                                      "keepalives", "keepalives_idle", "keepalives_interval",
                                      "keepalives_count", "tcp_user_timeout", "target_session_attrs"};

bool isAllowedOption(const QString &key)
{
    for (const char *k : allowedOptions)
        if (key == QLatin1StringView(k))
            return true;
    return false;
}

} // namespace

QString PgAddress::displayName() const
{
    // Without a host or port this gives "localhost/register"; user and options are not shown.
    QString s = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (port > 0)
        s += u':' + QString::number(port);
    return s + u'/' + database;
}

std::optional<PgAddress> PgAddress::parse(const QString &uri, QString *error)
{
    const auto failed = [&](const QString &why) -> std::optional<PgAddress> {
        if (error)
            *error = QStringLiteral("Not a server register address (postgresql://user@host:port/database): ") + why;
        return std::nullopt;
    };
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return failed(url.errorString());
    const QString scheme = url.scheme().toLower();
    if (scheme != u"postgresql" && scheme != u"postgres")
        return failed(QStringLiteral("the address must begin with postgresql://."));
    // The test for ':' also catches "user:@host", where the password is there but empty.
    if (!url.password().isEmpty() || url.userInfo().contains(u':'))
        return failed(QStringLiteral("a password is never part of the address; it comes from the password file, "
                                     "the environment or the password dialog."));
    // An unescaped '#' in a database name would cut it short: "/reg#1" has the path "/reg", which
    // names another database.
    if (url.hasFragment())
        return failed(QStringLiteral("the address has a '#' part."));
    PgAddress a;
    a.host = url.host(QUrl::FullyDecoded);
    // 0 stands for a port not given, and displayName then leaves it out.
    a.port = url.port(0);
    a.user = url.userName(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    a.database = path;
    static const QRegularExpression safeValue(QStringLiteral("^[A-Za-z0-9_./:@+-]*$"));
    const QUrlQuery query(url);
    // Items are taken in their order, so of two "host" items the last one counts, while a repeated
    // option is appended each time.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"host") {
            a.host = value;
        } else if (key == u"port") {
            bool ok = false;
            a.port = value.toInt(&ok);
            if (!ok)
                return failed(QStringLiteral("the port is not a number."));
        } else if (key == u"dbname") {
            a.database = value;
        } else if (key == u"user") {
            a.user = value;
        } else if (key == u"password") {
            return failed(QStringLiteral("a password is never part of the address; it comes from the password "
                                         "file, the environment or the password dialog."));
        } else if (!isAllowedOption(key)) {
            return failed(QStringLiteral("the parameter '%1' is not supported.").arg(key));
        } else if (!safeValue.match(value).hasMatch()) {
            return failed(QStringLiteral("the value of '%1' holds characters that are not allowed.").arg(key));
        } else {
            a.options.append({key, value});
        }
    }
    // Tested after the loop, so that a list in "?host=a,b" is refused too.
    if (a.host.contains(u','))
        return failed(QStringLiteral("only one host can be named."));
    // toInt accepts any int, so "?port=70000" gets through the loop and is stopped here.
    if (a.port < 0 || a.port > 65535)
        return failed(QStringLiteral("the port is out of range."));
    if (a.database.isEmpty())
        return failed(QStringLiteral("the database name is missing."));
    return a;
}

} // namespace zelvar::engine
