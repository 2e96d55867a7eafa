#pragma once
// The seam between the engine's door (Database, Recordset, Cursor, the
// catalogue, our own tables) and the store that holds a register: one
// implementation per back end, each in its wing (sqlite/SqliteStore.h,
// server/PgStore.h), chosen once where a location is opened
// (DatabaseOpen.cpp). The door holds what both back ends share (the record
// sets, the open transaction as callers see it, the change hook) and asks
// the store for everything else; what one back end cannot do, features()
// says, and the call fails with a text saying why.
//
// Every call keeps its failure as text for lastErrorText(). Statements are
// the store's own SQL with every value bound, the program's query dialect
// translated by translate(); rows have keys (a file's rowid, a server's
// counter or hidden key) that record sets order and read them by; write
// steps are all or nothing and nest inside a transaction opened with
// beginWrite().

#include "engine/Database.h"
#include "engine/query/QueryTranslator.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvar::engine::detail {

// Settings of stores opened from now on.
int &defaultBusyMs();
int &defaultDeadlineMs();
// Whether a record set's or a cursor's source is a query rather than a table name.
bool isSelectText(const QString &src);
// Catalogue checks of a name and a field; the column type a field stores as.
bool validName(const QString &name, const QString &what, QString *error);
const char *columnAffinity(const Field &f);
bool validField(const Field &f, QString *error);
// Keys in ascending order.
void sortKeys(std::vector<qint64> &keys);
// The English wording of a problem a register's check found, for
// lastError() and logs.
QString describeProblem(const FileProblem &problem);
// What commit() says of a whole write that had a failed step (Database::beginWholeWrite).
QString spoiledText();
// The order terms of a cursor as fields of t's table; false with *error
// naming a field that is not there.
bool orderFields(const TranslatedStatement &t, const QList<OrderTerm> &order,
                 QList<std::pair<const Field *, bool>> *out, QString *error);

// Reads rows of one table by key with a statement prepared once.
class RowReader
{
public:
    virtual ~RowReader() = default;
    // The columns of the row with this key; false with *error when it is gone
    // ("deleted by another user or program") or cannot be read.
    virtual bool read(qint64 key, QVariantList *out, QString *error) = 0;
};

// The rows of one cursor, streamed in order; rewind() reads the same rows again.
class RowStream
{
public:
    virtual ~RowStream() = default;
    // To the next row: false at the end (lastError() empty) or on a failure.
    virtual bool next() = 0;
    virtual QVariant value(int column) const = 0;
    virtual bool rewind() = 0;
    virtual QString lastError() const = 0;
};

// Held while it lives: one read of the store for several statements (a
// file's read transaction); nothing on a store whose statements read alike.
class ReadGuard
{
public:
    virtual ~ReadGuard() = default;
};

class Store
{
public:
    virtual ~Store() = default;

    Database::Features features() const { return m_features; }
    // The register as messages name it (never a password).
    virtual QString displayName() const = 0;
    // Whether calls can reach the store: a file's handle is open, a
    // server's session is up (the next statement outside a transaction
    // connects again when it is not).
    virtual bool connected() const = 0;
    // Whether a transaction can be ended: a file's handle is open; a
    // server's session always, so that a cut one still ends it.
    virtual bool canEndTransaction() const = 0;
    virtual void close() = 0;
    virtual QString lastErrorText() const = 0;

    // Called when the store ended the open transaction on its own (a
    // statement stopped by its deadline, a failed commit, a rollback): the
    // door takes back the rows its record sets added meanwhile.
    void setTransactionLost(std::function<void()> lost) { m_lost = std::move(lost); }

    // Transactions. beginWrite takes the write lock at once (a server locks
    // rows and series as they are written); whole: the caller rolls back
    // whole on a failed step. commit() says whether the transaction is
    // stored, still open (commit again or roll back), or rolled back.
    enum class CommitEnd { Committed, StillOpen, RolledBack };
    virtual bool beginWrite(bool whole) = 0;
    virtual CommitEnd commit() = 0;
    virtual bool rollback() = 0;
    // The body inside a write of its own, or inside a step of the open
    // transaction: all or nothing.
    virtual bool writeStep(const std::function<bool()> &body) = 0;
    // Inside a write transaction: the series lock of Database::lockSeries.
    virtual bool lockSeries(const QString &direction, int year, QVariant *rule) = 0;
    // Whether every write sent has a known outcome.
    virtual bool outcomesKnown(bool *known) = 0;

    // How long a write waits for a lock, how long one step may run, and
    // who is told how long work is coming on (Database.h).
    virtual int lockTimeoutMs() const = 0;
    virtual bool setLockTimeoutMs(int ms) = 0;
    virtual int statementTimeoutMs() const = 0;
    virtual bool setStatementTimeoutMs(int ms) = 0;
    virtual void setLongWorkProgress(std::function<void(int permille)> progress) = 0;

    // One statement of the store's own SQL that returns no rows; changes =
    // rows it wrote. A plain select's rows (Database::querySql); held: the
    // rows stay locked until the transaction ends where the store locks rows.
    virtual bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) = 0;
    virtual bool query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows,
                       bool held = false) = 0;
    // The key of the row the last insert of this connection made.
    virtual qint64 lastInsertKey() const = 0;
    // An update of the dialect, translated (Database::execute).
    virtual bool update(const TranslatedStatement &t, int *rowsAffected) = 0;
    // Database::lastValueOf.
    virtual bool lastValueOf(const QString &query, std::optional<QVariant> *result) = 0;

    // Our own tables beside the register: whether one is there, and the
    // column types their layouts (OwnTables.cpp) take here.
    virtual bool ownTableExists(const QString &name, bool *exists) = 0;
    virtual QString ownColumnType(Database::OwnColumn column) const = 0;
    virtual bool moveOwnCounterPastRows(const QString &table, const QString &column) = 0;

    // The catalogue: table names in order, one definition (found ignoring
    // case, stored name kept), the stored name of a table (empty = none).
    virtual bool tableNames(QStringList *out) = 0;
    virtual std::optional<TableDef> loadTable(const QString &name) = 0;
    QString canonicalTable(const QString &name, bool *ok);
    // Table definitions, checked by the door; speed indexes and the
    // substring index (Database.h).
    virtual bool createTable(const TableDef &def) = 0;
    virtual bool dropTable(const QString &name) = 0;
    virtual bool addField(const TableDef &def, const Field &f) = 0;
    virtual bool dropField(const TableDef &def, const QString &field) = 0;
    virtual bool ensureKeyIndex(const QString &table, const QString &indexName,
                                const QList<Database::IndexKey> &keys) = 0;
    virtual bool ensureSubstringIndex(const QString &table, const QStringList &fields) = 0;

    // A text of the program's query dialect as a statement of the store.
    virtual bool translate(const QString &text, TranslatedStatement *out) = 0;

    // Every field of one row, as the change hook sees it.
    virtual bool readFullRow(const TableDef &def, qint64 key, QVariantList *out) = 0;
    // Every field of the row this connection's last write stored, when
    // nothing sent since can have changed it; false: read the row instead.
    virtual bool rowAsWritten(const TableDef &, qint64, QVariantList *) { return false; }
    // The record set's rows and keys: a reader of the columns, the keys a
    // select finds in its order (ties and no order: by key), a whole table
    // read lazily (smallest and largest key, the rows and keys up to one),
    // every key ordered by one field as a record set sorts, the first key a
    // table-type seek finds (-1 = none), and the writes of one row by key.
    virtual std::unique_ptr<RowReader> rowReader(const TableDef &def, const QStringList &columns) = 0;
    virtual bool keysOf(const TranslatedStatement &t, std::vector<qint64> *keys) = 0;
    virtual bool keyRange(const TableDef &def, std::optional<std::pair<qint64, qint64>> *range) = 0;
    virtual bool countUpTo(const TableDef &def, qint64 limit, qint64 *count) = 0;
    virtual bool keysUpTo(const TableDef &def, qint64 limit, std::vector<qint64> *keys) = 0;
    virtual bool keysOrderedBy(const TableDef &def, const Field &f, bool descending, std::vector<qint64> *keys) = 0;
    virtual bool seekKey(const TableDef &def, const QString &op, const QList<const Field *> &fields,
                         const QVariantList &stored, qint64 *found) = 0;
    virtual bool insertRow(const TableDef &def, const QList<const Field *> &fields, const QVariantList &stored,
                           qint64 *key) = 0;
    virtual bool updateRow(const TableDef &def, qint64 key, const QList<const Field *> &fields,
                           const QVariantList &stored, int *changes) = 0;
    virtual bool deleteRow(const TableDef &def, qint64 key, int *changes) = 0;
    // Keeps the substring index in step with a write to def's rows.
    virtual bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                                const QStringList &written = {}) = 0;
    // One read for the catalogue, the keys and the first row of a record set.
    virtual std::unique_ptr<ReadGuard> oneRead() = 0;

    // The rows of a cursor: statement makes the statement over the source
    // (after the store's read began, so the rows match the catalogue), in
    // the order asked or else the statement's own; *columns: its columns.
    virtual std::unique_ptr<RowStream> openRows(const std::function<bool(TranslatedStatement *)> &statement,
                                                const QList<OrderTerm> &order, QStringList *columns) = 0;

    // Database::quickCheck and backupTo.
    virtual bool quickCheck() = 0;
    virtual bool backupTo(const QString &target) = 0;
    // What a failure's text found that the program does not make.
    virtual FileProblem problemOf(const QString &error) const = 0;

    // The copy to a server (Features BulkCopy): the register's catalogue
    // made or checked, rows fed in one stream, rows read back canonical.
    virtual bool ensureRegister(const TableDef &def, const QString &locale) = 0;
    virtual bool copyRows(const QString &table, const QStringList &columns, const Database::RowSource &next,
                          bool ownTable) = 0;
    virtual bool canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                               const Database::CanonicalSink &sink, bool ownTable) = 0;

    // The raw SQLite handle, for benchmarks; null elsewhere.
    virtual sqlite3 *sqliteHandle() const { return nullptr; }

protected:
    explicit Store(Database::Features features) : m_features(features) {}
    void transactionLost()
    {
        if (m_lost)
            m_lost();
    }

private:
    Database::Features m_features;
    std::function<void()> m_lost;
};

} // namespace zelvar::engine::detail
