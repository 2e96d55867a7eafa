#pragma once
// The database engine layer: register files are SQLite databases that keep
// the table and field definitions of the old Access files (types, sizes,
// required, zero length, auto-increment) in a catalogue of their own, take
// the query dialect the program writes (see QueryTranslator.h) and hand
// failures back to the caller as text; nothing here shows UI. A register on
// a PostgreSQL server opens through the same calls; where the two differ,
// the call's comment says so, and features() answers what one can do.

#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace zelvar::engine {

// Type codes as the old engine numbered them.
enum class FieldType : int {
    Boolean = 1, // Yes/No
    Byte = 2,
    Integer = 3, // 16-bit
    Long = 4,    // 32-bit
    Currency = 5,
    Single = 6,
    Double = 7,
    Date = 8,    // Date/Time
    Text = 10,   // sized, at most 255
    Memo = 12,
};

inline constexpr int AutoIncrField = 16; // attribute value of a counter field

QString fieldTypeName(FieldType t);
bool isNumericType(FieldType t);
bool isIntegerType(FieldType t);
bool isTextType(FieldType t); // Text or Memo
bool isKnownFieldType(int code); // one of the codes above

struct Field {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // Text: maximum characters (0 = 255)
    bool required = false;
    bool allowZeroLength = false;
    int attributes = 0; // AutoIncrField for a counter

    bool isAutoIncrement() const { return (attributes & AutoIncrField) != 0; }
    int maxLength() const { return type == FieldType::Text ? (size > 0 ? size : 255) : 0; }
    friend bool operator==(const Field &, const Field &) = default;
};

struct TableDef {
    QString name;
    QList<Field> fields;
    QStringList primaryKey; // fields of the index "primaryKey", empty = none

    // Position of a field, -1 when missing. Exact = compare as stored.
    int indexOf(const QString &field, Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;
    const Field *field(const QString &name, Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;
    friend bool operator==(const TableDef &, const TableDef &) = default;
};

enum class RecordsetType { Table = 1, Dynaset = 2, Snapshot = 4 };

// What keeps a text from being stored exactly as it was given, on either
// back end: a NUL character, half of a UTF-16 surrogate pair alone, or (for
// a value handed over as bytes) bytes that are not UTF-8. A record set
// refuses such a value, naming the field, rather than change it.
enum class UnstorableText { None, Nul, LoneSurrogate, InvalidUtf8 };
UnstorableText unstorableText(QStringView s);

// What a series of register numbers is: a new series every year, separate
// series for incoming and outgoing. One per register, kept in the register
// (OwnTables.h), so that every desk that writes it numbers alike.
struct NumberingRule {
    bool perAnno = false;
    bool inOut = false;
    friend bool operator==(const NumberingRule &, const NumberingRule &) = default;
};

// What the check of a file's objects found wrong; kind None when the file
// holds only what the program makes. object names the table, index,
// trigger or view; column the column where one is to blame.
struct FileProblem {
    enum class Kind {
        None,
        ForeignObject,   // a trigger, view, virtual table or table not ours
        NotOrdinaryTable, // a table of ours that is not an ordinary rowid table
        ForeignIndex,    // an index not ours, on an expression or partial
        RowidColumn,     // a column called rowid, oid or _rowid_
        KeyColumn,       // a row key the program does not make (or a counter that is none)
        ColumnAffinity,  // a column declared with a type that disagrees with its field
        HiddenColumn,    // a generated or hidden column
        MissingColumn,   // a field of the catalogue without its column
        ExtraColumn,     // a column the catalogue does not know
        ColumnClause,    // a constraint or clause the program does not write (CHECK, DEFAULT, ON CONFLICT…)
        // A server register's tables (column: the object on the table).
        Trigger,     // a trigger the server does not make itself
        Rule,        // a rewrite rule
        RowSecurity, // row-level security enabled or forced
        Policy,      // a row-level security policy
        Inheritance, // a table inheriting from ours or ours from it (column: the other table)
        Owner,       // owned by another role than the register's (column: that role)
        UnknownFieldType, // a field of the catalogue whose type code is none of FieldType's
    };
    Kind kind = Kind::None;
    QString object;
    QString column;
};

class Database;

// A row that a record set stores or deletes, as the change hook sees it:
// every field of the table, read from the file inside the transaction
// before and after the write.
struct RowChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    const TableDef *table = nullptr;
    qint64 key = -1;     // rowid
    QVariantList before; // empty for Insert
    QVariantList after;  // empty for Delete
};
// Runs inside the write transaction of the change; false (with *error set)
// rolls the change back, so the caller's record of it and the change
// succeed or fail together.
using ChangeHook = std::function<bool(Database &db, const RowChange &change, QString *error)>;

// A record set over one table. Keys (rowids) are loaded once when it opens;
// rows are read by key when the position changes, so no statement or read
// transaction stays open between calls and other handles can write meanwhile.
class Recordset
{
public:
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    RecordsetType type() const;
    QString tableName() const;
    const TableDef &tableDef() const;
    // Selected columns in order (canonical names).
    const QStringList &columns() const;
    const Field *columnField(int column) const; // nullptr when out of range
    bool isUpdatable() const;                   // open and not a snapshot

    // Position. An empty set is at BOF and EOF at once.
    bool bof() const;
    bool eof() const;
    int recordCount() const;
    int absolutePosition() const; // 0-based, -1 when there is no current row
    // Moves return true when they end on a row that could be read; false at
    // BOF/EOF (lastError() empty) or when the row is gone or unreadable
    // (lastError() says why; there is then no current row). A move discards
    // a pending addNew/edit.
    bool setAbsolutePosition(int pos);
    bool moveFirst();
    bool moveLast();
    bool moveNext();     // past the last row sets EOF; after remove(): the row that followed
    bool movePrevious(); // before the first row sets BOF
    bool hasCurrent() const;

    // Values of the current row (after addNew/edit: of the edit buffer).
    QVariant value(const QString &column) const;
    QVariant value(int column) const;
    qint64 currentKey() const; // rowid of the current row, -1 when none

    // Editing (dynaset and table type only).
    bool addNew();  // begins a new record; the edit buffer starts empty
    bool edit();    // begins editing the current record
    // Any value is taken here; update() converts and checks. A counter field
    // only takes the value it already has.
    bool setValue(const QString &column, const QVariant &v);
    // Stores the edit buffer. Checks size, required, zero length, dates and
    // numbers; a new row joins the set at its end and becomes the current
    // row. On failure the edit stays pending (fix it, or cancelUpdate()).
    bool update();
    void cancelUpdate();
    bool isEditing() const; // addNew or edit pending
    bool isAdding() const;
    bool remove(); // deletes the current row; position then has no current row
    // Takes the current row out of the set only, as remove() leaves it, for
    // a row found gone from the store (another desk deleted it, or the
    // server did and its answer was lost).
    bool forgetCurrent();
    // Reads the current row again from the file, discarding edits.
    bool reload();

    // Table-type sets: choose the index ("primaryKey") and seek with "="
    // (single-field keys also <, <=, >, >=). seek() is false only on a
    // failure; whether a row was found is noMatch().
    bool setIndex(const QString &indexName);
    bool seek(const QString &comparison, const QVariantList &key);
    bool noMatch() const;

    QString lastError() const;

    void close();
    bool isOpen() const;

    // A read-only set over the same rows and columns in the same order, with
    // a position of its own, so that a list or an export can read while this
    // set stays where it is. It closes with the database.
    std::unique_ptr<Recordset> clone() const;
    // The keys of the rows, in the set's order.
    const std::vector<qint64> &keys() const;
    // Position of a key in the set, -1 when it is not there.
    int positionOf(qint64 key) const;
    // Reads the row with this key (the set's columns) without moving.
    // False when the row is gone (lastError() says so) or unreadable.
    bool readRow(qint64 key, QVariantList *row) const;
    // Orders the rows by one column: nulls first, text without regard to
    // case, equal values by key; descending reverses all of it. The set
    // then has no current row.
    bool sortBy(int column, bool descending);

private:
    friend class Database;
    Recordset();
    struct Private;
    std::unique_ptr<Private> d;
};

// One order term of a cursor. Nulls come first (last when descending),
// text without regard to case as the engine's collation compares it, dates
// as the engine reads them (a value it cannot read counts as null), numbers
// as the field's type reads them; rows of equal values keep the order of
// their keys, ascending.
struct OrderTerm {
    QString field;
    bool descending = false;
};

// A forward-only reader for bulk work (a print run, an export): one
// statement steps through the rows in the order asked, so memory stays
// that of one row whatever the count. It holds one read transaction from
// open to close, so rewind() reads exactly the same rows again; other
// handles cannot commit a write meanwhile. It closes with the database.
class Cursor
{
public:
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    const QStringList &columns() const; // canonical names in order
    // To the next row: false at the end (lastError() empty) or on a failure.
    bool next();
    // Values of the row next() reached.
    QVariant value(int column) const;
    // Back before the first row.
    bool rewind();
    QString lastError() const;

private:
    friend class Database;
    Cursor();
    void releaseStatement();
    struct Private;
    std::unique_ptr<Private> d;
};

class Database
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens a register shared, read-write: a file, or a server register when
    // the location is a server address (isServerLocation). A file that is not
    // a database of ours fails and is left untouched; so does one that holds
    // objects the program does not make (*problem then says which).
    static std::unique_ptr<Database> open(const QString &location, QString *error = nullptr,
                                          FileProblem *problem = nullptr);
    // Whether a register location (the first line of database.ini) names a
    // server register: a postgresql:// or postgres:// URI. Above the engine a
    // location is a RegisterLocation, which also says so.
    static bool isServerLocation(const QString &location);
    // Whether a failure's text (the lastError() of a handle or a record set)
    // says that a server register could not be reached or that its
    // connection was lost: the next call outside a transaction connects again.
    static bool isConnectionFailure(const QString &error);
    // One of those: the server gave no answer within the statement deadline
    // (a frozen server, or a statement the server cancelled at its own).
    static bool isNoAnswer(const QString &error);
    // Whether a failure's text says that a write waited longer than the busy
    // timeout for a lock another desk or program held (a file's write lock,
    // a server's row or series lock, a deadlock the server broke).
    static bool isLockFailure(const QString &error);
    // True while a server's answer is awaited with the program's events let
    // through (a slow or frozen server): a window must not close under the
    // call that waits.
    static bool waitingForServer();
    // Creates a new empty file; the old sort-order locale string is recorded.
    static std::unique_ptr<Database> create(const QString &path, const QString &locale,
                                            QString *error = nullptr);

    // Where the two back ends differ in what they can do.
    enum class Feature {
        Backup = 0x1,         // backupTo() copies the register
        SubstringIndex = 0x2, // the engine keeps a trigram index of its own
        SeriesLocks = 0x4,    // lockSeries() locks one series, not the whole register
        BulkCopy = 0x8,       // ensureRegister(), copyRows() and canonicalRows()
    };
    Q_DECLARE_FLAGS(Features, Feature)

    // A server register's database as it is, before a register is made
    // there (a copy to the server): no check that it holds one, so only
    // ensureRegister(), transactions, the copy's calls and our own tables'
    // SQL are of use until ensureRegister() made or checked it. password:
    // as the server asks (empty: a remembered one, or libpq's own).
    static std::unique_ptr<Database> openServerDatabase(const QString &location, QString *error = nullptr,
                                                        const QString &password = {});

    QString path() const; // the location the register was opened with
    Features features() const;
    // The register as messages name it: the file's path, or host:port/database
    // of a server register (never a password).
    QString displayName() const;
    QString locale() const;
    bool isOpen() const;
    void close();

    // Table definitions.
    QStringList tableNames() const;
    std::optional<TableDef> tableDef(const QString &name) const; // case-insensitive
    bool hasTable(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool createTable(const TableDef &def); // "append" of a new table definition
    bool deleteTable(const QString &name);
    bool appendField(const QString &table, const Field &field);
    bool deleteField(const QString &table, const QString &field);
    // Extra index for speed; invisible to the program's table definitions.
    // Works on the catalogue's tables and on the ordinary tables of ours
    // beside them (the only other indexes a register may hold).
    bool ensureIndex(const QString &table, const QString &indexName, const QStringList &columns);
    // The same with keys that are not plain fields: a text field compared
    // without ASCII case (it serves the search ranges of like patterns and
    // equalities) or the year of a date field (it serves year ranges).
    struct IndexKey {
        enum Form { Plain, IgnoringAsciiCase, YearOf };
        QString field;
        Form form = Plain;
    };
    bool ensureKeyIndex(const QString &table, const QString &indexName, const QList<IndexKey> &keys);

    // A trigram index (FTS5, named ZelvarSearch) over text fields of one
    // table: like patterns on them with a literal run of three or more
    // characters read their candidates from it. Made, or made again when it
    // is not in step with the table; the engine's own writes keep it current.
    bool ensureSubstringIndex(const QString &table, const QStringList &fields);

    // Executes an update statement of the program's dialect.
    bool execute(const QString &statement, int *rowsAffected = nullptr);

    // Opens a query text or a table name as a record set; nullptr on failure.
    std::unique_ptr<Recordset> openRecordset(const QString &source,
                                             RecordsetType type = RecordsetType::Dynaset);

    // A cursor over a table name or a select query of the dialect, in the
    // query's own order or, when order is given, in that order; nullptr on
    // failure. On a server the cursor reads on a connection of its own.
    std::unique_ptr<Cursor> openCursor(const QString &source, const QList<OrderTerm> &order = {});

    // The value the last row of a one-column ordered query holds
    // ("select c from t where ... order by c"), without loading the rows:
    // std::nullopt when the query finds no row (a null value is a QVariant()).
    // False return = failure (see lastError()).
    bool lastValueOf(const QString &query, std::optional<QVariant> *result);

    // Called for every row a record set of this handle inserts, updates or
    // deletes; none by default.
    void setChangeHook(ChangeHook hook);

    // Plain SQL for the program's own tables beside the register tables
    // (history, fingerprints): never the query dialect, values always bound.
    // Only the engine's own files (OwnTables.h) and tests call these; above
    // the engine a call named for its job is used instead.
    // Runs inside the open transaction when there is one; a failure there
    // fails alone. A server takes portable SQL (the DDL of its own tables is
    // its own).
    bool executeSql(const QString &sql, const QVariantList &params = {}, int *rowsAffected = nullptr);
    // Rows of a plain SELECT, each value as SQLite holds it (integer, real,
    // text, null, blob as QByteArray; a server's integers qint64, other
    // numbers double, bytea QByteArray). A QByteArray parameter is bytes.
    bool querySql(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows);

    // PRAGMA quick_check over the whole file: false when it is damaged or
    // the check could not run (lastError() says which). A server keeps its
    // own files sound: there the check is that it answers.
    bool quickCheck();
    // Whether every write this handle sent has a known outcome, so that a
    // row looked for and not found was not stored. On a server, not while a
    // session given up because the server did not answer still runs there
    // (it may yet commit); false too when that cannot be asked.
    bool outcomesKnown();

    // Inside a write transaction, before the next number of a series is
    // read: waits until no other desk numbers the same series and holds it
    // until the transaction ends (direction "" = both, year 0 = all years).
    // A file's write transaction holds the whole file: nothing more to do.
    // On a server the numbering rule's row is held with the lock (a change
    // of the rule waits for every series lock) and read into *rule when asked
    // (OwnTables.h reads it; a file leaves *rule as it is).
    bool lockSeries(const QString &direction, int year, QVariant *rule = nullptr);

    // Whether one of the program's own tables beside the register tables is there.
    bool hasOwnTable(const QString &name, bool *exists);
    // querySql whose rows stay held until the write transaction ends (a
    // server locks them; a file's write transaction holds the whole file).
    bool querySqlHeld(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows);
    // The column types our own tables' layouts take here: a key the store
    // numbers, a 64-bit integer, bytes.
    enum class OwnColumn { CounterKey, Integer64, Bytes };
    QString ownColumnType(OwnColumn column) const;
    // After rows were copied into one of our own tables with their keys:
    // the keys the store numbers from now on come after the copied ones (a
    // file's key does so by itself).
    bool moveOwnCounterPastRows(const QString &table, const QString &column);

    // The copy to a server (Feature::BulkCopy; a file fails and says so).
    // Creates the catalogue, the fold function and the table def when the
    // database has none of them; when it has them, checks they are ours and
    // of this shape. Objects of the same names and another shape (or the
    // table's name in another letter case) are refused and nothing is
    // written (problemOf(lastError()) names them).
    bool ensureRegister(const TableDef &def, const QString &locale);
    // What a source of rows for a copy hands over next: a row in *row, the
    // end, or a stop that calls the copy off.
    enum class CopyStep { Row, End, Stop };
    using RowSource = std::function<CopyStep(QVariantList *row)>;
    // The rows next hands over, each its values in the order of columns
    // (fields not named are null), in one stream however many they are,
    // with the checks and conversions of a record set; a counter value
    // given is kept and the counter moves past the highest. A row that
    // fails a check, a stop, or the server's refusal fails the whole call,
    // and none of its rows stays. copySqlRows: the same into one of the
    // program's own tables, as executeSql, the values going as they are.
    bool copyRows(const QString &table, const QStringList &columns, const RowSource &next);
    bool copySqlRows(const QString &table, const QStringList &columns, const RowSource &next);
    // Rows of a register table in their canonical form (RowCanonical.h), in
    // key order, each handed to sink as it comes (one stream); only keys
    // after `after` and up to `upTo` when given. False when the read fails,
    // or sink returns false (and lastError is empty). canonicalSqlRows: the
    // same over one of our own tables (OwnTables.h), by its first column.
    using CanonicalSink = std::function<bool(QByteArrayView row)>;
    bool canonicalRows(const TableDef &def, std::optional<qint64> after, std::optional<qint64> upTo,
                       const CanonicalSink &sink);
    bool canonicalSqlRows(const TableDef &def, const CanonicalSink &sink);

    // Write transactions are BEGIN IMMEDIATE: the write lock is taken at once
    // (a server locks rows and series as they are written).
    bool beginWrite();
    // A write transaction the caller rolls back whole when any step of it
    // fails: a server then takes no savepoint per step (two round trips
    // each), and after a failed step commit() rolls back and fails, on
    // both back ends, so no part of it is ever stored.
    bool beginWholeWrite();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    // Writes a consistent copy of the open file to target with SQLite's
    // online backup (other handles may go on writing meanwhile), checks the
    // copy with integrity_check and only then moves it into place, replacing
    // a file of that name. A failure leaves no file behind. A server register
    // is backed up by the server's tools: there it fails and says so.
    bool backupTo(const QString &target);

    QString lastError() const;
    // What a server register's check found behind a failure's text (this
    // handle's or a record set's): kind None for any other failure.
    FileProblem problemOf(const QString &error) const;
    // How long a write waits for a lock; on a server its lock timeout (the
    // wait then ends with the "locked" message).
    int busyTimeoutMs() const;
    void setBusyTimeoutMs(int ms);
    // The busy timeout of handles opened from now on (5000 ms unless set).
    static void setDefaultBusyTimeoutMs(int ms);
    // How long one step of a statement may run before it is interrupted and
    // fails (an open transaction is then rolled back); 0 = no limit. On a
    // server: its statement timeout, never shorter than a lock wait.
    int statementDeadlineMs() const;
    void setStatementDeadlineMs(int ms);
    // The deadline of handles opened from now on.
    static void setDefaultStatementDeadlineMs(int ms);
    static constexpr int InteractiveDeadlineMs = 10000;
    static constexpr int LongWorkDeadlineMs = 120000; // printing, checks of a whole file
    // Told how long work of this handle is coming on while it runs (making
    // an index of a whole table): every so often with -1, and with the
    // share done (0-1000) where the work knows it. Empty: nothing is told.
    void setLongWorkProgress(std::function<void(int permille)> progress);
    // Stops the statement of a file's handle that runs now (called from its
    // long work progress); it fails as interrupted and its transaction is
    // rolled back. A server's statement runs on.
    void interruptWork();

    // Raw handle for benchmarks and the engine's own helpers; null for a server register.
    sqlite3 *handle() const;

private:
    friend class Recordset;
    friend class Cursor;
    Database();
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Database::Features)

// Values handed to and from the engine: Date fields use QDate (or QDateTime
// when a time is part of the value; years 100 to 9999), Yes/No bool (a null
// Yes/No is stored as No), Long qint64, Byte/Integer int, other numbers
// double, Text/Memo QString, null QVariant(). Stored, an empty text is not
// null: a field that does not allow zero length takes null, never "".
// Text fields of numbers take digit strings; "" for a number or date is null.

} // namespace zelvar::engine
