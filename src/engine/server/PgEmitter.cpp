// The SQL of a server register for the pieces of a statement the query
// parser has checked (query/QueryEmitter.h).
#include "engine/query/QueryEmitter.h"

#include "engine/server/PgText.h"
#include "engine/query/TextMatch.h"
#include "engine/Values.h"

namespace zelvar::engine::detail {

namespace {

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
    // The server's own indexes serve patterns: it keeps no trigram index of the engine's.
    QString substringMatch(const Field &) const override { return {}; }
    QString substringKeys(const QString &) const override { return {}; }
    QString keyIn(const QString &) const override { return {}; }
};

} // namespace

const Emitter &postgresEmitter()
{
    static const PostgresEmitter emitter;
    return emitter;
}

} // namespace zelvar::engine::detail
