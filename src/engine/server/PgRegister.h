#pragma once
// A server register behind the engine's connection seam: what Database,
// Recordset and Cursor ask of a register file, done on a PostgreSQL server
// through PgConnection's session. Row keys are the table's counter, or its
// hidden zelvar_row column (PgPrivate.h); indexes of ours are the server's
// own and follow every write, so there is no substring index to keep.

#include "engine/server/PgPrivate.h"
#include "engine/RegisterConnection.h"

#include <memory>
#include <vector>

namespace zelvar::engine::detail {

// The rows of one cursor, on a connection of their own: one statement in
// a read-only snapshot, streamed one row at a time, so the client holds one row
// whatever the count and the register's own connection stays free for other
// statements; rewind() runs it again in the same snapshot.
class PgRows
{
public:
    static std::unique_ptr<PgRows> open(const QString &location, const QString &sql, const QVariantList &params,
                                        QList<Field> fields, QString *error);
    ~PgRows();
    bool next();
    QVariant value(int column) const;
    bool rewind();
    QString lastError() const { return m_error; }

private:
    PgRows() = default;
    bool start();

    std::unique_ptr<PgConnection> m_conn;
    QString m_sql;
    QVariantList m_params;
    QList<Field> m_fields;
    pg::Rows m_rows;
    bool m_onRow = false;
    QString m_error;
};

class PgRegisterConnection final : public RegisterConnection
{
public:
    // Opens the server register at this location: a database that holds no
    // catalogue of ours is refused, and so is one with objects on our tables
    // the program does not make (*problem names it). *locale: the one
    // recorded at creation.
    static std::unique_ptr<PgRegisterConnection> open(const QString &location, QString *locale, QString *error,
                                                      FileProblem *problem = nullptr);

    PgConnection &connection() { return *m_conn; }
    // The lock timeout and the statement timeout at once.
    bool setTimeouts(int lockMs, int statementMs)
    {
        p().lockMs = std::max(0, lockMs);
        p().deadlineMs = std::max(0, statementMs);
        return p().setUpSession();
    }
    void close() { m_conn->close(); }

    // Until closed here: a session the server ended is made again by the
    // next statement outside a transaction.
    bool connected() const override { return m_conn->d->valid; }
    QString lastErrorText() const override { return m_conn->d->lastError; }
    bool run(const QString &sql, const QVariantList &params = {}, int *changes = nullptr) override;
    qint64 lastInsertKey() const override { return m_lastKey; }
    bool writeStep(const std::function<bool()> &body) override { return p().write(body); }
    bool tableNames(QStringList *out) override { return p().tableNames(out); }
    std::optional<TableDef> loadTable(const QString &name) override { return p().loadTable(name); }
    QString canonicalTable(const QString &name, bool *ok) override;
    bool translate(const QString &text, TranslatedStatement *out) override { return p().translate(text, out); }
    bool readFullRow(const TableDef &def, qint64 key, QVariantList *out) override;
    bool rowAsWritten(const TableDef &def, qint64 key, QVariantList *out) override;
    bool keepSubstrings(const TableDef &, const std::vector<qint64> &, bool, const QStringList &) override
    {
        return true;
    }

    // Database::execute, of a statement translated for the server.
    bool update(const TranslatedStatement &t, int *rowsAffected) { return p().update(t, rowsAffected); }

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
    bool createTable(const TableDef &def);
    bool dropTable(const QString &name);
    bool addField(const TableDef &def, const Field &f);
    bool dropField(const TableDef &def, const QString &field);
    // A speed index; on our own tables outside the catalogue too.
    bool ensureKeyIndex(const QString &table, const QString &indexName, const QList<Database::IndexKey> &keys);
    // A pg_trgm index over the folded texts when the server lets this role
    // use the extension; otherwise nothing (the searches still work).
    bool ensureSubstringIndex(const QString &table, const QStringList &fields);
    // Tables of ours beside the register (history, fingerprints).
    bool ownTableExists(const QString &name, bool *exists);

    // A plain statement's rows: integers as qint64, other numbers double, texts QString.
    bool query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows);
    // The rows of a cursor; order terms as fields.
    std::unique_ptr<PgRows> openRows(const TranslatedStatement &t, const QList<std::pair<const Field *, bool>> &order);

private:
    explicit PgRegisterConnection(std::unique_ptr<PgConnection> c) : m_conn(std::move(c)) {}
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
