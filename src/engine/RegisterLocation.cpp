/*
 * Turns the text naming a register into a value of kind none, file or server, and compares such
 * values. The public constructor sorts the text by its scheme and has server addresses parsed,
 * keeping either the fields or an error. ofServer() builds an address from fields and sends it
 * through that same constructor, while ofFile() sets the kind directly.
 */
#include "engine/RegisterLocation.h"

#include "engine/PgAddress.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace zelvar::engine {

namespace {
constexpr int DefaultServerPort = 5432;

// Surrounding blanks are ignored for this test only; the caller keeps and parses the text
// untrimmed.
bool namesServer(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive);
}
} // namespace

RegisterLocation::RegisterLocation(const QString &text)
    : m_text(text)
{
    if (text.isEmpty())
        return;
    if (!namesServer(text)) {
        m_kind = Kind::File;
        return;
    }
    m_kind = Kind::Server;
    const std::optional<PgAddress> a = PgAddress::parse(text, &m_error);
    if (!a)
        return;
    // isValid() takes an empty error as acceptance, so nothing may remain here after a successful
    // parse.
    m_error.clear();
    m_server.host = a->host;
    m_server.port = a->port;
    m_server.database = a->database;
    m_server.user = a->user;
    for (const auto &[key, value] : a->options)
        if (key == u"sslmode")
            m_server.sslmode = value;
    m_serverName = a->displayName();
}

RegisterLocation RegisterLocation::ofFile(const QString &path)
{
    RegisterLocation l;
    l.m_text = path;
    l.m_kind = path.isEmpty() ? Kind::None : Kind::File;
    return l;
}

RegisterLocation RegisterLocation::ofServer(const ServerAddress &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    QUrlQuery query;
    // A socket folder is no host name: libpq takes it as a parameter.
    const bool socket = address.host.startsWith(u'/');
    if (socket)
        query.addQueryItem(QStringLiteral("host"), address.host);
    else
        url.setHost(address.host);
    if (!address.user.isEmpty())
        url.setUserName(address.user);
    if (address.port > 0) {
        if (socket)
            query.addQueryItem(QStringLiteral("port"), QString::number(address.port));
        else
            url.setPort(address.port);
    }
    url.setPath(u'/' + address.database);
    if (!address.sslmode.isEmpty())
        query.addQueryItem(QStringLiteral("sslmode"), address.sslmode);
    if (!query.isEmpty())
        url.setQuery(query);
    // Full encoding keeps reserved characters from breaking the address: a database "my db"
    // becomes my%20db.
    return RegisterLocation(url.toString(QUrl::FullyEncoded));
}

QString RegisterLocation::displayName() const
{
    if (m_kind != Kind::Server)
        return m_text;
    return m_error.isEmpty() ? m_serverName : QStringLiteral("postgresql://…");
}

bool RegisterLocation::sameRegister(const RegisterLocation &other) const
{
    if (m_kind != other.m_kind || m_kind == Kind::None)
        return false;
    if (m_kind == Kind::File) {
        // canonicalFilePath() resolves links but is empty for a missing file, so two different
        // missing paths would match; absolute paths are compared unless both exist.
        const QFileInfo fa(m_text), fb(other.m_text);
        if (fa.exists() && fb.exists())
            return fa.canonicalFilePath() == fb.canonicalFilePath();
        return fa.absoluteFilePath() == fb.absoluteFilePath();
    }
    if (!isValid() || !other.isValid())
        return false;
    const ServerAddress &x = m_server, &y = other.m_server;
    // Port 0 and port 5432 compare equal. A differing sslmode does not separate two registers.
    const auto port = [](int p) { return p > 0 ? p : DefaultServerPort; };
    return x.host.compare(y.host, Qt::CaseInsensitive) == 0 && port(x.port) == port(y.port)
        && x.database == y.database && x.user == y.user;
}

} // namespace zelvar::engine
