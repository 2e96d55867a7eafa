// The lexical pieces shared by the query dialect and the report formula.
#include "engine/query/Lexing.h"

namespace zelvar::engine::lexing {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// For "a""b" starting at 0 the text becomes a"b and the result is 6. *text is left untouched when
// the quote never closes.
qsizetype readQuoted(const QString &s, qsizetype at, QString *text)
{
    const QChar quote = s.at(at);
    const qsizetype n = s.size();
    QString v;
    qsizetype j = at + 1;
    while (j < n) {
        if (s.at(j) == quote) {
            // A doubled quote has to be recognised before a single one may close the text.
            if (j + 1 < n && s.at(j + 1) == quote) {
                v += quote;
                j += 2;
                continue;
            }
            *text = v;
            return j + 1;
        }
        v += s.at(j++);
    }
    return -1;
}

SymbolAt readSymbol(const QString &s, qsizetype at)
{
    // At the end of the text this is a null character, which matches no second half, so a final
    // "<" is a comparison of length 1.
    const QChar next = at + 1 < s.size() ? s.at(at + 1) : QChar();
    switch (s.at(at).unicode()) {
    case u'<': return {Symbol::Compare, next == u'>' || next == u'=' ? 2 : 1};
    case u'>': return {Symbol::Compare, next == u'=' ? 2 : 1};
    case u'=': return {Symbol::Compare, 1};
    case u'(': return {Symbol::LParen, 1};
    case u')': return {Symbol::RParen, 1};
    case u',': return {Symbol::Comma, 1};
    case u'*': return {Symbol::Star, 1};
    case u';': return {Symbol::Semicolon, 1};
    default: return {};
    }
}

} // namespace zelvar::engine::lexing
