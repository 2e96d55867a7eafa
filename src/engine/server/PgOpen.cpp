// The server register opened: a database that holds a register of ours,
// checked before anything of ours touches it, or one as it is.
#include "engine/server/PgStore.h"

namespace zelvar::engine::detail {

std::unique_ptr<PgStore> PgStore::open(const QString &location, QString *locale,
                                       QString *error, FileProblem *problem)
{
    std::unique_ptr<PgConnection> c = PgConnection::open(location, error);
    if (!c)
        return nullptr;
    std::unique_ptr<PgStore> r(new PgStore(std::move(c)));
    r->m_location = location;
    PgConnection::Private &p = r->p();
    bool catalogue = false;
    if (!p.checkObjects()) {
        *error = p.lastError;
        if (problem)
            *problem = p.problemOf(p.lastError);
        return nullptr;
    }
    if (!r->ownTableExists(QStringLiteral("zelvar_meta"), &catalogue)) {
        *error = p.lastError;
        return nullptr;
    }
    QString application;
    int format = 0;
    bool token = false;
    pg::Rows q;
    if (catalogue) {
        if (!p.run(QStringLiteral("SELECT key, value FROM zelvar_meta"), {}, &q)) {
            *error = p.lastError;
            return nullptr;
        }
        while (q.next()) {
            const QString k = q.value(0).toString();
            if (k == u"application")
                application = q.value(1).toString();
            else if (k == u"format")
                format = q.value(1).toString().toInt();
            else if (k == u"locale")
                *locale = q.value(1).toString();
            else if (k == u"catalogue")
                token = true;
        }
    }
    if (application != u"Zelvar" || format < 1) {
        *error = QStringLiteral("The database %1 holds no Zelvar register.").arg(p.address.displayName());
        return nullptr;
    }
    if (format > 1) {
        *error = QStringLiteral("The server register %1 was written by a newer Zelvar.").arg(p.address.displayName());
        return nullptr;
    }
    // A register made before the catalogue had its token: without one every
    // transaction reads the catalogue again, so a role that may not add it
    // only loses that speed.
    if (!token && !p.run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES ('catalogue', "
                                        "pg_catalog.gen_random_uuid()::text) ON CONFLICT (key) DO NOTHING")))
        p.lastError.clear();
    return r;
}

std::unique_ptr<PgStore> PgStore::openDatabase(const QString &location, QString *error,
                                               const QString &password)
{
    std::unique_ptr<PgConnection> c = PgConnection::open(location, error, password);
    if (!c)
        return nullptr;
    std::unique_ptr<PgStore> r(new PgStore(std::move(c)));
    r->m_location = location;
    return r;
}

} // namespace zelvar::engine::detail
