#pragma once
// Inside the server register connection (PgConnection.cpp for statements
// and rows, PgSchema.cpp for the register's tables on the server).

#include "engine/server/PgConnection.h"
#include "engine/server/PgWire.h"
#include "engine/query/QueryTranslator.h"

#include <QHash>

#include <functional>
#include <atomic>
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

using Rows = pg::Rows;

// The catalogue in one statement (PgSchema.cpp): its token, then its rows.
const QString &catalogueSelect();

// The tables of ours as the program makes them (PgCheck.cpp).
struct ExpectedTable;

struct Column {
    QString name;
    QString type;
    int length = 0;
};

// One table of the catalogue as read; damaged names a field that cannot be
// used, unknownType when that is for a type code none of FieldType's.
struct StoredTable {
    TableDef def;
    QString damaged;
    bool unknownType = false;
};

} // namespace pg

struct PgConnection::Private final : pg::Stream {
    // The session (null while closed, or given up) and what it is made with:
    // libpq's keywords and values, the password among them.
    pg_conn *conn = nullptr;
    bool valid = false; // opened, and not closed by us since
    QList<QByteArray> connectKeys;
    QList<QByteArray> connectValues;
    int connectMs = 10000;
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
    // Which server process serves this session (pid, start), and the
    // sessions given up while the server said nothing: one of them may
    // still commit what it was sent, so outcomes are not known until each
    // has ended.
    struct Backend {
        int pid = 0;
        QString started;
    };
    Backend backend;
    QList<Backend> givenUp;
    // The cancel request of the last statement given up on, while a thread
    // of its own delivers it; settleCancel() waits for it before the next.
    std::shared_ptr<std::atomic<bool>> cancelInFlight;
    void settleCancel();
    // Frozen, or out of reach: the session is closed without a word to it.
    void giveUpSession();
    int steps = 0;   // write steps under way
    int sent = 0;    // statements sent through run() and command()
    int stepsBegun = 0; // write steps begun: a row a write returned holds within its own
    int transactionsBegun = 0;
    // A write transaction's BEGIN not sent yet: it goes with the first
    // prepared statement, in the same round trip.
    bool beginPending = false;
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
    // Statements kept prepared on the server by their text (each its own
    // name), so that running one again is a single round trip with only
    // its values. They belong to this session.
    QHash<QString, QByteArray> prepared;
    int statementsNamed = 0;
    // An answer is being waited for: a statement asked meanwhile (from the
    // events the wait lets through) is refused, never mixed into it.
    bool waiting = false;
    static constexpr qsizetype MaxPrepared = 64;
    // Whether "table/field" has the fold index, as found in this session;
    // foldIndexUnknown when a question went unanswered (its translation is
    // not kept: asked again later it may take the index).
    QHash<QString, bool> foldIndexes;
    bool foldIndexUnknown = false;
    // The server's objects on our tables as last checked whole (PgCheck.cpp):
    // what was found wrong, the fingerprint of what passed, and the
    // transaction it was last seen unchanged in, with the writes sent by
    // then: a trigger made after the series lock's check fires on a write
    // sent after it, so COMMIT looks again.
    FileProblem problem;
    QString problemError; // the failure problem was found in
    QString fingerprint;
    QString checkedOids, checkedSchema; // the tables it covers, the schema ("{oid,...}", "oid")
    int checkedIn = -1;
    int writesSent = 0;
    int checkedAfter = -1; // writesSent when checkedIn was set

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    bool closedFail() { return fail(QStringLiteral("The connection to the server register is closed.")); }

    bool sqlFail(const pg::Error &e)
    {
        const QString &state = e.state;
        const QString raw = e.message.trimmed();
        if (state == u"55P03" || state == u"40P01" || state == u"40001")
            return fail(pg::lockedText() + QStringLiteral(" (") + raw + u')');
        // The server's own deadline: the statement was cancelled, the session stays.
        if (state == u"57014")
            return fail(noAnswerText());
        if (connectionGone(state, raw))
            lost = true;
        if (lost)
            return fail(QStringLiteral("The connection to the server register %1 failed: %2")
                            .arg(address.displayName(), raw));
        return fail(raw.isEmpty() ? QStringLiteral("Server error %1").arg(state) : raw);
    }
    // Database::isNoAnswer knows this text.
    QString noAnswerText() const;
    // The statement's wait on the client: the server's own statement
    // timeout and a little more; 0 = none.
    int clientDeadlineMs() const;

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
    static QString busyText() { return QStringLiteral("The server register is still answering another request."); }
    bool ready()
    {
        if (!valid)
            return closedFail();
        // Asked from the events let through while an answer is awaited (or
        // a connection made): refused, never interleaved with it.
        if (waiting)
            return fail(busyText());
        settleCancel();
        // A session given up, or cut in words we do not know, is lost too.
        if ((lost || !conn) && !userTransaction)
            return reconnect();
        if (!conn)
            return closedFail();
        return true;
    }

    // One statement, its values as protocol parameters; kept prepared
    // unless streamed (forward-only, rows read one at a time as next()
    // asks: only a connection of its own streams).
    bool run(const QString &sql, const QVariantList &params = {}, pg::Rows *out = nullptr, bool streamed = false,
             bool again = false);

    // The session's libpq connection; null when it is closed.
    pg_conn *wire() const { return conn; }
    // Connects within connectMs, the window repainting meanwhile; false
    // with the "Cannot connect" text.
    bool connectWire();
    void closeWire();
    // Sends with send and waits for every answer within the deadline; the
    // first failure, or else the last result, in *out. Streamed: the rows
    // come by out's next().
    // A BEGIN put off goes first: pipelined ahead of a prepared statement
    // (pipelinable), else on its own.
    bool exchange(const std::function<int(pg_conn *)> &send, pg::Rows *out, bool streamed = false,
                  bool pipelinable = false);
    // The statement kept prepared for sql: *name, *cached when it was already.
    bool keep(const QString &sql, pg::Rows *rows, QByteArray *name, bool *cached);
    // COMMIT in the round trip of guard, a statement that fails when what it
    // reads has changed (*changed): then neither runs, and the transaction
    // stands as before guard (savepoint zelvar_commit), aborted.
    bool commitGuarded(const QString &guard, const QVariantList &params, bool *changed);
    // The answers of a pipelined BEGIN, or what is left of the pipeline
    // up to its sync point; false (and *failure, when given and empty, set
    // to the failed answer) on a failure.
    bool readPipelined(pg_conn *c, bool toSync, pg_result **failure);
    // Until the answer can be read without blocking; false (with the
    // reason) when the connection broke or no answer came in time, in which
    // case the session is given up (the server may be frozen).
    bool awaitAnswer(pg_conn *c);
    // The same wait until done() says so, checked each time the socket
    // was ready; sending: what libpq holds unsent goes on meanwhile.
    bool awaitSocket(pg_conn *c, bool sending, const std::function<bool()> &done);
    // Until libpq has sent all it holds (a connection set not to block).
    bool flushWire(pg_conn *c);
    bool brokenFail(pg_conn *c);
    // Learns backend for a new session.
    bool learnBackend();
    // Ends the sessions given up that the server still runs; *ended when none is left.
    bool givenUpEnded(bool *ended);
    bool more(pg::Rows &rows) override;
    // Reads and drops what is left of a streamed statement.
    void finishStream(pg::Rows &rows);

    bool inAnyTransaction() const { return userTransaction || steps > 0; }
    // A transaction's own write may change a definition: read it again after.
    void forgetCatalogueOnWrite(const QString &sql)
    {
        if (!sql.startsWith(QLatin1StringView("SELECT"))) {
            ++writesSent;
            if (catalogueOf >= 0)
                catalogueOf = -1;
        }
        // A table of ours made or changed: the next check is a whole one, over it too.
        if (sql.startsWith(QLatin1StringView("CREATE TABLE")) || sql.startsWith(QLatin1StringView("ALTER TABLE"))
            || sql.startsWith(QLatin1StringView("DROP TABLE"))) {
            fingerprint.clear();
            checkedIn = -1;
        }
    }
    // A transaction begins on the server: what it reads is its own.
    bool begin(bool deferred = false)
    {
        // Put off, the BEGIN still finds a connection here: one lost before
        // is made again now, while no transaction holds it.
        if (deferred) {
            if (!ready())
                return false;
            beginPending = true;
        } else if (!command(QStringLiteral("BEGIN")))
            return false;
        ++transactionsBegun;
        return true;
    }

    // Frees the kept statements; outside a transaction, where the server
    // takes the DEALLOCATE without harm (inside a failed one it refuses it,
    // which would abort the caller's work).
    void dropPrepared();

    // A statement without values, not prepared (transaction control and
    // definitions, which the server cannot prepare).
    bool command(const QString &sql, pg::Rows *out = nullptr);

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
        // Refused before (or never checked): nothing is sent until the check passes.
        if (own && fingerprint.isEmpty() && !checkObjects())
            return false;
        if (!(own ? begin() : command(QStringLiteral("SAVEPOINT zelvar_step"))))
            return false;
        ++steps;
        bool ok = body();
        --steps;
        if (ok)
            ok = own ? commitChecked() : command(QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
        if (!ok) {
            const QString keep = lastError;
            if (own) {
                command(QStringLiteral("ROLLBACK"));
            } else {
                command(QStringLiteral("ROLLBACK TO SAVEPOINT zelvar_step"));
                command(QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
            }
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

    // Refuses, naming it in problem, anything on the server that would run
    // inside our writes or change what they do: triggers, rules, row
    // security, views in place of our tables, columns, defaults,
    // constraints and indexes the program does not make, another owner.
    // Then keeps the fingerprint of what passed.
    bool checkObjects();
    bool runCheck(const QList<pg::ExpectedTable> &expected);
    // Fails naming what was found; the next write checks whole again.
    bool refuse(const FileProblem &found);
    // The fingerprint over the tables and the schema the last whole check
    // found, as a statement; empty when they are not known.
    QString fingerprintSql() const;
    // The whole check again when the fingerprint changed.
    bool fingerprintHolds(const QString &now);
    // Before a COMMIT of ours: the fingerprint, unless the transaction saw it already.
    bool checkBeforeCommit();
    // COMMIT, with checkBeforeCommit()'s look in the same round trip; a
    // refusal rolls the transaction back.
    bool commitChecked();
    FileProblem problemOf(const QString &error) const
    {
        return !error.isEmpty() && error == problemError ? problem : FileProblem{};
    }
};

} // namespace zelvar::engine
