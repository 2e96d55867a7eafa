#include "engine/query/QueryEmitter.h"

#include "engine/server/PgText.h"
#include "engine/query/TextMatch.h"
#include "engine/Values.h"

namespace zelvar::engine::detail {

namespace {

class SqliteEmitter final : public Emitter
{
public:
    static QString nocase()
    {
        return QStringLiteral(" COLLATE ") + QLatin1StringView(NoCaseCollationName);
    }
    // Dates as ISO text, Yes/No as 1/0: the file's stored forms.
    static QVariant stored(const QVariant &v)
    {
        if (v.metaType().id() == QMetaType::QDate)
            return isoDate(v.toDate());
        if (v.metaType().id() == QMetaType::Bool)
            return qint64(v.toBool() ? 1 : 0);
        return v;
    }
    // Adds what holds every row the condition takes in SQLite's ASCII-only
    // case order, so that an index in that order can serve it: the
    // spellings of a value, or a range. Where that holds exactly the rows
    // the condition takes, it stands for the condition.
    static QString narrowed(const QString &col, const std::optional<NoCaseRange> &range, const QString &sql,
                            QVariantList *params)
    {
        if (!range)
            return sql;
        // The condition's own parameter comes after the narrowing's.
        const QVariant own = params->takeLast();
        QString out;
        if (range->exact && !range->highInclusive) {
            // The ASCII spelling, whose range holds nearly every row, last:
            // SQLite's OR keeps the keys of all but the last term to leave
            // out repeats.
            QStringList ranges;
            for (auto it = range->spellings.crbegin(); it != range->spellings.crend(); ++it) {
                const QString &s = *it;
                ranges << QStringLiteral("(%1 >= ? COLLATE NOCASE AND %1 < ? COLLATE NOCASE)").arg(col);
                *params << s << noCaseSuccessor(s);
            }
            return u'(' + ranges.join(QStringLiteral(" OR ")) + u')';
        }
        if (!range->spellings.isEmpty()) {
            for (const QString &s : range->spellings)
                *params << s;
            const QString in = QStringLiteral("%1 COLLATE NOCASE IN (%2)")
                                   .arg(col, QStringList(range->spellings.size(), QStringLiteral("?")).join(u','));
            if (range->exact)
                return u'(' + in + u')';
            out = u'(' + in + QStringLiteral(" AND ") + sql + u')';
        } else {
            out = QStringLiteral("(%1 >= ? COLLATE NOCASE AND %1 %2 ? COLLATE NOCASE AND %3)")
                      .arg(col, range->highInclusive ? QStringLiteral("<=") : QStringLiteral("<"), sql);
            *params << range->low << range->high;
        }
        *params << own;
        return out;
    }
    QString compare(const Operand &v, const QString &op, bool fold, QVariantList *params,
                    const std::function<bool()> &) const override
    {
        *params << stored(v.value);
        const QString col = quoteIdentifier(v.field.name);
        const QString sql = u'(' + col + u' ' + op + QStringLiteral(" ?") + (fold ? nocase() : QString()) + u')';
        if (fold && op == u"=")
            return narrowed(col, noCaseRange(v.value.toString(), true), sql, params);
        return sql;
    }
    QString between(const Operand &lo, const Operand &hi, QVariantList *params) const override
    {
        const QVariant from = stored(lo.value), to = stored(hi.value);
        *params << from << to;
        const QString col = quoteIdentifier(lo.field.name);
        if (isTextType(lo.field.type))
            return QStringLiteral("(%1 >= ?%2 AND %1 <= ?%2)").arg(col, nocase());
        // A whole calendar year (the numbering's series): the stored text
        // of a date in it begins with the year, which the year indexes find
        // with the highest number at their end. The year term is only ever
        // true of the rows the range takes, so the result is the same; the
        // range itself ("+") then serves no index, or SQLite would prefer it.
        const QString f = from.toString(), t = to.toString();
        if (lo.field.type == FieldType::Date && f.size() == 10 && t.size() == 10 && f.left(4) == t.left(4)
            && f.mid(4) == u"-01-01" && t.mid(4) == u"-12-31") {
            *params << f.left(4);
            return QStringLiteral("(+") + col + QStringLiteral(" BETWEEN ? AND ? AND ") + yearTerm(lo.field.name)
                + QStringLiteral(" = ?)");
        }
        return u'(' + col + QStringLiteral(" BETWEEN ? AND ?)");
    }
    QString like(const Field &f, const QString &pattern, QVariantList *params,
                 const std::function<bool()> &) const override
    {
        *params << pattern;
        const QString col = quoteIdentifier(f.name);
        const QString sql = QStringLiteral("%1(?, %2)").arg(QLatin1StringView(LikeFunctionName), col);
        if (!isTextType(f.type))
            return sql;
        return narrowed(col, noCaseRange(pattern, false), sql, params);
    }
    QString orderBy(const Field &f, bool descending) const override
    {
        return quoteIdentifier(f.name) + (isTextType(f.type) ? nocase() : QString())
            + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    QString assign(const Field &f, const QVariant &value, QVariantList *params) const override
    {
        *params << value;
        return quoteIdentifier(f.name) + QStringLiteral(" = ?");
    }
    QString distinct(const QString &a, const QString &b) const override
    {
        return a + QStringLiteral(" IS NOT ") + b;
    }
    QString castToText(const QString &expr) const override { return QStringLiteral("CAST(%1 AS TEXT)").arg(expr); }
    QString leftChars(const QString &expr, int n) const override
    {
        return QStringLiteral("substr(%1, 1, %2)").arg(expr).arg(n);
    }
    QString isEmptyText(const QString &expr) const override { return expr + QStringLiteral(" = ''"); }
    QString roundCurrency(const QString &expr) const override { return QStringLiteral("round(%1, 4)").arg(expr); }
    QString castToReal(const QString &expr) const override { return QStringLiteral("CAST(%1 AS REAL)").arg(expr); }
};

// PostgreSQL: dates are timestamps, Yes/No booleans; texts compare ignoring
// case through the register database's fold function in code point order,
// so that rows and their order are those of the file back end. Every
// operator and function is the server's own (pg_catalog's): one another
// role put in a schema it may write would otherwise win where it matches
// the types better (varchar columns).
class PostgresEmitter final : public Emitter
{
public:
    static QString folded(const QString &expr) { return pgFolded(expr); }
    static QString op(QStringView o) { return pgOperator(o); }
    // The placeholder with the type the server is to read the value as.
    static QString placeholder(const Field &f, const QVariant &v)
    {
        if (f.type == FieldType::Date || v.metaType().id() == QMetaType::QDate)
            return QStringLiteral("CAST(? AS timestamp)");
        if (v.metaType().id() == QMetaType::Bool)
            return QStringLiteral("CAST(? AS boolean)");
        if (isIntegerVariant(v))
            return QStringLiteral("CAST(? AS bigint)");
        if (v.metaType().id() == QMetaType::Double)
            return QStringLiteral("CAST(? AS double precision)");
        return QStringLiteral("?");
    }
    static QVariant bound(const QVariant &v)
    {
        if (v.metaType().id() == QMetaType::QDate)
            return isoDate(v.toDate());
        return v;
    }
    QString compare(const Operand &v, const QString &op, bool fold, QVariantList *params,
                    const std::function<bool()> &foldIndexed) const override
    {
        if (fold && (op == u"=" || op == u"<>")) {
            // Equal ignoring case = the same folded characters: the fold
            // index answers it. Without the index, a regex of the literal's
            // case forms, far cheaper on the server than folding every row.
            const QString literal = v.value.toString();
            if (pgFoldsAsSent(literal) && foldIndexed && foldIndexed()) {
                *params << foldText(literal);
                return u'(' + folded(quoteIdentifier(v.field.name)) + this->op(op) + QStringLiteral("?)");
            }
            *params << pgEqualityRegex(literal);
            return u'(' + quoteIdentifier(v.field.name) + this->op(op == u"=" ? u"~" : u"!~") + QStringLiteral("?)");
        }
        if (fold) {
            *params << foldText(v.value.toString());
            return u'(' + folded(quoteIdentifier(v.field.name)) + this->op(op) + QStringLiteral("?)");
        }
        *params << bound(v.value);
        return u'(' + quoteIdentifier(v.field.name) + this->op(op) + placeholder(v.field, v.value) + u')';
    }
    QString between(const Operand &lo, const Operand &hi, QVariantList *params) const override
    {
        const QString col = quoteIdentifier(lo.field.name);
        const QString expr = isTextType(lo.field.type) ? folded(col) : col;
        QString low = QStringLiteral("?"), high = QStringLiteral("?");
        if (isTextType(lo.field.type)) {
            *params << foldText(lo.value.toString()) << foldText(hi.value.toString());
        } else {
            *params << bound(lo.value) << bound(hi.value);
            low = placeholder(lo.field, lo.value);
            high = placeholder(hi.field, hi.value);
        }
        // BETWEEN would look its operators up by name.
        return u'(' + expr + op(u">=") + low + QStringLiteral(" AND ") + expr + op(u"<=") + high + u')';
    }
    QString like(const Field &f, const QString &pattern, QVariantList *params,
                 const std::function<bool()> &foldIndexed) const override
    {
        const std::optional<LikePattern> lp = LikePattern::compile(pattern);
        const QString col = quoteIdentifier(f.name);
        // "Ross*": a range of the folded texts, which the fold index answers
        // whole, instead of a regular expression tried on every candidate
        // row. Without the index the regular expression is far cheaper than
        // folding every row.
        if (isTextType(f.type)) {
            const auto range = pgPrefixRange(*lp);
            if (range && foldIndexed && foldIndexed()) {
                *params << range->first;
                if (range->second.isNull())
                    return u'(' + folded(col) + op(u">=") + QStringLiteral("?)");
                *params << range->second;
                return u'(' + folded(col) + op(u">=") + QStringLiteral("? AND ") + folded(col) + op(u"<")
                    + QStringLiteral("?)");
            }
        }
        *params << lp->postgresRegex();
        return u'(' + (isTextType(f.type) ? col : castToText(col)) + op(u"~") + QStringLiteral("?)");
    }
    QString orderBy(const Field &f, bool descending) const override
    {
        // Nulls come first in ascending order, as in the file.
        const QString col = quoteIdentifier(f.name);
        return (isTextType(f.type) ? folded(col) : col)
            + (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
    }
    QString assign(const Field &f, const QVariant &stored, QVariantList *params) const override
    {
        QVariant v = stored;
        if (f.type == FieldType::Boolean && !v.isNull())
            v = v.toLongLong() != 0;
        *params << v;
        return quoteIdentifier(f.name) + QStringLiteral(" = ") + (v.isNull() ? QStringLiteral("?") : placeholder(f, v));
    }
    QString distinct(const QString &a, const QString &b) const override
    {
        // IS DISTINCT FROM would look "=" up by name; b is a column's
        // expression, never a parameter, so it may stand twice.
        return QStringLiteral("(CASE WHEN %1 IS NULL THEN %2 IS NOT NULL WHEN %2 IS NULL THEN true ELSE %1%3%2 END)")
            .arg(a, b, op(u"<>"));
    }
    QString castToText(const QString &expr) const override
    {
        return QStringLiteral("CAST(%1 AS pg_catalog.text)").arg(expr);
    }
    QString leftChars(const QString &expr, int n) const override
    {
        return QStringLiteral("pg_catalog.substr(%1, 1, %2)").arg(expr).arg(n);
    }
    QString isEmptyText(const QString &expr) const override { return expr + op(u"=") + QStringLiteral("''"); }
    QString roundCurrency(const QString &expr) const override
    {
        return QStringLiteral("CAST(pg_catalog.round(CAST(%1 AS numeric), 4) AS double precision)").arg(expr);
    }
    QString castToReal(const QString &expr) const override
    {
        return QStringLiteral("CAST(%1 AS double precision)").arg(expr);
    }
};

} // namespace

const Emitter &emitterFor(SqlDialect dialect)
{
    static const SqliteEmitter sqlite;
    static const PostgresEmitter postgres;
    return dialect == SqlDialect::Postgres ? static_cast<const Emitter &>(postgres) : sqlite;
}

} // namespace zelvar::engine::detail
