#pragma once
// The seam between the engine's jobs and the store that holds a register.
// The catalogue, the record set, execute()/lastValueOf(), transactions and
// the change hook reach the store through these calls; SqliteConnection
// (Database::Private, DatabasePrivate.h) is the register file's
// implementation. A second back end (a database server) must provide:
//   - every call below, failures kept as text for lastErrorText();
//   - statements in its own SQL with every value bound, where the program's
//     query dialect has been translated by translate();
//   - keys for rows (the file's rowid): a record set orders and reads rows
//     by them, and lastInsertKey() names the row an insert made;
//   - write steps that are all or nothing, and nest inside a transaction
//     the caller opened with beginWrite().
// The record set reaches its rows and keys only through here. Database's
// other calls (lastValueOf, execute, indexes, quickCheck, backupTo,
// transactions) and the cursor's statement choose the back end in place:
// SqliteConnection's code there, or PgRegisterConnection (PgRegister.h).

#include "engine/Database.h"
#include "engine/query/QueryTranslator.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvar::engine::detail {

// Reads rows of one table by key with a statement prepared once.
class RowReader
{
public:
    virtual ~RowReader() = default;
    // The columns of the row with this key; false with *error when it is gone
    // ("deleted by another user or program") or cannot be read.
    virtual bool read(qint64 key, QVariantList *out, QString *error) = 0;
};

class RegisterConnection
{
public:
    virtual ~RegisterConnection() = default;

    virtual bool connected() const = 0;
    virtual QString lastErrorText() const = 0;

    // One statement of the store's own SQL that returns no rows; changes =
    // rows it wrote.
    virtual bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) = 0;
    // The key of the row the last insert of this connection made.
    virtual qint64 lastInsertKey() const = 0;
    // The body inside a write of its own, or inside a step of the caller's
    // open transaction: all or nothing.
    virtual bool writeStep(const std::function<bool()> &body) = 0;

    // The catalogue: table names in order, one definition (found ignoring
    // case, stored name kept), the stored name of a table (empty = none).
    virtual bool tableNames(QStringList *out) = 0;
    virtual std::optional<TableDef> loadTable(const QString &name) = 0;
    virtual QString canonicalTable(const QString &name, bool *ok) = 0;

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
};

} // namespace zelvar::engine::detail
