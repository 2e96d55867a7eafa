/*
 * Builds the pieces of SQL text whose wording differs between SQLite and PostgreSQL: comparisons,
 * ranges, pattern matches, sort terms, assignments, casts and rounding. Methods that take a
 * parameter list append one value for each "?" they write, in the same left-to-right order, so the
 * caller has to join the fragments in the order it asked for them. The emitters hold no state;
 * emitterFor() hands out one shared instance of each.
 */
#include "engine/QueryEmitter.h"

#include "engine/PgText.h"
#include "engine/TextMatch.h"
#include "engine/Values.h"

namespace zelvar::engine::detail {

namespace {

class SqliteEmitter final : public Emitter
{
public:
    // In SQLite an explicit COLLATE on one operand governs the whole comparison, so appending this
    // to the placeholder is enough and the column needs none.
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
    QString compare(const Operand &v, const QString &op, bool fold, QVariantList *params) const override
    {
        *params << stored(v.value);
        return u'(' + quoteIdentifier(v.field.name) + u' ' + op + QStringLiteral(" ?")
            + (fold ? nocase() : QString()) + u')';
    }
    QString between(const Operand &lo, const Operand &hi, QVariantList *params) const override
    {
        *params << stored(lo.value) << stored(hi.value);
        const QString col = quoteIdentifier(lo.field.name);
        // Two comparisons stand in for BETWEEN so that each bound carries its own collation. The
        // two-argument arg() fills %1 and %2 in one pass, so a column name that contains "%2" is
        // left as it is.
        if (isTextType(lo.field.type))
            return QStringLiteral("(%1 >= ?%2 AND %1 <= ?%2)").arg(col, nocase());
        return u'(' + col + QStringLiteral(" BETWEEN ? AND ?)");
    }
    QString like(const Field &f, const QString &pattern, QVariantList *params) const override
    {
        *params << pattern;
        return QStringLiteral("%1(?, %2)").arg(QLatin1StringView(LikeFunctionName), quoteIdentifier(f.name));
    }
    QString orderBy(const Field &f, bool descending) const override
    {
        return quoteIdentifier(f.name) + (isTextType(f.type) ? nocase() : QString())
            + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    // The value is bound without passing through stored(), unlike in compare() and between(), so
    // it has to arrive in the file's form already.
    QString assign(const Field &f, const QVariant &value, QVariantList *params) const override
    {
        *params << value;
        return quoteIdentifier(f.name) + QStringLiteral(" = ?");
    }
    QString distinct(const QString &a, const QString &b) const override
    {
        // IS NOT treats null as a value: NULL IS NOT 5 is true and NULL IS NOT NULL is false,
        // where <> would give null for both.
        return a + QStringLiteral(" IS NOT ") + b;
    }
    QString castToText(const QString &expr) const override { return QStringLiteral("CAST(%1 AS TEXT)").arg(expr); }
    QString roundCurrency(const QString &expr) const override { return QStringLiteral("round(%1, 4)").arg(expr); }
    QString castToReal(const QString &expr) const override { return QStringLiteral("CAST(%1 AS REAL)").arg(expr); }
};

// PostgreSQL: dates are timestamps, Yes/No booleans; texts compare ignoring
// case through the register database's fold function in code point order,
// so that rows and their order are those of the file back end.
class PostgresEmitter final : public Emitter
{
public:
    static QString folded(const QString &expr)
    {
        return QLatin1StringView(PgFoldFunctionName) + u'(' + expr + QStringLiteral(") COLLATE \"C\"");
    }
    // The placeholder with the type the server is to read the value as.
    static QString placeholder(const Field &f, const QVariant &v)
    {
        // The field type is tested before the value's, so a date that arrives as ISO text is cast
        // as well. The other casts follow the value's own type, and text falls through to a bare
        // "?".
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
    // Only dates change here, into ISO text that the cast from placeholder() turns back into a
    // timestamp.
    static QVariant bound(const QVariant &v)
    {
        if (v.metaType().id() == QMetaType::QDate)
            return isoDate(v.toDate());
        return v;
    }
    QString compare(const Operand &v, const QString &op, bool fold, QVariantList *params) const override
    {
        if (fold && (op == u"=" || op == u"<>")) {
            // Equal ignoring case = the same characters up to case: a regex
            // of the literal's case forms, far cheaper on the server than
            // folding every row.
            *params << pgEqualityRegex(v.value.toString());
            return u'(' + quoteIdentifier(v.field.name) + (op == u"=" ? QStringLiteral(" ~ ?)") : QStringLiteral(" !~ ?)"));
        }
        if (fold) {
            *params << foldText(v.value.toString());
            // The column is folded on the server and the literal here, so both foldings have to
            // agree. The collation on the column side settles the order for the whole comparison.
            return u'(' + folded(quoteIdentifier(v.field.name)) + u' ' + op + QStringLiteral(" ?)");
        }
        *params << bound(v.value);
        return u'(' + quoteIdentifier(v.field.name) + u' ' + op + u' ' + placeholder(v.field, v.value) + u')';
    }
    QString between(const Operand &lo, const Operand &hi, QVariantList *params) const override
    {
        const QString col = quoteIdentifier(lo.field.name);
        if (isTextType(lo.field.type)) {
            *params << foldText(lo.value.toString()) << foldText(hi.value.toString());
            return QStringLiteral("(%1 >= ? AND %1 <= ?)").arg(folded(col));
        }
        *params << bound(lo.value) << bound(hi.value);
        return u'(' + col + QStringLiteral(" BETWEEN ") + placeholder(lo.field, lo.value) + QStringLiteral(" AND ")
            + placeholder(hi.field, hi.value) + u')';
    }
    QString like(const Field &f, const QString &pattern, QVariantList *params) const override
    {
        *params << LikePattern::compile(pattern)->postgresRegex();
        const QString col = quoteIdentifier(f.name);
        // The ~ operator works on text, so a column of another type is cast first.
        return u'(' + (isTextType(f.type) ? col : castToText(col)) + QStringLiteral(" ~ ?)");
    }
    QString orderBy(const Field &f, bool descending) const override
    {
        // Nulls come first in ascending order, as in the file.
        const QString col = quoteIdentifier(f.name);
        // PostgreSQL counts nulls as larger than other values unless told otherwise, so both
        // directions spell out their place.
        return (isTextType(f.type) ? folded(col) : col)
            + (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
    }
    QString assign(const Field &f, const QVariant &stored, QVariantList *params) const override
    {
        QVariant v = stored;
        // Yes/No arrives as a number: 1 becomes true and is written as CAST(? AS boolean). A null
        // skips this step, since toLongLong() would turn it into 0 and so into false.
        if (f.type == FieldType::Boolean && !v.isNull())
            v = v.toLongLong() != 0;
        *params << v;
        return quoteIdentifier(f.name) + QStringLiteral(" = ") + (v.isNull() ? QStringLiteral("?") : placeholder(f, v));
    }
    QString distinct(const QString &a, const QString &b) const override
    {
        return a + QStringLiteral(" IS DISTINCT FROM ") + b;
    }
    QString castToText(const QString &expr) const override { return QStringLiteral("CAST(%1 AS text)").arg(expr); }
    QString roundCurrency(const QString &expr) const override
    {
        // PostgreSQL has the two-argument round() for numeric only, hence the cast there and back:
        // 1.23456 becomes 1.2346.
        return QStringLiteral("CAST(round(CAST(%1 AS numeric), 4) AS double precision)").arg(expr);
    }
    QString castToReal(const QString &expr) const override
    {
        return QStringLiteral("CAST(%1 AS double precision)").arg(expr);
    }
};

} // namespace

// A dialect other than Postgres gets the SQLite emitter. Both are function-local statics, so
// callers may keep the reference.
const Emitter &emitterFor(SqlDialect dialect)
{
    static const SqliteEmitter sqlite;
    static const PostgresEmitter postgres;
    return dialect == SqlDialect::Postgres ? static_cast<const Emitter &>(postgres) : sqlite;
}

} // namespace zelvar::engine::detail
