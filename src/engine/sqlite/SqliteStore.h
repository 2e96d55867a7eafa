#pragma once
// The register file's store (Store.h): one SQLite handle, opened through
// Qt's driver, and what the file keeps beside the rows (the trigram index
// and its seal). SqliteStore.cpp holds the transactions and statements,
// SqliteRows.cpp the record sets' rows, SqliteCursor.cpp the cursor's,
// SqliteCatalogue.cpp the table definitions and indexes, SqliteEmitter.cpp
// its SQL of the query language, SqliteOpen.cpp and Connection.cpp the
// opening, creation and set-up of a file's connection (FileCheck.cpp its
// check, SqliteFunctions.cpp the dialect's functions), SubstringIndex.cpp
// and Backup.cpp the rest.

#include "engine/Store.h"
#include "engine/Values.h"
#include "engine/query/TextMatch.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/FileCheck.h"
#include "engine/sqlite/Sqlite.h"
#include "engine/sqlite/StatementCache.h"

#include <QSqlDatabase>

namespace zelvar::engine::detail {

inline constexpr quint32 ApplicationId = 0x5A454C56; // "ZELV" in the file header
inline constexpr int FormatVersion = 1;
// zelvar_meta's record of the trigram index: the table, then its fields, tab-separated.
inline constexpr const char *SubstringMetaKey = "substring_index";
// zelvar_meta's seal of the trigram index: the file's change counter, the
// highest key of the table and of the index, tab-separated, at which the
// index was last known to hold the table's rows (SubstringIndex.cpp).
inline constexpr const char *SubstringSealKey = "substring_seal";

// SQLite's message for the last failure of h, and a failure code in words.
QString sqliteText(sqlite3 *h);
QString describe(int rc, sqlite3 *h);
// The statement that makes the trigram index over these fields.
QString substringIndexSql(const QStringList &fields);

class SqliteStore final : public Store
{
public:
    // An existing register file, checked before anything of ours touches
    // it (*problem: what it holds that the program does not make); a new
    // empty one. *locale: the one recorded at creation.
    static std::unique_ptr<SqliteStore> open(const QString &path, QString *locale, QString *error,
                                             FileProblem *problem);
    static std::unique_ptr<SqliteStore> create(const QString &path, const QString &locale, QString *error);
    ~SqliteStore() override;

    QString connectionName;
    QSqlDatabase qdb;
    sqlite3 *h = nullptr;
    QString path;
    QString lastError;
    int busyMs = defaultBusyMs();
    Watchdog watchdog{defaultDeadlineMs(), false, {}, {}};
    bool inTransaction = false; // a write transaction of the caller's (beginWrite)
    // The caller rolls back whole on a failed step (Database::beginWholeWrite).
    bool wholeWrite = false;
    bool spoiled = false;
    bool orderFunctions = false; // the cursor's order keys are registered
    // Whether every commit to the file since the seal was one of this
    // handle's write transactions, which keep the index: unknown until its
    // first one, broken at the first commit that was not (SubstringIndex.cpp).
    enum class SealChain { Unknown, Intact, Broken } sealChain = SealChain::Unknown;
    quint32 sealCounter = 0;      // the change counter the next own write must find
    bool sealTxn = false;         // an own write transaction is open
    bool sealCommitted = false;   // ... and it was committed
    qint64 sealChanges = 0;       // rows changed on this handle when it began
    bool sealWritten = false;     // own commits changed the file since the seal
    std::function<void(int)> workProgress; // Database::setLongWorkProgress

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    bool sqlFail(int rc)
    {
        fail(describe(rc, h));
        interrupted(rc);
        return false;
    }
    // A statement stopped by its deadline gives up the write lock at once:
    // whatever the transaction did is rolled back.
    void interrupted(int rc)
    {
        if ((rc & 0xFF) != SQLITE_INTERRUPT || !h)
            return;
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction = false;
        transactionLost();
    }
    bool closedFail() { return fail(QStringLiteral("The database is closed.")); }
    bool exec(const char *sql)
    {
        const int rc = detail::exec(h, sql);
        if (rc != SQLITE_OK)
            return sqlFail(rc);
        return true;
    }

    // Runs body inside a write transaction of its own (BEGIN IMMEDIATE), or
    // inside a savepoint when the caller holds one; all or nothing.
    template<class F>
    bool write(F &&body)
    {
        if (!h)
            return closedFail();
        const bool own = !inTransaction;
        if (!exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT zelvar_step"))
            return false;
        if (own)
            sealBegin();
        bool ok = body();
        if (ok)
            ok = exec(own ? "COMMIT" : "RELEASE zelvar_step");
        if (ok && own)
            sealCommitted = true;
        if (!ok) {
            const QString keep = lastError;
            if (own || !inTransaction) {
                if (!sqlite3_get_autocommit(h))
                    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            } else {
                sqlite3_exec(h, "ROLLBACK TO zelvar_step", nullptr, nullptr, nullptr);
                sqlite3_exec(h, "RELEASE zelvar_step", nullptr, nullptr, nullptr);
            }
            lastError = keep;
            spoiled = spoiled || !own;
        }
        return ok;
    }

    // Store.
    QString displayName() const override { return path; }
    bool connected() const override { return h != nullptr; }
    bool canEndTransaction() const override { return h != nullptr; }
    void close() override;
    QString lastErrorText() const override { return lastError; }
    bool beginWrite(bool whole) override;
    CommitEnd commit() override;
    bool rollback() override;
    bool writeStep(const std::function<bool()> &body) override { return write(body); }
    // A file's write transaction holds the whole file already.
    bool lockSeries(const QString &, int, QVariant *) override { return true; }
    bool outcomesKnown(bool *known) override
    {
        *known = true;
        return true;
    }
    int lockTimeoutMs() const override { return busyMs; }
    bool setLockTimeoutMs(int ms) override;
    int statementTimeoutMs() const override { return watchdog.deadlineMs; }
    bool setStatementTimeoutMs(int ms) override
    {
        watchdog.deadlineMs = std::max(0, ms);
        return true;
    }
    void setLongWorkProgress(std::function<void(int permille)> progress) override;
    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) override;
    bool query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows,
               bool held = false) override;
    qint64 lastInsertKey() const override { return sqlite3_last_insert_rowid(h); }
    bool update(const TranslatedStatement &t, int *rowsAffected) override;
    bool lastValueOf(const QString &query, std::optional<QVariant> *result) override;
    bool ownTableExists(const QString &name, bool *exists) override;
    QString ownColumnType(Database::OwnColumn column) const override;
    // An INTEGER PRIMARY KEY takes the number after the highest one there.
    bool moveOwnCounterPastRows(const QString &, const QString &) override { return true; }
    bool tableNames(QStringList *out) override;
    std::optional<TableDef> loadTable(const QString &name) override;
    bool createTable(const TableDef &def) override;
    bool dropTable(const QString &name) override;
    bool addField(const TableDef &def, const Field &f) override;
    bool dropField(const TableDef &def, const QString &field) override;
    bool ensureKeyIndex(const QString &table, const QString &indexName,
                        const QList<Database::IndexKey> &keys) override;
    bool ensureSubstringIndex(const QString &table, const QStringList &fields) override;
    bool translate(const QString &text, TranslatedStatement *out) override;
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out) override;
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
    // Writes the row's indexed texts into the trigram index again (or only
    // takes them out), inside the write that changed the row, when the
    // table is the indexed one and (for an update) an indexed field is
    // among the written ones.
    bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                        const QStringList &written = {}) override;
    std::unique_ptr<ReadGuard> oneRead() override;
    std::unique_ptr<RowStream> openRows(const std::function<bool(TranslatedStatement *)> &statement,
                                        const QList<OrderTerm> &order, QStringList *columns) override;
    bool quickCheck() override;
    bool backupTo(const QString &target) override;
    FileProblem problemOf(const QString &) const override { return {}; }
    bool ensureRegister(const TableDef &, const QString &) override { return copyRefused(); }
    bool copyRows(const QString &, const QStringList &, const Database::RowSource &, bool) override
    {
        return copyRefused();
    }
    bool canonicalRows(const TableDef &, std::optional<qint64>, std::optional<qint64>, const Database::CanonicalSink &,
                       bool) override
    {
        return copyRefused();
    }
    sqlite3 *sqliteHandle() const override { return h; }

    // The trigram index, when the file holds it as the program makes it
    // (the record in zelvar_meta and the statement in the schema agree);
    // read at every use, so a handle sees what another one built.
    bool substringIndex(std::optional<SubstringIndex> *out);
    bool dropSubstringIndex();
    bool refreshSubstrings(const SubstringIndex &ix, const std::vector<qint64> &keys, bool removeOnly);

    // The seal: the file's change counter (read under the handle's lock),
    // the state a seal records, whether the file is as last sealed, and the
    // seal written (inside a write transaction). sealBegin() follows every
    // own write transaction's BEGIN; sealOnClose() seals a handle whose own
    // commits were the only ones since the last seal.
    struct SealState {
        quint32 counter = 0;
        qint64 tableKey = 0, indexKey = 0;
    };
    bool changeCounter(quint32 *out);
    std::optional<SealState> sealState(const QString &table);
    bool sealed(const SubstringIndex &ix, quint32 *counter = nullptr);
    bool writeSeal(const QString &table);
    void sealBegin();
    void sealSettle();
    void sealOnClose();

    // The first column of every row of a statement, as keys.
    bool keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out);

private:
    SqliteStore();
    bool copyRefused()
    {
        return fail(QStringLiteral("A register file is copied to a server from the file, not into one."));
    }
    static std::unique_ptr<SqliteStore> connect(const QString &path, const char *mode, QString *error);
};

} // namespace zelvar::engine::detail
