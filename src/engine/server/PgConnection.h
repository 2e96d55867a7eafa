#pragma once
// A register on a PostgreSQL server, through libpq (PgWire.h): the same
// table definitions, catalogue and query dialect as a register file (see
// Database.h, QueryTranslator.h), for an office whose desks share one
// register. Failures come back as text; nothing here shows UI.
//
// The server side of a register, in the schema the connection starts in:
//   zelvar_meta, zelvar_tables, zelvar_fields  the catalogue, as in a file
//   zelvar_fold(text)                          case folding (PgText.h)
//   one table per catalogue entry; its counter field, or else a hidden
//   zelvar_row column, is the key rows are read and ordered by.

#include "engine/Database.h"
#include "engine/PgAddress.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvar::engine {

namespace detail {
class PgCopy;
class PgStore;
class PgCursorRows;
}

class PgConnection
{
public:
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Connects; a server whose database is not UTF-8 is refused. Without a
    // password given, one remembered in ServerPasswords is used.
    static std::unique_ptr<PgConnection> open(const QString &uri, QString *error = nullptr,
                                              const QString &password = {});

    QString displayName() const;
    bool isOpen() const;
    void close();

    // Creates the catalogue, the fold function and the table def when the
    // database has none of them, all in one transaction; when it has them,
    // checks they are ours and of this shape. Objects of the same names and
    // another shape (or the table's name in another letter case) are refused
    // and nothing is written.
    bool ensureRegister(const TableDef &def, const QString &locale);

    QStringList tableNames();
    std::optional<TableDef> tableDef(const QString &name); // case-insensitive

    // A select of the dialect: the rows in the order the file back end gives
    // them, each value in the form Database.h describes.
    bool select(const QString &query, QList<QVariantList> *rows, QStringList *columns = nullptr);
    // An update of the dialect.
    bool execute(const QString &statement, int *rowsAffected = nullptr);
    // As Database::lastValueOf.
    bool lastValueOf(const QString &query, std::optional<QVariant> *result);
    // Whether a text field has the fold index that prefix patterns are
    // ranges of (Database::ensureKeyIndex, IgnoringAsciiCase).
    bool hasFoldIndex(const QString &table, const QString &field);
    // Adds a row; values by field name (missing = null) are converted and
    // checked as the file back end does. A counter value given is kept (a
    // copied row keeps its number) and the counter moves past it. *key: the
    // row's key.
    bool insert(const QString &table, const QVariantMap &values, qint64 *key = nullptr);
    // Adds many rows at once, each row's values in the order of columns
    // (fields not named are null), with the checks of insert and the table's
    // definition read once; the rows go in one stream (as copyRows) and the
    // counter moves once, past the highest value given. When the counter is
    // among the columns every row gives it. One bad row fails the whole call
    // and none of its rows stays.
    bool insertMany(const QString &table, const QStringList &columns, const QList<QVariantList> &rows);

    // What a source of rows for a copy hands over next (Database::CopyStep).
    using CopyStep = Database::CopyStep;
    using RowSource = Database::RowSource;
    // The rows next hands over, each its values in the order of columns, in
    // one stream (COPY FROM STDIN) however many they are, with the checks,
    // the conversions and the counter of insertMany. A row that fails a
    // check, a stop, or the server's refusal fails the whole call, and none
    // of its rows stays.
    bool copyRows(const QString &table, const QStringList &columns, const RowSource &next);
    // As copyRows into one of the program's own tables, as executeSql: the
    // values (integers, numbers, texts, nulls) go as they are.
    bool copySql(const QString &table, const QStringList &columns, const RowSource &next);

    // Rows of a register table as the server writes them in their canonical
    // form (RowCanonical.h), in key order, each handed to sink as it comes
    // (one stream, COPY TO STDOUT); only keys after `after` and up to `upTo`
    // when given. False when the read fails, or sink returns false (and
    // lastError is empty).
    using CanonicalSink = Database::CanonicalSink;
    bool canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                       const CanonicalSink &sink);
    // The same over one of the program's own tables (OwnTables.h), ordered by its first column.
    bool canonicalSqlRows(const TableDef &def, const CanonicalSink &sink);

    // Plain SQL for the program's own tables beside the register tables, as
    // Database::executeSql and querySql on a server: values always bound; in
    // the open transaction a failure fails alone. As there, only the
    // engine's own files (OwnTables.h) and tests call them.
    bool executeSql(const QString &sql, const QVariantList &params = {}, int *rowsAffected = nullptr);
    bool querySql(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows);
    // Whether one of the program's own tables beside the register tables is there.
    bool hasOwnTable(const QString &name, bool *exists);

    // whole: the caller rolls back on any failed step (Database::beginWholeWrite).
    bool beginWrite(bool whole = false);
    bool commit();
    bool rollback();
    bool inTransaction() const;

    // Inside a write transaction: waits (at most the lock timeout) until no
    // other connection numbers the same series, and holds it until the
    // transaction ends. direction "" = both directions, year 0 = all years.
    // The register's numbering rule (zelvar_meta 'numbering', null when
    // none) is held with it, in the same round trip, and read into *rule
    // when asked: a change of the rule waits for every series lock.
    bool lockSeries(const QString &direction, int year, QVariant *rule = nullptr);

    // Waiting for a lock held by another desk ends after this, with the
    // engine's "locked" message (5000 ms unless set).
    int lockTimeoutMs() const;
    bool setLockTimeoutMs(int ms);
    // How long one statement may run on the server before it fails; 0 = no limit.
    int statementTimeoutMs() const;
    bool setStatementTimeoutMs(int ms);

    // *known: whether every statement this connection sent has its outcome
    // settled. Not while a session given up for its silence (the server
    // frozen, or out of reach) still runs on the server: it may yet commit
    // what it was sent. Such a session is asked to end.
    bool outcomesKnown(bool *known);

    QString lastError() const;
    // What the last failure found on the server that the program does not
    // make (kind None when the failure was another).
    FileProblem lastProblem() const;
    // The same for a failure's text passed on (a record set's, a handle's).
    FileProblem problemOf(const QString &error) const;

private:
    friend class detail::PgCopy;
    friend class detail::PgStore;
    friend class detail::PgCursorRows;
    PgConnection();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvar::engine
