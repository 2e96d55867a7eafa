/*
 * Parses one select or update statement by recursive descent and writes its SQL while reading, in
 * a single pass with no syntax tree in between. translateQuery splits the text into tokens and
 * runs a Parser over them, which fills the caller's TranslatedStatement; SQL that may differ
 * between the back ends comes from the dialect's Emitter. The table has to be resolved before any
 * field can be, because fields are looked up in the statement's copy of its definition. Parameters
 * are appended in the order their conditions are read, so reading order and placeholder order have
 * to stay the same. The first failure fixes the error text, and false then travels up through
 * every caller.
 */
#include "engine/query/QueryTranslator.h"

#include "engine/query/QueryEmitter.h"
#include "engine/query/QueryTokens.h"
#include "engine/query/TextMatch.h"
#include "engine/Values.h"

namespace zelvar::engine {

namespace {

using detail::Token;
using detail::isKeyword;
using detail::tokenize;

// Literals and copied columns are checked against these four families rather than against each
// field type.
enum class Category { Text, Date, Number, Boolean };

Category categoryOf(FieldType t)
{
    if (isTextType(t))
        return Category::Text;
    if (t == FieldType::Date)
        return Category::Date;
    if (t == FieldType::Boolean)
        return Category::Boolean;
    // Whatever is not text, date or boolean counts as a number, so a new field type lands here
    // unless a test is added above.
    return Category::Number;
}

using detail::Emitter;

// Good for one statement: the position, the counters and the flags start at zero and are not
// reset. Conditions descend through orExpr, andExpr, notExpr and primary, so the later a method
// stands in that chain, the tighter its operator binds.
class Parser
{
public:
    // The tokens, the two lookups and the emitter are kept as references, so they must outlive the
    // parser.
    Parser(const QList<Token> &tokens, const TableLookup &lookup, TranslatedStatement *out, const Emitter &emitter,
           const SubstringIndex *substrings, const FoldIndexLookup &foldIndexed)
        : m_t(tokens), m_lookup(lookup), m_out(out), m_em(emitter), m_substrings(substrings),
          m_foldIndexed(foldIndexed)
    {
    }

    bool parse()
    {
        // isKw only looks; parseSelect and parseUpdate consume the leading word themselves.
        if (isKw(u"select"))
            return parseSelect();
        if (isKw(u"update"))
            return parseUpdate();
        return fail(QStringLiteral("Statement not supported: only select and update statements of "
                                   "the register's query language are accepted."));
    }

    // Empty until something fails, then the text of the first failure.
    QString error;

private:
    // Valid at any time because next() cannot move past the last token; this relies on the list
    // being non-empty and closed by an End token.
    const Token &peek() const { return m_t[m_i]; }
    // Returns the token being left, or End again once that is reached. The reference points into
    // the token list and stays good after the step.
    const Token &next() { return m_t[m_i < m_t.size() - 1 ? m_i++ : m_i]; }

    // Returns false in every case, so a caller can report and leave in one statement. The first
    // message wins: it comes from the innermost method, which knows the cause best.
    bool fail(const QString &e)
    {
        if (error.isEmpty())
            error = e;
        return false;
    }
    // Describes the token at the current position, so it must be called before that token is
    // consumed.
    bool syntax(const QString &expected)
    {
        const Token &t = peek();
        QString found;
        switch (t.type) {
        case Token::End:
            found = QStringLiteral("the end of the statement");
            break;
        case Token::String:
            found = u'"' + t.text + u'"';
            break;
        case Token::Date:
        case Token::Number:
            found = t.type == Token::Date ? QStringLiteral("a date") : t.text;
            break;
        case Token::LParen:
            found = QStringLiteral("'('");
            break;
        case Token::RParen:
            found = QStringLiteral("')'");
            break;
        case Token::Comma:
            found = QStringLiteral("','");
            break;
        case Token::Star:
            found = QStringLiteral("'*'");
            break;
        case Token::Semicolon:
            found = QStringLiteral("';'");
            break;
        default:
            found = u'\'' + t.text + u'\'';
        }
        // Token positions count from 0 and the message from 1. The two texts are filled in by one
        // arg call, so a "%3" inside the quoted user text is not taken for a placeholder.
        return fail(QStringLiteral("Syntax error in query at character %1: expected %2, found %3.")
                        .arg(t.pos + 1)
                        .arg(expected, found));
    }

    bool isKw(QStringView kw) const
    {
        // A bracketed name has its own token type, so [order] is never read as the keyword.
        return peek().type == Token::Ident && peek().text.compare(kw, Qt::CaseInsensitive) == 0;
    }
    // Moves on only when the keyword matches, which lets callers try one alternative after
    // another.
    bool acceptKw(QStringView kw)
    {
        if (!isKw(kw))
            return false;
        next();
        return true;
    }
    bool expectKw(QStringView kw)
    {
        if (acceptKw(kw))
            return true;
        return syntax(kw.toString().toUpper());
    }

    // A table or field name: a word that is not a keyword, or [a name].
    bool name(QString *out, const QString &what)
    {
        const Token &t = peek();
        if ((t.type == Token::Ident && !isKeyword(t.text)) || t.type == Token::BracketIdent) {
            *out = t.text;
            next();
            return true;
        }
        return syntax(what);
    }

    bool atEnd()
    {
        // One semicolon is allowed; a second one is reported as a syntax error.
        if (peek().type == Token::Semicolon)
            next();
        if (peek().type != Token::End)
            return syntax(QStringLiteral("the end of the statement"));
        return true;
    }

    bool table()
    {
        QString t;
        if (!name(&t, QStringLiteral("a table name")))
            return false;
        // An empty lookup function gives the same "not found" error as an unknown table.
        std::optional<TableDef> def = m_lookup ? m_lookup(t) : std::nullopt;
        if (!def)
            return fail(QStringLiteral("Table not found: '%1'.").arg(t));
        // field() searches this copy, so no field can be resolved before this assignment.
        m_out->table = *def;
        return true;
    }

    // Ignores letter case but returns the field with its stored spelling, which is what goes into
    // the SQL. On null the error is already set, and the caller just returns false.
    const Field *field(const QString &n)
    {
        const Field *f = m_out->table.field(n, Qt::CaseInsensitive);
        if (!f)
            fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(n, m_out->table.name));
        return f;
    }

    bool parseSelect()
    {
        next(); // select
        // The column list comes before the table name, so the names wait here unchecked until the
        // table is known.
        QStringList names;
        if (peek().type == Token::Star) {
            next();
            m_out->allColumns = true;
        } else {
            do {
                QString n;
                if (!name(&n, QStringLiteral("a field name or *")))
                    return false;
                // The loop condition also consumes the comma, so a trailing comma makes the next
                // name() fail. A name given twice is kept twice.
                names << n;
            } while (peek().type == Token::Comma && (next(), true));
        }
        if (!expectKw(u"from") || !table())
            return false;
        m_out->kind = TranslatedStatement::Kind::Select;
        if (m_out->allColumns) {
            for (const Field &f : std::as_const(m_out->table.fields))
                m_out->columns << f.name;
        } else {
            for (const QString &n : std::as_const(names)) {
                const Field *f = field(n);
                if (!f)
                    return false;
                m_out->columns << f->name;
            }
        }
        if (acceptKw(u"where") && !whereClause())
            return false;
        // Only index terms joined by AND: the rows are those the index lists.
        if (!m_indexTerms.isEmpty() && m_indexTerms.size() == m_conditions && !m_anyOr && !m_anyNot
            && !isKw(u"order")) {
            // Equal counts mean that every condition read was answered whole by the index. With a
            // like "*abc*" and b like "*def*" there can be two terms for two conditions; adding c
            // = 1 makes three conditions against two terms, and keysSql stays empty. The terms and
            // m_indexParams were appended together, so the joined placeholders match the
            // parameters.
            m_out->keysSql = m_em.substringKeys(m_indexTerms.join(QStringLiteral(" AND ")));
            m_out->keysParams = m_indexParams;
        }
        if (acceptKw(u"order")) {
            if (!expectKw(u"by"))
                return false;
            QString n;
            if (!name(&n, QStringLiteral("a field name")))
                return false;
            const Field *f = field(n);
            if (!f)
                return false;
            // Ascending is the default, so "asc" is swallowed without setting anything.
            if (acceptKw(u"desc"))
                m_out->orderDescending = true;
            else
                acceptKw(u"asc");
            m_out->orderColumn = f->name;
            m_out->orderBy = m_em.orderBy(*f, m_out->orderDescending);
            // Built with the flag inverted, so that the same rows can be read from the other end.
            m_out->orderByReversed = m_em.orderBy(*f, !m_out->orderDescending);
        }
        return atEnd();
    }

    bool whereClause()
    {
        QString cond;
        // Parameters go straight into whereParams as the conditions are read, while the SQL is
        // stored only once the whole condition has succeeded.
        if (!orExpr(&cond, &m_out->whereParams))
            return false;
        m_out->where = cond;
        return true;
    }

    // A chain of ORs (ANDs) is grouped in halves: a pair of parentheses for
    // each link, or SQLite's own left-deep tree of a flat chain, would nest a
    // long chain past the parser's stack and the expression depth limit.
    static QString balanced(const QStringList &terms, qsizetype from, qsizetype to, const QString &op)
    {
        // A single term gets no parentheses of its own. The range must hold at least one term;
        // both callers start their list with one.
        if (to - from == 1)
            return terms[from];
        // From two terms up both halves are non-empty, so the recursion ends. Three terms give (a
        // OR (b OR c)), four give ((a OR b) OR (c OR d)), and 1000 terms nest only 10 deep.
        const qsizetype mid = from + (to - from) / 2;
        return u'(' + balanced(terms, from, mid, op) + op + balanced(terms, mid, to, op) + u')';
    }

    // Each term is a whole AND chain, so a or b and c becomes (a OR (b AND c)).
    bool orExpr(QString *sql, QVariantList *params)
    {
        if (!andExpr(sql, params))
            return false;
        QStringList terms{*sql};
        while (acceptKw(u"or")) {
            // Stays set for the rest of the statement, even when the OR stood inside parentheses;
            // parseSelect then does without keysSql.
            m_anyOr = true;
            if (!andExpr(&terms.emplace_back(), params))
                return false;
        }
        *sql = balanced(terms, 0, terms.size(), QStringLiteral(" OR "));
        return true;
    }

    bool andExpr(QString *sql, QVariantList *params)
    {
        if (!notExpr(sql, params))
            return false;
        QStringList terms{*sql};
        // The "and" of a BETWEEN does not get here: primary consumes it together with the two
        // bounds.
        while (acceptKw(u"and"))
            if (!notExpr(&terms.emplace_back(), params))
                return false;
        *sql = balanced(terms, 0, terms.size(), QStringLiteral(" AND "));
        return true;
    }

    // Every "not" and every "(" passes through notExpr, and every comparison
    // through primary: bounding both keeps a hostile text from exhausting the
    // stack (or, with endless and/or chains, the time); SQLite refuses
    // expressions nested 1000 deep anyway.
    static constexpr int MaxNesting = 100;
    // Counts over the whole statement, whatever the nesting.
    static constexpr int MaxConditions = 1000;

    bool notExpr(QString *sql, QVariantList *params)
    {
        // The outermost condition already uses one level, so 99 opening parentheses pass and the
        // 100th is refused.
        if (m_depth >= MaxNesting)
            return fail(QStringLiteral("The query is too complex: more than %1 nested levels.").arg(MaxNesting));
        ++m_depth;
        const bool ok = notExprNested(sql, params);
        // Lowered on failure too, so the depth reflects the calls still open.
        --m_depth;
        return ok;
    }

    bool notExprNested(QString *sql, QVariantList *params)
    {
        // NOT binds tighter than AND: not a and b becomes ((NOT a) AND b).
        if (acceptKw(u"not")) {
            QString inner;
            // m_negations holds only while the inner condition is read, and tells primary that it
            // stands under a NOT. m_anyNot stays set and tells parseSelect that there was one
            // anywhere.
            ++m_negations;
            m_anyNot = true;
            // Goes back through notExpr rather than calling itself, so that each "not" in a row
            // counts as a nesting level.
            const bool ok = notExpr(&inner, params);
            --m_negations;
            if (!ok)
                return false;
            *sql = QStringLiteral("(NOT ") + inner + u')';
            return true;
        }
        return primary(sql, params);
    }

    // The kind is kept beside the value because the type checks go by how the literal was written,
    // not by what the QVariant could convert to.
    struct Literal {
        enum Kind { Text, Date, Number, Boolean } kind = Text;
        QVariant value;
    };

    bool literal(Literal *lit)
    {
        const Token &t = peek();
        switch (t.type) {
        case Token::String:
            lit->kind = Literal::Text;
            lit->value = t.value;
            break;
        case Token::Date:
            lit->kind = Literal::Date;
            lit->value = t.value;
            break;
        case Token::Number:
            lit->kind = Literal::Number;
            lit->value = t.value;
            break;
        default:
            if (isKw(u"true") || isKw(u"false")) {
                lit->kind = Literal::Boolean;
                lit->value = isKw(u"true");
                break;
            }
            // The token has not been consumed yet, so the message names the offending one.
            return syntax(QStringLiteral("a value (\"text\", #mm/dd/yyyy#, a number, True or False)"));
        }
        next();
        return true;
    }

    bool mismatch(const Field &f)
    {
        return fail(QStringLiteral("Data type mismatch in criteria expression: field '%1' is of type %2.")
                        .arg(f.name, fieldTypeName(f.type)));
    }

    // The parameter for comparing field f with a literal.
    bool param(const Field &f, const Literal &lit, QVariant *out)
    {
        switch (categoryOf(f.type)) {
        case Category::Text:
            // No conversion from other kinds: a text field compared with 12 is a mismatch, while
            // the same field accepts "12".
            if (lit.kind != Literal::Text)
                return mismatch(f);
            *out = lit.value;
            return true;
        case Category::Date:
            if (lit.kind != Literal::Date)
                return mismatch(f);
            // A date literal is midnight of its day, the stored form of a date alone.
            *out = lit.value.toDate();
            return true;
        case Category::Number:
            // True compares as -1 and False as 0, so n = True on a number field looks for -1, not
            // for 1.
            if (lit.kind == Literal::Boolean) {
                *out = qint64(lit.value.toBool() ? -1 : 0);
                return true;
            }
            if (lit.kind != Literal::Number)
                return mismatch(f);
            *out = lit.value;
            return true;
        case Category::Boolean:
            if (lit.kind == Literal::Boolean) {
                *out = lit.value.toBool();
                return true;
            }
            // Any number but zero means True, so flag = 5 asks the same as flag = True.
            if (lit.kind == Literal::Number) {
                *out = lit.value.toDouble() != 0.0;
                return true;
            }
            return mismatch(f);
        }
        return mismatch(f);
    }

    bool primary(QString *sql, QVariantList *params)
    {
        if (peek().type == Token::LParen) {
            next();
            QString inner;
            // No parentheses are added for the group: balanced has already put them round a chain
            // of two or more, and a lone condition needs none.
            if (!orExpr(&inner, params))
                return false;
            if (peek().type != Token::RParen)
                return syntax(QStringLiteral("')'"));
            next();
            *sql = inner;
            return true;
        }
        // Counted for each kind of condition, IS NULL included. parseSelect compares this count
        // with the index terms, so a condition that skipped it could make keysSql claim too much.
        if (++m_conditions > MaxConditions)
            return fail(QStringLiteral("The query is too complex: more than %1 conditions.").arg(MaxConditions));
        QString n;
        if (!name(&n, QStringLiteral("a field name, NOT or '('")))
            return false;
        const Field *fp = field(n);
        if (!fp)
            return false;
        // A copy that lasts until the method returns; the function made by foldIndexedOf refers to
        // it.
        const Field f = *fp;
        const QString col = quoteIdentifier(f.name);
        const bool text = categoryOf(f.type) == Category::Text;

        // Read before the general "not" below, since "is not null" carries its own. It is open to
        // fields of every type.
        if (acceptKw(u"is")) {
            const bool negated = acceptKw(u"not");
            if (!expectKw(u"null"))
                return false;
            *sql = u'(' + col + (negated ? QStringLiteral(" IS NOT NULL)") : QStringLiteral(" IS NULL)"));
            return true;
        }
        // The "not" after the field name, as in a not like "x*". It does not raise m_negations,
        // which is why the LIKE branch tests both.
        const bool negated = acceptKw(u"not");
        m_anyNot = m_anyNot || negated;
        if (acceptKw(u"between")) {
            Literal lo, hi;
            QVariant plo, phi;
            // The order of these calls is the order of the grammar: each bound is read and checked
            // before the next word is looked at.
            if (!literal(&lo) || !param(f, lo, &plo) || !expectKw(u"and") || !literal(&hi)
                || !param(f, hi, &phi))
                return false;
            // Boolean fields accept = and <> but no ranges, as with the ordering comparisons
            // further down.
            if (f.type == FieldType::Boolean)
                return mismatch(f);
            *sql = m_em.between({f, plo}, {f, phi}, params);
            if (negated)
                *sql = QStringLiteral("(NOT ") + *sql + u')';
            return true;
        }
        if (acceptKw(u"like")) {
            if (peek().type != Token::String)
                return syntax(QStringLiteral("a pattern in double quotes"));
            const QString pattern = peek().text;
            next();
            // Number fields pass this test, so a pattern may be applied to them as well as to
            // texts.
            if (f.type == FieldType::Date || f.type == FieldType::Boolean)
                return mismatch(f);
            QString perr;
            // Compiled here so that a malformed pattern is reported as an error of the statement
            // before any SQL is made for it.
            const std::optional<LikePattern> lp = LikePattern::compile(pattern, &perr);
            if (!lp)
                return fail(perr);
            // A literal start of three or more letters is a tighter range of
            // the case-insensitive index than any run inside the texts. Under
            // a NOT the scan: the index has no row for an empty field, which
            // the matcher leaves unknown, and NOT would turn that into a hit.
            const std::optional<detail::NoCaseRange> start = detail::noCaseRange(pattern, false);
            // Set by trigramQuery when the index alone decides the match; otherwise the index only
            // supplies candidates.
            bool exact = false;
            // The index is used only for an indexed text field with no NOT before or around it,
            // and only when the literal start is missing or shorter than three characters. So
            // "*abcd*" may go through the index, while "abcd*" is left to the emitter's range.
            const std::optional<QString> trigrams
                = substringField(f) && !negated && m_negations == 0 && (!start || start->low.size() < 3)
                ? lp->trigramQuery(&exact)
                : std::nullopt;
            if (trigrams) {
                // The trigram text is appended to the parameters before like() is called, because
                // its placeholder also comes first in the SQL.
                const QString match = m_em.substringMatch(f);
                *params << *trigrams;
                *sql = u'(' + m_em.keyIn(m_em.substringKeys(match));
                if (exact) {
                    // Recorded for keysSql. The inexact branch records nothing, and the count test
                    // in parseSelect then fails, as it should.
                    m_indexTerms << match;
                    m_indexParams << *trigrams;
                    *sql += u')';
                } else {
                    // The index only narrows; the matcher decides.
                    *sql += QStringLiteral(" AND ") + m_em.like(f, pattern, params, {}) + u')';
                }
            } else {
                *sql = m_em.like(f, pattern, params, foldIndexedOf(f));
            }
            if (negated)
                *sql = QStringLiteral("(NOT ") + *sql + u')';
            return true;
        }
        // A "not" here can only belong to BETWEEN or LIKE, so a not = 3 is refused and has to be
        // written not a = 3.
        if (negated)
            return syntax(QStringLiteral("BETWEEN or LIKE"));
        if (peek().type != Token::Op)
            return syntax(QStringLiteral("a comparison (=, <>, <, >, <=, >=, BETWEEN, LIKE, IS)"));
        const QString op = next().text;
        Literal lit;
        QVariant p;
        if (!literal(&lit) || !param(f, lit, &p))
            return false;
        // Ordering comparisons on text fold in every case, as the stored texts may differ in case
        // even if the literal has no letters. For = and <> the literal decides: "123" keeps the
        // plain form, "abc" does not.
        const bool equality = op == u"=" || op == u"<>";
        if (f.type == FieldType::Boolean && !equality)
            return mismatch(f);
        // A text without letters compares the same with or without case:
        // keep the plain form, which can use an index.
        const bool fold = text && (!equality || detail::mayNeedCaseFolding(p.toString()));
        *sql = m_em.compare({f, p}, op, fold, params, foldIndexedOf(f));
        return true;
    }

    bool parseUpdate()
    {
        next(); // update
        // Here the table comes first, so each field can be resolved as soon as it is read.
        if (!table())
            return false;
        m_out->kind = TranslatedStatement::Kind::Update;
        if (!expectKw(u"set"))
            return false;
        QStringList setParts;
        QStringList changes; // "target IS NOT value" of each copy
        // Turns false at the first literal, after which changedOnly stays empty even if other
        // fields are copied.
        bool onlyCopies = true;
        do {
            QString target;
            if (!name(&target, QStringLiteral("a field name")))
                return false;
            const Field *tf = field(target);
            if (!tf)
                return false;
            const Field t = *tf;
            if (peek().type != Token::Op || peek().text != u"=")
                return syntax(QStringLiteral("'='"));
            next();
            // Compares stored spellings, so set Name = "a", NAME = "b" is caught as setting one
            // field twice.
            for (const auto &a : std::as_const(m_out->assignments))
                if (a.column == t.name)
                    return fail(QStringLiteral("Field '%1' is set twice.").arg(t.name));
            if (t.isAutoIncrement())
                return fail(QStringLiteral("Field '%1' is a counter: it cannot be updated.").arg(t.name));
            TranslatedStatement::Assignment a;
            a.column = t.name;
            const Token &v = peek();
            // A word that is not a keyword is a source column. True and False reach the literal
            // branch through isKeyword, so that function has to know them.
            if ((v.type == Token::Ident && !isKeyword(v.text)) || v.type == Token::BracketIdent) {
                const Field *sf = field(v.text);
                if (!sf)
                    return false;
                next();
                QString expr;
                if (!copyExpression(t, *sf, &expr))
                    return false;
                a.sourceColumn = sf->name;
                setParts << quoteIdentifier(t.name) + QStringLiteral(" = ") + expr;
                // Uses the converted expression, not the bare source, so a row counts as changed
                // only if the value that would be written differs from the stored one.
                changes << m_em.distinct(quoteIdentifier(t.name), expr);
            } else {
                Literal lit;
                if (!literal(&lit) || !assignable(t, lit))
                    return false;
                QString err;
                QVariant stored;
                // A literal is converted and held against the field's rules now, so it needs no
                // check query later.
                if (!detail::toStorage(t, lit.value, &stored, &err) || !detail::checkStored(t, stored, &err))
                    return fail(err);
                a.value = stored;
                // Each literal adds its parameters as its SET part is made, which keeps setParams
                // in the order of the placeholders in setClause.
                setParts << m_em.assign(t, stored, &m_out->setParams);
                onlyCopies = false;
            }
            m_out->assignments << a;
        } while (peek().type == Token::Comma && (next(), true));
        if (acceptKw(u"where") && !whereClause())
            return false;
        if (!atEnd())
            return false;
        m_out->setClause = setParts.join(QStringLiteral(", "));
        // One differing target is enough for a row to be written. The chain has no outer
        // parentheses, so code that combines it with another condition must add them.
        if (onlyCopies)
            m_out->changedOnly = changes.join(QStringLiteral(" OR "));
        // Rules of the target fields that a copied value could break.
        for (const auto &a : std::as_const(m_out->assignments)) {
            // Literals have passed checkStored above; only copied columns can bring in values not
            // yet seen. This loop must follow the where clause, as each check repeats its text and
            // parameters.
            if (a.sourceColumn.isEmpty())
                continue;
            // Found without a null test, since the name was taken from this same table when the
            // assignment was read.
            const Field *t = m_out->table.field(a.column, Qt::CaseSensitive);
            // Looks only at the rows the update would touch. An OR chain comes with its own
            // parentheses from balanced, so AND can follow it directly: SELECT 1 FROM "T" WHERE (a
            // OR b) AND "src" IS NULL LIMIT 1.
            const QString base = QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(m_out->table.name)
                + QStringLiteral(" WHERE ") + (m_out->where.isEmpty() ? QString() : m_out->where + QStringLiteral(" AND "));
            const QString src = quoteIdentifier(a.sourceColumn);
            const bool sourceIsText = isTextType(m_out->table.field(a.sourceColumn, Qt::CaseSensitive)->type);
            if (t->required && t->type != FieldType::Boolean)
                m_out->checks << TranslatedStatement::Check{
                    base + src + QStringLiteral(" IS NULL LIMIT 1"), m_out->whereParams,
                    QStringLiteral("Field '%1' is required: a row has no value in '%2'.").arg(t->name, a.sourceColumn)};
            if (isTextType(t->type) && !t->allowZeroLength)
                m_out->checks << TranslatedStatement::Check{
                    // A number source is cast to text first, as copyExpression does for the value
                    // itself.
                    base + m_em.isEmptyText(sourceIsText ? src : m_em.castToText(src)) + QStringLiteral(" LIMIT 1"),
                    m_out->whereParams,
                    QStringLiteral("Field '%1' cannot be a zero-length text: a row has an empty '%2'.")
                        .arg(t->name, a.sourceColumn)};
        }
        return true;
    }

    // Looks at kinds alone: numbers and booleans may stand for each other, and toStorage then
    // makes the stored value or refuses it.
    bool assignable(const Field &t, const Literal &lit)
    {
        bool ok = false;
        switch (categoryOf(t.type)) {
        case Category::Text:
            ok = lit.kind == Literal::Text;
            break;
        case Category::Date:
            ok = lit.kind == Literal::Date;
            break;
        case Category::Number:
        case Category::Boolean:
            ok = lit.kind == Literal::Number || lit.kind == Literal::Boolean;
            break;
        }
        if (!ok)
            return fail(QStringLiteral("Type mismatch: field '%1' (%2) cannot take that value.")
                            .arg(t.name, fieldTypeName(t.type)));
        return true;
    }

    // SQL for the value of field s copied into field t; texts longer than
    // a Text field's size are cut to it.
    bool copyExpression(const Field &t, const Field &s, QString *expr)
    {
        const QString src = quoteIdentifier(s.name);
        const Category tc = categoryOf(t.type), sc = categoryOf(s.type);
        bool ok = false;
        // Numbers can be copied into text, but dates and booleans cannot.
        if (tc == Category::Text && (sc == Category::Text || sc == Category::Number)) {
            *expr = sc == Category::Text ? src : m_em.castToText(src);
            // Cut after the cast, so the digits of a long number are shortened too. Text types
            // other than Text are copied at full length.
            if (t.type == FieldType::Text)
                *expr = m_em.leftChars(*expr, t.maxLength());
            ok = true;
        } else if (tc == sc && tc != Category::Number && tc != Category::Text) {
            *expr = src;
            ok = true;
        } else if (tc == Category::Number && sc == Category::Number) {
            // Orders the integer types by width; a type not named here ranks above the three that
            // are.
            const auto rank = [](FieldType x) {
                switch (x) {
                case FieldType::Byte: return 1;
                case FieldType::Integer: return 2;
                case FieldType::Long: return 3;
                default: return 10;
                }
            };
            if (isIntegerType(t.type)) {
                // An integer field takes an integer source of no higher rank: Byte (1) into Long
                // (3) passes, Long (3) into Integer (2) is refused. Fractional sources are refused
                // whatever their values.
                ok = isIntegerType(s.type) && rank(s.type) <= rank(t.type)
                    && !(s.type == FieldType::Integer && t.type == FieldType::Byte);
                *expr = src;
            } else {
                // A number field that is not an integer type takes any number, brought to its own
                // form by rounding for Currency and by a cast to real otherwise.
                ok = true;
                *expr = t.type == FieldType::Currency ? m_em.roundCurrency(src) : m_em.castToReal(src);
            }
        }
        // The expression may already have been written at this point; callers must ignore it when
        // this returns false.
        if (!ok)
            return fail(QStringLiteral("Type mismatch: field '%1' (%2) cannot take the values of '%3' (%4).")
                            .arg(t.name, fieldTypeName(t.type), s.name, fieldTypeName(s.type)));
        return true;
    }

    const QList<Token> &m_t;
    // Index of the token peek() shows; only next() moves it.
    qsizetype m_i = 0;
    int m_depth = 0;
    int m_conditions = 0;
    int m_negations = 0; // NOTs around the condition being read
    bool m_anyNot = false;
    bool m_anyOr = false;
    QStringList m_indexTerms; // conditions the trigram index answers whole
    // Runs parallel to m_indexTerms, one parameter for each term in the same order.
    QVariantList m_indexParams;
    bool substringField(const Field &f) const
    {
        // Both names are compared exactly, so SubstringIndex must list the table and its fields in
        // their stored spelling.
        return m_substrings && isTextType(f.type) && m_out->table.name == m_substrings->table
            && m_substrings->fields.contains(f.name);
    }

    const TableLookup &m_lookup;
    TranslatedStatement *m_out;
    const Emitter &m_em;
    // Null when no index is on offer, which includes every dialect but SQLite.
    const SubstringIndex *m_substrings;
    const FoldIndexLookup &m_foldIndexed;

    // Whether f has the server's fold index, asked only when it matters.
    std::function<bool()> foldIndexedOf(const Field &f) const
    {
        // Holds f by reference, so the function must be called while the caller's Field is alive
        // and not be stored. The lookup is tested first because it may be empty.
        return [this, &f] { return m_foldIndexed && isTextType(f.type) && m_foldIndexed(m_out->table.name, f.name); };
    }
};

} // namespace

// On failure *out is left as a fresh, empty statement. The error pointer may be null, and on
// success its text is not touched.
bool translateQuery(const QString &text, const TableLookup &lookup, TranslatedStatement *out,
                    QString *error, SqlDialect dialect, const SubstringIndex *substrings,
                    const FoldIndexLookup &foldIndexed)
{
    *out = TranslatedStatement();
    QList<Token> tokens;
    QString err;
    if (!tokenize(text, &tokens, &err)) {
        if (error)
            *error = err;
        return false;
    }
    // Static because the parser keeps a reference to whichever lookup it is given.
    static const FoldIndexLookup none;
    // Each index hint reaches only the dialect it belongs to; the other gets null or an empty
    // function and so takes the paths without an index.
    Parser p(tokens, lookup, out, detail::emitterFor(dialect), dialect == SqlDialect::Sqlite ? substrings : nullptr,
             dialect == SqlDialect::Postgres ? foldIndexed : none);
    if (!p.parse()) {
        // The parser fills *out as it reads, so a late error leaves it half built; it is cleared
        // below before returning.
        if (error)
            *error = p.error;
        *out = TranslatedStatement();
        return false;
    }
    return true;
}

} // namespace zelvar::engine
