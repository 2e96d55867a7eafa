// Rows into a server register in bulk: COPY FROM STDIN in PostgreSQL's text
// format, sent through libpq on the register's own connection, so that
// every value travels as data in one stream instead of as literal text in
// statements the server has to parse.

#include "engine/server/PgCopy.h"

#include "engine/server/PgPrivate.h"
#include "engine/RowCanonical.h"
#include "engine/Values.h"

#include <QStringEncoder>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelvar::engine {

namespace {

// Bytes gathered before they are handed to libpq, which sends them on.
constexpr qsizetype SendAtBytes = 256 * 1024;

// The text of a COPY value: a backslash, and the tab and line ends that
// would end the value or the row, escaped; the rest passes as it is.
// False at U+0000, which no text on a server can hold.
bool appendCopyText(QByteArray *line, QStringView text)
{
    // Encoded straight into the line; most texts need no escape.
    const qsizetype at = line->size();
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    line->resize(at + utf8.requiredSpace(text.size()));
    char *const end = utf8.appendToBuffer(line->data() + at, text);
    line->truncate(end - line->constData());
    const char *const from = line->constData() + at;
    const char *const stop = line->constData() + line->size();
    const char *const hit = std::find_if(from, stop, [](char ch) {
        return ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\0';
    });
    if (hit == stop)
        return true;
    const qsizetype first = hit - line->constData();
    const QByteArray rest = line->mid(first);
    line->truncate(first);
    for (const char ch : rest) {
        switch (ch) {
        case '\0': return false;
        case '\\': line->append("\\\\", 2); break;
        case '\t': line->append("\\t", 2); break;
        case '\n': line->append("\\n", 2); break;
        case '\r': line->append("\\r", 2); break;
        default: line->append(ch);
        }
    }
    return true;
}

} // namespace

namespace pg {

// One value in COPY's text form: \N for null, t/f, digits, or the escaped
// text. False, with the reason, for a value no server column holds.
bool appendCopyValue(QByteArray *line, const QVariant &v, QString *error)
{
    if (v.isNull()) {
        line->append("\\N", 2);
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: line->append(v.toBool() ? 't' : 'f'); return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort: {
        char digits[24];
        line->append(digits, std::to_chars(digits, digits + sizeof digits, v.toLongLong()).ptr - digits);
        return true;
    }
    case QMetaType::ULongLong: line->append(QByteArray::number(v.toULongLong())); return true;
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) {
            *error = QStringLiteral("The number %1 cannot be stored.").arg(d);
            return false;
        }
        line->append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        return true;
    }
    default: break;
    }
    if (!appendCopyText(line, v.toString())) {
        *error = QStringLiteral("A text holds the character U+0000, which a server register cannot store.");
        return false;
    }
    return true;
}

} // namespace pg

namespace detail {

PGconn *PgCopy::readyConnection(PgConnection::Private &p)
{
    if (!p.ready())
        return nullptr;
    PGconn *c = p.wire();
    if (!c) {
        p.fail(QStringLiteral("The server connection gives no access to its libpq connection."));
        return nullptr;
    }
    // Another statement's rows still coming would be mixed into the copy's answers.
    if (PQtransactionStatus(c) == PQTRANS_ACTIVE || PQisBusy(c)) {
        p.fail(QStringLiteral("The server connection is still busy with another statement."));
        return nullptr;
    }
    if (qstrcmp(pg_encoding_to_char(PQclientEncoding(c)), "UTF8") != 0) {
        p.fail(QStringLiteral("The server connection does not speak UTF-8."));
        return nullptr;
    }
    ++p.sent;
    return c;
}

bool PgCopy::serverFailed(PgConnection::Private &p, PGconn *c, PGresult *r)
{
    const pg::Error e = pg::resultError(r, c);
    PQclear(r);
    p.lost = p.lost || PQstatus(c) == CONNECTION_BAD;
    p.spoiled = p.spoiled || p.userTransaction;
    if (!p.lost && !drain(p, c))
        return false;
    return p.sqlFail(e);
}

bool PgCopy::drain(PgConnection::Private &p, PGconn *c)
{
    // A copy still under way (the connection broke before its end was
    // sent) would answer for ever.
    while (p.awaitAnswer(c)) {
        PGresult *rest = PQgetResult(c);
        if (!rest)
            return true;
        const ExecStatusType s = PQresultStatus(rest);
        PQclear(rest);
        if (s == PGRES_COPY_IN || s == PGRES_COPY_OUT || PQstatus(c) == CONNECTION_BAD)
            return true;
    }
    return false;
}

bool PgCopy::start(PgConnection::Private &p, PGconn *c, const QString &sql, int copying)
{
    const QByteArray text = sql.toUtf8();
    pg::Rows started;
    if (!p.exchange([&text](PGconn *k) { return PQsendQuery(k, text.constData()); }, &started))
        return false;
    if (PQresultStatus(started.result.get()) != copying)
        return p.fail(QStringLiteral("The server did not start the copy."));
    // Rows go as the socket takes them, each wait within the deadline.
    return c && PQsetnonblocking(c, 1) == 0;
}

bool PgCopy::finish(PgConnection::Private &p, PGconn *c, bool ok)
{
    // A session given up has gone with its connection.
    if (p.wire() == c)
        PQsetnonblocking(c, 0);
    return ok;
}

bool PgCopy::copyIn(PgConnection::Private &p, const QString &target, const CopyLines &next)
{
    PGconn *const c = readyConnection(p);
    if (!c || !start(p, c, QStringLiteral("COPY ") + target + QStringLiteral(" FROM STDIN"), PGRES_COPY_IN))
        return c && finish(p, c, false);

    QByteArray buffer;
    buffer.reserve(SendAtBytes + 4096);
    QString why; // set when the rows end early: the copy is called off
    bool sendFailed = false;
    bool gone = false; // the wait failed: the session is lost or given up
    const auto send = [&] {
        // libpq would keep growing its buffer rather than say it is full:
        // each chunk is on its way before the next is made.
        while (!buffer.isEmpty()) {
            const int r = PQputCopyData(c, buffer.constData(), int(buffer.size()));
            if (r == 1)
                buffer.clear();
            else if (r < 0)
                sendFailed = true;
            if (!sendFailed && !p.flushWire(c))
                gone = true;
            if (sendFailed || gone)
                break;
        }
        return !sendFailed && !gone;
    };
    for (;;) {
        const CopyStep step = next(&buffer, &why);
        if (step == CopyStep::End)
            break;
        if (step == CopyStep::Stop) {
            if (why.isEmpty())
                why = QStringLiteral("The copy was stopped.");
            break;
        }
        if (buffer.size() >= SendAtBytes && !send())
            break;
    }
    if (!sendFailed && !gone && why.isEmpty())
        send();
    if (gone)
        return finish(p, c, false);
    // A copy called off is ended with an error: the server keeps none of its rows.
    const QByteArray callOff = why.toUtf8();
    while (!sendFailed) {
        const int r = PQputCopyEnd(c, why.isEmpty() ? nullptr : callOff.constData());
        if (r == 1)
            break;
        if (r < 0)
            sendFailed = true;
        else if (!p.flushWire(c))
            return finish(p, c, false);
    }
    if (!sendFailed && !p.flushWire(c))
        return finish(p, c, false);
    // The copy's answer: done, or the server's reason for refusing a row.
    PGresult *failure = nullptr;
    for (;;) {
        if (!p.awaitAnswer(c)) {
            PQclear(failure);
            return finish(p, c, false);
        }
        PGresult *r = PQgetResult(c);
        if (!r)
            break;
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || failure)
            PQclear(r);
        else
            failure = r;
        // Still copying: the end could not be sent, the connection is gone.
        if (s == PGRES_COPY_IN)
            break;
    }
    if (!why.isEmpty()) {
        PQclear(failure);
        p.spoiled = p.spoiled || p.userTransaction;
        return finish(p, c, p.fail(why));
    }
    if (failure || sendFailed)
        return finish(p, c, serverFailed(p, c, failure));
    return finish(p, c, true);
}

bool PgCopy::copyChecked(PgConnection::Private &p, const QString &table, const QStringList &columns,
                         const RowSource &source)
{
    const std::optional<TableDef> def = p.loadTable(table);
    if (!def)
        return false;
    // Where each field's value is in a row; -1: not given, null.
    QList<int> at(def->fields.size(), -1);
    for (int c = 0; c < columns.size(); ++c) {
        const int i = def->indexOf(columns[c]);
        if (i < 0)
            return p.fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(columns[c], def->name));
        if (at[i] >= 0)
            return p.fail(QStringLiteral("Field '%1' is named twice.").arg(def->fields[i].name));
        at[i] = c;
    }
    const Field *counter = pg::counterOf(*def);
    const int counterAt = counter ? at[def->indexOf(counter->name, Qt::CaseSensitive)] : -1;
    QStringList cols;
    for (const Field &f : def->fields)
        if (&f != counter || counterAt >= 0)
            cols << f.name;
    if (cols.isEmpty())
        return p.fail(QStringLiteral("Table '%1' has no fields to fill.").arg(def->name));
    QStringList quoted;
    for (const QString &col : std::as_const(cols))
        quoted << quoteIdentifier(col);
    const QString target = quoteIdentifier(def->name) + u'(' + quoted.join(u',') + u')';
    return p.write([&] {
        QVariant highest;
        QVariantList row;
        qint64 n = 0;
        const bool copied = copyIn(p, target, [&](QByteArray *line, QString *why) {
            row.clear();
            const CopyStep step = source(&row);
            if (step != CopyStep::Row)
                return step;
            ++n;
            const auto refuse = [&](const QString &e) {
                *why = e;
                return CopyStep::Stop;
            };
            if (row.size() != columns.size())
                return refuse(QStringLiteral("Row %1 has %2 values for %3 fields.").arg(n).arg(row.size()).arg(columns.size()));
            bool first = true;
            for (int i = 0; i < def->fields.size(); ++i) {
                const Field &f = def->fields[i];
                const QVariant in = at[i] >= 0 ? row[at[i]] : QVariant();
                QVariant stored;
                QString err;
                if (&f == counter) {
                    if (counterAt < 0)
                        continue;
                    if (in.isNull())
                        return refuse(QStringLiteral("Row %1 gives no value for the counter '%2'.").arg(n).arg(f.name));
                    if (!detail::toStorage(f, in, &stored, &err))
                        return refuse(err);
                    if (highest.isNull() || stored.toLongLong() > highest.toLongLong())
                        highest = stored;
                } else if (!detail::toStorage(f, in, &stored, &err) || !detail::checkStored(f, stored, &err)) {
                    return refuse(err);
                }
                if (!first)
                    line->append('\t');
                first = false;
                if (!pg::appendCopyValue(line, pg::toServer(f, stored).first, &err))
                    return refuse(QStringLiteral("Row %1, field '%2': %3").arg(n).arg(f.name, err));
            }
            line->append('\n');
            return CopyStep::Row;
        });
        return copied && (highest.isNull() || p.counterPast(*def, highest));
    });
}

bool PgCopy::copyPlain(PgConnection::Private &p, const QString &table, const QStringList &columns,
                       const RowSource &source)
{
    return p.alone([&] {
        QVariantList row;
        qint64 n = 0;
        return copyIn(p, table + u'(' + columns.join(u',') + u')', [&](QByteArray *line, QString *why) {
            row.clear();
            const CopyStep step = source(&row);
            if (step != CopyStep::Row)
                return step;
            ++n;
            if (row.size() != columns.size()) {
                *why = QStringLiteral("Row %1 has %2 values for %3 columns.").arg(n).arg(row.size()).arg(columns.size());
                return CopyStep::Stop;
            }
            for (int i = 0; i < row.size(); ++i) {
                if (i)
                    line->append('\t');
                QString err;
                if (!pg::appendCopyValue(line, row[i], &err)) {
                    *why = QStringLiteral("Row %1, column '%2': %3").arg(n).arg(columns[i], err);
                    return CopyStep::Stop;
                }
            }
            line->append('\n');
            return CopyStep::Row;
        });
    });
}

bool PgCopy::copyOut(PgConnection::Private &p, const QString &select, const TableDef &def,
                     const PgConnection::CanonicalSink &sink)
{
    PGconn *const c = readyConnection(p);
    if (!c || !start(p, c, QStringLiteral("COPY (") + select + QStringLiteral(") TO STDOUT"), PGRES_COPY_OUT))
        return c && finish(p, c, false);
    QByteArray row, scratch;
    bool stopped = false, malformed = false;
    for (;;) {
        char *line = nullptr;
        const int n = PQgetCopyData(c, &line, 1);
        if (n == 0) {
            // Nothing whole yet: wait for the socket within the deadline.
            if (!p.awaitSocket(c, false, [] { return true; }))
                return finish(p, c, false);
            continue;
        }
        if (n < 0)
            break;
        // The row in its canonical form, made here while the server sends on.
        if (!stopped) {
            row.clear();
            const qsizetype size = line[n - 1] == '\n' ? n - 1 : n;
            malformed = !appendCanonicalFromCopy(&row, def, QByteArrayView(line, size), &scratch);
            if (malformed || !sink(row)) {
                // The rest is not wanted: the server is asked to stop sending it.
                stopped = true;
                if (PGcancel *cancel = PQgetCancel(c)) {
                    char why[256];
                    PQcancel(cancel, why, sizeof why);
                    PQfreeCancel(cancel);
                }
            }
        }
        PQfreemem(line);
    }
    if (!p.awaitAnswer(c))
        return finish(p, c, false);
    PGresult *done = PQgetResult(c);
    if (stopped) {
        PQclear(done);
        const bool drained = drain(p, c);
        p.spoiled = p.spoiled || p.userTransaction;
        if (drained)
            p.lastError.clear();
        if (malformed)
            p.fail(QStringLiteral("The server sent a row of table '%1' that does not hold its fields.").arg(def.name));
        return finish(p, c, false);
    }
    if (PQresultStatus(done) != PGRES_COMMAND_OK)
        return finish(p, c, serverFailed(p, c, done));
    PQclear(done);
    return finish(p, c, drain(p, c));
}

} // namespace detail

bool PgConnection::canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                                 const CanonicalSink &sink)
{
    d->lastError.clear();
    const Field *key = pg::counterOf(def);
    QStringList names;
    for (const Field &f : def.fields)
        names << quoteIdentifier(f.name);
    const QString row = pgCopyColumns(def, names);
    if (!key || row.isEmpty())
        return d->fail(QStringLiteral("Table '%1' has no canonical form on the server.").arg(def.name));
    const QString k = quoteIdentifier(key->name);
    QStringList where;
    if (after)
        where << k + QStringLiteral(" OPERATOR(pg_catalog.>) ") + QString::number(*after);
    if (upTo)
        where << k + QStringLiteral(" OPERATOR(pg_catalog.<=) ") + QString::number(*upTo);
    return detail::PgCopy::copyOut(*d,
                                   QStringLiteral("SELECT ") + row + QStringLiteral(" FROM ") + quoteIdentifier(def.name)
                                       + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")))
                                       + QStringLiteral(" ORDER BY ") + k,
                                   def, sink);
}

bool PgConnection::canonicalSqlRows(const TableDef &def, const CanonicalSink &sink)
{
    d->lastError.clear();
    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    const QString row = pgCopyColumns(def, names);
    if (names.isEmpty() || row.isEmpty())
        return d->fail(QStringLiteral("Table '%1' has no canonical form on the server.").arg(def.name));
    return detail::PgCopy::copyOut(*d,
                                   QStringLiteral("SELECT ") + row + QStringLiteral(" FROM ") + def.name
                                       + QStringLiteral(" ORDER BY ") + names.first(),
                                   def, sink);
}

bool PgConnection::copyRows(const QString &table, const QStringList &columns, const RowSource &next)
{
    d->lastError.clear();
    return detail::PgCopy::copyChecked(*d, table, columns, next);
}

bool PgConnection::copySql(const QString &table, const QStringList &columns, const RowSource &next)
{
    d->lastError.clear();
    return detail::PgCopy::copyPlain(*d, table, columns, next);
}

} // namespace zelvar::engine
