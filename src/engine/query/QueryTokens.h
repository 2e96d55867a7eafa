#pragma once
// Inside the engine only: the words of the program's query dialect, as the
// translator reads them (names, [bracketed names], 'strings', #dates#,
// numbers, operators and punctuation). Quoted text, the comparisons and
// the marks are read by Lexing.h, as the report formula reads them; the
// rest of the dialect is its own (see there why).

#include <QList>
#include <QString>
#include <QVariant>

namespace zelvar::engine::detail {

struct Token {
    enum Type { End, Ident, BracketIdent, String, Date, Number, Op, LParen, RParen, Comma, Star, Semicolon };
    Type type = End;
    QString text; // names, string contents, operators
    QVariant value;
    qsizetype pos = 0;
};

// The tokens of s, ending with an End token; false with *error on a
// character or literal the dialect does not have.
bool tokenize(const QString &s, QList<Token> *out, QString *error);
// Whether a bare word is one of the dialect's keywords.
bool isKeyword(const QString &word);

} // namespace zelvar::engine::detail
