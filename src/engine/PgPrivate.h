#pragma once
// Inside the server register connection (PgConnection.cpp for statements
// and rows, PgSchema.cpp for the register's tables on the server).

#include "engine/PgConnection.h"
#include "engine/QueryTranslator.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace zelvar::engine {

namespace pg {

// Advisory lock keys: the first half says "Zelvar", the second what is locked.
inline constexpr int LockClass = 0x5A454C56;

inline const QString &hiddenKey()
{
    static const QString name = QStringLiteral("zelvar_row");
    return name;
}

QString lockedText();
// A commit refused after a failed step of a whole-or-nothing transaction.
QString spoiledText();
const Field *counterOf(const TableDef &def);
QString columnType(const Field &f);
// A field's value as a row read gives it (a date alone at midnight is a date).
QString selectExpression(const Field &f);
QVariant fromServer(const Field &f, const QVariant &v);
// A value in the file's stored form as the server takes it, and its placeholder.
std::pair<QVariant, QString> toServer(const Field &f, const QVariant &stored);
// The column rows are read and ordered by: the counter, else the hidden key.
QString keyColumn(const TableDef &def);

// The rows of a statement run. A kept statement hands out its own query:
// its rows are read before the same statement runs again.
struct Rows {
    std::shared_ptr<QSqlQuery> query;

    bool next() { return query && query->next(); }
    QVariant value(int i) const { return query->value(i); }
    QSqlError lastError() const { return query ? query->lastError() : QSqlError(); }
    int numRowsAffected() const { return query->numRowsAffected(); }
    QSqlRecord record() const { return query->record(); }
};

struct Column {
    QString name;
    QString type;
    int length = 0;
};

// One table of the catalogue as read; damaged names a field that cannot be used.
struct StoredTable {
    TableDef def;
    QString damaged;
};

} // namespace pg

struct PgConnection::Private {
    QString connectionName;
    QSqlDatabase qdb;
    PgAddress address;
    QString schema;
    QString lastError;
    int lockMs = 5000;
    int deadlineMs = 0; // statement_timeout; 0 = none
    bool userTransaction = false;
    // The caller rolls its transaction back whole when a step fails: steps
    // take no savepoint, and a failure spoils the transaction (it can only
    // be rolled back; a commit rolls it back and fails).
    bool wholeWrite = false;
    bool spoiled = false;
    // The last failure was the connection itself: the next statement outside
    // a transaction opens it again.
    bool lost = false;
    int session = 0; // counts the connections made: statements prepared on another are gone
    int steps = 0;   // write steps under way
    int sent = 0;    // statements sent through run() and command()
    int stepsBegun = 0; // write steps begun: a row a write returned holds within its own
    int transactionsBegun = 0;
    // The catalogue as last read, with the token every change of it renews
    // (zelvar_meta 'catalogue'; empty = none there). A transaction reads it
    // once, or finds the same token and keeps it; its statements share it
    // until one of them writes.
    QList<pg::StoredTable> catalogue;
    QString catalogueToken;
    // Kept statements may hold plans of a definition that changed: they
    // are dropped at the first statement outside a transaction.
    bool keptStale = false;
    int catalogueOf = -1; // transactionsBegun when read or confirmed; -1 = none
    // Translations of the query dialect by their text, used again while the
    // tables they name keep their definitions (the numbering read of every
    // Confirm is the same text).
    struct KeptTranslation {
        TranslatedStatement statement;
        QList<TableDef> tables;
    };
    QHash<QString, KeptTranslation> translations;
    static constexpr qsizetype MaxTranslations = 32;
    // Statements that failed inside a transaction: the server frees them
    // only once it has been rolled back.
    std::vector<std::shared_ptr<QSqlQuery>> failed;
    // Statements kept prepared by their text, so that running one again is a
    // single round trip (Qt's driver otherwise prepares, executes and frees
    // it each time). They belong to this session: dropped before it ends.
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared;
    static constexpr qsizetype MaxPrepared = 64;
    // Whether "table/field" has the fold index, as found in this session;
    // foldIndexUnknown when a question went unanswered (its translation is
    // not kept: asked again later it may take the index).
    QHash<QString, bool> foldIndexes;
    bool foldIndexUnknown = false;

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    bool closedFail() { return fail(QStringLiteral("The connection to the server register is closed.")); }

    bool sqlFail(const QSqlError &e)
    {
        const QString state = e.nativeErrorCode();
        const QString raw = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        if (state == u"55P03" || state == u"40P01" || state == u"40001")
            return fail(pg::lockedText() + QStringLiteral(" (") + raw.trimmed() + u')');
        if (connectionGone(state, raw))
            lost = true;
        if (lost)
            return fail(QStringLiteral("The connection to the server register %1 failed: %2")
                            .arg(address.displayName(), raw.trimmed()));
        return fail(raw.trimmed().isEmpty() ? QStringLiteral("Server error %1").arg(state) : raw.trimmed());
    }

    static bool connectionGone(const QString &state, const QString &raw)
    {
        static const char *const signs[] = {"server closed the connection", "no connection to the server",
                                            "connection to server", "could not send data", "could not receive data",
                                            "terminating connection"};
        if (state.startsWith(u"08") || state.startsWith(u"57P"))
            return true;
        for (const char *s : signs)
            if (raw.contains(QLatin1StringView(s), Qt::CaseInsensitive))
                return true;
        return false;
    }

    // The session's settings: names in the register's schema, ISO dates, the timeouts.
    bool setUpSession();
    // One of the session's timeouts, set on the server too; kept as it was on failure.
    bool setTimeout(int *setting, int ms);
    // Opens the connection again after it was lost; never inside a transaction,
    // whose work the server has rolled back.
    bool reconnect();
    bool ready()
    {
        if (!qdb.isValid())
            return closedFail();
        // Qt's driver closes a connection the server cut without always
        // saying so in words we know: closed but not by us is lost too.
        if ((lost || !qdb.isOpen()) && !userTransaction)
            return reconnect();
        if (!qdb.isOpen())
            return closedFail();
        return true;
    }

    // One statement; the values go to the driver as bound values.
    bool run(const QString &sql, const QVariantList &params = {}, pg::Rows *out = nullptr, bool streamed = false,
             bool again = false)
    {
        if (!ready())
            return false;
        // A definition changed: kept plans of the old one would fail once each.
        if (keptStale && !inAnyTransaction()) {
            dropPrepared();
            keptStale = false;
        }
        ++sent;
        forgetCatalogueOnWrite(sql);
        // Streamed (forward-only), the driver reads rows in single-row mode,
        // and the next statement before the last row would lose the rest:
        // only a connection of its own streams.
        const auto kept = streamed ? prepared.cend() : prepared.constFind(sql);
        const bool cached = kept != prepared.cend();
        std::shared_ptr<QSqlQuery> q = cached ? kept.value() : std::make_shared<QSqlQuery>(qdb);
        if (!cached) {
            q->setForwardOnly(streamed);
            if (!q->prepare(sql))
                return sqlFail(q->lastError());
        }
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &p = params.at(i);
            // Qt's drivers send a null QString as NULL; a file stores it as "".
            if (p.metaType().id() == QMetaType::QString && !p.isNull() && p.toString().isNull())
                q->bindValue(i, QStringLiteral(""));
            else
                q->bindValue(i, p);
        }
        if (!q->exec()) {
            // Another desk changed a definition under a kept plan: outside a
            // transaction nothing is lost by preparing it again.
            if (cached && !again && !inAnyTransaction() && q->lastError().nativeErrorCode() == u"0A000") {
                prepared.remove(sql);
                return run(sql, params, out, streamed, true);
            }
            sqlFail(q->lastError());
            spoiled = spoiled || userTransaction;
            // Prepared afresh next time (a plan another desk's change made
            // stale stays failing otherwise).
            if (cached)
                prepared.remove(sql);
            failed.push_back(std::move(q));
            return false;
        }
        if (!streamed && !cached) {
            if (prepared.size() >= MaxPrepared)
                dropPrepared();
            prepared.insert(sql, q);
        }
        if (out)
            out->query = std::move(q);
        return true;
    }

    bool inAnyTransaction() const { return userTransaction || steps > 0; }
    // A transaction's own write may change a definition: read it again after.
    void forgetCatalogueOnWrite(const QString &sql)
    {
        if (catalogueOf >= 0 && !sql.startsWith(QLatin1StringView("SELECT")))
            catalogueOf = -1;
    }
    // A transaction begins on the server: what it reads is its own.
    bool begin()
    {
        if (!command(QStringLiteral("BEGIN")))
            return false;
        ++transactionsBegun;
        return true;
    }

    // Frees the kept statements; outside a transaction, where the server
    // takes the DEALLOCATEs without harm (inside a failed one it refuses them,
    // which would abort the caller's work).
    void dropPrepared()
    {
        if (userTransaction || steps > 0)
            return;
        prepared.clear();
    }

    // A statement without values, not prepared (transaction control and
    // definitions, which the server cannot prepare).
    bool command(const QString &sql, pg::Rows *out = nullptr)
    {
        if (!ready())
            return false;
        ++sent;
        forgetCatalogueOnWrite(sql);
        auto q = std::make_shared<QSqlQuery>(qdb);
        if (!q->exec(sql)) {
            spoiled = spoiled || userTransaction;
            return sqlFail(q->lastError());
        }
        if (out)
            out->query = std::move(q);
        return true;
    }

    // The body in a transaction of its own, or in a savepoint of the caller's.
    template<class F>
    bool write(F &&body)
    {
        const bool own = !userTransaction;
        ++stepsBegun;
        if (!own && wholeWrite) {
            ++steps;
            const bool ok = body();
            --steps;
            spoiled = spoiled || !ok;
            return ok;
        }
        if (!(own ? begin() : command(QStringLiteral("SAVEPOINT zelvar_step"))))
            return false;
        ++steps;
        bool ok = body();
        --steps;
        if (ok)
            ok = command(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
        if (!ok) {
            const QString keep = lastError;
            if (own) {
                command(QStringLiteral("ROLLBACK"));
            } else {
                command(QStringLiteral("ROLLBACK TO SAVEPOINT zelvar_step"));
                command(QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
            }
            failed.clear();
            lastError = keep;
        }
        return ok;
    }

    bool tableNames(QStringList *out)
    {
        pg::Rows q;
        if (!run(QStringLiteral("SELECT name FROM zelvar_tables ORDER BY name"), {}, &q))
            return false;
        while (q.next())
            *out << q.value(0).toString();
        return true;
    }

    std::optional<TableDef> loadTable(const QString &name);
    // The catalogue as catalogueSelect() gives it (token, then its rows).
    bool readCatalogue(pg::Rows &q);
    // Holds a series until the transaction ends; checks the catalogue's
    // token in the same statement for the numbering read that follows.
    bool lockSeries(int key, QVariant *rule);

    // Whether the field has the fold index; false when that cannot be told.
    bool hasFoldIndex(const QString &table, const QString &field);

    bool translate(const QString &text, TranslatedStatement *out);
    // Renews the catalogue's token: called in the transaction of every change of it.
    bool catalogueChanged();

    // A failed statement spoils the whole transaction on a server; in the
    // caller's transaction one of its own is a step that fails alone, as in a file.
    template<class F>
    bool alone(F &&body)
    {
        if (userTransaction && steps == 0)
            return write(body);
        return body();
    }
    // Plain SQL of the program's own tables (PgConnection::executeSql, querySql).
    bool plainRun(const QString &sql, const QVariantList &params, int *changes);
    bool plainQuery(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows);
    bool ownTableExists(const QString &name, bool *exists);
    bool insertMany(const QString &table, const QStringList &columns, const QList<QVariantList> &rows);
    // Moves the table's counter past key, never back.
    bool counterPast(const TableDef &def, const QVariant &key);

    // An update, and the last value of a one-column select, already translated.
    bool update(const TranslatedStatement &t, int *rowsAffected);
    bool lastValue(const TranslatedStatement &t, std::optional<QVariant> *result);

    // The columns of a table of the schema as the server reports them.
    bool columnsOf(const QString &table, QList<pg::Column> *out);

    bool createRegisterTable(const TableDef &def);

    // The table as it stands on the server against def; why not, when not.
    bool registerTableMatches(const TableDef &def, QString *why);

    bool ensureRegister(const TableDef &def, const QString &locale);
};

} // namespace zelvar::engine
