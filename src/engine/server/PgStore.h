#pragma once
// The server register's store (Store.h): what Database, Recordset and
// Cursor ask of a register, done on a PostgreSQL server through
// PgConnection's session: PgStore.cpp the transactions and the statements
// Database runs as they are, PgRows.cpp the record sets' rows and keys,
// PgCursor.cpp the cursor's rows, PgSchema.cpp the table definitions and
// indexes (PgCheck.cpp the check of the register's tables), PgEmitter.cpp
// its SQL of the query language, PgOpen.cpp and PgConnection.cpp the
// opening and set-up of a register's session (PgWire.cpp its wire). Row
// keys are the table's counter, or its hidden zelvar_row column
// (PgPrivate.h); indexes of ours are the server's own and follow every
// write, so there is no substring index to keep.

#include "engine/server/PgPrivate.h"
#include "engine/Store.h"

#include <memory>
#include <vector>

namespace zelvar::engine::pg {

// The SQL the record sets' rows and the cursor's share (PgRows.cpp): the
// key column quoted; a field in an order, texts folded as the dialect
// compares them; the select list of these columns (the key alone for
// none), their fields in *fields.
QString quotedKey(const TableDef &def);
QString orderTerm(const Field &f, bool descending);
QString selectList(const TableDef &def, const QStringList &columns, QList<Field> *fields = nullptr);

} // namespace zelvar::engine::pg

namespace zelvar::engine::detail {

// The rows of one cursor, on a connection of their own: one statement in
// a read-only snapshot, streamed one row at a time, so the client holds one row
// whatever the count and the register's own connection stays free for other
// statements; rewind() runs it again in the same snapshot.
class PgCursorRows final : public RowStream
{
public:
    static std::unique_ptr<PgCursorRows> open(const QString &location, const QString &sql, const QVariantList &params,
                                              QList<Field> fields, QString *error);
    ~PgCursorRows() override;
    bool next() override;
    QVariant value(int column) const override;
    bool rewind() override;
    QString lastError() const override { return m_error; }

private:
    PgCursorRows() = default;
    bool start();

    std::unique_ptr<PgConnection> m_conn;
    QString m_sql;
    QVariantList m_params;
    QList<Field> m_fields;
    pg::Rows m_rows;
    bool m_onRow = false;
    QString m_error;
};

class PgStore final : public Store
{
public:
    // Opens the server register at this location: a database that holds no
    // catalogue of ours is refused, and so is one with objects on our tables
    // the program does not make (*problem names it). *locale: the one
    // recorded at creation.
    static std::unique_ptr<PgStore> open(const QString &location, QString *locale, QString *error,
                                         FileProblem *problem = nullptr);
    // The database at this location as it is, no register looked for
    // (Database::openServerDatabase).
    static std::unique_ptr<PgStore> openDatabase(const QString &location, QString *error,
                                                 const QString &password);

    PgConnection &connection() { return *m_conn; }
    // The lock timeout and the statement timeout at once.
    bool setTimeouts(int lockMs, int statementMs)
    {
        p().lockMs = std::max(0, lockMs);
        p().deadlineMs = std::max(0, statementMs);
        return p().setUpSession();
    }
    void close() override { m_conn->close(); }

    // Until closed here: a session the server ended is made again by the
    // next statement outside a transaction.
    bool connected() const override { return m_conn->d->valid; }
    bool canEndTransaction() const override { return true; }
    QString lastErrorText() const override { return m_conn->d->lastError; }
    QString displayName() const override { return m_conn->displayName(); }
    bool beginWrite(bool whole) override { return m_conn->beginWrite(whole); }
    CommitEnd commit() override;
    bool rollback() override;
    bool lockSeries(const QString &direction, int year, QVariant *rule) override
    {
        return m_conn->lockSeries(direction, year, rule);
    }
    bool outcomesKnown(bool *known) override { return m_conn->outcomesKnown(known); }
    int lockTimeoutMs() const override { return m_conn->lockTimeoutMs(); }
    bool setLockTimeoutMs(int ms) override { return m_conn->setLockTimeoutMs(ms); }
    int statementTimeoutMs() const override { return m_conn->statementTimeoutMs(); }
    bool setStatementTimeoutMs(int ms) override { return m_conn->setStatementTimeoutMs(ms); }
    // Long work on a server runs there: nothing to tell meanwhile.
    void setLongWorkProgress(std::function<void(int)>) override {}
    bool lastValueOf(const QString &query, std::optional<QVariant> *result) override
    {
        return m_conn->lastValueOf(query, result);
    }
    QString ownColumnType(Database::OwnColumn column) const override;
    bool moveOwnCounterPastRows(const QString &table, const QString &column) override;
    std::unique_ptr<ReadGuard> oneRead() override { return nullptr; }
    std::unique_ptr<RowStream> openRows(const std::function<bool(TranslatedStatement *)> &statement,
                                        const QList<OrderTerm> &order, QStringList *columns) override;
    // The server keeps its own files sound; the check is that it answers.
    bool quickCheck() override { return run(QStringLiteral("SELECT 1")); }
    bool backupTo(const QString &target) override;
    FileProblem problemOf(const QString &error) const override { return m_conn->problemOf(error); }
    bool ensureRegister(const TableDef &def, const QString &locale) override
    {
        return m_conn->ensureRegister(def, locale);
    }
    bool copyRows(const QString &table, const QStringList &columns, const Database::RowSource &next,
                  bool ownTable) override;
    bool canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                       const Database::CanonicalSink &sink, bool ownTable) override;
    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) override;
    qint64 lastInsertKey() const override { return m_lastKey; }
    bool writeStep(const std::function<bool()> &body) override { return p().write(body); }
    bool tableNames(QStringList *out) override { return p().tableNames(out); }
    std::optional<TableDef> loadTable(const QString &name) override { return p().loadTable(name); }
    bool translate(const QString &text, TranslatedStatement *out) override { return p().translate(text, out); }
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out) override;
    bool rowAsWritten(const TableDef &def, qint64 key, QVariantList *out) override;
    bool keepSubstrings(const TableDef &, const std::vector<qint64> &, bool, const QStringList &) override
    {
        return true;
    }

    // Database::execute, of a statement translated for the server.
    bool update(const TranslatedStatement &t, int *rowsAffected) override { return p().update(t, rowsAffected); }

    std::unique_ptr<RowReader> rowReader(const TableDef &def, const QStringList &columns) override;
    bool keysOf(const TranslatedStatement &t, std::vector<qint64> *keys) override;
    bool keyRange(const TableDef &def, std::optional<std::pair<qint64, qint64>> *range) override;
    bool countUpTo(const TableDef &def, qint64 limit, qint64 *count) override;
    bool keysUpTo(const TableDef &def, qint64 limit, std::vector<qint64> *keys) override;
    bool keysOrderedBy(const TableDef &def, const Field &f, bool descending, std::vector<qint64> *keys) override;
    bool seekKey(const TableDef &def, const QString &op, const QList<const Field *> &fields,
                 const QVariantList &stored, qint64 *found) override;
    bool insertRow(const TableDef &def, const QList<const Field *> &fields, const QVariantList &stored,
                   qint64 *key) override;
    bool updateRow(const TableDef &def, qint64 key, const QList<const Field *> &fields, const QVariantList &stored,
                   int *changes) override;
    bool deleteRow(const TableDef &def, qint64 key, int *changes) override;

    // Table definitions, checked by the caller as for a file.
    bool createTable(const TableDef &def) override;
    bool dropTable(const QString &name) override;
    bool addField(const TableDef &def, const Field &f) override;
    bool dropField(const TableDef &def, const QString &field) override;
    // A speed index; on our own tables outside the catalogue too.
    bool ensureKeyIndex(const QString &table, const QString &indexName,
                        const QList<Database::IndexKey> &keys) override;
    // A pg_trgm index over the folded texts when the server lets this role
    // use the extension; otherwise nothing (the searches still work).
    bool ensureSubstringIndex(const QString &table, const QStringList &fields) override;
    // Tables of ours beside the register (history, fingerprints).
    bool ownTableExists(const QString &name, bool *exists) override;

    // A plain statement's rows: integers as qint64, other numbers double,
    // texts QString; held: locked FOR SHARE until the transaction ends.
    bool query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows,
               bool held = false) override;
    // The rows of a cursor; order terms as fields.
    std::unique_ptr<PgCursorRows> openRows(const TranslatedStatement &t, const QList<std::pair<const Field *, bool>> &order);

private:
    explicit PgStore(std::unique_ptr<PgConnection> c)
        : Store(Database::Feature::SeriesLocks | Database::Feature::BulkCopy), m_conn(std::move(c))
    {
    }
    PgConnection::Private &p() { return *m_conn->d; }
    bool keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out);
    // The row a write returned (RETURNING), kept for the change hook's read
    // that follows it in the same write step, before any other statement,
    // and for the record set's row after the write: statements since that
    // cannot reach the table (our own tables' rows) are counted in harmless.
    struct WrittenRow {
        QString table;
        qint64 key = -1;
        int sent = -1;
        int step = -1;
        QVariantList values;
        int harmless = 0;
    };
    QString returningAll(const TableDef &def, QList<Field> *fields);
    void keepWritten(const TableDef &def, const QList<Field> &fields, const pg::Rows &q);


    std::unique_ptr<PgConnection> m_conn;
    QString m_location;
    qint64 m_lastKey = -1;
    WrittenRow m_written;
};

} // namespace zelvar::engine::detail
