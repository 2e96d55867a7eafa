#pragma once
// The words the program's two small languages spell alike: the query
// dialect (QueryTokens) and the report's record-selection formula
// (printing/ReportFormula). Both write text in quotes with a doubled quote
// for one, compare with = <> < > <= >=, and group with ( , ). Each keeps
// its own token loop around these pieces, because the rest differs: the
// dialect has [names], #dates#, signed and leading-dot numbers, * and ;
// and counts positions from 0; the formula has {Table.field} references,
// date(y,m,d), both quote characters, lower-cased keywords and counts
// positions from 1.

#include <QString>

namespace zelvar::engine::lexing {

// A letter, a digit or "_": what a name is made of after its first letter.
bool isNameChar(QChar c);

// The quoted text opening at s[at], whose character is the quote; inside,
// that quote doubled stands for one. The index just past the closing quote,
// with the text in *text; -1 when the quote is never closed.
qsizetype readQuoted(const QString &s, qsizetype at, QString *text);

enum class Symbol { None, Compare, LParen, RParen, Comma, Star, Semicolon };

struct SymbolAt {
    Symbol symbol = Symbol::None;
    qsizetype length = 0;
};

// The comparison ("=", "<>", "<", ">", "<=", ">=") or the mark ( ) , * ;
// at s[at], and how many characters it takes; None (0) for anything else.
SymbolAt readSymbol(const QString &s, qsizetype at);

} // namespace zelvar::engine::lexing
