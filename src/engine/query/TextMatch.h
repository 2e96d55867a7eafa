#pragma once
// Text matching of the query language: the like patterns (* any run, ? one
// character, # one digit, [abc] [a-z] [!abc] sets) and comparison that ignores
// letter case for all of Unicode (simple case folding), on UTF-8 text as
// SQLite hands it over.

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace zelvar::engine {

char32_t foldCase(char32_t c);

// The text the trigram index holds for a value: every character case folded
// as the matcher folds it, and the ones the index cannot hold as themselves
// (NUL ends the tokenizer's text, surrogates and U+FFFE/U+FFFF it reads as
// U+FFFD) written as U+FFFD, as are malformed bytes, one per byte as the
// matcher reads them. The index is made case-sensitive over it, so a run of
// the pattern's folded characters is found exactly where the matcher finds it.
std::string searchText(const char *text, qsizetype bytes);
// The character searchText writes for a folded character c.
char32_t searchChar(char32_t folded);

class LikePattern
{
public:
    static std::optional<LikePattern> compile(QStringView pattern, QString *error = nullptr);
    static std::optional<LikePattern> compileUtf8(const char *pattern, qsizetype bytes,
                                                  QString *error = nullptr);

    bool matches(QStringView text) const;
    bool matchesUtf8(const char *text, qsizetype bytes) const;
    // A PostgreSQL regular expression of the same meaning (PgText.cpp): the
    // case forms of each character and set written out, so it holds on any
    // server locale.
    QString postgresRegex() const;
    // A query of the trigram index over searchText (phrases that must all be
    // there, FTS5 syntax): the pattern's runs of three or more literal
    // characters, folded. Nothing without such a run. *exact: the pattern is
    // one run between two stars, so the index's answer is the matcher's.
    std::optional<QString> trigramQuery(bool *exact = nullptr) const;
    // The folded characters before the final * of a pattern that is
    // nothing but literal characters and that star; nothing for any other.
    // The pattern takes exactly the texts whose folded form begins so.
    std::optional<std::u32string> foldedPrefix() const;
    // The plain token walk without the shortcuts of matchesUtf8; the same
    // answer, slower. Tests compare the two.
    bool matchesByWalk(const char *text, qsizetype bytes) const;

private:
    struct Token {
        enum Kind : unsigned char { Char, AnyOne, Digit, Set, Star } kind = Char;
        bool negated = false;
        char32_t c = 0;          // Char: folded character
        unsigned setBegin = 0;   // Set: ranges [setBegin, setEnd) of m_ranges
        unsigned setEnd = 0;
    };
    static std::optional<LikePattern> compileCodePoints(const std::u32string &p, QString *error);
    bool tokenMatches(const Token &t, char32_t c) const;
    bool walk(const char *text, qsizetype bytes) const;
    bool containsNeedle(const char *text, qsizetype bytes) const;
    bool inSet(const Token &t, char32_t c) const;

    std::vector<Token> m_tokens;
    std::vector<std::pair<char32_t, char32_t>> m_ranges;
    bool m_trailingStarOnly = false; // literal prefix then one final *: stop at the star
    bool m_noStar = false;           // every token takes one character: one pass
    std::string m_needle;            // "*text*" with ASCII text: the folded text, else empty
    bool m_needleFoldsFromOutside = false; // it has an "s" or a "k"
};

// <0, 0, >0 comparing with letter case ignored.
int compareIgnoringCase(QStringView a, QStringView b);
int compareIgnoringCaseUtf8(const char *a, qsizetype an, const char *b, qsizetype bn);

} // namespace zelvar::engine
