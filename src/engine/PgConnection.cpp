/*
 * Keeps a register in one schema of a PostgreSQL database, reached through Qt's QPSQL driver.
 * PgConnection::open parses the address, connects and pins the session to the schema;
 * ensureRegister then creates the catalogue tables or checks them against the definition.
 * Statements written for a file pass through translate, which looks tables up in zelvar_tables and
 * zelvar_fields, and values cross through toServer and fromServer, so callers meet the file's
 * forms. Changes run inside Private::write, in a transaction of their own or in a savepoint of the
 * one beginWrite opened. Failures end up as text in lastError.
 */
#include "engine/PgConnection.h"

#include "engine/PgText.h"
#include "engine/QueryTranslator.h"
#include "engine/Values.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace zelvar::engine {

namespace {

// Qt registers connections by name for the whole process, and adding a name a second time replaces
// the older connection. The counter gives each open a name of its own, and being atomic it does so
// from several threads too.
std::atomic<int> connectionCounter{0};

// Stored in zelvar_meta as 'format' when a register is created. ensureRegister accepts numbers
// from 1 up to this one and refuses a higher one as written by a newer program.
constexpr int FormatVersion = 1;
// Advisory lock keys: the first half says "Zelvar", the second what is locked.
constexpr int LockClass = 0x5A454C56;
// Negative on purpose of uniqueness: lockSeries uses second keys from 0 to 99999 under the same
// LockClass, so creating a register and numbering a series can never wait on each other's key.
constexpr int CreationLock = -1;

// The identity column createRegisterTable adds to a table without a counter, so that its rows
// still have a fixed order and insert has a key to return. It is not listed in zelvar_fields, and
// loadTable refuses fields whose names begin with "zelvar_", so no field can take its place.
const QString HiddenKey = QStringLiteral("zelvar_row");

// Connection parameters a URI may carry besides host, port, database and
// user. Values reach libpq's connection string unquoted through the driver,
// so they are held to characters that cannot start another parameter.
const char *const allowedOptions[] = {"sslmode", "connect_timeout", "application_name", "sslrootcert",
                                      "sslcert", "sslkey", "sslcrl", "passfile", "gssencmode",
                                      "keepalives", "keepalives_idle", "keepalives_interval",
                                      "keepalives_count", "tcp_user_timeout", "target_session_attrs"};

// The comparison heeds letter case, so "SSLMODE" does not pass. PgAddress::parse refuses the whole
// address over a parameter missing from the list instead of dropping it silently.
bool isAllowedOption(const QString &key)
{
    for (const char *k : allowedOptions)
        if (key == QLatin1StringView(k))
            return true;
    return false;
}

QString lockedText()
{
    return QStringLiteral("The database is locked by another user or program; try again later.");
}

// The server's type for a field; a Date/Time keeps whole seconds as a file does.
QString columnType(const Field &f)
{
    // Several field types share one server type: Byte is kept as smallint, and Currency and Single
    // as double precision. The column alone therefore cannot tell them apart; the type number in
    // zelvar_fields does, and loadTable reads it from there.
    switch (f.type) {
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Byte:
    case FieldType::Integer: return QStringLiteral("smallint");
    case FieldType::Long: return QStringLiteral("integer");
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: return QStringLiteral("double precision");
    case FieldType::Date: return QStringLiteral("timestamp(0) without time zone");
    case FieldType::Text: return QStringLiteral("character varying(%1)").arg(f.maxLength());
    case FieldType::Memo: return QStringLiteral("text");
    }
    // Reached only by a number that is none of the listed types; loadTable turns such numbers away
    // through knownType before a definition is built from the catalogue.
    return QStringLiteral("text");
}

// What information_schema reports for columnType(f): data type and length.
std::pair<QString, int> reportedType(const Field &f)
{
    // information_schema gives a length in a column of its own and leaves the precision out of the
    // type. A Text field of 50 is created as "character varying(50)" but reported as "character
    // varying" with 50, and timestamp(0) is reported without its (0). The other types are reported
    // just as columnType writes them.
    switch (f.type) {
    case FieldType::Date: return {QStringLiteral("timestamp without time zone"), 0};
    case FieldType::Text: return {QStringLiteral("character varying"), f.maxLength()};
    default: return {columnType(f), 0};
    }
}

bool knownType(int t)
{
    // The number comes from the catalogue and the cast to FieldType checks nothing. A new field
    // type has to be added here as well as in columnType and fromServer, or loadTable will call a
    // register that uses it damaged.
    switch (FieldType(t)) {
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Date:
    case FieldType::Text:
    case FieldType::Memo:
        return true;
    }
    return false;
}

// Returns the first counter field, or null when the table has none. The pointer leads into
// def.fields, so it holds only as long as that very definition lives unchanged; insert compares it
// with the addresses of the same list.
const Field *counterOf(const TableDef &def)
{
    for (const Field &f : def.fields)
        if (f.isAutoIncrement())
            return &f;
    return nullptr;
}

QString keyColumn(const TableDef &def)
{
    // This is the server's primary key, not TableDef::primaryKey, which is merely recorded in
    // zelvar_tables. select sorts ties by it, lastValueOf picks the last row by it and insert
    // returns its value, so the three must agree on it.
    const Field *c = counterOf(def);
    return c ? c->name : HiddenKey;
}

// A date read back as the file gives it: a date alone at midnight.
QString selectExpression(const Field &f)
{
    // Dates travel as text: midnight of 5 March 2024 comes out as "2024-03-05", half past two that
    // day as "2024-03-05 14:30:00". For a NULL the comparison is not true, so the ELSE branch
    // runs, and to_char of NULL is NULL again.
    const QString col = quoteIdentifier(f.name);
    if (f.type != FieldType::Date)
        return col;
    return QStringLiteral("CASE WHEN %1 = pg_catalog.date_trunc('day', %1) THEN pg_catalog.to_char(%1, 'YYYY-MM-DD') "
                          "ELSE pg_catalog.to_char(%1, 'YYYY-MM-DD HH24:MI:SS') END")
        .arg(col);
}

QVariant fromServer(const Field &f, const QVariant &v)
{
    // The driver's nulls carry a type; here they become an invalid QVariant whatever the field's
    // type, so callers need to know just one kind of null.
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
        // Undoes selectExpression, so a Date column must have been read through it. Text that
        // cannot be parsed as a date is handed on as it is instead of being lost.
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
    if (stored.isNull())
        return {stored, QStringLiteral("?")};
    // The stored form of a Boolean is a number in which anything but 0 is true, so -1 and 1 both
    // become true. The server does not turn numbers into booleans by itself in an insert, hence
    // the bool value and the cast.
    if (f.type == FieldType::Boolean)
        return {stored.toLongLong() != 0, QStringLiteral("CAST(? AS boolean)")};
    if (f.type == FieldType::Date)
        return {stored, QStringLiteral("CAST(? AS timestamp)")};
    return {stored, QStringLiteral("?")};
}

struct Column {
    QString name;
    QString type;
    // 0 stands for a type without a length limit, as columnsOf makes of the server's NULL.
    int length = 0;
};

// The catalogue tables as a file holds them.
struct CatalogueTable {
    const char *name;
    const char *create;
    // Must describe exactly what create makes, in the same order: ensureRegister creates the table
    // from the one and on later calls compares the server's columns with the other. If one were
    // changed alone, a register just created would be refused the next time.
    QList<Column> columns;
};

const QList<CatalogueTable> &catalogueTables()
{
    // ensureRegister counts on exactly these three tables: it addresses them as wanted[0] to
    // wanted[2], puts the register's own table fourth and has four placeholders in its query.
    // Adding a table here means changing that query and the catalogueThere test too.
    static const QList<CatalogueTable> tables = {
        {"zelvar_meta", "CREATE TABLE zelvar_meta(key text PRIMARY KEY, value text)",
         {{"key", "text"}, {"value", "text"}}},
        {"zelvar_tables", "CREATE TABLE zelvar_tables(name text NOT NULL UNIQUE, primary_key text NOT NULL DEFAULT '')",
         {{"name", "text"}, {"primary_key", "text"}}},
        {"zelvar_fields",
         "CREATE TABLE zelvar_fields(table_name text NOT NULL, name text NOT NULL, ord integer NOT NULL, "
         "type integer NOT NULL, size integer NOT NULL DEFAULT 0, required integer NOT NULL DEFAULT 0, "
         "allow_zero_length integer NOT NULL DEFAULT 0, attributes integer NOT NULL DEFAULT 0, "
         "PRIMARY KEY(table_name, name))",
         {{"table_name", "text"}, {"name", "text"}, {"ord", "integer"}, {"type", "integer"}, {"size", "integer"},
          {"required", "integer"}, {"allow_zero_length", "integer"}, {"attributes", "integer"}}},
    };
    return tables;
}

bool sameFields(const Field &a, const Field &b)
{
    // Lengths are compared through maxLength(), the value columnType builds the column from, and
    // not through the raw size. Names must agree in letter case as well.
    return a.name == b.name && a.type == b.type && a.maxLength() == b.maxLength() && a.required == b.required
        && a.allowZeroLength == b.allowZeroLength && a.attributes == b.attributes;
}

} // namespace

// ---------------------------------------------------------------- address

QString PgAddress::displayName() const
{
    // An empty host and port 0 with the database "reg" give "localhost/reg"; the host "desk" and
    // port 5433 give "desk:5433/reg". User and options are left out.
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
    // StrictMode makes a malformed address fail here with Qt's own reason; the tolerant mode would
    // try to mend it, and the program might then connect to something other than what was typed.
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return failed(url.errorString());
    const QString scheme = url.scheme().toLower();
    if (scheme != u"postgresql" && scheme != u"postgres")
        return failed(QStringLiteral("the address must begin with postgresql://."));
    // The colon is looked for as well because an empty password, as in "user:@host", would pass
    // the first test.
    if (!url.password().isEmpty() || url.userInfo().contains(u':'))
        return failed(QStringLiteral("a password is never part of the address; it comes from the password file, "
                                     "the environment or the password dialog."));
    if (url.hasFragment())
        return failed(QStringLiteral("the address has a '#' part."));
    PgAddress a;
    a.host = url.host(QUrl::FullyDecoded);
    // 0 when the address names no port; open then sets none, and libpq's default applies.
    a.port = url.port(0);
    a.user = url.userName(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    // The path of ".../reg" arrives as "/reg". Just the separating slash is taken off; an empty
    // rest is refused after the loop, since ?dbname= may still supply the name.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    a.database = path;
    static const QRegularExpression safeValue(QStringLiteral("^[A-Za-z0-9_./:@+-]*$"));
    const QUrlQuery query(url);
    // Parameters are applied after the parts before the '?', so ?host=, ?port=, ?dbname= and
    // ?user= override them, and of a repeated one the last wins. This is also how a socket folder
    // gets in as host. A password is refused here a second time, because libpq's syntax allows it
    // as a parameter too.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"host") {
            a.host = value;
        } else if (key == u"port") {
            // An empty port fails as "not a number" just as letters do. A number such as -1 or
            // 70000 passes here and is caught by the range check below, which covers both places a
            // port can come from.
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
    // libpq reads a comma as a list of hosts to try in turn. The test stands after the loop so
    // that it sees the final host, wherever it came from.
    if (a.host.contains(u','))
        return failed(QStringLiteral("only one host can be named."));
    if (a.port < 0 || a.port > 65535)
        return failed(QStringLiteral("the port is out of range."));
    if (a.database.isEmpty())
        return failed(QStringLiteral("the database name is missing."));
    return a;
}

// ---------------------------------------------------------------- connection

struct PgConnection::Private {
    // The name in Qt's registry; once it is empty, close() has nothing left to do.
    QString connectionName;
    QSqlDatabase qdb;
    PgAddress address;
    // The schema's name as the server spells it, unquoted. The catalogue queries compare it as a
    // value; the search path needs it quoted.
    QString schema;
    // insert and execute test it for being empty to learn whether a failed step has already given
    // its reason, so a public call that runs statements has to clear it first.
    QString lastError;
    // The caller's value, stored once the server has accepted it; 0 is kept as 0 although the
    // server is told 1 ms.
    int lockMs = 5000;
    // True between beginWrite and commit or rollback. The transactions that write opens for itself
    // do not set it.
    bool userTransaction = false;

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    bool closedFail() { return fail(QStringLiteral("The connection to the server register is closed.")); }

    bool sqlFail(const QSqlError &e)
    {
        // Sorts failures by SQLSTATE. A lock timeout (55P03), a deadlock (40P01) and a
        // serialization failure (40001) mean that a later try may succeed and get the "locked"
        // text. Class 08, a shutdown by the administrator (57P01) or a closed handle mean the
        // connection is gone. Everything else is passed on in the server's words, or with its code
        // when it sent none.
        const QString state = e.nativeErrorCode();
        const QString raw = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        if (state == u"55P03" || state == u"40P01" || state == u"40001")
            return fail(lockedText() + QStringLiteral(" (") + raw.trimmed() + u')');
        if (state.startsWith(u"08") || state == u"57P01" || !qdb.isOpen())
            return fail(QStringLiteral("The connection to the server register %1 failed: %2")
                            .arg(address.displayName(), raw.trimmed()));
        return fail(raw.trimmed().isEmpty() ? QStringLiteral("Server error %1").arg(state) : raw.trimmed());
    }

    // One statement; the values go to the driver as bound values.
    bool run(const QString &sql, const QVariantList &params = {}, QSqlQuery *out = nullptr)
    {
        if (!qdb.isOpen())
            return closedFail();
        // Not forward-only: the driver would stream rows in single-row mode,
        // and the next statement before the last row would lose the rest.
        QSqlQuery q(qdb);
        if (!q.prepare(sql))
            return sqlFail(q.lastError());
        for (const QVariant &p : params) {
            // Qt's drivers send a null QString as NULL; a file stores it as "".
            if (p.metaType().id() == QMetaType::QString && !p.isNull() && p.toString().isNull())
                q.addBindValue(QStringLiteral(""));
            else
                q.addBindValue(p);
        }
        if (!q.exec())
            return sqlFail(q.lastError());
        // Handed over only after success; a failed statement leaves the caller's query object as
        // it was.
        if (out)
            *out = std::move(q);
        return true;
    }

    // A statement without values, not prepared (transaction control and
    // definitions, which the server cannot prepare).
    bool command(const QString &sql)
    {
        if (!qdb.isOpen())
            return closedFail();
        QSqlQuery q(qdb);
        if (!q.exec(sql))
            return sqlFail(q.lastError());
        return true;
    }

    // The body in a transaction of its own, or in a savepoint of the caller's.
    template<class F>
    bool write(F &&body)
    {
        // A body must not call write again: without a caller's transaction the inner call would
        // send BEGIN and COMMIT of its own, and that COMMIT would end the outer transaction
        // halfway. Helpers meant for use inside a body, such as createRegisterTable, use run and
        // command instead.
        const bool own = !userTransaction;
        if (!command(own ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT zelvar_step")))
            return false;
        bool ok = body();
        if (ok)
            ok = command(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
        if (!ok) {
            // The cleanup below can fail too, for instance when the connection is gone, and would
            // then overwrite the reason the body failed. The caller should see the first one.
            const QString keep = lastError;
            if (own) {
                command(QStringLiteral("ROLLBACK"));
            } else {
                // An error makes the server refuse further statements in the transaction until it
                // is rolled back; going back to the savepoint makes the caller's transaction
                // usable again. ROLLBACK TO keeps the savepoint itself, so it is released as well,
                // or one more would pile up with each failed step.
                command(QStringLiteral("ROLLBACK TO SAVEPOINT zelvar_step"));
                command(QStringLiteral("RELEASE SAVEPOINT zelvar_step"));
            }
            lastError = keep;
        }
        return ok;
    }

    bool tableNames(QStringList *out)
    {
        QSqlQuery q;
        if (!run(QStringLiteral("SELECT name FROM zelvar_tables ORDER BY name"), {}, &q))
            return false;
        while (q.next())
            *out << q.value(0).toString();
        return true;
    }

    std::optional<TableDef> loadTable(const QString &name)
    {
        // The name is matched here in any letter case, and the catalogue's spelling is used from
        // then on, because the following queries and the quoted identifiers are exact. Each call
        // reads the catalogue afresh; nothing is cached.
        QStringList names;
        if (!tableNames(&names))
            return std::nullopt;
        QString canon;
        for (const QString &n : std::as_const(names))
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                canon = n;
        if (canon.isEmpty()) {
            fail(QStringLiteral("Table not found: '%1'.").arg(name));
            return std::nullopt;
        }
        TableDef def;
        def.name = canon;
        QSqlQuery q;
        if (!run(QStringLiteral("SELECT primary_key FROM zelvar_tables WHERE name = ?"), {canon}, &q))
            return std::nullopt;
        // The key's field names are stored in one text, separated by line breaks, as
        // createRegisterTable joins them: "a\nb" gives two names. An empty text means no primary
        // key, and the list stays empty instead of holding one empty name.
        if (q.next() && !q.value(0).toString().isEmpty())
            def.primaryKey = q.value(0).toString().split(u'\n');
        if (!run(QStringLiteral("SELECT name, type, size, required, allow_zero_length, attributes "
                                "FROM zelvar_fields WHERE table_name = ? ORDER BY ord"),
                 {canon}, &q))
            return std::nullopt;
        while (q.next()) {
            Field f;
            f.name = q.value(0).toString();
            const int type = q.value(1).toInt();
            // The "zelvar_" prefix is refused in any letter case, because a field of that kind
            // could collide with HiddenKey.
            if (!knownType(type) || f.name.startsWith(QLatin1StringView("zelvar_"), Qt::CaseInsensitive)) {
                fail(QStringLiteral("The catalogue of the server register is damaged: field '%1' of '%2'.")
                         .arg(f.name, canon));
                return std::nullopt;
            }
            f.type = FieldType(type);
            f.size = q.value(2).toInt();
            f.required = q.value(3).toInt() != 0;
            f.allowZeroLength = q.value(4).toInt() != 0;
            f.attributes = q.value(5).toInt();
            def.fields << f;
        }
        if (def.fields.isEmpty()) {
            fail(QStringLiteral("The catalogue of the server register is damaged: '%1' has no fields.").arg(canon));
            return std::nullopt;
        }
        return def;
    }

    bool translate(const QString &text, TranslatedStatement *out)
    {
        // The translator fetches table definitions through the lookup and gets no more than "no
        // table" when one fails. lookupError keeps the real reason, so a lost connection or a
        // damaged catalogue is reported instead of the translator's error. An unknown table counts
        // as an ordinary mistake in the statement, recognised by the "Table not found" that
        // loadTable begins its text with; change the two together.
        QString error, lookupError;
        const TableLookup lookup = [&](const QString &n) {
            std::optional<TableDef> d = loadTable(n);
            if (!d)
                lookupError = lastError;
            return d;
        };
        if (!translateQuery(text, lookup, out, &error, SqlDialect::Postgres)) {
            const bool realFailure = !lookupError.isEmpty()
                && !lookupError.startsWith(QLatin1StringView("Table not found"));
            return fail(realFailure ? lookupError : error);
        }
        return true;
    }

    // The columns of a table of the schema as the server reports them.
    bool columnsOf(const QString &table, QList<Column> *out)
    {
        // Appends to out, so callers pass an empty list. A table that does not exist is no error
        // here: it yields no columns, which the callers' comparison then rejects.
        QSqlQuery q;
        if (!run(QStringLiteral("SELECT column_name, data_type, coalesce(character_maximum_length, 0) "
                                "FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
                                "ORDER BY ordinal_position"),
                 {schema, table}, &q))
            return false;
        while (q.next())
            out->append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
        return true;
    }

    bool createRegisterTable(const TableDef &def)
    {
        // Runs inside ensureRegister's write. PostgreSQL rolls back definitions like any other
        // change, so a failure at a later step leaves neither the table nor half of its catalogue
        // rows. Required and allowZeroLength do not become constraints; they are recorded in
        // zelvar_fields, and insert puts its values through detail::checkStored.
        QStringList cols;
        // A counter is GENERATED BY DEFAULT so that insert may also give a number of its own; the
        // hidden key is GENERATED ALWAYS, since no caller is meant to choose it.
        for (const Field &f : def.fields)
            cols << quoteIdentifier(f.name) + u' '
                    + (f.isAutoIncrement() ? QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                           : columnType(f));
        if (!counterOf(def))
            cols << HiddenKey + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        if (!command(QStringLiteral("CREATE TABLE ") + quoteIdentifier(def.name) + u'(' + cols.join(u',') + u')'))
            return false;
        if (!run(QStringLiteral("INSERT INTO zelvar_tables(name, primary_key) VALUES (?, ?)"),
                 {def.name, def.primaryKey.join(u'\n')}))
            return false;
        // The position is stored as ord from 0 on. loadTable sorts by it, and registerTableMatches
        // compares the fields pair by pair, so the order has to survive.
        for (int i = 0; i < def.fields.size(); ++i) {
            const Field &f = def.fields[i];
            if (!run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                    "allow_zero_length, attributes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {def.name, f.name, i, int(f.type), f.size, int(f.required), int(f.allowZeroLength),
                      f.attributes}))
                return false;
        }
        return true;
    }

    // The table as it stands on the server against def; why not, when not.
    bool registerTableMatches(const TableDef &def, QString *why)
    {
        // Two comparisons, as neither is enough alone. The catalogue tells Currency from Double,
        // which share a server type; the server's own columns show a table that was altered
        // without the catalogue. The name must match exactly, although loadTable finds it in any
        // letter case.
        const std::optional<TableDef> stored = loadTable(def.name);
        if (!stored) {
            *why = lastError;
            return false;
        }
        bool same = stored->name == def.name && stored->fields.size() == def.fields.size()
            && stored->primaryKey == def.primaryKey;
        for (int i = 0; same && i < def.fields.size(); ++i)
            same = sameFields(stored->fields[i], def.fields[i]);
        if (!same) {
            *why = QStringLiteral("the catalogue describes '%1' with other fields").arg(def.name);
            return false;
        }
        QList<Column> actual;
        if (!columnsOf(def.name, &actual)) {
            *why = lastError;
            return false;
        }
        QList<Column> expected;
        for (const Field &f : def.fields) {
            const auto [type, length] = reportedType(f);
            expected.append({f.name, type, length});
        }
        // Expected last because createRegisterTable adds it last and the comparison goes by
        // position.
        if (!counterOf(def))
            expected.append({HiddenKey, QStringLiteral("bigint"), 0});
        same = actual.size() == expected.size();
        for (int i = 0; same && i < expected.size(); ++i)
            same = actual[i].name == expected[i].name && actual[i].type == expected[i].type
                && actual[i].length == expected[i].length;
        if (!same)
            *why = QStringLiteral("the table '%1' has other columns").arg(def.name);
        return same;
    }

    bool ensureRegister(const TableDef &def, const QString &locale);
};

bool PgConnection::Private::ensureRegister(const TableDef &def, const QString &locale)
{
    // %1 becomes the database's display name, %2 what stands in the way.
    const QString refused = QStringLiteral("The database %1 holds tables of the same names that are not a Zelvar "
                                           "register of this layout (%2); nothing was changed.");
    // Two desks creating at once: the second waits and then finds the first's work.
    return write([&] {
        // The lock goes with the transaction, so it needs no release and also ends when the
        // connection drops. The wait is bounded by the session's lock_timeout; when that runs out,
        // sqlFail reports the database as locked.
        if (!run(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(?, ?)"), {LockClass, CreationLock}))
            return false;
        QStringList wanted;
        for (const CatalogueTable &t : catalogueTables())
            wanted << QString::fromLatin1(t.name);
        wanted << def.name;
        // Every relation of those names in any letter case, and the fold function.
        QSqlQuery q;
        if (!run(QStringLiteral("SELECT c.relname, c.relkind FROM pg_catalog.pg_class c "
                                "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                "WHERE n.nspname = ? AND pg_catalog.lower(c.relname) IN (?, ?, ?, ?)"),
                 {schema, wanted[0].toLower(), wanted[1].toLower(), wanted[2].toLower(), wanted[3].toLower()}, &q))
            return false;
        QStringList present;
        while (q.next()) {
            const QString name = q.value(0).toString();
            // pg_class also lists views, indexes and sequences; an ordinary table has relkind "r".
            // A table "Zelvar_Meta" is found by the lower-case comparison but is not in wanted, so
            // it is refused too instead of ending up beside a second one that differs in letter
            // case alone.
            if (!wanted.contains(name) || q.value(1).toString() != u"r")
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(name)));
            present << name;
        }
        if (!run(QStringLiteral("SELECT p.prosrc FROM pg_catalog.pg_proc p "
                                "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                "WHERE n.nspname = ? AND p.proname = ?"),
                 {schema, QString::fromLatin1(detail::PgFoldFunctionName)}, &q))
            return false;
        QStringList functions;
        while (q.next())
            functions << q.value(0).toString();
        const QString foldBody = detail::pgFoldFunctionBody();

        // One piece of the catalogue is enough to take this path. A partial one is then refused by
        // the checks below: a missing table, for example, reports 0 columns where zelvar_meta
        // needs 2.
        const bool catalogueThere = present.contains(wanted[0]) || present.contains(wanted[1])
            || present.contains(wanted[2]) || !functions.isEmpty();
        if (!catalogueThere) {
            // A table of the register's name without a catalogue belongs to something else; it is
            // neither taken over nor replaced.
            if (present.contains(def.name))
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(def.name)));
            for (const CatalogueTable &t : catalogueTables())
                if (!command(QString::fromLatin1(t.create)))
                    return false;
            // The body stands between $zelvar$ marks, so quotes in it need no escaping; it must
            // not hold that mark itself. The chain stops at the first failure, and write then
            // undoes the tables already created.
            return command(QStringLiteral("CREATE FUNCTION %1(t text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
                                      "PARALLEL SAFE AS $zelvar$%2$zelvar$")
                           .arg(QLatin1StringView(detail::PgFoldFunctionName), foldBody))
                && run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES ('application', 'Zelvar'), "
                                      "('format', ?), ('locale', ?)"),
                       {QString::number(FormatVersion), locale})
                && createRegisterTable(def);
        }
        // A catalogue is there: all of it must be ours.
        for (const CatalogueTable &t : catalogueTables()) {
            QList<Column> cols;
            if (!columnsOf(QString::fromLatin1(t.name), &cols))
                return false;
            bool same = cols.size() == t.columns.size();
            for (int i = 0; same && i < cols.size(); ++i)
                same = cols[i].name == t.columns[i].name && cols[i].type == t.columns[i].type;
            if (!same)
                return fail(refused.arg(address.displayName(), QStringLiteral("'%1'").arg(QLatin1StringView(t.name))));
        }
        // Compares the whole list: no function, a second one of the same name with other
        // arguments, or a body that differs by a single character is refused.
        if (functions != QStringList{foldBody})
            return fail(refused.arg(address.displayName(),
                                    QStringLiteral("the function '%1'").arg(QLatin1StringView(detail::PgFoldFunctionName))));
        if (!run(QStringLiteral("SELECT key, value FROM zelvar_meta"), {}, &q))
            return false;
        QString application;
        // Stays 0 when the row is missing or its text is no number, and the test below then
        // refuses the register.
        int format = 0;
        while (q.next()) {
            if (q.value(0).toString() == u"application")
                application = q.value(1).toString();
            else if (q.value(0).toString() == u"format")
                format = q.value(1).toString().toInt();
        }
        // Checked before the comparison with FormatVersion, so that a foreign table is not
        // announced as the work of a newer Zelvar.
        if (application != u"Zelvar" || format < 1)
            return fail(refused.arg(address.displayName(), QStringLiteral("'zelvar_meta'")));
        if (format > FormatVersion)
            return fail(QStringLiteral("The server register %1 was written by a newer Zelvar.")
                            .arg(address.displayName()));
        QStringList names;
        if (!tableNames(&names))
            return false;
        // Four cases: neither listed in the catalogue nor present on the server, the table is
        // added to the existing catalogue; listed without a table, or a table not listed, is
        // refused; both there, they are compared with def. In the refusals that skip
        // registerTableMatches, why stays empty and the table's name is shown instead.
        const bool listed = names.contains(def.name, Qt::CaseInsensitive);
        if (!listed && !present.contains(def.name))
            return createRegisterTable(def);
        QString why;
        if (!listed || !present.contains(def.name) || !registerTableMatches(def, &why))
            return fail(refused.arg(address.displayName(), why.isEmpty() ? QStringLiteral("'%1'").arg(def.name) : why));
        return true;
    });
}

PgConnection::PgConnection() : d(std::make_unique<Private>()) {}

PgConnection::~PgConnection()
{
    // A transaction still open is not committed: the server rolls it back when the session ends.
    close();
}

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
    p.connectionName = QStringLiteral("zelvar_pg_%1").arg(++connectionCounter);
    p.qdb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), p.connectionName);
    if (!p.qdb.isValid()) {
        // Here and at the failures below close() takes the name out of Qt's registry again. The
        // error text is copied beforehand, because close() drops the handle it comes from.
        c->close();
        return failed(QStringLiteral("The PostgreSQL driver of Qt (QPSQL) is not available."));
    }
    p.qdb.setHostName(address->host);
    if (address->port > 0)
        p.qdb.setPort(address->port);
    p.qdb.setDatabaseName(address->database);
    p.qdb.setUserName(address->user);
    // With no password set, libpq looks in its environment and password file; setting an empty one
    // is therefore avoided.
    if (!password.isEmpty())
        p.qdb.setPassword(password);
    QStringList options;
    bool timeout = false;
    for (const auto &[key, value] : address->options) {
        options << key + u'=' + value;
        timeout |= key == u"connect_timeout";
    }
    // In seconds. Without a limit libpq can wait indefinitely for a host that does not answer; an
    // address that names its own connect_timeout keeps it.
    if (!timeout)
        options << QStringLiteral("connect_timeout=10");
    // Qt separates options by ';'. The pattern in PgAddress::parse lists neither that nor a space
    // among the permitted characters, so a value stays one value.
    p.qdb.setConnectOptions(options.join(u';'));
    if (!p.qdb.open()) {
        const QString why = p.qdb.lastError().databaseText().trimmed();
        c->close();
        return failed(QStringLiteral("Cannot connect to the server register %1: %2")
                          .arg(address->displayName(), why.isEmpty() ? QStringLiteral("no answer") : why));
    }
    QSqlQuery q;
    if (!p.run(QStringLiteral("SELECT pg_catalog.current_setting('server_encoding'), "
                              "pg_catalog.current_setting('standard_conforming_strings'), pg_catalog.current_schema()"),
               {}, &q)
        || !q.next()) {
        const QString why = p.lastError;
        c->close();
        return failed(why);
    }
    // With standard_conforming_strings on, a backslash in a string literal is an ordinary
    // character, so texts that contain one are read as they were written.
    if (q.value(0).toString() != u"UTF8" || q.value(1).toString() != u"on") {
        c->close();
        return failed(QStringLiteral("The database %1 is not a UTF-8 database with standard strings; a register "
                                     "needs one.").arg(address->displayName()));
    }
    p.schema = q.value(2).toString();
    // current_schema() is NULL when no schema on the session's search path exists; without one
    // there is no place to create or look for the tables.
    if (q.value(2).isNull() || p.schema.isEmpty()) {
        c->close();
        return failed(QStringLiteral("The database %1 has no schema to hold a register.").arg(address->displayName()));
    }
    // Names resolve in the register's schema alone (pg_catalog comes first anyway).
    if (!p.run(QStringLiteral("SELECT pg_catalog.set_config('search_path', pg_catalog.quote_ident(?), false), "
                              "pg_catalog.set_config('DateStyle', 'ISO', false)"),
               {p.schema})
        || !c->setLockTimeoutMs(p.lockMs)) {
        const QString why = p.lastError;
        c->close();
        return failed(why);
    }
    return c;
}

QString PgConnection::displayName() const
{
    return d->address.displayName();
}

bool PgConnection::isOpen() const
{
    return d->qdb.isOpen();
}

void PgConnection::close()
{
    if (!d || d->connectionName.isEmpty())
        return;
    d->userTransaction = false;
    if (d->qdb.isValid())
        d->qdb.close();
    // removeDatabase expects that no QSqlDatabase handle of the connection is left, so the member
    // is replaced by an empty one first. Clearing the name afterwards turns a second call into a
    // no-op, as when the destructor follows an explicit close().
    d->qdb = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connectionName);
    d->connectionName.clear();
}

bool PgConnection::ensureRegister(const TableDef &def, const QString &locale)
{
    d->lastError.clear();
    // loadTable treats a table without fields as a damaged catalogue, so such a definition must
    // not get as far as being stored.
    if (def.fields.isEmpty())
        return d->fail(QStringLiteral("Table '%1' has no fields.").arg(def.name));
    return d->ensureRegister(def, locale);
}

QStringList PgConnection::tableNames()
{
    d->lastError.clear();
    QStringList out;
    // An empty list can mean no tables or a failure; lastError tells which, as it was cleared just
    // before.
    if (!d->tableNames(&out))
        return {};
    return out;
}

std::optional<TableDef> PgConnection::tableDef(const QString &name)
{
    d->lastError.clear();
    return d->loadTable(name);
}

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
    // The fields are pointers into t.table, so t has to outlive the reading loop. The lookup heeds
    // letter case and its result is used unchecked, so t.columns must carry the names exactly as
    // t.table does.
    for (const QString &c : std::as_const(t.columns)) {
        fields << t.table.field(c, Qt::CaseSensitive);
        cols << selectExpression(*fields.last());
    }
    QString sql = QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    // Ties, and sets without an order, in the table's own order as in a file.
    sql += QStringLiteral(" ORDER BY ") + (t.orderBy.isEmpty() ? QString() : t.orderBy + QStringLiteral(", "))
        + quoteIdentifier(keyColumn(t.table));
    QSqlQuery q;
    if (!d->run(sql, t.whereParams, &q))
        return false;
    // Cleared only once the statement has run; after an earlier failure the caller's list is still
    // the old one.
    rows->clear();
    while (q.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row << fromServer(*fields[i], q.value(i));
        rows->append(row);
    }
    // next() returns false at the end and after an error alike; without this test a broken read
    // would pass as a shorter result.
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
    int changes = 0;
    const bool ok = d->write([&] {
        QSqlQuery q;
        // Each check is a query for rows that forbid the update: a single hit ends the body with
        // the check's own text, and write rolls back. They run in the same transaction as the
        // update and before it.
        for (const auto &c : std::as_const(t.checks)) {
            if (!d->run(c.sql, c.params, &q))
                return false;
            if (q.next())
                return d->fail(c.error);
        }
        if (!d->run(t.sqlWritingChangedRows(), t.params(), &q))
            return false;
        changes = q.numRowsAffected();
        if (rowsAffected && !t.changedOnly.isEmpty()) {
            if (!d->run(QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(t.table.name)
                            + (t.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.where),
                        t.whereParams, &q)
                || !q.next())
                return d->lastError.isEmpty() ? d->sqlFail(q.lastError()) : false;
            changes = q.value(0).toInt();
        }
        return true;
    });
    // Set only after the transaction or savepoint has ended well; on failure the caller's variable
    // keeps its value.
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
    const Field *f = t.table.field(t.columns.first(), Qt::CaseSensitive);
    const QString key = quoteIdentifier(keyColumn(t.table));
    // The last row in the query's order is the first in the opposite one.
    QString sql = QStringLiteral("SELECT ") + selectExpression(*f) + QStringLiteral(" FROM ")
        + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    // The key is reversed along with the order, since select sorts ties by ascending key: of two
    // rows with equal values and keys 7 and 9, select lists 9 last, so 9 must come first here.
    sql += QStringLiteral(" ORDER BY ")
        + (t.orderByReversed.isEmpty() ? QString() : t.orderByReversed + QStringLiteral(", ")) + key
        + QStringLiteral(" DESC LIMIT 1");
    QSqlQuery q;
    if (!d->run(sql, t.whereParams, &q))
        return false;
    // A row whose field is null gives a null value, while no row at all takes the last branch;
    // callers can tell the two apart.
    if (q.next())
        *result = fromServer(*f, q.value(0));
    else if (q.lastError().isValid())
        return d->sqlFail(q.lastError());
    else
        *result = std::nullopt;
    return true;
}

bool PgConnection::insert(const QString &table, const QVariantMap &values, qint64 *key)
{
    d->lastError.clear();
    const std::optional<TableDef> def = d->loadTable(table);
    if (!def)
        return false;
    // A misspelt name is refused before anything is sent; the loop below goes by the table's
    // fields and would otherwise ignore it without a word.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!def->field(it.key()))
            return d->fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(it.key(), def->name));
    QStringList cols, marks;
    QVariantList params;
    const Field *counter = counterOf(*def);
    QVariant explicitKey;
    // Goes through all fields of the table, not just the given ones: a missing value is converted
    // and checked as null, so leaving out a field is judged like passing null for it.
    for (const Field &f : def->fields) {
        QVariant in;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().compare(f.name, Qt::CaseInsensitive) == 0)
                in = it.value();
        QVariant stored;
        QString err;
        // A counter without a value is left out of the statement and the server numbers the row.
        // One with a value is converted and remembered, because the sequence has to be moved
        // afterwards.
        if (&f == counter) {
            if (in.isNull())
                continue;
            if (!detail::toStorage(f, in, &stored, &err))
                return d->fail(err);
            explicitKey = stored;
        } else if (!detail::toStorage(f, in, &stored, &err) || !detail::checkStored(f, stored, &err)) {
            return d->fail(err);
        }
        const auto [value, mark] = toServer(f, stored);
        cols << quoteIdentifier(f.name);
        marks << mark;
        params << value;
    }
    const QString keyName = keyColumn(*def);
    // The column list is empty when the counter is the table's one field and got no value; SQL has
    // no empty VALUES list, hence DEFAULT VALUES. RETURNING brings back the key without a second
    // query, for a table without a counter that of the hidden column.
    const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(def->name)
        + (cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                          : u'(' + cols.join(u',') + QStringLiteral(") VALUES (") + marks.join(u',') + u')')
        + QStringLiteral(" RETURNING ") + quoteIdentifier(keyName);
    qint64 k = -1;
    const bool ok = d->write([&] {
        QSqlQuery q;
        if (!d->run(sql, params, &q) || !q.next())
            return d->lastError.isEmpty() ? d->sqlFail(q.lastError()) : false;
        k = q.value(0).toLongLong();
        // An explicit number does not touch the identity's sequence. With the sequence at 57, an
        // explicit 40 leaves it there and the next row gets 58; an explicit 80 moves it to 80 and
        // the next gets 81. The coalesce covers a sequence never used. pg_get_serial_sequence
        // reads the table as a quoted identifier but the column as plain text, so just the table
        // is quoted.
        if (explicitKey.isNull())
            return true;
        // The counter never goes back: the next new row takes a number past this one.
        return d->run(QStringLiteral("SELECT pg_catalog.setval(s, GREATEST(?, coalesce(pg_catalog.pg_sequence_last_value(s), 0))) "
                                     "FROM (SELECT CAST(pg_catalog.pg_get_serial_sequence(?, ?) AS regclass) AS s) x"),
                      {explicitKey, quoteIdentifier(def->name), keyName});
    });
    if (ok && key)
        *key = k;
    return ok;
}

bool PgConnection::beginWrite()
{
    d->lastError.clear();
    if (d->userTransaction)
        return d->fail(QStringLiteral("A transaction is already open."));
    if (!d->command(QStringLiteral("BEGIN")))
        return false;
    // Set only when the server has accepted BEGIN; from here on write uses savepoints, and a
    // failed insert or execute does not cost the caller the earlier steps.
    d->userTransaction = true;
    return true;
}

bool PgConnection::commit()
{
    d->lastError.clear();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    // A failed commit has ended the transaction on the server: nothing was stored.
    d->userTransaction = false;
    return d->command(QStringLiteral("COMMIT"));
}

bool PgConnection::rollback()
{
    d->lastError.clear();
    if (!d->userTransaction)
        return d->fail(QStringLiteral("No transaction is open."));
    // Cleared before the command, so even when ROLLBACK fails the object does not go on believing
    // that a transaction is open.
    d->userTransaction = false;
    return d->command(QStringLiteral("ROLLBACK"));
}

bool PgConnection::inTransaction() const
{
    return d->userTransaction;
}

bool PgConnection::lockSeries(const QString &direction, int year)
{
    d->lastError.clear();
    // The lock lasts until the transaction ends. Outside one it would be released as soon as the
    // statement finished and protect nothing.
    if (!d->userTransaction)
        return d->fail(QStringLiteral("A series is locked inside a write transaction."));
    // An empty direction counts as 0 and skips the conversion; otherwise ok reports whether the
    // text was a number.
    bool ok = direction.isEmpty();
    const int dir = ok ? 0 : direction.toInt(&ok);
    if (!ok || dir < 0 || dir > 9 || year < 0 || year > 9999)
        return d->fail(QStringLiteral("Not a series: direction '%1', year %2.").arg(direction).arg(year));
    // Direction and year form one number: "1" and 2024 give 12024, an empty direction and 2024
    // give 2024. The ranges checked above keep the year from spilling into the direction's digit,
    // so different pairs get different keys.
    return d->run(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(?, ?)"), {LockClass, dir * 10000 + year});
}

int PgConnection::lockTimeoutMs() const
{
    return d->lockMs;
}

bool PgConnection::setLockTimeoutMs(int ms)
{
    d->lastError.clear();
    // Negative values count as 0.
    ms = std::max(0, ms);
    // 0 is "do not wait" here and "wait for ever" to the server.
    if (!d->run(QStringLiteral("SELECT pg_catalog.set_config('lock_timeout', ?, false)"),
                {QString(QString::number(std::max(1, ms)) + QStringLiteral("ms"))}))
        return false;
    // Remembered only after the server took it, so lockTimeoutMs keeps the former value when the
    // call fails.
    d->lockMs = ms;
    return true;
}

QString PgConnection::lastError() const
{
    return d->lastError;
}

} // namespace zelvar::engine
