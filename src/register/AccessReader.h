#pragma once
// Reading an Access file through the helper zelvar-mdbread, which runs
// libmdb in a process of its own: libmdb may read past its buffers, print
// without end or never finish on a damaged file, so the helper runs with
// limits on time, memory and output, and every frame it writes is checked
// here (framing, cell counts, the table's row count) before a row is
// handed on. Rows stream: memory stays that of one row.

#include <QList>
#include <QString>

#include <functional>

namespace zelvar {

struct AccessColumn {
    QString name;
    int type = 0; // Jet's type code (mdbread/MdbFrames.h)
    int size = 0;
};

struct AccessTable {
    QString name;
    qint64 rowCount = 0;
    QList<AccessColumn> columns;
    int indexOf(const QString &column) const; // exact name, -1 when missing
};

// One cell as the helper sent it: kind is a mdbframes::CellKind, text its
// UTF-8 bytes decoded (decimal text for numbers, ISO text for dates).
struct AccessCell {
    int kind = 0;
    QString text;
    bool isNull() const { return kind == 0; }
};

struct AccessFileInfo {
    int jetVersion = -1; // 0 Jet 3, 1 Jet 4, 2 and up ACE
    int codePage = 0;    // the code page Jet 3 texts were read in
};

struct AccessReadOptions {
    QString program;     // the helper; empty: zelvar-mdbread beside this program
    int codePage = 0;    // Jet 3 texts in this code page, 0: the file's header
    qint64 limitRows = -1; // a preview reads only the first rows
    int timeoutMs = 60000; // the longest the helper may send nothing
    int memoryMb = 1024;
    qint64 outputBytes = 0; // 0: in proportion to the file's size
    int bindSize = 0;       // tests only: a smaller text buffer in the helper
    // Called between waits for the helper (a window repaints, takes Cancel);
    // false stops the read as Cancelled.
    std::function<bool()> idle;
};

enum class AccessFailure {
    None,
    CannotStart,  // the helper is missing or cannot run
    NotAccess,    // not an Access file, or libmdb cannot open it
    Encrypted,    // an encrypted ACE file
    UnknownCodePage, // Jet 3 texts in a code page that cannot be converted
    NoSuchTable,
    MemoTooLong,  // a text longer than the helper's buffer: never cut
    Damaged,      // the helper crashed, or its frames or row count are wrong
    TimedOut,
    TooMuchOutput,
    Cancelled,    // the row callback said stop
};

struct AccessReadResult {
    AccessFailure failure = AccessFailure::None;
    QString detail; // for the log: what the helper or the check said
    AccessFileInfo file;
    qint64 rows = 0;
    bool ok() const { return failure == AccessFailure::None; }
};

// The helper's default place: beside the running program.
QString defaultAccessReaderProgram();

// The file's tables (system tables left out), their columns and row counts.
AccessReadResult listAccessTables(const QString &file, const AccessReadOptions &options,
                                  QList<AccessTable> *tables);

// Streams the rows of one table to onRow (false = stop, the result is then
// Cancelled); *table gets its definition before the first row. The rows
// read are checked against the table's row count (a preview's limit aside).
using AccessRowSink = std::function<bool(const QList<AccessCell> &row)>;
AccessReadResult readAccessRows(const QString &file, const QString &table, const AccessReadOptions &options,
                                AccessTable *definition, const AccessRowSink &onRow);

} // namespace zelvar
