#pragma once
// Register logic without widgets: numbering, the search query, the counter
// text, the name rules of the create-database command.

#include "engine/Database.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zelvar {

// The query that finds the numbers of a series, exactly as the register
// has always written it.
QString numberingQuery(bool perAnno, bool inOut, int year, const QString &entrataUscita);

inline constexpr qint64 kHighestNumber = 2147483647; // the field is a 32-bit Long

// BadRule: the register holds a numbering rule the program does not write.
enum class NumberResult { Ok, BadDate, QueryFailed, Exhausted, BadRule };

// The next register number of the series of an entry dated `giorno` (typed
// text) with direction `entrataUscita`. Computed in 64 bits: past the highest
// 32-bit number the result is Exhausted and *number is not set. The series
// are the register's (engine::NumberingRule, in *rule when asked);
// perAnno and inOut, the desk's own settings, count only for a register
// that has no rule yet: inside a write transaction they become its rule.
NumberResult ProssimoZelvarino(engine::Database &db, const QString &giorno,
                               const QString &entrataUscita, bool perAnno, bool inOut,
                               qint64 *number, QString *error = nullptr,
                               engine::NumberingRule *rule = nullptr);

// Takes the number again under the write lock (BEGIN IMMEDIATE) and stores
// the entry with it through `store`, so that two instances confirming at the
// same moment never store one number twice. On failure nothing is stored.
NumberResult numberAndStore(engine::Database &db, const QString &giorno,
                            const QString &entrataUscita, bool perAnno, bool inOut,
                            const std::function<bool(qint64 number)> &store, qint64 *number,
                            QString *error = nullptr, engine::NumberingRule *rule = nullptr);
inline constexpr NumberResult StoreFailed = static_cast<NumberResult>(100);

// A rule as messages name it ("in a single series", …).
QString numberingRuleText(const engine::NumberingRule &rule);

// The query literal of a typed date: "#mm/dd/yyyy#"; *valid false (and
// "#01/01/1900#") when the text is not a date.
QString dataPerQueryLiteral(const QString &s, bool *valid);

// One search criterion: the field a control is bound to and its text.
struct Criterion {
    QString field;
    QString text;
};

struct SearchQuery {
    QString text;       // the whole statement, as shown in message 141
    bool valid = true;  // false: a number criterion that is not a whole number
};

// "select * from <source> where ..." in field order. typeOf gives the
// declared type of a field; dateLiteral turns a date text into its literal.
SearchQuery buildSearchQuery(const QString &recordSource, const QList<Criterion> &criteria,
                             const std::function<engine::FieldType(const QString &)> &typeOf,
                             const std::function<QString(const QString &)> &dateLiteral);

// A text value as a literal of the query language: quotes doubled.
QString quoteLiteral(const QString &text);

// "Selezionato un record" for one, otherwise " n record selezionati".
QString recordCountText(int n);

// The create-database name rule: ".mdb" or ".MDB" kept, otherwise a dot
// among the last four characters cuts the name there, then ".mdb".
QString completeMdbName(const QString &path);

// True when both names point at the same file (also through another spelling).
bool sameFile(const QString &a, const QString &b);

} // namespace zelvar
