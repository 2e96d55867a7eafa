#include "engine/server/PgText.h"

#include "engine/query/TextMatch.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zelvar::engine {

namespace {

constexpr char32_t LastCodePoint = 0x10FFFF;

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The characters whose case matters: those case mapping changes and what
// they fold to; for each folded form, the characters that fold to it.
struct CaseTable {
    std::vector<char32_t> related; // sorted
    std::unordered_map<char32_t, std::vector<char32_t>> preimage;

    CaseTable()
    {
        for (char32_t c = 1; c <= LastCodePoint; ++c) {
            if (isSurrogate(c))
                continue;
            const char32_t f = foldCase(c);
            if (f != c) {
                preimage[f].push_back(c);
                related.push_back(c);
                related.push_back(f);
            } else if (QChar::toUpper(c) != c || QChar::toLower(c) != c) {
                related.push_back(c);
            }
        }
        std::sort(related.begin(), related.end());
        related.erase(std::unique(related.begin(), related.end()), related.end());
        for (auto &[f, cs] : preimage) {
            cs.push_back(f);
            std::sort(cs.begin(), cs.end());
        }
    }
};

const CaseTable &caseTable()
{
    static const CaseTable table;
    return table;
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Sorted, merged, within the characters a server text can hold (no NUL, no surrogate).
Ranges normalized(Ranges r)
{
    Ranges clipped;
    for (auto [lo, hi] : r) {
        lo = std::max<char32_t>(lo, 1);
        hi = std::min(hi, LastCodePoint);
        if (lo <= 0xD7FF && lo <= hi)
            clipped.emplace_back(lo, std::min<char32_t>(hi, 0xD7FF));
        if (hi >= 0xE000 && lo <= hi)
            clipped.emplace_back(std::max<char32_t>(lo, 0xE000), hi);
    }
    std::sort(clipped.begin(), clipped.end());
    Ranges out;
    for (const auto &x : clipped) {
        if (!out.empty() && x.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, x.second);
        else
            out.push_back(x);
    }
    return out;
}

Ranges complement(const Ranges &r)
{
    Ranges out;
    char32_t next = 1;
    for (const auto &[lo, hi] : r) {
        if (lo > next)
            out.emplace_back(next, lo - 1);
        next = hi + 1;
    }
    if (next <= LastCodePoint)
        out.emplace_back(next, LastCodePoint);
    return normalized(out);
}

bool contains(const Ranges &r, char32_t c)
{
    auto it = std::upper_bound(r.begin(), r.end(), c, [](char32_t v, const auto &x) { return v < x.first; });
    return it != r.begin() && std::prev(it)->second >= c;
}

// A code point as the server's regular expressions read it, inside brackets or out.
QString regexChar(char32_t c)
{
    if (c < 128 && QChar::isLetterOrNumber(c))
        return QChar(c);
    if (c <= 0xFFFF)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QChar(u'0'));
}

} // namespace

QString LikePattern::postgresRegex() const
{
    const CaseTable &table = caseTable();
    // Brackets of explicit characters: every class is spelled out, so the
    // server's own idea of case and of its locale never comes in.
    const auto bracket = [](const Ranges &r) -> QString {
        if (r.empty()) // matches no character a text can hold
            return QStringLiteral("[^\\u0001-\\ud7ff\\ue000-\\U0010ffff]");
        QString b = QStringLiteral("[");
        for (const auto &[lo, hi] : r) {
            b += regexChar(lo);
            if (hi != lo)
                b += u'-' + regexChar(hi);
        }
        return b + u']';
    };
    QString re = QStringLiteral("^");
    size_t n = m_tokens.size();
    // A final * asks nothing of the rest.
    const bool openEnd = n > 0 && m_tokens[n - 1].kind == Token::Star;
    if (openEnd)
        --n;
    for (size_t i = 0; i < n; ++i) {
        const Token &t = m_tokens[i];
        switch (t.kind) {
        case Token::Char: {
            // Every character that folds to the pattern's.
            const auto it = table.preimage.find(t.c);
            if (it == table.preimage.end()) {
                re += regexChar(t.c);
            } else {
                Ranges r;
                for (char32_t c : it->second)
                    r.emplace_back(c, c);
                re += bracket(normalized(r));
            }
            break;
        }
        case Token::AnyOne:
            re += u'.';
            break;
        case Token::Digit:
            re += QStringLiteral("[0-9]");
            break;
        case Token::Star:
            re += QStringLiteral(".*");
            break;
        case Token::Set: {
            // A character without case belongs as the ranges say; for one
            // with case, the matcher itself decides.
            Ranges base = normalized(Ranges(m_ranges.begin() + t.setBegin, m_ranges.begin() + t.setEnd));
            if (t.negated)
                base = complement(base);
            std::vector<char32_t> drop, add;
            for (char32_t c : table.related) {
                const bool want = inSet(t, c);
                if (want != contains(base, c))
                    (want ? add : drop).push_back(c);
            }
            Ranges out;
            auto d = drop.begin();
            for (const auto &[lo, hi] : base) {
                char32_t from = lo;
                for (; d != drop.end() && *d <= hi; ++d) {
                    if (*d > from)
                        out.emplace_back(from, *d - 1);
                    from = *d + 1;
                }
                if (from <= hi)
                    out.emplace_back(from, hi);
            }
            for (char32_t a : add)
                out.emplace_back(a, a);
            re += bracket(normalized(out));
            break;
        }
        }
    }
    if (!openEnd)
        re += u'$';
    return re;
}

namespace detail {

QString foldText(QStringView s)
{
    QList<uint> cps = s.toUcs4();
    for (uint &c : cps)
        c = foldCase(char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), cps.size());
}

QString pgEqualityRegex(QStringView literal)
{
    // The literal as a pattern whose wildcards stand for themselves.
    QString pattern;
    for (QChar c : literal) {
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
            pattern += u'[' + QString(c) + u']';
        else
            pattern += c;
    }
    return LikePattern::compile(pattern)->postgresRegex();
}

bool pgFoldsAsSent(QStringView literal)
{
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        if (c.isNull())
            return false;
        if (c.isHighSurrogate() && i + 1 < literal.size() && literal[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

// A NUL would cut the value short on its way to the server.
static bool sendable(const std::u32string &s)
{
    return std::none_of(s.begin(), s.end(), [](char32_t c) { return c == 0 || isSurrogate(c) || c > LastCodePoint; });
}

std::optional<QString> pgFoldedLiteral(const LikePattern &pattern)
{
    const std::optional<std::u32string> literal = pattern.foldedLiteral();
    if (!literal || !sendable(*literal))
        return std::nullopt;
    return QString::fromUcs4(literal->data(), qsizetype(literal->size()));
}

std::optional<std::pair<QString, QString>> pgPrefixRange(const LikePattern &pattern)
{
    std::optional<std::u32string> low = pattern.foldedPrefix();
    if (!low || !sendable(*low))
        return std::nullopt;
    // The first text after every one that begins with the prefix: its last
    // character that has a next one, stepped past the surrogates.
    std::u32string high = *low;
    while (!high.empty() && high.back() == LastCodePoint)
        high.pop_back();
    if (!high.empty())
        high.back() = high.back() == 0xD7FF ? char32_t(0xE000) : high.back() + 1;
    const auto text = [](const std::u32string &s) { return QString::fromUcs4(s.data(), qsizetype(s.size())); };
    return std::pair{text(*low), high.empty() ? QString() : text(high)};
}

QString pgFolded(const QString &expr)
{
    return QLatin1StringView(PgFoldFunctionName) + QStringLiteral("(CAST(") + expr
        + QStringLiteral(" AS pg_catalog.text)) COLLATE pg_catalog.\"C\"");
}

QString pgOperator(QStringView op)
{
    return QStringLiteral(" OPERATOR(pg_catalog.") + op + QStringLiteral(") ");
}

QString pgFoldFunctionBody()
{
    // lower() under "C" lowers ASCII letters only, on every server; translate()
    // then maps the rest as foldCase() does. translate() reads its list once
    // per character, so texts of ASCII skip it and texts of Latin-1 (Italian
    // with its accents) take a list of 31.
    QString latinFrom, latinTo, from, to;
    for (char32_t c = 128; c <= LastCodePoint; ++c) {
        if (isSurrogate(c))
            continue;
        const char32_t f = foldCase(c);
        if (f != c) {
            from += QString::fromUcs4(&c, 1);
            to += QString::fromUcs4(&f, 1);
            if (c <= 0xFF) {
                latinFrom += QString::fromUcs4(&c, 1);
                latinTo += QString::fromUcs4(&f, 1);
            }
        }
    }
    return QStringLiteral("SELECT CASE WHEN pg_catalog.octet_length(t) = pg_catalog.char_length(t) "
                          "THEN pg_catalog.lower(t COLLATE \"C\") "
                          "WHEN t OPERATOR(pg_catalog.~) '^[\\x01-\\xff]*$' "
                          "THEN pg_catalog.translate(pg_catalog.lower(t COLLATE \"C\"), '%1', '%2') "
                          "ELSE pg_catalog.translate(pg_catalog.lower(t COLLATE \"C\"), '%3', '%4') END")
        .arg(latinFrom, latinTo, from, to);
}

} // namespace detail

} // namespace zelvar::engine
