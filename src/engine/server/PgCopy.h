#pragma once
// Inside the server register connection: rows in bulk by COPY FROM STDIN
// (PgCopy.cpp), for PgConnection's copyRows, copySql and insertMany.

#include "engine/server/PgConnection.h"

#include <QByteArray>

struct pg_conn;
struct pg_result;

namespace zelvar::engine {

namespace pg {
// One value in COPY's text form; false, with the reason, for a value no
// server column can hold (a text with U+0000, a number that is not finite).
bool appendCopyValue(QByteArray *line, const QVariant &v, QString *error);
}

namespace detail {

class PgCopy
{
public:
    using CopyStep = PgConnection::CopyStep;
    using RowSource = PgConnection::RowSource;
    // Appends the next row's line to *line; Stop with *why calls the copy off.
    using CopyLines = std::function<CopyStep(QByteArray *line, QString *why)>;

    // One COPY into target ("table(columns)" as SQL); none of its rows stays when it fails.
    static bool copyIn(PgConnection::Private &p, const QString &target, const CopyLines &next);
    // Into a table of the register's catalogue, every value checked and converted as an insert does.
    static bool copyChecked(PgConnection::Private &p, const QString &table, const QStringList &columns,
                            const RowSource &source);
    // The rows of select, as COPY writes them in its text form, each handed
    // to sink unescaped; a sink that says stop cancels the statement.
    static bool copyOut(PgConnection::Private &p, const QString &select, const TableDef &def,
                        const PgConnection::CanonicalSink &sink);
    // Into one of the program's own tables, values as given.
    static bool copyPlain(PgConnection::Private &p, const QString &table, const QStringList &columns,
                          const RowSource &source);

private:
    // The session's libpq connection, free for a statement of ours; null (with p's error) when not.
    static pg_conn *readyConnection(PgConnection::Private &p);
    // A failure the server reported (r null: the connection's own), the rest of its answers drained.
    static bool serverFailed(PgConnection::Private &p, pg_conn *c, pg_result *r);
    // The rest of a statement's answers, read and dropped; false when the wait failed.
    static bool drain(PgConnection::Private &p, pg_conn *c);
    // Sends the COPY statement and waits until the server is in the copy
    // state `copying` (a PGRES_COPY_* code); the connection then does not
    // block, and every wait of the copy keeps the deadline.
    static bool start(PgConnection::Private &p, pg_conn *c, const QString &sql, int copying);
    // The connection blocking again, if it is still there; ok as given.
    static bool finish(PgConnection::Private &p, pg_conn *c, bool ok);
};

} // namespace detail

} // namespace zelvar::engine
