// The server register's session on libpq itself. Qt's driver put bound
// values into the statement as escaped literals (EXECUTE with a text per
// value), so a value's bytes could cut it, and it waited for the server
// without end. Here every value is a protocol parameter, and every wait is
// the client's own too: the connection is made and each answer awaited on
// the socket within the session's deadline, the window repaints meanwhile,
// and a server that stays silent past it is cancelled and then given up.

#include "engine/server/PgPrivate.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QThread>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <thread>

namespace zelvar::engine {

namespace {

// The answer after the deadline's cancel: it has this long to come.
constexpr int CancelGraceMs = 250;
// Quiet waits (every ordinary answer) neither show the pointer nor let events through.
constexpr int QuietMs = 100;
constexpr int SliceMs = 25;

std::atomic<int> waitsLettingEventsThrough{0};

// The busy pointer, and the count of waits under way, from the first time
// the wait lets events through.
class WaitPointer
{
public:
    void show()
    {
        if (m_shown)
            return;
        m_shown = true;
        ++waitsLettingEventsThrough;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitPointer()
    {
        if (!m_shown)
            return;
        --waitsLettingEventsThrough;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_shown = false;
};

// Asked on a thread of its own: the request connects to the server, which
// may not answer either.
// Set when the request has been delivered (or failed).
std::shared_ptr<std::atomic<bool>> cancelInBackground(PGconn *c)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    PGcancel *cancel = PQgetCancel(c);
    if (!cancel) {
        *done = true;
        return done;
    }
    std::thread([cancel, done] {
        char why[256];
        PQcancel(cancel, why, sizeof why);
        PQfreeCancel(cancel);
        *done = true;
    }).detach();
    return done;
}

std::shared_ptr<pg_result> owned(PGresult *r)
{
    return std::shared_ptr<pg_result>(r, PQclear);
}

} // namespace

namespace pg {

int waitsUnderWay()
{
    return waitsLettingEventsThrough;
}

} // namespace pg

QString PgConnection::Private::noAnswerText() const
{
    const int ms = clientDeadlineMs();
    return QStringLiteral("The server register %1 did not answer within %2 s.")
        .arg(address.displayName())
        .arg(ms > 0 ? (ms + 999) / 1000 : 0);
}

int PgConnection::Private::clientDeadlineMs() const
{
    // As setUpSession sets statement_timeout: the server's own cancel
    // normally answers first, and the session stays.
    return deadlineMs > 0 ? std::max(deadlineMs, lockMs + 1000) : 0;
}

bool PgConnection::Private::connectWire()
{
    std::vector<const char *> keys, values;
    for (qsizetype i = 0; i < connectKeys.size(); ++i) {
        keys.push_back(connectKeys[i].constData());
        values.push_back(connectValues[i].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *c = PQconnectStartParams(keys.data(), values.data(), 0);
    const auto failed = [&](const QString &why) {
        PQfinish(c);
        const QString text = why.trimmed();
        return fail(QStringLiteral("Cannot connect to the server register %1: %2")
                        .arg(address.displayName(), text.isEmpty() ? QStringLiteral("no answer") : text));
    };
    if (!c || PQstatus(c) == CONNECTION_BAD)
        return failed(c ? QString::fromUtf8(PQerrorMessage(c)) : QString());
    QElapsedTimer clock;
    clock.start();
    QCoreApplication *app = QCoreApplication::instance();
    const bool events = app && QThread::currentThread() == app->thread();
    WaitPointer pointer;
    const bool nested = waiting;
    waiting = true;
    const auto done = qScopeGuard([this, nested] { waiting = nested; });
    // libpq keeps connect_timeout only when it blocks: here it is ours.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            return failed(QString::fromUtf8(PQerrorMessage(c)));
        const qint64 now = clock.elapsed();
        if (now >= connectMs)
            return failed(QStringLiteral("no answer within %1 s").arg(connectMs / 1000));
        pollfd fd{PQsocket(c), short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (fd.fd < 0)
            return failed(QString::fromUtf8(PQerrorMessage(c)));
        const int r = ::poll(&fd, 1, int(std::min<qint64>(now < QuietMs ? QuietMs - now : SliceMs, connectMs - now)));
        if (r < 0 && errno != EINTR)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        if (r > 0) {
            status = PQconnectPoll(c);
        } else if (events && clock.elapsed() >= QuietMs) {
            pointer.show();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    conn = c;
    return true;
}

void PgConnection::Private::closeWire()
{
    if (conn)
        PQfinish(conn);
    conn = nullptr;
}

void PgConnection::Private::settleCancel()
{
    if (!cancelInFlight)
        return;
    // A cancel that reaches the server after the statement it was meant for
    // ended (the server's own timeout came first) would cancel the next one:
    // the next waits until it is delivered, and a session whose cancel is
    // still under way after that is given up instead.
    QElapsedTimer clock;
    clock.start();
    while (!cancelInFlight->load() && clock.elapsed() < 4 * CancelGraceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!cancelInFlight->load() && conn)
        giveUpSession();
    cancelInFlight.reset();
}

void PgConnection::Private::giveUpSession()
{
    // What it had not committed goes with it; its backend is watched until it ends.
    lost = true;
    spoiled = spoiled || userTransaction;
    prepared.clear();
    if (backend.pid > 0)
        givenUp << backend;
    backend = {};
    closeWire();
}

bool PgConnection::Private::brokenFail(pg_conn *c)
{
    lost = true;
    spoiled = spoiled || userTransaction;
    return sqlFail({QString(), QString::fromUtf8(PQerrorMessage(c))});
}

bool PgConnection::Private::awaitAnswer(pg_conn *c)
{
    return !PQisBusy(c) || awaitSocket(c, false, [c] { return !PQisBusy(c); });
}

bool PgConnection::Private::awaitSocket(pg_conn *c, bool sending, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    const int limit = clientDeadlineMs();
    QCoreApplication *app = QCoreApplication::instance();
    const bool events = app && QThread::currentThread() == app->thread();
    WaitPointer pointer;
    bool cancelled = false;
    for (;;) {
        const qint64 now = clock.elapsed();
        if (limit > 0 && !cancelled && now >= limit) {
            cancelInFlight = cancelInBackground(c);
            cancelled = true;
        }
        if (cancelled && now >= limit + CancelGraceMs) {
            // Frozen, or out of reach: the session is given up, and what it
            // had not committed with it.
            giveUpSession();
            return fail(noAnswerText());
        }
        qint64 wait = now < QuietMs ? QuietMs - now : SliceMs;
        if (limit > 0)
            wait = std::min(wait, std::max<qint64>(1, (cancelled ? limit + CancelGraceMs : limit) - now));
        // What is still to send goes as the socket takes it; what comes is
        // read meanwhile (the server may be waiting for us to read).
        pollfd fd{PQsocket(c), short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (fd.fd < 0)
            return brokenFail(c);
        const int r = ::poll(&fd, 1, int(wait));
        if (r < 0 && errno != EINTR)
            return brokenFail(c);
        if (r > 0) {
            if ((fd.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(c))
                return brokenFail(c);
            if (sending && PQflush(c) < 0)
                return brokenFail(c);
            if (done())
                return true;
        }
        if (events && clock.elapsed() >= QuietMs) {
            pointer.show();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
}

bool PgConnection::Private::flushWire(pg_conn *c)
{
    const int left = PQflush(c);
    if (left < 0)
        return brokenFail(c);
    return left == 0 || awaitSocket(c, true, [c] { return PQflush(c) == 0; });
}

bool PgConnection::Private::readPipelined(pg_conn *c, bool toSync, PGresult **failure)
{
    bool between = false;
    for (;;) {
        if (!awaitAnswer(c))
            return false;
        PGresult *r = PQgetResult(c);
        if (!r) {
            // One end of a statement's answers may stand before the sync point; no more.
            if (toSync && !between) {
                between = true;
                continue;
            }
            return !toSync || PQexitPipelineMode(c) == 1 || brokenFail(c);
        }
        between = false;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            return PQexitPipelineMode(c) == 1 || brokenFail(c);
        }
        if (failure && !*failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            *failure = r;
            continue;
        }
        PQclear(r);
    }
}

bool PgConnection::Private::exchange(const std::function<int(pg_conn *)> &send, pg::Rows *out, bool streamed,
                                     bool pipelinable)
{
    PGconn *c = wire();
    if (!c)
        return closedFail();
    if (waiting)
        return fail(busyText());
    // Only a prepared statement may share the BEGIN's round trip: the
    // simple protocol (transaction control, COPY) has no pipeline.
    const bool withBegin = beginPending && pipelinable && !streamed;
    if (beginPending && !withBegin) {
        beginPending = false;
        if (!exchange([](PGconn *k) { return PQsendQuery(k, "BEGIN"); }, nullptr))
            return false;
    }
    beginPending = false;
    waiting = true;
    const auto done = qScopeGuard([this] { waiting = false; });
    // Rows of a streamed statement still coming would be mixed into the answer.
    if (PQisBusy(c))
        return fail(QStringLiteral("The server connection is still busy with another statement."));
    if (withBegin
        && (PQenterPipelineMode(c) != 1 || PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1))
        return brokenFail(c);
    if (!send(c) || (withBegin && PQpipelineSync(c) != 1))
        return brokenFail(c);
    if (streamed) {
        if (!PQsetSingleRowMode(c))
            return brokenFail(c);
        *out = {};
        out->stream = this;
        return true;
    }
    PGresult *answer = nullptr;
    // The BEGIN's answer first; a failed one stands for the statement's (skipped).
    if (withBegin && !readPipelined(c, false, &answer)) {
        PQclear(answer);
        return false;
    }
    for (;;) {
        if (!awaitAnswer(c)) {
            PQclear(answer);
            return false;
        }
        PGresult *r = PQgetResult(c);
        if (!r)
            break;
        if (answer && PQresultStatus(answer) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(answer);
            answer = r;
        }
        // A COPY under way: its rows come or go next (PgCopy).
        if (PQresultStatus(answer) == PGRES_COPY_IN || PQresultStatus(answer) == PGRES_COPY_OUT)
            break;
    }
    if (withBegin && !readPipelined(c, true, nullptr)) {
        PQclear(answer);
        return false;
    }
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN
        || status == PGRES_COPY_OUT) {
        if (out) {
            *out = {};
            out->result = owned(answer);
        } else {
            PQclear(answer);
        }
        return true;
    }
    const pg::Error e = pg::resultError(answer, c);
    PQclear(answer);
    if (out)
        out->error = e;
    if (PQstatus(c) == CONNECTION_BAD)
        lost = true;
    spoiled = spoiled || userTransaction;
    return sqlFail(e);
}

bool PgConnection::Private::more(pg::Rows &rows)
{
    rows.result.reset();
    rows.done = true;
    PGconn *c = wire();
    if (!c) {
        closedFail();
        rows.error = {QString(), lastError};
        return false;
    }
    const bool nested = waiting;
    waiting = true;
    const auto done = qScopeGuard([this, nested] { waiting = nested; });
    bool failed = false;
    for (;;) {
        if (!awaitAnswer(c)) {
            rows.error = {QString(), lastError};
            return false;
        }
        PGresult *r = PQgetResult(c);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (!failed && status == PGRES_SINGLE_TUPLE) {
            rows.result = owned(r);
            rows.done = false;
            return true;
        }
        // The end (the empty result after the last row), or a failure: what
        // is left is read and dropped, so that the connection is free.
        if (!failed && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            failed = true;
            rows.error = pg::resultError(r, c);
            if (PQstatus(c) == CONNECTION_BAD)
                lost = true;
            sqlFail(rows.error);
        }
        PQclear(r);
    }
    return false;
}

bool PgConnection::Private::learnBackend()
{
    // The server's notices (an index already there, a ROLLBACK with nothing
    // to roll back) are not the program's output.
    if (PGconn *c = wire())
        PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    pg::Rows q;
    if (!run(QStringLiteral("SELECT pg_catalog.pg_backend_pid(), (SELECT CAST(a.backend_start AS text) FROM "
                            "pg_catalog.pg_stat_activity a WHERE a.pid OPERATOR(pg_catalog.=) pg_catalog.pg_backend_pid())"),
             {}, &q)
        || !q.next())
        return false;
    backend = {q.value(0).toInt(), q.value(1).toString()};
    return true;
}

bool PgConnection::Private::givenUpEnded(bool *ended)
{
    *ended = false;
    while (!givenUp.isEmpty()) {
        const Backend b = givenUp.constFirst();
        pg::Rows q;
        // Still there (frozen, or far behind): asked to end, so that what it
        // holds is settled either way as soon as it runs again.
        if (!run(QStringLiteral("SELECT pg_catalog.pg_terminate_backend(a.pid) FROM pg_catalog.pg_stat_activity a "
                                "WHERE a.pid OPERATOR(pg_catalog.=) ? AND CAST(a.backend_start AS text) OPERATOR(pg_catalog.=) ?"),
                 {b.pid, b.started}, &q))
            return false;
        if (q.next())
            return true;
        givenUp.removeFirst();
    }
    *ended = true;
    return true;
}

void PgConnection::Private::finishStream(pg::Rows &rows)
{
    while (rows.stream && !rows.done)
        rows.next();
}

bool PgConnection::Private::run(const QString &sql, const QVariantList &params, pg::Rows *out, bool streamed,
                                bool again)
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
    if (sql.contains(QChar(0)))
        return fail(QStringLiteral("A statement holds the character U+0000."));
    pg::Params values;
    if (!pg::encodeParams(params, &values, &lastError))
        return false;
    pg::Rows local;
    pg::Rows *rows = out ? out : &local;
    const auto sendValues = [&](const char *name, const QByteArray &text) {
        return [&values, name, &text](PGconn *c) {
            return name ? PQsendQueryPrepared(c, name, values.count(), values.values.data(), values.lengths.data(),
                                              values.formats.data(), 0)
                        : PQsendQueryParams(c, text.constData(), values.count(), nullptr, values.values.data(),
                                            values.lengths.data(), values.formats.data(), 0);
        };
    };
    if (streamed) {
        const QByteArray text = pg::numbered(sql);
        return exchange(sendValues(nullptr, text), rows, true);
    }
    bool cached = false;
    QByteArray name;
    if (!keep(sql, rows, &name, &cached))
        return false;
    if (exchange(sendValues(name.constData(), QByteArray()), rows, false, true))
        return true;
    if (lost)
        return false;
    // Another desk changed a definition under a kept plan: outside a
    // transaction nothing is lost by preparing it again.
    prepared.remove(sql);
    if (cached && !again && !inAnyTransaction() && rows->error.state == u"0A000")
        return run(sql, params, out, streamed, true);
    return false;
}

bool PgConnection::Private::keep(const QString &sql, pg::Rows *rows, QByteArray *name, bool *cached)
{
    const auto kept = prepared.constFind(sql);
    *cached = kept != prepared.cend();
    if (*cached) {
        *name = kept.value();
        return true;
    }
    if (prepared.size() >= MaxPrepared)
        dropPrepared();
    *name = "zelvar_" + QByteArray::number(++statementsNamed);
    const QByteArray text = pg::numbered(sql);
    if (!exchange([&](PGconn *c) { return PQsendPrepare(c, name->constData(), text.constData(), 0, nullptr); }, rows))
        return false;
    prepared.insert(sql, *name);
    return true;
}

bool PgConnection::Private::commitGuarded(const QString &guard, const QVariantList &params, bool *changed)
{
    *changed = false;
    if (!ready())
        return false;
    pg::Params values;
    if (!pg::encodeParams(params, &values, &lastError))
        return false;
    pg::Rows rows;
    bool cached = false;
    QByteArray name;
    if (!keep(guard, &rows, &name, &cached))
        return false;
    sent += 3;
    forgetCatalogueOnWrite(QStringLiteral("COMMIT"));
    PGconn *c = wire();
    if (!c)
        return closedFail();
    if (waiting)
        return fail(busyText());
    waiting = true;
    const auto done = qScopeGuard([this] { waiting = false; });
    if (PQisBusy(c))
        return fail(QStringLiteral("The server connection is still busy with another statement."));
    // The savepoint lets a guard that failed be undone, so that the whole
    // check may still find nothing wrong and the transaction commit.
    if (PQenterPipelineMode(c) != 1
        || PQsendQueryParams(c, "SAVEPOINT zelvar_commit", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1
        || PQsendQueryPrepared(c, name.constData(), values.count(), values.values.data(), values.lengths.data(),
                               values.formats.data(), 0)
            != 1
        || PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 || PQpipelineSync(c) != 1)
        return brokenFail(c);
    PGresult *failed[3] = {};
    const auto clear = qScopeGuard([&failed] {
        for (PGresult *r : failed)
            PQclear(r);
    });
    for (PGresult *&f : failed)
        if (!readPipelined(c, false, &f))
            return false;
    if (!readPipelined(c, true, nullptr))
        return false;
    // The first failure that is not the skipping of what came after it.
    PGresult *first = nullptr;
    for (PGresult *r : failed)
        if (!first && r && PQresultStatus(r) != PGRES_PIPELINE_ABORTED)
            first = r;
    if (!first)
        return true;
    const pg::Error e = pg::resultError(first, c);
    // The guard divides by zero when what it reads differs from what it was given.
    *changed = first == failed[1] && e.state == u"22012";
    if (PQstatus(c) == CONNECTION_BAD)
        lost = true;
    spoiled = spoiled || userTransaction;
    return sqlFail(e);
}

void PgConnection::Private::dropPrepared()
{
    if (inAnyTransaction() || prepared.isEmpty())
        return;
    prepared.clear();
    const QString keep = lastError;
    if (!lost && wire())
        exchange([](PGconn *c) { return PQsendQuery(c, "DEALLOCATE ALL"); }, nullptr);
    lastError = keep;
}

bool PgConnection::Private::command(const QString &sql, pg::Rows *out)
{
    if (!ready())
        return false;
    ++sent;
    forgetCatalogueOnWrite(sql);
    if (sql.contains(QChar(0)))
        return fail(QStringLiteral("A statement holds the character U+0000."));
    const QByteArray text = sql.toUtf8();
    pg::Rows local;
    return exchange([&text](PGconn *c) { return PQsendQuery(c, text.constData()); }, out ? out : &local);
}

} // namespace zelvar::engine
