#pragma once
// Statements of the server register on the wire, through libpq: every
// value a protocol parameter (never statement text), every result read
// back by the column types the server names.
// The coding is PgWireCoding.cpp's; the session's waits are
// PgConnection::Private's (PgWire.cpp).

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace zelvar::engine::pg {

// A failure the server or libpq reported.
struct Error {
    QString state; // SQLSTATE; empty when libpq itself failed
    QString message;
    bool isValid() const { return !state.isEmpty() || !message.isEmpty(); }
};

// The first failure in r (null: the connection's own).
Error resultError(pg_result *r, pg_conn *c);

// The values of one statement as libpq takes them.
struct Params {
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    int count() const { return int(values.size()); }
};
// False with *error for a value no server column can hold exactly: a text
// with U+0000 (libpq's values end there) or a lone surrogate.
bool encodeParams(const QVariantList &in, Params *out, QString *error);

// The statement with its ? placeholders numbered $1, $2, … as the server
// wants them; ? inside quotes, identifiers and comments stays.
QByteArray numbered(const QString &sql);

// How many waits for a server let the program's events through just now.
int waitsUnderWay();

class Stream;

// The rows of a statement run. A streamed one (Stream) brings its rows one
// at a time, each when next() asks for it.
struct Rows {
    std::shared_ptr<pg_result> result;
    int row = -1;
    Error error;
    Stream *stream = nullptr;
    bool done = false;

    bool next();
    QVariant value(int i) const;
    Error lastError() const { return error; }
    int numRowsAffected() const;
    int columnCount() const;
};

class Stream
{
public:
    // The next row's result into rows (its row before the first), or the end.
    virtual bool more(Rows &rows) = 0;

protected:
    ~Stream() = default;
};

} // namespace zelvar::engine::pg
