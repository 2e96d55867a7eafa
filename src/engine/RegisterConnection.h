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
// Still reached on the SQLite handle directly, and so to be brought behind
// this seam when the second back end plugs in: the record set's row and key
// reads, the cursor's statement, lastValueOf's read, the speed indexes, the
// trigram index's own statements, quickCheck() and backupTo().

#include "engine/Database.h"
#include "engine/QueryTranslator.h"

#include <functional>
#include <optional>
#include <vector>

namespace zelvar::engine::detail {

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
    // Keeps the substring index in step with a write to def's rows.
    virtual bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                                const QStringList &written = {}) = 0;
};

} // namespace zelvar::engine::detail
