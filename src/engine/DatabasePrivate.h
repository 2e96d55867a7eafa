#pragma once
// Inside the engine only: the state of an open register and of its record
// sets and cursors, shared by the door's files (opening, catalogue, record
// set, cursor, change hook). The rows are the store's (Store.h).

#include "engine/Database.h"
#include "engine/Store.h"
#include "engine/Values.h"
#include "engine/query/QueryTranslator.h"

#include <optional>
#include <vector>

namespace zelvar::engine {

using detail::defaultBusyMs;
using detail::defaultDeadlineMs;
using detail::isSelectText;
using detail::sortKeys;
using detail::validField;
using detail::validName;

// The open register: its store, and the state of the record sets and
// cursors open on it.
struct Database::Private {
    QString path;
    QString locale;
    QString lastError;
    bool userTransaction = false;
    std::vector<Recordset::Private *> recordsets;
    std::vector<Cursor *> cursors;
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
    // Last: it goes first, while the state it may tell of a lost
    // transaction is still there.
    std::unique_ptr<detail::Store> store;

    bool fail(const QString &e)
    {
        lastError = e;
        return false;
    }
    void forgetAdded();
    bool closedFail() { return fail(QStringLiteral("The database is closed.")); }
    // A step of the store: its failure becomes this handle's.
    bool onStore(bool ok)
    {
        if (!ok)
            lastError = store->lastErrorText();
        return ok;
    }
    bool isOpen() const { return store && store->connected(); }

    // Runs body inside a write of its own, or inside a step of the open
    // transaction; all or nothing. A failure the body gave itself stays
    // this handle's.
    bool write(const std::function<bool()> &body)
    {
        lastError.clear();
        const bool ok = store->writeStep(body);
        if (!ok && lastError.isEmpty())
            lastError = store->lastErrorText();
        return ok;
    }
    bool beginWrite(bool whole);

    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr)
    {
        return onStore(store->run(sql, params, changes));
    }
    bool translate(const QString &text, TranslatedStatement *out) { return onStore(store->translate(text, out)); }
    bool tableNames(QStringList *out) { return onStore(store->tableNames(out)); }
    // The stored name of a table, looked up ignoring case; empty when missing.
    QString canonicalTable(const QString &name, bool *ok)
    {
        const QString found = store->canonicalTable(name, ok);
        onStore(*ok);
        return found;
    }
    std::optional<TableDef> loadTable(const QString &name)
    {
        std::optional<TableDef> def = store->loadTable(name);
        onStore(def.has_value());
        return def;
    }
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out)
    {
        return onStore(store->readFullRow(def, key, out));
    }
    bool keepSubstrings(const TableDef &def, const std::vector<qint64> &keys, bool removeOnly,
                        const QStringList &written = {})
    {
        return onStore(store->keepSubstrings(def, keys, removeOnly, written));
    }

    // Hands a change to the hook; called inside the change's transaction.
    bool notify(RowChange::Kind kind, const TableDef &def, qint64 key, QVariantList before);

    // A table name or a select of the dialect (what: "A record set", "A
    // cursor") as a statement over the table's fields.
    bool statementOf(const QString &source, const QString &what, TranslatedStatement *t);

    void detachAll();
    void closeConnection();
    // The door over an opened store.
    static std::unique_ptr<Database> over(std::unique_ptr<detail::Store> store, const QString &path,
                                          const QString &locale);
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
    bool storeFail() const { return fail(db->store->lastErrorText()); }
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
        if (!reader && !(self->reader = db->store->rowReader(def, columns)))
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
        if (!db->store->rowAsWritten(def, key, &full))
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
        if (!db->store->countUpTo(def, lazyLimit, &n)) {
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
        if (!db->store->keysUpTo(def, lazyLimit, &all))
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
