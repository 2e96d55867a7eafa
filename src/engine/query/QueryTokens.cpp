/*
 * Splits the text of a query into typed tokens and offers a test for keywords. tokenize() walks
 * the text once from left to right: the character at hand chooses a branch, which fills one token
 * and moves the position past it. Name characters, quoted text and symbols come from the lexing
 * helpers, while bracketed names, dates and numbers are read here. The first error ends the walk
 * with a message, and tokens found before it stay in *out.
 */
#include "engine/query/QueryTokens.h"

#include "engine/query/Lexing.h"

#include <QDate>
#include <QRegularExpression>

#include <optional>

namespace zelvar::engine::detail {

namespace {

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isIdentPart(QChar c)
{
    return lexing::isNameChar(c);
}

Token::Type symbolToken(lexing::Symbol symbol)
{
    switch (symbol) {
    case lexing::Symbol::Compare: return Token::Op;
    case lexing::Symbol::LParen: return Token::LParen;
    case lexing::Symbol::RParen: return Token::RParen;
    case lexing::Symbol::Comma: return Token::Comma;
    case lexing::Symbol::Star: return Token::Star;
    case lexing::Symbol::Semicolon: return Token::Semicolon;
    // tokenize() takes the symbol branch only for a real symbol, so None does not get this far
    // from there.
    case lexing::Symbol::None: break;
    }
    return Token::End;
}

// With slashes the month comes first, so 03/04/2024 is 4 March; with dashes the year does.
std::optional<QDate> parseDateLiteral(const QString &inside)
{
    static const QRegularExpression us(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    static const QRegularExpression iso(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
    QRegularExpressionMatch m = us.match(inside);
    if (m.hasMatch()) {
        const QDate d(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        // A slash date that does not exist is refused, not retried with the day first: 31/12/2024
        // would need a month 31.
        if (d.isValid())
            return d;
        return std::nullopt;
    }
    m = iso.match(inside);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

} // namespace

bool tokenize(const QString &s, QList<Token> *out, QString *error)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Positions count from 0 in the tokens but from 1 in the message.
    const auto fail = [&](const QString &why, qsizetype at) {
        *error = QStringLiteral("Syntax error in query at character %1: %2").arg(at + 1).arg(why);
        return false;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (isIdentStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isIdentPart(s[j]))
                ++j;
            // Keywords come out as Ident too. A bracketed word gets its own type below, so [Order]
            // can be told from the keyword.
            t.type = Token::Ident;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'[') {
            // The name ends at the first ']', so a name cannot contain one.
            const qsizetype j = s.indexOf(u']', i + 1);
            if (j < 0)
                return fail(QStringLiteral("'[' without ']'"), i);
            t.type = Token::BracketIdent;
            t.text = s.mid(i + 1, j - i - 1);
            if (t.text.trimmed().isEmpty())
                return fail(QStringLiteral("empty name"), i);
            i = j + 1;
        } else if (c == u'"') {
            const qsizetype j = lexing::readQuoted(s, i, &t.text);
            if (j < 0)
                return fail(QStringLiteral("text without closing quote"), i);
            t.type = Token::String;
            t.value = t.text;
            i = j;
        } else if (c == u'#') {
            const qsizetype j = s.indexOf(u'#', i + 1);
            if (j < 0)
                return fail(QStringLiteral("date without closing '#'"), i);
            const std::optional<QDate> d = parseDateLiteral(s.mid(i + 1, j - i - 1));
            if (!d)
                return fail(QStringLiteral("%1 is not a date").arg(s.mid(i, j - i + 1)), i);
            t.type = Token::Date;
            t.value = *d;
            i = j + 1;
        } else if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && i + 1 < n
                                   && (s[i + 1].isDigit() || (s[i + 1] == u'.' && c != u'.')))) {
            // The branch test admits "5", "-5", ".5" and "-.5": a sign belongs to the number when
            // a digit or a dot follows it directly.
            qsizetype j = i;
            if (s[j] == u'-' || s[j] == u'+')
                ++j;
            const qsizetype digitsStart = j;
            bool dot = false;
            while (j < n && (s[j].isDigit() || (s[j] == u'.' && !dot))) {
                // Only one dot is taken; a second one ends the number. isDigit() lets in digits of
                // other scripts, which are refused here with a message of their own.
                if (s[j] == u'.')
                    dot = true;
                else if (s[j].unicode() > 127)
                    return fail(QStringLiteral("digits must be 0-9"), j);
                ++j;
            }
            // Refuses "12abc", and also "1e5", since the "e" is a name character: numbers have no
            // exponent form here.
            if (j < n && isIdentPart(s[j]))
                return fail(QStringLiteral("a name cannot begin with a digit"), i);
            const QString lit = s.mid(i, j - i);
            if (j == digitsStart || lit.endsWith(u'-') || lit.endsWith(u'+'))
                return fail(QStringLiteral("not a number"), i);
            bool ok = false;
            // Without a dot the value is a qint64 and exact. One too large, such as
            // 9223372036854775808, fails here and is read as a double below, as is any number with
            // a dot, even "5.0".
            if (!dot) {
                const qint64 v = lit.toLongLong(&ok);
                if (ok)
                    t.value = v;
            }
            if (!ok) {
                // A sign with only a dot behind it, "-.", gets this far and is turned away here.
                const double d = lit.toDouble(&ok);
                if (!ok)
                    return fail(QStringLiteral("%1 is not a number").arg(lit), i);
                t.value = d;
            }
            t.type = Token::Number;
            t.text = lit;
            i = j;
        } else if (const lexing::SymbolAt mark = lexing::readSymbol(s, i); mark.symbol != lexing::Symbol::None) {
            t.type = symbolToken(mark.symbol);
            if (t.type == Token::Op)
                t.text = s.mid(i, mark.length);
            // The length is 2 for "<>", "<=" and ">=", so their second character does not become a
            // token of its own.
            i += mark.length;
        } else {
            return fail(QStringLiteral("unexpected '%1'").arg(c), i);
        }
        out->append(t);
    }
    // Closes the list with a token placed just past the text, giving a parser a position for
    // errors at the end.
    Token end;
    end.pos = n;
    out->append(end);
    return true;
}

const char *const keywords[] = {"select", "from", "where", "order", "by", "asc", "desc", "and", "or",
                                "not", "between", "like", "is", "null", "update", "set", "true",
                                "false"};

// Ignores case, so "Select" and "SELECT" both match. tokenize() does not consult it.
bool isKeyword(const QString &word)
{
    for (const char *k : keywords)
        if (word.compare(QLatin1StringView(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace zelvar::engine::detail
