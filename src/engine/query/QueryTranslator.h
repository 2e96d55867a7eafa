#pragma once
// Translation of the register's query language into SQL: one parser, an
// emitter for SQLite (the file register) and one for PostgreSQL (the server
// register) that give the same rows for the same statement.
//
// Accepted, keywords and names in any letter case:
//   select * | col [, col ...] from Table [where cond] [order by col [asc|desc]] [;]
//   update Table set col = col2 | literal [, ...] [where cond] [;]
//   cond: cond or cond | cond and cond | not cond | ( cond )
//         | col = <> < > <= >= literal | col [not] between literal and literal
//         | col [not] like "pattern" | col is [not] null
//   literals: "text" ("" inside for a quote), #mm/dd/yyyy#, 12, -3.5, True, False
// Every literal becomes a bound parameter; names are mapped to the names as
// stored and quoted. Anything else is refused with an error text.
// Texts compare ignoring case (simple Unicode case folding, then code point
// order) and like patterns mean what LikePattern means, on both back ends.

#include "engine/Database.h"

#include <functional>

namespace zelvar::engine {

// Finds a table by name ignoring case; nullopt when there is none.
using TableLookup = std::function<std::optional<TableDef>(const QString &name)>;

enum class SqlDialect { Sqlite, Postgres };

struct TranslatedStatement {
    enum class Kind { Select, Update };
    Kind kind = Kind::Select;
    TableDef table; // canonical names

    // select
    QStringList columns; // canonical names in order; every field for *
    bool allColumns = false;
    QString orderColumn; // empty = no order by
    bool orderDescending = false;
    QString orderBy; // terms without the keywords, empty = none
    QString orderByReversed; // the same terms the other way round

    // the condition (select and update): SQL with ? placeholders
    QString where;
    QVariantList whereParams;
    // A select without order whose condition the trigram index answers
    // whole: the same keys, ascending, read from the index alone.
    QString keysSql;
    QVariantList keysParams;

    // update
    struct Assignment {
        QString column;
        QString sourceColumn; // empty: a literal
        QVariant value;       // the literal in its stored form
    };
    QList<Assignment> assignments;
    QString setClause; // SET list with ? placeholders
    // Copy updates (every value taken from a column): the rows whose stored
    // value would change; the others are left unwritten, the result is the
    // same. Empty when any value is a literal.
    QString changedOnly;
    QVariantList setParams;
    // Rows that would break a rule of a target field: each query finds one
    // such row (run before the update); its error text tells why.
    struct Check {
        QString sql;
        QVariantList params;
        QString error;
    };
    QList<Check> checks;

    QString sql() const; // the whole statement
    // The update restricted to changedOnly (sql() when there is none); the
    // same parameters.
    QString sqlWritingChangedRows() const;
    QVariantList params() const;
};

// Text fields of one table that the file's trigram index (an FTS5 table
// named ZelvarSearch, one column per field holding the field's searchText,
// rowids those of the table) holds current.
struct SubstringIndex {
    QString table;
    QStringList fields;
};
inline constexpr const char *SubstringIndexName = "ZelvarSearch";

// Whether a text field of a table has the server's fold index (the one
// Database::ensureKeyIndex makes for IgnoringAsciiCase): asked only for a
// like pattern that a range of it would answer.
using FoldIndexLookup = std::function<bool(const QString &table, const QString &field)>;

// False, with *error, when the text is not a statement of the language or
// names a table or field that does not exist. With substrings, like
// patterns on its fields with a literal run of three or more characters
// are narrowed through the index, or answered by it when the pattern is
// that run between two stars (SQLite only). With foldIndexed, a literal
// start then one star on a field with the fold index is a range of it
// (PostgreSQL only).
bool translateQuery(const QString &text, const TableLookup &lookup, TranslatedStatement *out,
                    QString *error, SqlDialect dialect = SqlDialect::Sqlite,
                    const SubstringIndex *substrings = nullptr, const FoldIndexLookup &foldIndexed = {});

// "name" with quotes inside doubled.
QString quoteIdentifier(const QString &name);

namespace detail {
// Index terms, spelled exactly as the translated conditions spell them, so
// that SQLite finds the index for them.
QString noCaseIndexTerm(const QString &field); // "f" COLLATE NOCASE
QString yearTerm(const QString &field);        // substr("f", 1, 4)

// A range of SQLite's NOCASE order (ASCII folding only) that holds every
// text the program's matcher would take for `pattern` (a like pattern, or
// with `literal` a value compared for equality): the literal ASCII start
// of the pattern, where an "s" or "k" may also stand for the one letter of
// another script that folds to it. Nothing when the pattern has no such
// start. Unless `exact`, the matcher stays the filter; the range only
// narrows.
struct NoCaseRange {
    QString low;        // inclusive
    QString high;
    bool highInclusive; // equality: [low, high]; prefix: [low, high)
    // Every spelling of the start (at most eight, from its "s" and "k"):
    // an equality's IN list, tighter than the range (which spans from the
    // first such letter); a prefix's ranges, one per spelling.
    QStringList spellings;
    // Only ASCII, no wildcard but one final star, few enough spellings:
    // a text is in the spellings (equality) or begins with one of them in
    // NOCASE order (prefix) exactly when the matcher takes it, as no
    // character outside ASCII but those two folds into ASCII.
    bool exact;
};
std::optional<NoCaseRange> noCaseRange(QStringView pattern, bool literal);
// The least text after every text that begins with `start` (folded, not
// empty) in NOCASE order.
QString noCaseSuccessor(QString start);

// LikePattern::trigramQuery of the pattern; nothing for a pattern that
// does not compile.
std::optional<QString> trigramQuery(QStringView pattern, bool *exact = nullptr);
} // namespace detail

} // namespace zelvar::engine
