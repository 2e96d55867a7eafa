#pragma once
// Text comparison of the query language on a PostgreSQL server: the fold
// function the server register holds, and the folding of the values bound
// against it; comparisons and orders of texts then run on folded code points
// as the file back end's do (TextMatch.h), on any server locale. Like
// patterns go as LikePattern::postgresRegex().

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace zelvar::engine {
class LikePattern;
}

namespace zelvar::engine::detail {

// zelvar_fold(text): simple Unicode case folding per code point, null for null.
inline constexpr const char *PgFoldFunctionName = "zelvar_fold";

// expr folded, in code point order: the fold function of the register's
// schema on the session's search path (pg_catalog first), called with an
// exact text argument so that no overload elsewhere can match it better.
QString pgFolded(const QString &expr);
// op as the server's own operator, whatever other schemas hold.
QString pgOperator(QStringView op);

// The text folded as foldCase() folds each code point.
QString foldText(QStringView s);

// A regular expression that matches exactly the texts equal to literal when
// case is ignored (see LikePattern::postgresRegex()).
QString pgEqualityRegex(QStringView literal);
// Whether a literal reaches the server and folds there as it does here: no
// NUL (cut short on the way) and no lone surrogate (sent as another character).
bool pgFoldsAsSent(QStringView literal);

// For a pattern of literal characters then one final "*": the range of
// folded texts, in code point order, that holds exactly the texts the
// pattern takes (low inclusive; high exclusive, or null for no bound).
// Nothing for any other pattern, or one the server could not be sent.
std::optional<std::pair<QString, QString>> pgPrefixRange(const LikePattern &pattern);

// For a pattern without wildcards: the folded text that the folded texts it
// takes equal. Nothing for any other pattern, or one the server could not be sent.
std::optional<QString> pgFoldedLiteral(const LikePattern &pattern);

// The body (after AS) of the fold function: plain SQL of built-in functions,
// so the server can inline it and index an expression over it.
QString pgFoldFunctionBody();

} // namespace zelvar::engine::detail
