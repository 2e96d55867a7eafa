/*
 * Carries the register's operations to a PostgreSQL server: opening a session, reading record
 * sets, writing rows, locking series and holding transactions. The public methods are mostly thin:
 * they clear lastError, check the arguments and hand over to Private, whose run() and command()
 * send the statements. Queries in the program's own language first go through translate(), and
 * values cross in both directions through toServer() and fromServer(), guided by each field's
 * type. One Private holds the shared state: the session's settings, the prepared statements, the
 * known fold indexes and the transaction flags. Call open() first, and beginWrite() before
 * lockSeries(), commit() or rollback().
 */
#include "engine/server/PgPrivate.h"

#include "engine/server/PgCopy.h"

#include "engine/server/PgText.h"
#include "engine/ServerPasswords.h"
#include "engine/Store.h"
#include "engine/query/QueryTranslator.h"
#include "engine/Values.h"


#include <algorithm>

namespace zelvar::engine {

namespace {

// Serves the plain SQL reads, where no Field tells the type. The many number types of the driver
// are folded into qint64 and double, and a boolean becomes 1 or 0, so callers meet few types. What
// has no case of its own, such as a date or a numeric, comes out as text.
QVariant plainValue(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return QVariant(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return QVariant(v.toDouble());
    case QMetaType::Bool: return QVariant(qint64(v.toBool()));
    case QMetaType::QByteArray: return v; // bytea, as a file's blob
    default: return QVariant(v.toString());
    }
}

} // namespace

namespace pg {

// A date read back as the file gives it: a date alone at midnight.
QString selectExpression(const Field &f)
{
    const QString col = quoteIdentifier(f.name);
    if (f.type != FieldType::Date)
        return col;
    return QStringLiteral("CASE WHEN %1 OPERATOR(pg_catalog.=) pg_catalog.date_trunc('day', %1) THEN pg_catalog.to_char(%1, 'YYYY-MM-DD') "
                          "ELSE pg_catalog.to_char(%1, 'YYYY-MM-DD HH24:MI:SS') END")
        .arg(col);
}

// Undoes selectExpression() and toServer(): the field's declared type decides the result, not the
// type the driver delivered. An SQL null becomes an invalid QVariant whatever the field.
QVariant fromServer(const Field &f, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (f.type) {
    case FieldType::Boolean: return v.toBool();
    case FieldType::Byte:
    case FieldType::Integer: return v.toInt();
    case FieldType::Long: return qint64(v.toLongLong());
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: return v.toDouble();
    case FieldType::Date: {
        // Dates arrive as the text that selectExpression() wrote. A text that does not parse is
        // handed on as it is, so the caller still sees what the column held.
        const QVariant d = detail::parseStoredDate(v.toString());
        return d.isValid() ? d : v.toString();
    }
    case FieldType::Text:
    case FieldType::Memo: break;
    }
    return v.toString();
}

// A value in the file's stored form, as the server takes it, and its placeholder.
std::pair<QVariant, QString> toServer(const Field &f, const QVariant &stored)
{
    // The value and its placeholder belong together: a caller must put the mark into the statement
    // at the same position as the value in the parameters. A null needs no cast, as it has no form
    // to convert.
    if (stored.isNull())
        return {stored, QStringLiteral("?")};
    // The stored form of a boolean is a number, and whatever is not 0 counts as true: both -1 and
    // 1 become true.
    if (f.type == FieldType::Boolean)
        return {stored.toLongLong() != 0, QStringLiteral("CAST(? AS boolean)")};
    if (f.type == FieldType::Date)
        return {stored, QStringLiteral("CAST(? AS timestamp)")};
    return {stored, QStringLiteral("?")};
}

QString spoiledText()
{
    return detail::spoiledText();
}

QString lockedText()
{
    return QStringLiteral("The database is locked by another user or program; try again later.");
}

// Returns a pointer into def.fields, so def must outlive it and its fields must not be changed
// meanwhile. Null means that the table has no counter.
const Field *counterOf(const TableDef &def)
{
    for (const Field &f : def.fields)
        if (f.isAutoIncrement())
            return &f;
    return nullptr;
}

// The column that identifies a row and gives the table its own order: the counter where there is
// one, otherwise the hidden key. select(), lastValue() and insert() all rely on this same choice.
QString keyColumn(const TableDef &def)
{
    const Field *c = counterOf(def);
    return c ? c->name : hiddenKey();
}

} // namespace pg

PgConnection::PgConnection() : d(std::make_unique<Private>()) {}

// Closing the session also ends a transaction still open in it; the server then discards what was
// not committed.
PgConnection::~PgConnection()
{
    close();
}

// Goes in steps that build on each other: parse the address, collect the connection parameters,
// connect, check the database, then fix the session's settings. A failure at any step returns null
// and puts the reason into error, if the caller gave one.
std::unique_ptr<PgConnection> PgConnection::open(const QString &uri, QString *error, const QString &password)
{
    const auto failed = [&](const QString &e) -> std::unique_ptr<PgConnection> {
        if (error)
            *error = e;
        return nullptr;
    };
    QString err;
    const std::optional<PgAddress> address = PgAddress::parse(uri, &err);
    if (!address)
        return failed(err);
    std::unique_ptr<PgConnection> c(new PgConnection);
    Private &p = *c->d;
    p.address = *address;
    // Keys and values are two lists read by the same index, so they may only grow together.
    // QByteArray(key) copies the characters, which lets the options below pass the data of a
    // temporary.
    const auto with = [&p](const char *key, const QString &value) {
        p.connectKeys << QByteArray(key);
        p.connectValues << value.toUtf8();
    };
    if (!address->host.isEmpty())
        with("host", address->host);
    if (address->port > 0)
        with("port", QString::number(address->port));
    with("dbname", address->database);
    if (!address->user.isEmpty())
        with("user", address->user);
    // A password given by the caller wins over the one looked up for this address. If both are
    // empty, the parameter is left out instead of being sent empty.
    const QString pw = password.isEmpty() ? ServerPasswords::lookup(uri) : password;
    if (!pw.isEmpty())
        with("password", pw);
    with("client_encoding", QStringLiteral("UTF8"));
    // Options of the address are passed on as written; connect_timeout also sets the program's own
    // limit. 1 becomes 2000 ms, 30 becomes 30000 ms and 5000 is cut to 3600000 ms; 0 or a text
    // that is no number leaves connectMs at its default.
    for (const auto &[key, value] : address->options) {
        with(key.toUtf8().constData(), value);
        // As libpq reads it (at least 2 s), but never without end: none (0) is the default.
        if (key == u"connect_timeout" && value.toInt() > 0)
            p.connectMs = std::clamp(value.toInt(), 2, 3600) * 1000;
    }
    // A server that stops answering is found by the connection itself too,
    // not only by a statement's deadline.
    static const char *const network[][2] = {{"keepalives", "1"},          {"keepalives_idle", "10"},
                                             {"keepalives_interval", "2"}, {"keepalives_count", "3"},
                                             {"tcp_user_timeout", "10000"}};
    // Each of these is only a default: an option of the same name in the address has been added
    // above and is kept, so no key is added here a second time.
    for (const auto &[key, value] : network) {
        bool given = false;
        for (const auto &option : address->options)
            given |= option.first == QLatin1StringView(key);
        if (!given)
            with(key, QLatin1StringView(value));
    }
    // Set before connecting, because close() returns at once while valid is false; the failure
    // paths below need it to release the wire and clear the password.
    p.valid = true;
    if (!p.connectWire()) {
        const QString why = p.lastError;
        c->close();
        return failed(why);
    }
    pg::Rows q;
    if (!p.run(QStringLiteral("SELECT pg_catalog.current_setting('server_encoding'), "
                              "pg_catalog.current_setting('standard_conforming_strings'), pg_catalog.current_schema()"),
               {}, &q)
        || !q.next()) {
        const QString why = p.lastError;
        c->close();
        return failed(why);
    }
    // Both settings shape how texts are read: with standard strings on, a backslash in a quoted
    // literal is an ordinary character, and a UTF-8 database takes the same characters the client
    // sends.
    if (q.value(0).toString() != u"UTF8" || q.value(1).toString() != u"on") {
        c->close();
        return failed(QStringLiteral("The database %1 is not a UTF-8 database with standard strings; a register "
                                     "needs one.").arg(address->displayName()));
    }
    // Asked before setUpSession() narrows the search path to this very schema. current_schema() is
    // null when no schema on the path exists.
    p.schema = q.value(2).toString();
    if (q.value(2).isNull() || p.schema.isEmpty()) {
        c->close();
        return failed(QStringLiteral("The database %1 has no schema to hold a register.").arg(address->displayName()));
    }
    // Needs p.schema from above, as the search path is built from it.
    if (!p.setUpSession() || !p.learnBackend()) {
        const QString why = p.lastError;
        c->close();
        return failed(why);
    }
    return c;
}

// The settings hold for the session, not just for one transaction (the false in set_config), so
// reconnect() must make them again. Both limits go out together since one depends on the other: a
// deadline of 5000 with a lock wait of 10000 is sent as 11000ms, and a deadline of 20000 stays
// 20000ms. A lock wait of 0 goes out as 1ms, a deadline of 0 as 0, which is no limit.
bool PgConnection::Private::setUpSession()
{
    // The register's schema alone: pg_catalog, not named, is searched before
    // it for every name, and what the program creates goes into it (named
    // first, pg_catalog would take the tables).
    // A lock wait of 0 is "do not wait" here and "wait for ever" to the server;
    // a statement may run past its deadline while it waits for a lock, so that
    // the wait ends with the lock message.
    // Write transactions read committed, whatever the database's default:
    // the numbering read after the series lock must see what the desk it
    // waited for committed, and the check before COMMIT what was made since.
    return run(QStringLiteral("SELECT pg_catalog.set_config('search_path', pg_catalog.quote_ident(?), false), "
                              "pg_catalog.set_config('DateStyle', 'ISO', false), "
                              "pg_catalog.set_config('default_transaction_isolation', 'read committed', false), "
                              "pg_catalog.set_config('lock_timeout', ?, false), "
                              "pg_catalog.set_config('statement_timeout', ?, false)"),
               {schema, QString(QString::number(std::max(1, lockMs)) + QStringLiteral("ms")),
                QString(QString::number(deadlineMs > 0 ? std::max(deadlineMs, lockMs + 1000) : 0)
                        + QStringLiteral("ms"))});
}

// The texts of open(), reconnect() and Private::sqlFail() for a server that
// cannot be reached or a session that has ended.
bool Database::isConnectionFailure(const QString &error)
{
    // Failures are told apart by how their text begins, so a change to the wording of those
    // messages must be made here too.
    return error.startsWith(QLatin1StringView("Cannot connect to the server register "))
        || error.startsWith(QLatin1StringView("The connection to the server register ")) || isNoAnswer(error);
}

bool Database::waitingForServer()
{
    return pg::waitsUnderWay() > 0;
}

bool Database::isNoAnswer(const QString &error)
{
    // Both parts are needed: the beginning alone would also fit other messages about the server
    // register, and the name of the register stands between the two.
    return error.startsWith(QLatin1StringView("The server register ")) && error.contains(QLatin1StringView(" did not answer within "));
}

// Prepared statements die with the session that made them, and the fold indexes may have changed
// meanwhile, so both caches are emptied before connecting anew. Without this, a statement could be
// run under a name the new session does not know.
bool PgConnection::Private::reconnect()
{
    prepared.clear();
    foldIndexes.clear();
    closeWire();
    if (!connectWire())
        return false;
    lost = false;
    // Raised as soon as the wire is up, even if the set-up after it fails: anything tied to the
    // former number belongs to a session that is gone.
    ++session;
    if (setUpSession() && learnBackend())
        return true;
    // A session without its settings must not be used: names could resolve in another schema and
    // waits would have no limit. So it counts as lost again.
    lost = true;
    return false;
}

QString PgConnection::displayName() const
{
    return d->address.displayName();
}

// Tells whether a connection handle is held, not whether the server still answers; a session found
// dead is marked by lost instead.
bool PgConnection::isOpen() const
{
    return d->conn != nullptr;
}

// May be called repeatedly: the first call clears valid and later ones return at once. An open
// transaction is not committed. The connection parameters are dropped here, while reconnect()
// leaves them in place.
void PgConnection::close()
{
    if (!d || !d->valid)
        return;
    d->userTransaction = false;
    d->prepared.clear();
    d->foldIndexes.clear();
    d->closeWire();
    d->valid = false;
    // The password goes with the connection.
    d->connectValues.clear();
    d->connectKeys.clear();
}

bool PgConnection::ensureRegister(const TableDef &def, const QString &locale)
{
    d->lastError.clear();
    if (def.fields.isEmpty())
        return d->fail(QStringLiteral("Table '%1' has no fields.").arg(def.name));
    return d->ensureRegister(def, locale);
}

// An empty list can mean a failure as well as a database without tables; lastError() tells which.
QStringList PgConnection::tableNames()
{
    d->lastError.clear();
    QStringList out;
    if (!d->tableNames(&out))
        return {};
    return out;
}

std::optional<TableDef> PgConnection::tableDef(const QString &name)
{
    d->lastError.clear();
    return d->loadTable(name);
}

// The caller's rows are replaced only once the statement has run, so a refused query leaves them
// as they were. columns may be null, and is filled only on success.
bool PgConnection::select(const QString &query, QList<QVariantList> *rows, QStringList *columns)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(query, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Select)
        return d->fail(QStringLiteral("A record set needs a select statement or a table name."));
    QStringList cols;
    QList<const Field *> fields;
    // fields and cols are filled in step, so the value at position i is later converted by the
    // type of its own field. The pointers lead into t.table, which lives until the method returns.
    for (const QString &c : std::as_const(t.columns)) {
        fields << t.table.field(c, Qt::CaseSensitive);
        cols << pg::selectExpression(*fields.last());
    }
    QString sql = QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    // Ties, and sets without an order, in the table's own order as in a file.
    sql += QStringLiteral(" ORDER BY ") + (t.orderBy.isEmpty() ? QString() : t.orderBy + QStringLiteral(", "))
        + quoteIdentifier(pg::keyColumn(t.table));
    pg::Rows q;
    if (!d->run(sql, t.whereParams, &q))
        return false;
    rows->clear();
    while (q.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row << pg::fromServer(*fields[i], q.value(i));
        rows->append(row);
    }
    // next() returns false at the end of the rows and on an error alike; without this check a
    // broken read would pass for a shorter set.
    if (q.lastError().isValid())
        return d->sqlFail(q.lastError());
    if (columns)
        *columns = t.columns;
    return true;
}

bool PgConnection::execute(const QString &statement, int *rowsAffected)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(statement, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Update)
        return d->fail(QStringLiteral("Only update statements can be executed; a select opens a record set."));
    return d->update(t, rowsAffected);
}

bool PgConnection::Private::update(const TranslatedStatement &t, int *rowsAffected)
{
    Private *const d = this;
    int changes = 0;
    // The checks, the update and the count run within one write(), and a false from the body makes
    // the whole update fail.
    const bool ok = d->write([&] {
        pg::Rows q;
        // A check is a query that must find nothing: a single row found refuses the update with
        // the check's own text.
        for (const auto &c : std::as_const(t.checks)) {
            if (!d->run(c.sql, c.params, &q))
                return false;
            if (q.next())
                return d->fail(c.error);
        }
        if (!d->run(t.sqlWritingChangedRows(), t.params(), &q))
            return false;
        changes = q.numRowsAffected();
        // The statement may skip rows that already hold the new values, so its own count would be
        // too low. The rows meeting the condition are counted instead: with 10 meeting it and 3
        // written, the caller gets 10. Without rowsAffected this second query is saved.
        if (rowsAffected && !t.changedOnly.isEmpty()) {
            if (!d->run(QStringLiteral("SELECT pg_catalog.count(*) FROM ") + quoteIdentifier(t.table.name)
                            + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where),
                        t.whereParams, &q)
                || !q.next())
                return d->lastError.isEmpty() ? d->sqlFail(q.lastError()) : false;
            changes = q.value(0).toInt();
        }
        return true;
    });
    if (ok && rowsAffected)
        *rowsAffected = changes;
    return ok;
}

bool PgConnection::lastValueOf(const QString &query, std::optional<QVariant> *result)
{
    d->lastError.clear();
    TranslatedStatement t;
    if (!d->translate(query, &t))
        return false;
    if (t.kind != TranslatedStatement::Kind::Select || t.columns.size() != 1)
        return d->fail(QStringLiteral("The query must select exactly one field."));
    return d->lastValue(t, result);
}

// A true return has two outcomes: nullopt when no row matches, or the last row's value, which may
// itself be null. On false, result is not touched.
bool PgConnection::Private::lastValue(const TranslatedStatement &t, std::optional<QVariant> *result)
{
    Private *const d = this;
    const Field *f = t.table.field(t.columns.first(), Qt::CaseSensitive);
    const QString key = quoteIdentifier(pg::keyColumn(t.table));
    // A number's last value in its own ascending order (nulls first) is its
    // maximum, whatever the ties: an aggregate the series indexes answer,
    // where sorting by it and the key would read and sort the whole range.
    // No maximum (no rows, or nulls only) is told apart below.
    if (f->name == t.orderColumn && !t.orderDescending && isNumericType(f->type)) {
        QString sql = QStringLiteral("SELECT pg_catalog.max(") + quoteIdentifier(f->name) + QStringLiteral(") FROM ")
            + quoteIdentifier(t.table.name);
        if (!t.where.isEmpty())
            sql += QStringLiteral(" WHERE ") + t.where;
        pg::Rows q;
        if (!d->run(sql, t.whereParams, &q))
            return false;
        if (!q.next())
            return d->sqlFail(q.lastError());
        // With the values null, 3 and 7 the maximum 7 is the answer. With nulls only, the query
        // below finds a row and gives its null; with no rows it finds nothing and gives nullopt.
        if (!q.value(0).isNull()) {
            *result = pg::fromServer(*f, q.value(0));
            return true;
        }
    }
    // The last row in the query's order is the first in the opposite one.
    QString sql = QStringLiteral("SELECT ") + pg::selectExpression(*f) + QStringLiteral(" FROM ")
        + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    // The key must be reversed as well, since select() breaks ties by ascending key. For rows
    // ordered by year with (2023, key 4), (2024, key 5) and (2024, key 9), the last one is key 9,
    // and this order puts it first.
    sql += QStringLiteral(" ORDER BY ")
        + (t.orderByReversed.isEmpty() ? QString() : t.orderByReversed + QStringLiteral(", ")) + key
        + QStringLiteral(" DESC LIMIT 1");
    pg::Rows q;
    if (!d->run(sql, t.whereParams, &q))
        return false;
    if (q.next())
        *result = pg::fromServer(*f, q.value(0));
    else if (q.lastError().isValid())
        return d->sqlFail(q.lastError());
    else
        *result = std::nullopt;
    return true;
}

// Checks and converts all values before anything is written, so a wrong name or value costs no
// write. Fields the caller left out go through the same conversion as nulls and are named in the
// statement.
bool PgConnection::insert(const QString &table, const QVariantMap &values, qint64 *key)
{
    d->lastError.clear();
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!def->field(it.key()))
            return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(it.key(), def->name));
    QStringList cols, marks;
    QVariantList params;
    const Field *counter = pg::counterOf(*def);
    QVariant explicitKey;
    for (const Field &f : def->fields) {
        QVariant in;
        // Field names match without regard to case. If two entries differ only in case, the later
        // one in the map's order is used.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().compare(f.name, Qt::CaseInsensitive) == 0)
                in = it.value();
        QVariant stored;
        QString err;
        if (&f == counter) {
            // A counter without a value is left out of the statement, as a null sent for it would
            // keep the server from drawing the next number.
            if (in.isNull())
                continue;
            if (!detail::toStorage(f, in, &stored, &err))
                return d->fail(err);
            explicitKey = stored;
        } else if (!detail::toStorage(f, in, &stored, &err) || !detail::checkStored(f, stored, &err)) {
            return d->fail(err);
        }
        const auto [value, mark] = pg::toServer(f, stored);
        cols << quoteIdentifier(f.name);
        marks << mark;
        params << value;
    }
    const QString keyName = pg::keyColumn(*def);
    // No columns remain only when the table has no field but a counter and no number was given;
    // SQL does not allow an empty column list there, hence DEFAULT VALUES. RETURNING gives the key
    // in either form, hidden key included.
    const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(def->name)
        + (cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                          : u'(' + cols.join(u',') + QStringLiteral(") VALUES (") + marks.join(u',') + u')')
        + QStringLiteral(" RETURNING ") + quoteIdentifier(keyName);
    qint64 k = -1;
    const bool ok = d->write([&] {
        pg::Rows q;
        // If run() failed, its text is already in lastError and must stay. If it succeeded but
        // gave no row, lastError is still empty and is filled from the result. update() does the
        // same with its count.
        if (!d->run(sql, params, &q) || !q.next())
            return d->lastError.isEmpty() ? d->sqlFail(q.lastError()) : false;
        k = q.value(0).toLongLong();
        // A number given by hand does not move the server's sequence, which would later hand out
        // the same number again.
        return explicitKey.isNull() || d->counterPast(*def, explicitKey);
    });
    // Handed over only after the write has succeeded, so on failure the caller's key keeps its
    // former value.
    if (ok && key)
        *key = k;
    return ok;
}

// Key 200 after a last number of 120 sets the sequence to 200, and the next row gets 201; key 50
// leaves it at 120. The last value is null for a sequence not yet used, hence coalesce.
// pg_get_serial_sequence reads the table as an identifier, so it is quoted, but takes the column
// name literally. A rollback does not undo setval, which leaves at most a gap in the numbers.
bool PgConnection::Private::counterPast(const TableDef &def, const QVariant &key)
{
    // The counter never goes back: the next new row takes a number past this one.
    return run(QStringLiteral("SELECT pg_catalog.setval(s, GREATEST(?, coalesce(pg_catalog.pg_sequence_last_value(s), 0))) "
                              "FROM (SELECT CAST(pg_catalog.pg_get_serial_sequence(?, ?) AS pg_catalog.regclass) AS s) x"),
               {key, quoteIdentifier(def.name), pg::keyColumn(def)});
}

bool PgConnection::insertMany(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    d->lastError.clear();
    return d->insertMany(table, columns, rows);
}

bool PgConnection::Private::insertMany(const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    qsizetype next = 0;
    // copyChecked() draws the rows through this callback one at a time, until next reaches the end
    // of the list. An empty list ends at the first call.
    return detail::PgCopy::copyChecked(*this, table, columns, [&](QVariantList *row) {
        if (next == rows.size())
            return CopyStep::End;
        *row = rows[next++];
        return CopyStep::Row;
    });
}

bool PgConnection::executeSql(const QString &sql, const QVariantList &params, int *rowsAffected)
{
    d->lastError.clear();
    return d->plainRun(sql, params, rowsAffected);
}

bool PgConnection::querySql(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows)
{
    d->lastError.clear();
    return d->plainQuery(sql, params, rows);
}

bool PgConnection::hasOwnTable(const QString &name, bool *exists)
{
    d->lastError.clear();
    return d->ownTableExists(name, exists);
}

bool PgConnection::Private::plainRun(const QString &sql, const QVariantList &params, int *changes)
{
    return alone([&] {
        // Without values the statement may be a definition, which the server cannot prepare.
        pg::Rows q;
        if (!(params.isEmpty() ? command(sql, &q) : run(sql, params, &q)))
            return false;
        if (changes)
            *changes = q.numRowsAffected();
        return true;
    });
}

// Rows are added to what the caller's vector already holds, unlike select(), which clears its list
// first.
bool PgConnection::Private::plainQuery(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows)
{
    return alone([&] {
        pg::Rows q;
        if (!run(sql, params, &q))
            return false;
        const int n = q.columnCount();
        while (q.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row << plainValue(q.value(i));
            rows->push_back(std::move(row));
        }
        if (q.lastError().isValid())
            return sqlFail(q.lastError());
        return true;
    });
}

bool PgConnection::hasFoldIndex(const QString &table, const QString &field)
{
    return d->hasFoldIndex(table, field);
}

// Tells whether a search on the field can use an index of the fold function. Both answers are kept
// per table and field until reconnect() or close() empties the cache, so an index made meanwhile
// is not noticed before that.
bool PgConnection::Private::hasFoldIndex(const QString &table, const QString &field)
{
    const QString key = table + u'/' + field;
    const auto known = foldIndexes.constFind(key);
    if (known != foldIndexes.cend())
        return known.value();
    // Not asked inside a transaction, where a failed question would spoil it.
    if (inAnyTransaction()) {
        // This false means "not known", not "none": the flag records the difference, and nothing
        // goes into the cache, so a later call can ask again.
        foldIndexUnknown = true;
        return false;
    }
    // A valid whole btree index of the fold of that one column alone, in
    // code point order: the index expression as the server writes it back.
    pg::Rows q;
    // Kept so that a failed question, which is no failure of the search itself, does not replace
    // the caller's error text.
    const QString keep = lastError;
    // An indkey of 0 marks an expression in place of a plain column. The server writes that
    // expression with a cast to text when the column has another type, such as varchar, and with
    // the bare column when it is text already, so both spellings are accepted.
    const bool asked = run(
        QStringLiteral("SELECT 1 FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) i.indrelid "
                       "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace "
                       "JOIN pg_catalog.pg_class x ON x.oid OPERATOR(pg_catalog.=) i.indexrelid "
                       "JOIN pg_catalog.pg_am a ON a.oid OPERATOR(pg_catalog.=) x.relam "
                       "WHERE n.nspname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                       "AND c.relname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                       "AND a.amname OPERATOR(pg_catalog.=) 'btree' AND i.indisvalid "
                       "AND i.indpred IS NULL AND i.indkey[0] OPERATOR(pg_catalog.=) 0 "
                       "AND i.indcollation[0] OPERATOR(pg_catalog.=) (SELECT oid FROM pg_catalog.pg_collation "
                       "WHERE collname OPERATOR(pg_catalog.=) 'C' "
                       "AND collnamespace OPERATOR(pg_catalog.=) CAST('pg_catalog' AS pg_catalog.regnamespace)) "
                       "AND pg_catalog.pg_get_indexdef(i.indexrelid, 1, false) OPERATOR(pg_catalog.=) ANY (ARRAY["
                       "pg_catalog.format('%s((%I)::text)', CAST(? AS pg_catalog.text), CAST(? AS pg_catalog.text)), "
                       "pg_catalog.format('%s(%I)', CAST(? AS pg_catalog.text), CAST(? AS pg_catalog.text))])"),
        {schema, table, QString::fromLatin1(detail::PgFoldFunctionName), field, QString::fromLatin1(detail::PgFoldFunctionName), field},
        &q);
    if (!asked) {
        // Not known: the search takes the regular expression, which gives the same rows.
        lastError = keep;
        foldIndexUnknown = true;
        return false;
    }
    const bool found = q.next();
    foldIndexes.insert(key, found);
    return found;
}

// Looks only in the register's schema and only for ordinary tables (relkind 'r'): a view of that
// name does not count. The name is compared in lower case, so "Notes" finds the table notes. False
// means the question failed; the answer itself is in exists.
bool PgConnection::Private::ownTableExists(const QString &name, bool *exists)
{
    pg::Rows q;
    if (!run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                            "ON n.oid OPERATOR(pg_catalog.=) c.relnamespace "
                            "WHERE n.nspname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                            "AND c.relname OPERATOR(pg_catalog.=) CAST(? AS pg_catalog.name) "
                            "AND c.relkind OPERATOR(pg_catalog.=) 'r'"),
             {schema, name.toLower()}, &q))
        return false;
    *exists = q.next();
    return true;
}

bool PgConnection::beginWrite(bool whole)
{
    d->lastError.clear();
    if (d->userTransaction)
        return d->fail(QStringLiteral("A transaction is already open."));
    // An empty fingerprint means that the tables have not been checked yet; once it is set, later
    // transactions skip that step. The flags below are set only after begin() has succeeded, so a
    // refused start leaves no transaction open.
    if ((d->fingerprint.isEmpty() && !d->checkObjects()) || !d->begin(true))
        return false;
    d->userTransaction = true;
    // whole asks for all or nothing: commit() then refuses a transaction marked as spoiled.
    // spoiled is reset here, so a mark from an earlier transaction cannot refuse this one.
    d->wholeWrite = whole;
    d->spoiled = false;
    return true;
}

bool PgConnection::commit()
{
    d->lastError.clear();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    // A failed commit has ended the transaction on the server: nothing was stored.
    d->userTransaction = false;
    // The transaction is rolled back before the failure is reported, so the session is free for
    // the next beginWrite(). If it was not begun as whole, a spoiled mark does not stop the commit
    // here.
    if (d->wholeWrite && d->spoiled) {
        d->command(QStringLiteral("ROLLBACK"));
        return d->fail(pg::spoiledText());
    }
    // Nothing of another's may have run inside it: refused, it is rolled back.
    return d->commitChecked();
}

bool PgConnection::rollback()
{
    d->lastError.clear();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    d->userTransaction = false;
    // Nothing sent yet: nothing to roll back.
    if (d->beginPending) {
        // The flag must go as well, or the BEGIN that was put off would still be pending after the
        // transaction was given up.
        d->beginPending = false;
        return true;
    }
    // A connection lost meanwhile has taken the transaction with it.
    const bool ok = d->command(QStringLiteral("ROLLBACK")) || d->lost;
    return ok;
}

bool PgConnection::inTransaction() const
{
    return d->userTransaction;
}

// The lock guards the numbering of one direction in one year. It is refused outside a user
// transaction, since it has to hold until the number drawn under it is stored.
bool PgConnection::lockSeries(const QString &direction, int year, QVariant *rule)
{
    d->lastError.clear();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("A series is locked inside a write transaction."));
    // An empty direction counts as 0 and so shares its series with "0". A text that is no number
    // leaves ok false and is refused below.
    bool ok = direction.isEmpty();
    const int dir = ok ? 0 : direction.toInt(&ok);
    if (!ok || dir < 0 || dir > 9 || year < 0 || year > 9999)
        return d->fail(QStringLiteral("Not a series: direction '%1', year %2.").arg(direction).arg(year));
    // One number stands for the pair: direction 3 and year 2024 give 32024. The limits checked
    // above keep pairs apart: 2 with 9999 is 29999, and 3 with 0 is 30000.
    return d->lockSeries(dir * 10000 + year, rule);
}

int PgConnection::lockTimeoutMs() const
{
    return d->lockMs;
}

bool PgConnection::setLockTimeoutMs(int ms)
{
    return d->setTimeout(&d->lockMs, ms);
}

int PgConnection::statementTimeoutMs() const
{
    return d->deadlineMs;
}

bool PgConnection::setStatementTimeoutMs(int ms)
{
    return d->setTimeout(&d->deadlineMs, ms);
}

// The new value has to be in place before setUpSession(), which reads both limits from the fields.
// If the server does not take it, the old one is put back, so that the field does not claim a
// limit the session lacks. Negative values become 0.
bool PgConnection::Private::setTimeout(int *setting, int ms)
{
    lastError.clear();
    const int keep = *setting;
    *setting = std::max(0, ms);
    if (setUpSession())
        return true;
    *setting = keep;
    return false;
}

bool PgConnection::outcomesKnown(bool *known)
{
    d->lastError.clear();
    return d->givenUpEnded(known);
}

QString PgConnection::lastError() const
{
    return d->lastError;
}

FileProblem PgConnection::lastProblem() const
{
    return d->problemOf(d->lastError);
}

// Works from the text alone, so an error kept from an earlier call can still be classed after
// lastError has been cleared.
FileProblem PgConnection::problemOf(const QString &error) const
{
    return d->problemOf(error);
}

} // namespace zelvar::engine
