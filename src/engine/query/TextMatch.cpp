/*
 * Matches UTF-8 text against like patterns and compares texts with letter case ignored. A pattern
 * is compiled once into a token list, with the ranges of its sets in a table beside it; the same
 * pass notes its shape, so that matchesUtf8 can take a byte search or a single pass and leave the
 * rest to the general walk. The matcher, the index text and the index query share one decoder and
 * one folding: change either for one of them and index hits no longer agree with matches.
 */
#include "engine/query/TextMatch.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <string_view>


namespace zelvar::engine {

namespace {

// Lower case for ASCII, worked out at compile time: 'A' (65) gives 97, and anything but A to Z
// gives itself. With 128 entries, it may be indexed only after a test that the value is below
// 0x80.
struct AsciiFold {
    unsigned char map[128];
    constexpr AsciiFold() : map()
    {
        for (int i = 0; i < 128; ++i)
            map[i] = (i >= 'A' && i <= 'Z') ? (unsigned char)(i + 32) : (unsigned char)i;
    }
};
constexpr AsciiFold asciiFold;

// One code point from UTF-8; malformed bytes read as U+FFFD, one at a time.
inline char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end)
{
    // The caller guarantees p < end. This byte is consumed whatever follows, so a loop over
    // decodeUtf8 moves on even through malformed text.
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    int n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        return 0xFFFD;
    }
    // On failure p stays just past the lead byte, so the bytes after it are read again as
    // characters of their own: a text ending in E2 84 gives U+FFFD twice.
    if (end - p < n)
        return 0xFFFD;
    for (int i = 0; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // An overlong form is not UTF-8: read as it was, "\xC1\xB3" would
    // be an "s" that no text comparison of SQLite sees as one.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // least[n] is the smallest code point that needs n following bytes. C1 B3 adds up to 0x73,
    // below least[1] = 0x80, so it reads as U+FFFD and B3 is then read alone as another.
    if (cp < least[n] || cp > 0x10FFFF)
        return 0xFFFD;
    p += n;
    return cp;
}

std::u32string toCodePoints(const char *s, qsizetype n)
{
    std::u32string out;
    out.reserve(size_t(n));
    auto *p = reinterpret_cast<const unsigned char *>(s);
    auto *end = p + n;
    while (p < end)
        out.push_back(decodeUtf8(p, end));
    return out;
}

// Writes the shortest UTF-8 form, so U+FFFD comes out as EF BF BD. The range of c is not checked
// here: callers pass only what searchChar lets through, which ends at 0x10FFFF.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

char32_t foldCase(char32_t c)
{
    if (c < 128)
        return asciiFold.map[c];
    // Simple folding, one character for one: the token walk and the index runs count characters,
    // and a folding that grew into two would shift them.
    return QChar::toCaseFolded(c);
}

char32_t searchChar(char32_t folded)
{
    if (folded == 0 || (folded >= 0xD800 && folded <= 0xDFFF) || folded == 0xFFFE || folded == 0xFFFF
        || folded > 0x10FFFF)
        return 0xFFFD;
    return folded;
}

std::string searchText(const char *text, qsizetype bytes)
{
    std::string out;
    out.reserve(size_t(bytes));
    auto *p = reinterpret_cast<const unsigned char *>(text);
    auto *const end = p + bytes;
    while (p < end) {
        if (*p < 0x80 && *p) {
            out.push_back(char(asciiFold.map[*p++]));
            continue;
        }
        appendUtf8(out, searchChar(foldCase(decodeUtf8(p, end))));
    }
    return out;
}

std::optional<LikePattern> LikePattern::compile(QStringView pattern, QString *error)
{
    const QByteArray utf8 = pattern.toUtf8();
    return compileUtf8(utf8.constData(), utf8.size(), error);
}

std::optional<LikePattern> LikePattern::compileUtf8(const char *pattern, qsizetype bytes, QString *error)
{
    return compileCodePoints(toCodePoints(pattern, bytes), error);
}

std::optional<LikePattern> LikePattern::compileCodePoints(const std::u32string &p, QString *error)
{
    LikePattern lp;
    const auto fail = [&](const QString &why) -> std::optional<LikePattern> {
        if (error)
            *error = QStringLiteral("Invalid pattern string: ") + why;
        return std::nullopt;
    };
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        Token t;
        if (c == U'*') {
            // Two stars in a row mean the same as one. Dropping the second keeps the star counts
            // below true to the pattern's shape: "Ross**" is still a prefix pattern.
            if (!lp.m_tokens.empty() && lp.m_tokens.back().kind == Token::Star)
                continue;
            t.kind = Token::Star;
        } else if (c == U'?') {
            t.kind = Token::AnyOne;
        } else if (c == U'#') {
            t.kind = Token::Digit;
        } else if (c == U'[') {
            size_t j = i + 1;
            t.kind = Token::Set;
            // "!" negates only when something follows it inside the brackets.
            if (j + 1 < p.size() && p[j] == U'!' && p[j + 1] != U']') {
                t.negated = true;
                ++j;
            }
            // All sets share m_ranges, and a token keeps its slice as indexes, which stay right
            // when the vector grows.
            t.setBegin = unsigned(lp.m_ranges.size());
            const size_t first = j;
            for (; j < p.size() && p[j] != U']'; ++j) {
                char32_t lo = p[j];
                char32_t hi = lo;
                // A hyphen makes a range only between two characters: in [a-] it is a member
                // itself, while [a-cx] gives the ranges a-c and x-x. The ends are kept unfolded,
                // as inSet tries the case forms.
                if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
                    hi = p[j + 2];
                    j += 2;
                    if (hi < lo)
                        return fail(QStringLiteral("range out of order"));
                }
                lp.m_ranges.emplace_back(lo, hi);
            }
            if (j >= p.size())
                return fail(QStringLiteral("'[' without ']'"));
            if (j == first)
                return fail(QStringLiteral("empty character set"));
            t.setEnd = unsigned(lp.m_ranges.size());
            i = j;
        } else {
            t.kind = Token::Char;
            t.c = foldCase(c);
        }
        lp.m_tokens.push_back(t);
    }
    size_t stars = 0;
    for (const Token &t : lp.m_tokens)
        stars += t.kind == Token::Star;
    lp.m_trailingStarOnly = stars == 1 && !lp.m_tokens.empty() && lp.m_tokens.back().kind == Token::Star;
    lp.m_noStar = stars == 0;
    // "*text*" with ASCII text: a search for the folded bytes.
    const size_t n = lp.m_tokens.size();
    if (stars == 2 && n >= 3 && lp.m_tokens.front().kind == Token::Star && lp.m_tokens.back().kind == Token::Star) {
        std::string needle;
        // Stops at the first token that is not an ASCII character, so the length test below holds
        // only when the whole middle was taken: "*ross*" has 6 tokens and a needle of 4, while
        // "*ro?s*" stops at 2.
        for (size_t i = 1; i + 1 < n && lp.m_tokens[i].kind == Token::Char && lp.m_tokens[i].c < 128; ++i)
            needle.push_back(char(lp.m_tokens[i].c));
        if (needle.size() == n - 2) {
            // U+017F (long s) and U+212A (Kelvin sign) fold to "s" and "k", so with these letters
            // a search for ASCII bytes alone can miss a match.
            lp.m_needleFoldsFromOutside = needle.find_first_of("sk") != std::string::npos;
            lp.m_needle = std::move(needle);
        }
    }
    return lp;
}

std::optional<QString> LikePattern::trigramQuery(bool *exact) const
{
    std::string query;
    std::string phrase;
    size_t runLength = 0;
    size_t phrases = 0;
    bool onlyRunIsWhole = true; // every character the index holds exactly
    const auto endRun = [&] {
        // The index works on pieces of three characters, so a shorter run cannot be looked up and
        // is left out: "*ab?cdef*" asks for "cdef" alone. The hits are then only candidates for
        // the matcher.
        if (runLength >= 3) {
            query += query.empty() ? "\"" : " \"";
            query += phrase;
            query += '"';
            ++phrases;
        }
        phrase.clear();
        runLength = 0;
    };
    for (const Token &t : m_tokens) {
        // U+FFFD stands for malformed bytes too, and for what the index cannot
        // hold: in a run it narrows, but its hits need the matcher.
        if (t.kind == Token::Char && searchChar(t.c) == t.c) {
            onlyRunIsWhole = onlyRunIsWhole && t.c != 0xFFFD;
            if (t.c == U'"')
                phrase += '"';
            appendUtf8(phrase, t.c);
            ++runLength;
        } else {
            // A ?, a #, a set or a character the index cannot hold as itself breaks the run and
            // asks for something the phrase does not express.
            onlyRunIsWhole = onlyRunIsWhole && t.kind == Token::Star;
            endRun();
        }
    }
    endRun();
    if (exact) {
        const size_t n = m_tokens.size();
        *exact = phrases == 1 && onlyRunIsWhole && n >= 5 && m_tokens.front().kind == Token::Star
            && m_tokens.back().kind == Token::Star
            && std::count_if(m_tokens.begin(), m_tokens.end(), [](const Token &t) { return t.kind == Token::Star; }) == 2;
    }
    if (query.empty())
        return std::nullopt;
    return QString::fromUtf8(query.data(), qsizetype(query.size()));
}

std::optional<std::u32string> LikePattern::foldedPrefix() const
{
    // A lone star is turned away, as its prefix would be empty. The kinds are still checked below
    // because m_trailingStarOnly also holds for a pattern like "a?*".
    if (!m_trailingStarOnly || m_tokens.size() < 2)
        return std::nullopt;
    std::u32string prefix;
    for (size_t i = 0; i + 1 < m_tokens.size(); ++i) {
        if (m_tokens[i].kind != Token::Char)
            return std::nullopt;
        prefix.push_back(m_tokens[i].c);
    }
    return prefix;
}

bool LikePattern::inSet(const Token &t, char32_t c) const
{
    // A character belongs when any of its case forms lies in a range: [a-c]
    // takes "B", [É] takes "é".
    char32_t forms[4] = {c, foldCase(c), 0, 0};
    int n = 2;
    // For [A-C] and "b" the forms are b, b and B, and B lies in the range. An ASCII capital adds
    // nothing here, as foldCase already gave its small letter.
    if (c < 128) {
        if (c >= 'a' && c <= 'z')
            forms[n++] = c - 32;
    } else {
        forms[n++] = QChar::toUpper(c);
        forms[n++] = QChar::toLower(c);
    }
    bool in = false;
    for (unsigned r = t.setBegin; r < t.setEnd && !in; ++r) {
        const auto [lo, hi] = m_ranges[r];
        for (int k = 0; k < n; ++k) {
            if (forms[k] >= lo && forms[k] <= hi) {
                in = true;
                break;
            }
        }
    }
    // Negation comes after the forms were tried, so [!a-c] refuses "B" as well as "b".
    return in != t.negated;
}

inline bool LikePattern::tokenMatches(const Token &t, char32_t c) const
{
    switch (t.kind) {
    case Token::Char:
        return foldCase(c) == t.c;
    case Token::AnyOne:
        return true;
    case Token::Digit:
        return c >= U'0' && c <= U'9';
    case Token::Set:
        return inSet(t, c);
    case Token::Star:
        break;
    }
    return false;
}

bool LikePattern::matches(QStringView text) const
{
    const QByteArray utf8 = text.toUtf8();
    return matchesUtf8(utf8.constData(), utf8.size());
}

bool LikePattern::containsNeedle(const char *text, qsizetype bytes) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.data());
    const size_t m = m_needle.size();
    if (size_t(bytes) < m)
        return false;
    const unsigned char first = needle[0];
    const unsigned char firstUpper = (first >= 'a' && first <= 'z') ? first - 32 : first;
    // With 10 bytes of text and a needle of 4, end is p + 7, so a match can begin at 0 to 6. A
    // start below end has all m bytes inside the text, which is why q[i] needs no bound of its
    // own.
    const unsigned char *const end = p + (size_t(bytes) - m + 1); // past the last place a match can begin
    // Bytes outside ASCII never equal a byte of the needle, and a needle of
    // ASCII cannot begin inside a multi-byte character. The first byte is
    // looked for in both cases with memchr, which takes many bytes a step.
    const auto find = [end](const unsigned char *from, unsigned char c) {
        const void *hit = std::memchr(from, c, size_t(end - from));
        return hit ? static_cast<const unsigned char *>(hit) : end;
    };
    const unsigned char *lower = find(p, first);
    const unsigned char *upper = firstUpper == first ? end : find(p, firstUpper);
    // lower and upper each hold the next candidate of their case, or end. The nearer one is tested
    // and only that one is searched on, so neither search goes over the same bytes twice.
    while (lower < end || upper < end) {
        const unsigned char *q = lower < upper ? lower : upper;
        size_t i = 1;
        while (i < m && (q[i] < 0x80 ? asciiFold.map[q[i]] : q[i]) == needle[i])
            ++i;
        if (i == m)
            return true;
        if (q == lower)
            lower = find(q + 1, first);
        else
            upper = find(q + 1, firstUpper);
    }
    return false;
}

bool LikePattern::matchesUtf8(const char *text, qsizetype bytes) const
{
    if (!m_needle.empty()) {
        if (containsNeedle(text, bytes))
            return true;
        // A long s or a Kelvin sign in the text also stands for "s" or "k";
        // their first bytes are rare enough to look for first.
        if (!m_needleFoldsFromOutside)
            return false;
        // C5 BF and E2 84 AA are those two characters in UTF-8. Without either, the byte search
        // has already given the answer; with one, the walk decides.
        const std::string_view v(text, size_t(bytes));
        const bool longS = std::memchr(text, 0xC5, size_t(bytes)) && v.find("\xC5\xBF") != v.npos;
        if (!longS && !(std::memchr(text, 0xE2, size_t(bytes)) && v.find("\xE2\x84\xAA") != v.npos))
            return false;
    }
    auto *p = reinterpret_cast<const unsigned char *>(text);
    auto *const end = p + bytes;
    const size_t n = m_tokens.size();
    const Token *tokens = m_tokens.data();
    size_t ti = 0;

    // With no star before the end, each token takes one character at a fixed place, so there is
    // never a reason to go back.
    if (m_trailingStarOnly || m_noStar) {
        // "Ross*": compare the prefix, the rest is free; "Rossi Mario":
        // the same, and nothing may follow.
        for (const size_t last = m_noStar ? n : n - 1; ti < last; ++ti) {
            if (p >= end)
                return false;
            const Token &t = tokens[ti];
            if (t.kind == Token::Char && *p < 0x80) {
                if (asciiFold.map[*p] != t.c)
                    return false;
                ++p;
                continue;
            }
            if (!tokenMatches(t, decodeUtf8(p, end)))
                return false;
        }
        return m_trailingStarOnly || p == end;
    }

    return walk(text, bytes);
}

bool LikePattern::matchesByWalk(const char *text, qsizetype bytes) const
{
    return walk(text, bytes);
}

bool LikePattern::walk(const char *text, qsizetype bytes) const
{
    auto *p = reinterpret_cast<const unsigned char *>(text);
    auto *const end = p + bytes;
    const size_t n = m_tokens.size();
    const Token *tokens = m_tokens.data();
    size_t ti = 0;
    // Classic wildcard walk: every token but * takes exactly one character,
    // so on a mismatch it is enough to let the last * take one more.
    size_t starTi = size_t(-1);
    const unsigned char *starP = nullptr;
    while (p < end) {
        if (ti < n && tokens[ti].kind == Token::Star) {
            if (ti + 1 == n)
                return true;
            starTi = ti++;
            starP = p;
            continue;
        }
        if (ti < n) {
            const unsigned char *q = p;
            if (tokenMatches(tokens[ti], decodeUtf8(q, end))) {
                p = q;
                ++ti;
                continue;
            }
        }
        if (starTi == size_t(-1))
            return false;
        // "*ab" on "aab": the star first takes nothing, a matches, then b meets the second a.
        // starP moves on by one, and from there a and b match to the end. Stars before the last
        // need no second try, since the tokens between them already matched at their earliest
        // place.
        ti = starTi + 1;
        decodeUtf8(starP, end);
        p = starP;
    }
    while (ti < n && tokens[ti].kind == Token::Star)
        ++ti;
    return ti == n;
}

// Orders by folded code point, not by a language's alphabet: "Z" folds to 0x7A and comes before
// "é" at 0xE9.
int compareIgnoringCaseUtf8(const char *a, qsizetype an, const char *b, qsizetype bn)
{
    auto *p = reinterpret_cast<const unsigned char *>(a);
    auto *q = reinterpret_cast<const unsigned char *>(b);
    auto *pe = p + an;
    auto *qe = q + bn;
    while (p < pe && q < qe) {
        char32_t x, y;
        if (*p < 0x80 && *q < 0x80) {
            x = asciiFold.map[*p++];
            y = asciiFold.map[*q++];
        } else {
            x = foldCase(decodeUtf8(p, pe));
            y = foldCase(decodeUtf8(q, qe));
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text begins with the other, and the shorter comes first: "Ross" against "ROSSI" gives
    // -1.
    if (p < pe)
        return 1;
    if (q < qe)
        return -1;
    return 0;
}

int compareIgnoringCase(QStringView a, QStringView b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return compareIgnoringCaseUtf8(x.constData(), x.size(), y.constData(), y.size());
}

} // namespace zelvar::engine
