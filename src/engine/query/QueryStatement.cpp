// The SQL pieces the translation of the query dialect writes: quoted names,
// case-blind key ranges, year terms.
#include "engine/query/QueryTranslator.h"

#include "engine/query/QueryEmitter.h"
#include "engine/query/TextMatch.h"
#include "engine/Values.h"

namespace zelvar::engine {

QString quoteIdentifier(const QString &name)
{
    QString out = name;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

namespace detail {

QString noCaseIndexTerm(const QString &field)
{
    return quoteIdentifier(field) + QStringLiteral(" COLLATE NOCASE");
}

QString yearTerm(const QString &field)
{
    return QStringLiteral("substr(") + quoteIdentifier(field) + QStringLiteral(", 1, 4)");
}

namespace {

// Every spelling of `low` where a character that differs in `high` (an "s"
// or a "k") stands either way; nothing past eight.
QStringList spellingsOf(const QString &low, const QString &high)
{
    QStringList out{low};
    for (qsizetype i = 0; i < low.size(); ++i) {
        if (low[i] == high[i])
            continue;
        const qsizetype n = out.size();
        if (n * 2 > 8)
            return {};
        for (qsizetype k = 0; k < n; ++k)
            out << QString(out[k]).replace(i, 1, high[i]);
    }
    return out;
}

} // namespace

QString noCaseSuccessor(QString start)
{
    // NOCASE reads "A".."Z" as "a".."z": after "@" comes "[".
    char16_t next = char16_t(start.back().unicode() + 1);
    if (next >= u'A' && next <= u'Z')
        next = u'[';
    start.back() = QChar(next);
    return start;
}

std::optional<NoCaseRange> noCaseRange(QStringView pattern, bool literal)
{
    QString low, high;
    qsizetype stop = -1;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t u = pattern[i].unicode();
        if (u > 127 || (!literal && (u == u'*' || u == u'?' || u == u'#' || u == u'['))) {
            stop = i;
            break;
        }
        const char16_t lower = (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
        low += QChar(lower);
        // U+017F (long s) folds to "s", U+212A (Kelvin sign) to "k": the
        // only characters outside ASCII that fold into it. Both sort after
        // every ASCII character, so they bound the range from above.
        high += lower == u's' ? QChar(0x017F) : lower == u'k' ? QChar(0x212A) : QChar(lower);
    }
    if (low.isEmpty())
        return std::nullopt;
    if (stop < 0) {
        NoCaseRange r{low, high, true, spellingsOf(low, high), false};
        r.exact = !r.spellings.isEmpty();
        return r;
    }
    // Everything that begins with the start: below its last character's
    // successor (UTF-8 order is code point order; none of these is a
    // surrogate or the last code point).
    NoCaseRange r{low, noCaseSuccessor(high), false, {}, false};
    // The start and one final star: the ranges of the start's spellings
    // hold exactly the texts the matcher takes.
    if (pattern[stop] == u'*' && stop == pattern.size() - 1) {
        r.spellings = spellingsOf(low, high);
        r.exact = !r.spellings.isEmpty();
    }
    return r;
}

std::optional<QString> trigramQuery(QStringView pattern, bool *exact)
{
    if (exact)
        *exact = false;
    const std::optional<LikePattern> lp = LikePattern::compile(pattern);
    if (!lp)
        return std::nullopt;
    return lp->trigramQuery(exact);
}

} // namespace detail

QString TranslatedStatement::sql() const
{
    QString s;
    if (kind == Kind::Select) {
        QStringList cols;
        cols.reserve(columns.size());
        for (const QString &c : columns)
            cols << quoteIdentifier(c);
        s = QStringLiteral("SELECT ") + cols.join(u',') + QStringLiteral(" FROM ")
            + quoteIdentifier(table.name);
        if (!where.isEmpty())
            s += QStringLiteral(" WHERE ") + where;
        if (!orderBy.isEmpty())
            s += QStringLiteral(" ORDER BY ") + orderBy;
    } else {
        s = QStringLiteral("UPDATE ") + quoteIdentifier(table.name) + QStringLiteral(" SET ") + setClause;
        if (!where.isEmpty())
            s += QStringLiteral(" WHERE ") + where;
    }
    return s;
}

QString TranslatedStatement::sqlWritingChangedRows() const
{
    if (kind != Kind::Update || changedOnly.isEmpty())
        return sql();
    QString s = QStringLiteral("UPDATE ") + quoteIdentifier(table.name) + QStringLiteral(" SET ") + setClause
        + QStringLiteral(" WHERE ");
    if (!where.isEmpty())
        s += u'(' + where + QStringLiteral(") AND ");
    return s + u'(' + changedOnly + u')';
}

QVariantList TranslatedStatement::params() const
{
    if (kind == Kind::Select)
        return whereParams;
    return setParams + whereParams;
}

} // namespace zelvar::engine
