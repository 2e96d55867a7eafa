#pragma once
// Inside the engine only: the state of an open register file and of its
// record sets, shared by the files that do the engine's jobs (opening,
// catalogue, record set, cursor, substring index, backup).

#include "engine/sqlite/Connection.h"
#include "engine/sqlite/FileCheck.h"
#include "engine/query/QueryTranslator.h"
#include "engine/sqlite/Sqlite.h"
#include "engine/sqlite/StatementCache.h"
#include "engine/query/TextMatch.h"
#include "engine/Values.h"
#include "engine/Database.h"
#include "engine/RegisterConnection.h"
#include "engine/server/PgRegister.h"

#include <QSqlDatabase>

#include <optional>
#include <vector>

namespace zelvar::engine {

namespace detail {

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
// Catalogue checks of a name and a field; the column type a field stores as.
bool validName(const QString &name, const QString &what, QString *error);
const char *columnAffinity(const Field &f);
bool validField(const Field &f, QString *error);
// Keys in ascending order.
void sortKeys(std::vector<qint64> &keys);
// Settings of handles opened from now on.
int &defaultBusyMs();
int &defaultDeadlineMs();
// Whether a record set's or a cursor's source is a query rather than a table name.
bool isSelectText(const QString &src);

} // namespace detail

using detail::ApplicationId;
using detail::FormatVersion;
using detail::SubstringMetaKey;
using detail::SubstringSealKey;
using detail::Statement;
using detail::columnAffinity;
using detail::defaultBusyMs;
using detail::defaultDeadlineMs;
using detail::describe;
using detail::isSelectText;
using detail::sortKeys;
using detail::sqliteText;
using detail::validField;
using detail::validName;

// The register file's connection: one SQLite handle and the state of the
// record sets and cursors open on it. For a server register the handle is
// null and `server` does the store's work; the record sets' state is kept
// here the same way.
struct Database::Private final : detail::RegisterConnection {
    QString connectionName;
    QSqlDatabase qdb;
    sqlite3 *h = nullptr;
    std::unique_ptr<detail::PgRegisterConnection> server;
    QString path;
    QString locale;
    QString lastError;
    int busyMs = defaultBusyMs();
    detail::Watchdog watchdog{defaultDeadlineMs(), false, {}, {}};
    bool userTransaction = false;
    // The caller rolls back whole on a failed step (Database::beginWholeWrite).
    bool wholeWrite = false;
    bool spoiled = false;
    std::vector<Recordset::Private *> recordsets;
    std::vector<Cursor *> cursors;
    bool orderFunctions = false; // the cursor's order keys are registered
    ChangeHook changeHook;
    Database *owner = nullptr;
    // Rows record sets took in during the open transaction, with the
    // position each set had before: a rollback takes them out again.
    struct Added {
        Recordset::Private *rs;
        qint64 key;
        qsizetype previousPos;
        qint64 previousLazyKey; // the same for a set that has not read its keys
        int previousLazyAt;
    };
    std::vector<Added> added;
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
        userTransaction = false;
        forgetAdded();
    }
    void forgetAdded();
    bool closedFail() { return fail(QStringLiteral("The database is closed.")); }
    // A step of the server: its failure becomes this handle's.
    bool onServer(bool ok)
    {
        if (!ok)
            lastError = server->lastErrorText();
        return ok;
    }
    // A step of the store: the server's failure becomes this handle's (the
    // file's is this handle's already).
    bool onStore(bool ok) { return server ? onServer(ok) : ok; }
    bool isOpen() const { return h || (server && server->connected()); }
    // The connection that holds the rows: the file's, this one, or the server's.
    detail::RegisterConnection &store()
    {
        return server ? static_cast<detail::RegisterConnection &>(*server) : *this;
    }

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
        if (server) {
            lastError.clear();
            const bool ok = server->writeStep(body);
            if (!ok && lastError.isEmpty())
                lastError = server->lastErrorText();
            return ok;
        }
        if (!h)
            return closedFail();
        const bool own = !userTransaction;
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
            if (own || !userTransaction) {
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
    bool beginWrite(bool whole);

    bool writeStep(const std::function<bool()> &body) override { return write(body); }
    bool connected() const override { return isOpen(); }
    QString lastErrorText() const override { return lastError; }
    qint64 lastInsertKey() const override { return server ? server->lastInsertKey() : sqlite3_last_insert_rowid(h); }

    // Runs one statement that returns no rows.
    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) override
    {
        if (server)
            return onServer(server->run(sql, params, changes));
        detail::ReusedStatement st(h, sql);
        if (!st.ok())
            return sqlFail(st.rc());
        if (!st.bind(params))
            return sqlFail(SQLITE_ERROR);
        const int rc = st.step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return sqlFail(rc);
        if (changes)
            *changes = sqlite3_changes(h);
        return true;
    }

    // The trigram index, when the file holds it as the program makes it
    // (the record in zelvar_meta and the statement in the schema agree);
    // read at every use, so a handle sees what another one built.
    bool substringIndex(std::optional<SubstringIndex> *out);

    bool dropSubstringIndex();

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

    // Writes the row's indexed texts into the trigram index again (or only
    // takes them out), inside the write that changed the row.
    bool refreshSubstrings(const SubstringIndex &ix, const std::vector<qint64> &keys, bool removeOnly);

    // The same for a record set's or a statement's write to one table: only
    // when the table is the indexed one and (for an update) an indexed
    // field is among the written ones.
    bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                        const QStringList &written = {}) override;

    // Every field of one row, for the change hook.
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out) override;

    // The record set's rows and keys in the file (SqliteRows.cpp).
    std::unique_ptr<detail::RowReader> rowReader(const TableDef &def, const QStringList &columns) override;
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
    // The first column of every row of a statement, as keys.
    bool keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out);

    // Hands a change to the hook; called inside the change's transaction.
    bool notify(RowChange::Kind kind, const TableDef &def, qint64 key, QVariantList before);

    bool tableNames(QStringList *out) override;

    // The stored name of a table, looked up ignoring case; empty when missing.
    QString canonicalTable(const QString &name, bool *ok) override;

    std::optional<TableDef> loadTable(const QString &name) override;

    bool translate(const QString &text, TranslatedStatement *out) override
    {
        if (server)
            return onServer(server->translate(text, out));
        if (!h)
            return closedFail();
        QString error;
        QString lookupError;
        const TableLookup lookup = [&](const QString &n) {
            std::optional<TableDef> d = loadTable(n);
            if (!d)
                lookupError = lastError;
            return d;
        };
        std::optional<SubstringIndex> substrings;
        if (!substringIndex(&substrings))
            return false;
        if (!translateQuery(text, lookup, out, &error, SqlDialect::Sqlite, substrings ? &*substrings : nullptr)) {
            // A lookup that failed for another reason than a missing table
            // (a lock, a damaged file) is the real cause.
            const bool realFailure = !lookupError.isEmpty()
                && !lookupError.startsWith(QLatin1StringView("Table not found"));
            return fail(realFailure ? lookupError : error);
        }
        return true;
    }

    // A table name or a select of the dialect (what: "A record set", "A
    // cursor") as a statement over the table's fields.
    bool statementOf(const QString &source, const QString &what, TranslatedStatement *t);

    void detachAll();
    void closeConnection();
    static std::unique_ptr<Private> connect(const QString &path, const char *mode, QString *error);
};

struct Recordset::Private {
    Database::Private *db = nullptr; // null once closed
    RecordsetType type = RecordsetType::Dynaset;
    TableDef def;
    QStringList columns;
    std::vector<int> columnField; // index into def.fields per column
    std::unique_ptr<detail::RowReader> reader; // made at the first read
    std::vector<qint64> keys;
    qsizetype pos = -1; // -1 = before the first, keys.size() = after the last
    bool current = false;
    bool afterDelete = false;
    QVariantList row;

    enum class Edit { None, Adding, Editing } edit = Edit::None;
    QVariantList buffer;
    std::vector<bool> dirty;

    bool indexChosen = false;
    bool noMatch = false;
    mutable QString lastError;

    // A whole table opened by name reads its keys only when a move needs
    // them (materialize()): until then the set is the table's rows up to
    // lazyLimit, then the rows it added itself, which `keys` holds; the
    // position is the first or the last row, or one it added.
    bool lazy = false;
    qint64 lazyLimit = 0;
    qint64 lazyFirst = -1, lazyLast = -1; // smallest and largest key up to the limit
    mutable qsizetype lazyBase = -1;      // rows up to the limit, -1 until counted
    enum class At { Before, On, After } lazyAt = At::On;
    qint64 lazyKey = -1;

    bool fail(const QString &e) const
    {
        lastError = e;
        return false;
    }
    // A step of the store failed: its reason becomes the set's.
    bool storeFail() const { return fail(db->store().lastErrorText()); }
    bool openCheck() const
    {
        if (db)
            return true;
        return fail(QStringLiteral("The record set is closed."));
    }

    int column(const QString &name) const
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    const Field &fieldOf(int column) const { return def.fields[columnField[size_t(column)]]; }

    void release()
    {
        reader.reset();
        db = nullptr;
        current = false;
        edit = Edit::None;
        std::vector<qint64>().swap(keys);
        lazy = false;
        row.clear();
        buffer.clear();
    }

    // Reads the row with this key; a row another handle deleted fails with
    // an error saying so.
    bool readKey(qint64 key, QVariantList *out) const
    {
        out->clear();
        auto *self = const_cast<Private *>(this);
        if (!reader && !(self->reader = db->store().rowReader(def, columns)))
            return storeFail();
        QString error;
        return reader->read(key, out, &error) || fail(error);
    }

    // Reads the row at pos by its key; a row another handle deleted leaves
    // no current row and an error.
    bool loadRow()
    {
        current = false;
        row.clear();
        if (pos < 0 || pos >= qsizetype(keys.size()))
            return false;
        return loadRowByKey(keys[size_t(pos)]);
    }

    bool loadRowByKey(qint64 key)
    {
        current = false;
        row.clear();
        current = readKey(key, &row);
        return current;
    }

    // The row a write of this set just stored: as the store returned it
    // when it can say, else read.
    bool loadWrittenRow(qint64 key)
    {
        QVariantList full;
        if (!db->store().rowAsWritten(def, key, &full))
            return loadRowByKey(key);
        row.clear();
        row.reserve(columns.size());
        for (const int f : columnField)
            row << full[f];
        current = true;
        return true;
    }

    // The current row leaves the set: no current row until the next move.
    void dropCurrent()
    {
        edit = Edit::None;
        keys.erase(keys.begin() + pos);
        current = false;
        row.clear();
        afterDelete = true;
    }

    // What every move does first: a pending edit is dropped.
    bool beginMove()
    {
        if (!openCheck())
            return false;
        lastError.clear();
        edit = Edit::None;
        afterDelete = false;
        return true;
    }

    bool moveTo(qsizetype target)
    {
        if (!beginMove())
            return false;
        const qsizetype n = qsizetype(keys.size());
        if (target < 0) {
            pos = -1;
            current = false;
            return false;
        }
        if (target >= n) {
            pos = n;
            current = false;
            return false;
        }
        pos = target;
        return loadRow();
    }

    qint64 keyOfCurrent() const { return lazy ? lazyKey : keys[size_t(pos)]; }

    // A move of a lazy set to a row it knows the key of.
    bool lazyMoveTo(qint64 key)
    {
        if (!beginMove())
            return false;
        lazyAt = At::On;
        lazyKey = key;
        return loadRowByKey(key);
    }

    // Rows up to the limit: the table's count less the rows past the limit
    // (a short range at the table's end), both in one read.
    qsizetype lazyBaseCount() const
    {
        if (lazyBase >= 0)
            return lazyBase;
        qint64 n = 0;
        if (!db->store().countUpTo(def, lazyLimit, &n)) {
            storeFail();
            return 0;
        }
        lazyBase = qsizetype(n);
        return lazyBase;
    }

    // Reads the keys; the position stays on the same row.
    bool materialize()
    {
        if (!lazy)
            return true;
        if (!openCheck())
            return false;
        std::vector<qint64> all;
        if (!db->store().keysUpTo(def, lazyLimit, &all))
            return storeFail();
        const size_t base = all.size();
        all.insert(all.end(), keys.begin(), keys.end());
        keys.swap(all);
        lazy = false;
        lazyBase = -1;
        if (lazyAt == At::Before) {
            pos = -1;
        } else if (lazyAt == At::After) {
            pos = qsizetype(keys.size());
        } else {
            const auto from = lazyKey > lazyLimit ? keys.begin() + qsizetype(base) : keys.begin();
            const auto to = lazyKey > lazyLimit ? keys.end() : keys.begin() + qsizetype(base);
            pos = std::lower_bound(from, to, lazyKey) - keys.begin();
        }
        return true;
    }
};

} // namespace zelvar::engine
