// The SQL of the register file for the pieces of a statement the query
// parser has checked (query/QueryEmitter.h).
#include "engine/query/QueryEmitter.h"

#include "engine/query/TextMatch.h"
#include "engine/sqlite/Connection.h"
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
    // The trigram index (FTS5): a pattern's trigrams matched on its column,
    // the index's keys, and the table's rows among them.
    QString substringMatch(const Field &f) const override { return quoteIdentifier(f.name) + QStringLiteral(" MATCH ?"); }
    QString substringKeys(const QString &terms) const override
    {
        return QStringLiteral("SELECT rowid FROM ") + quoteIdentifier(QLatin1StringView(SubstringIndexName))
            + QStringLiteral(" WHERE ") + terms;
    }
    QString keyIn(const QString &select) const override { return QStringLiteral("rowid IN (") + select + u')'; }
};

} // namespace

const Emitter &sqliteEmitter()
{
    static const SqliteEmitter emitter;
    return emitter;
}

} // namespace zelvar::engine::detail
