/*
 * Turns the text of a record-selection condition into a tree, checks it against one table's fields
 * and evaluates it row by row. Text passes through tokenize and Parser into Formula::Node objects;
 * bindNode then fills in column indexes and types, which evalBool reads when matches is called. A
 * formula that is not empty must therefore go through parse, bind and matches in that order.
 * Copies of a Formula share one tree, so bind replaces the tree and does not edit it. The bound
 * tree also yields limits for reading fewer rows, and two helpers write date conditions in the
 * same language.
 */
#include "printing/ReportFormula.h"

#include "engine/query/Lexing.h"

#include <QDateTime>

namespace zelvar::printing {

// If two field names differ only in case, the first in schema order wins. The position returned is
// also the index into a row vector.
int ReportSchema::indexOf(const QString &field) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isNameChar(QChar c)
{
    return engine::lexing::isNameChar(c);
}

} // namespace

std::optional<FieldRef> parseFieldRef(const QString &text, QString *error)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || !t.startsWith(u'{') || !t.endsWith(u'}')) {
        setError(error, QStringLiteral("a field is written {Table.field}: ") + text);
        return std::nullopt;
    }
    const QString inner = t.mid(1, t.size() - 2).trimmed();
    const qsizetype dot = inner.indexOf(u'.');
    // The dot must stand inside the text and be the only one. In {Zelvarino.data} the inner text
    // has 14 characters and the dot is at 9, so it passes; {.data} gives 0, {data} gives -1 and
    // {Zelvarino.} gives 9 with size 10, so these are refused.
    if (dot <= 0 || dot == inner.size() - 1 || inner.indexOf(u'.', dot + 1) >= 0) {
        setError(error, QStringLiteral("a field is written {Table.field}: ") + text);
        return std::nullopt;
    }
    FieldRef ref{inner.left(dot).trimmed(), inner.mid(dot + 1).trimmed()};
    for (const QString &part : {ref.table, ref.field}) {
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), isNameChar)) {
            setError(error, QStringLiteral("not a field name: ") + text);
            return std::nullopt;
        }
    }
    return ref;
}

int resolveField(const FieldRef &ref, const ReportSchema &schema, QString *error)
{
    // A schema describes a single table, so a reference to another table is refused even when the
    // field name exists here.
    if (ref.table.compare(schema.table, Qt::CaseInsensitive) != 0) {
        setError(error, QStringLiteral("unknown table: ") + ref.table);
        return -1;
    }
    const int ix = schema.indexOf(ref.field);
    if (ix < 0)
        setError(error, QStringLiteral("unknown field: ") + ref.table + u'.' + ref.field);
    return ix;
}

// ---------------------------------------------------------------- tree

struct Formula::Node {
    enum Kind { Field, Literal, Compare, Range, And, Or, Not };
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };

    Kind kind = Literal;
    Op op = Eq;
    FieldRef ref;       // Field
    int index = -1;     // Field, after binding
    QVariant value;     // Literal: bool, double, QString or QDate
    ValueType type = ValueType::Boolean; // result type (known for literals; fields after binding)
    // Children by kind: Not uses a; Compare, And and Or use a and b; Range uses a for the tested
    // value, b for the low end and c for the high end. Field and Literal have none. The binder and
    // the evaluator rely on this layout.
    std::shared_ptr<Node> a, b, c;

    // The copy constructor copies only the child pointers, so the new node first shares its
    // children with the old one; each is then replaced by a clone. Without that, binding the copy
    // would write into trees held by other formulas.
    std::shared_ptr<Node> clone() const
    {
        auto n = std::make_shared<Node>(*this);
        if (a) n->a = a->clone();
        if (b) n->b = b->clone();
        if (c) n->c = c->clone();
        return n;
    }
};

using NodePtr = std::shared_ptr<Formula::Node>;

namespace {

// ---------------------------------------------------------------- lexer

struct Token {
    enum Kind { Field, Text, Number, Word, Op, LParen, RParen, Comma, End };
    Kind kind = End;
    // Field tokens keep their braces and number tokens their sign, and words are lower-cased.
    // Parentheses, commas and the end token leave it empty.
    QString text;
    int pos = 0; // 1-based character position
};

// The formula has no * or ; of the query dialect.
std::optional<Token::Kind> symbolKind(engine::lexing::Symbol symbol)
{
    switch (symbol) {
    case engine::lexing::Symbol::Compare: return Token::Op;
    case engine::lexing::Symbol::LParen: return Token::LParen;
    case engine::lexing::Symbol::RParen: return Token::RParen;
    case engine::lexing::Symbol::Comma: return Token::Comma;
    default: return std::nullopt;
    }
}

bool tokenize(const QString &s, QList<Token> *out, QString *error)
{
    int i = 0;
    const int n = int(s.size());
    auto fail = [&](int at, const QString &what) {
        setError(error, QStringLiteral("at character %1: %2").arg(at + 1).arg(what));
        return false;
    };
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i + 1;
        if (c == u'{') {
            // Everything up to the next closing brace becomes one token; parseFieldRef judges the
            // content later, when the parser reaches it.
            const int close = int(s.indexOf(u'}', i));
            if (close < 0)
                return fail(i, QStringLiteral("field without closing brace"));
            t.kind = Token::Field;
            t.text = s.mid(i, close - i + 1);
            i = close + 1;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype j = engine::lexing::readQuoted(s, i, &t.text);
            if (j < 0)
                return fail(i, QStringLiteral("text without closing quote"));
            t.kind = Token::Text;
            i = int(j);
        } else if (c.isDigit() || (c == u'-' && i + 1 < n && s.at(i + 1).isDigit())) {
            // A minus sign gets here only with a digit after it, and can belong to the number
            // because the language has no subtraction. For -12.5 at index 0, j stops at 3 on the
            // point, finds a digit at 4, moves to 5 and ends there.
            int j = i + 1;
            while (j < n && s.at(j).isDigit())
                ++j;
            if (j + 1 < n && s.at(j) == u'.' && s.at(j + 1).isDigit()) {
                j += 2;
                while (j < n && s.at(j).isDigit())
                    ++j;
            }
            // Without this test the number would end here and the rest would be read as a separate
            // token. The position reported is that of the offending character, not the start of
            // the number.
            if (j < n && isNameChar(s.at(j)))
                return fail(j, QStringLiteral("malformed number"));
            t.kind = Token::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < n && isNameChar(s.at(j)))
                ++j;
            t.kind = Token::Word;
            // Lower-casing here is what makes keywords case-insensitive: the parser compares with
            // lower-case spellings only.
            t.text = s.mid(i, j - i).toLower();
            i = j;
        } else if (const engine::lexing::SymbolAt mark = engine::lexing::readSymbol(s, i); symbolKind(mark.symbol)) {
            t.kind = *symbolKind(mark.symbol);
            if (t.kind == Token::Op)
                t.text = s.mid(i, mark.length);
            i += int(mark.length);
        } else {
            return fail(i, QStringLiteral("unexpected character '%1'").arg(c));
        }
        out->append(t);
    }
    // The End token gives peek() something to return after the last real token. Its position is
    // one past the text, so an error at the end of a 10-character formula is reported at character
    // 11.
    Token end;
    end.pos = n + 1;
    out->append(end);
    return true;
}

// ---------------------------------------------------------------- parser

class Parser
{
public:
    // The tokens are held by reference, so the list must outlive the parser. It must also end with
    // an End token, as tokenize leaves it.
    Parser(const QList<Token> &tokens, QString *error) : m_t(tokens), m_error(error) {}

    NodePtr parseAll()
    {
        // One expression has to use up all tokens. This catches leftovers such as the second mark
        // in 1 < 2 < 3, since comparison() reads at most one.
        NodePtr e = expression();
        if (e && peek().kind != Token::End)
            return fail(QStringLiteral("unexpected '%1'").arg(describe(peek())));
        return e;
    }

private:
    const Token &peek() const { return m_t.at(m_i); }
    // Callers check the kind with peek() first and do not advance past End, which keeps m_i inside
    // the list.
    const Token &next() { return m_t.at(m_i++); }
    bool isWord(const char *w) const { return peek().kind == Token::Word && peek().text == QLatin1String(w); }

    static QString describe(const Token &t)
    {
        switch (t.kind) {
        case Token::End: return QStringLiteral("end of formula");
        case Token::LParen: return QStringLiteral("(");
        case Token::RParen: return QStringLiteral(")");
        case Token::Comma: return QStringLiteral(",");
        case Token::Text: return u'"' + t.text + u'"';
        default: return t.text;
        }
    }

    NodePtr fail(const QString &what)
    {
        // Only the first failure writes the message, so a later one cannot replace the reason
        // nearest the cause. The null result then stops the callers one after another.
        if (!m_failed)
            setError(m_error, QStringLiteral("at character %1: %2").arg(peek().pos).arg(what));
        m_failed = true;
        return nullptr;
    }

    static NodePtr make(Formula::Node::Kind k, NodePtr a = {}, NodePtr b = {}, NodePtr c = {})
    {
        auto n = std::make_shared<Formula::Node>();
        n->kind = k;
        n->a = std::move(a);
        n->b = std::move(b);
        n->c = std::move(c);
        return n;
    }

    // Every "not" and every "(" passes through factor, and every "and"/"or"
    // adds a level to the tree: bounding both keeps a damaged template from
    // exhausting the stack while parsing, binding, matching or freeing it.
    static constexpr int MaxNesting = 100;
    static constexpr int MaxJoins = 1000;

    NodePtr expression()
    {
        NodePtr left = term();
        // Builds a left-leaning tree: a or b or c becomes Or(Or(a, b), c). Since term() takes the
        // "and" parts first, a or b and c becomes Or(a, And(b, c)). m_joins counts across the
        // whole formula, parentheses included, so join 1001 fails wherever it stands.
        while (left && isWord("or")) {
            if (++m_joins > MaxJoins)
                return fail(QStringLiteral("formula too long: more than %1 and/or").arg(MaxJoins));
            next();
            NodePtr right = term();
            if (!right)
                return nullptr;
            left = make(Formula::Node::Or, left, right);
        }
        return left;
    }

    NodePtr term()
    {
        NodePtr left = factor();
        while (left && isWord("and")) {
            if (++m_joins > MaxJoins)
                return fail(QStringLiteral("formula too long: more than %1 and/or").arg(MaxJoins));
            next();
            NodePtr right = factor();
            if (!right)
                return nullptr;
            left = make(Formula::Node::And, left, right);
        }
        return left;
    }

    NodePtr factor()
    {
        // The check comes before the increment, so this early return leaves m_depth balanced. A
        // plain value takes one level itself: 99 times "not" before true still parses, 100 times
        // fails.
        if (m_depth >= MaxNesting)
            return fail(QStringLiteral("formula nested more than %1 levels deep").arg(MaxNesting));
        ++m_depth;
        NodePtr n = factorNested();
        --m_depth;
        return n;
    }

    NodePtr factorNested()
    {
        if (isWord("not")) {
            next();
            // Going through factor() lets "not" repeat and counts each one against the limit. It
            // covers a whole comparison, so not {T.a} = 1 negates the comparison, while a
            // following "and" is left to term().
            NodePtr inner = factor();
            return inner ? make(Formula::Node::Not, inner) : nullptr;
        }
        return comparison();
    }

    NodePtr comparison()
    {
        NodePtr left = operand();
        if (!left)
            return nullptr;
        if (peek().kind == Token::Op) {
            const QString op = next().text;
            NodePtr right = operand();
            if (!right)
                return nullptr;
            NodePtr n = make(Formula::Node::Compare, left, right);
            // The last branch takes any spelling not listed before it as >=, so a further
            // comparison mark from the lexer needs its own branch here.
            if (op == u"=") n->op = Formula::Node::Eq;
            else if (op == u"<>") n->op = Formula::Node::Ne;
            else if (op == u"<") n->op = Formula::Node::Lt;
            else if (op == u">") n->op = Formula::Node::Gt;
            else if (op == u"<=") n->op = Formula::Node::Le;
            else n->op = Formula::Node::Ge;
            return n;
        }
        if (isWord("in")) {
            next();
            NodePtr low = operand();
            if (!low)
                return nullptr;
            if (!isWord("to"))
                return fail(QStringLiteral("'to' expected, found '%1'").arg(describe(peek())));
            next();
            NodePtr high = operand();
            if (!high)
                return nullptr;
            return make(Formula::Node::Range, left, low, high);
        }
        return left;
    }

    NodePtr literal(ValueType type, const QVariant &v)
    {
        NodePtr n = make(Formula::Node::Literal);
        n->type = type;
        n->value = v;
        return n;
    }

    std::optional<int> integerArgument()
    {
        if (peek().kind != Token::Number || peek().text.contains(u'.')) {
            fail(QStringLiteral("whole number expected, found '%1'").arg(describe(peek())));
            return std::nullopt;
        }
        bool ok = false;
        const int v = next().text.toInt(&ok);
        if (!ok) {
            fail(QStringLiteral("number out of range"));
            return std::nullopt;
        }
        return v;
    }

    NodePtr dateLiteral()
    {
        next(); // "date"
        if (peek().kind != Token::LParen)
            return fail(QStringLiteral("'(' expected after date"));
        next();
        int parts[3] = {0, 0, 0};
        // Rounds 0 and 1 want a comma after the number and round 2 the closing parenthesis, so
        // date(1999,3,5) fills parts with 1999, 3 and 5.
        for (int k = 0; k < 3; ++k) {
            const std::optional<int> v = integerArgument();
            if (!v)
                return nullptr;
            parts[k] = *v;
            const Token::Kind expected = k < 2 ? Token::Comma : Token::RParen;
            if (peek().kind != expected)
                return fail(QStringLiteral("'%1' expected in date(year,month,day)").arg(k < 2 ? u',' : u')'));
            next();
        }
        const QDate d(parts[0], parts[1], parts[2]);
        // Catches impossible days such as date(1999,2,30), so later steps can rely on date
        // literals being valid.
        if (!d.isValid())
            return fail(QStringLiteral("no such date: %1-%2-%3").arg(parts[0]).arg(parts[1]).arg(parts[2]));
        return literal(ValueType::Date, d);
    }

    NodePtr operand()
    {
        const Token &t = peek();
        switch (t.kind) {
        case Token::Field: {
            QString why;
            const std::optional<FieldRef> ref = parseFieldRef(t.text, &why);
            // This runs before next(), so the reported position is that of the field itself.
            if (!ref)
                return fail(why);
            next();
            NodePtr n = make(Formula::Node::Field);
            n->ref = *ref;
            return n;
        }
        case Token::Text:
            next();
            return literal(ValueType::Text, t.text);
        case Token::Number: {
            bool ok = false;
            const double v = t.text.toDouble(&ok);
            if (!ok)
                return fail(QStringLiteral("malformed number"));
            next();
            return literal(ValueType::Number, v);
        }
        case Token::Word:
            if (t.text == u"date")
                return dateLiteral();
            if (t.text == u"true" || t.text == u"false") {
                const bool v = t.text == u"true";
                next();
                return literal(ValueType::Boolean, v);
            }
            return fail(QStringLiteral("unknown word '%1'").arg(t.text));
        case Token::LParen: {
            next();
            // Parentheses leave no node of their own; the inner tree is returned as it is. The way
            // back through expression() leads to factor(), which counts the nesting.
            NodePtr inner = expression();
            if (!inner)
                return nullptr;
            if (peek().kind != Token::RParen)
                return fail(QStringLiteral("')' expected, found '%1'").arg(describe(peek())));
            next();
            return inner;
        }
        default:
            return fail(QStringLiteral("value expected, found '%1'").arg(describe(t)));
        }
    }

    const QList<Token> &m_t;
    QString *m_error;
    int m_i = 0;
    bool m_failed = false;
    int m_depth = 0;
    int m_joins = 0;
};

QString typeName(ValueType t)
{
    switch (t) {
    case ValueType::Boolean: return QStringLiteral("yes/no");
    case ValueType::Number: return QStringLiteral("number");
    case ValueType::Text: return QStringLiteral("text");
    case ValueType::Date: return QStringLiteral("date");
    }
    return {};
}

// Works from the leaves up, because the check on a parent needs the types of its children and a
// field has its type only once bound. It writes index and type into the nodes, so it must run on a
// tree no other formula shares.
bool bindNode(Formula::Node &n, const ReportSchema &schema, QString *error)
{
    using N = Formula::Node;
    switch (n.kind) {
    case N::Literal:
        return true;
    case N::Field:
        n.index = resolveField(n.ref, schema, error);
        if (n.index < 0)
            return false;
        n.type = schema.fields.at(n.index).type;
        return true;
    case N::Compare:
        if (!bindNode(*n.a, schema, error) || !bindNode(*n.b, schema, error))
            return false;
        // Types must be equal and nothing is converted: a number field compared with '5' is
        // refused. compareValues depends on this, as it is given the left type only.
        if (n.a->type != n.b->type) {
            setError(error, QStringLiteral("cannot compare %1 with %2").arg(typeName(n.a->type), typeName(n.b->type)));
            return false;
        }
        n.type = ValueType::Boolean;
        return true;
    case N::Range:
        if (!bindNode(*n.a, schema, error) || !bindNode(*n.b, schema, error) || !bindNode(*n.c, schema, error))
            return false;
        if (n.a->type != n.b->type || n.a->type != n.c->type || n.a->type == ValueType::Boolean) {
            setError(error, QStringLiteral("'in ... to ...' needs three values of one type (not yes/no)"));
            return false;
        }
        n.type = ValueType::Boolean;
        return true;
    case N::And:
    case N::Or:
    case N::Not:
        for (N *child : {n.a.get(), n.b.get()}) {
            if (!child)
                continue;
            if (!bindNode(*child, schema, error))
                return false;
            if (child->type != ValueType::Boolean) {
                setError(error, QStringLiteral("'and', 'or' and 'not' need yes/no values, not %1").arg(typeName(child->type)));
                return false;
            }
        }
        n.type = ValueType::Boolean;
        return true;
    }
    return false;
}

// A typed value during evaluation; null = the field is empty.
struct Value {
    // Stays true until a conversion has succeeded. Of the other members, only the one for the
    // value's type is filled.
    bool null = true;
    bool b = false;
    double n = 0;
    QString s;
    QDate d;
};

Value fieldValue(const QVariant &v, ValueType type)
{
    Value out;
    if (v.isNull() || !v.isValid())
        return out;
    switch (type) {
    case ValueType::Boolean:
        out.b = v.toBool();
        break;
    case ValueType::Number: {
        bool ok = false;
        out.n = v.toDouble(&ok);
        // A value that does not convert counts as empty, so comparisons with it are false instead
        // of being made with 0.
        if (!ok)
            return out;
        break;
    }
    case ValueType::Text:
        out.s = v.toString();
        break;
    case ValueType::Date:
        // The time of day is dropped here, so a field holding 1999-12-31 14:30 equals
        // date(1999,12,31). Other values are read from the first ten characters of their text, the
        // length of an ISO date.
        if (v.typeId() == QMetaType::QDateTime)
            out.d = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QDate)
            out.d = v.toDate();
        else
            out.d = QDate::fromString(v.toString().left(10), Qt::ISODate);
        if (!out.d.isValid())
            return out;
        break;
    }
    out.null = false;
    return out;
}

// Declared ahead because the two evaluators call each other: evalValue hands conditions to
// evalBool, which asks evalValue for operands. Field and Literal are settled inside evalValue, so
// the recursion ends.
bool evalBool(const Formula::Node &n, const std::vector<QVariant> &row);

Value evalValue(const Formula::Node &n, const std::vector<QVariant> &row)
{
    using N = Formula::Node;
    // A row shorter than the schema reads as having empty values at the end.
    if (n.kind == N::Field)
        return fieldValue(n.index >= 0 && size_t(n.index) < row.size() ? row[size_t(n.index)] : QVariant(), n.type);
    if (n.kind == N::Literal)
        return fieldValue(n.value, n.type);
    // A condition can be an operand too, as in ({T.a} = 1) = true. Its result is not null even
    // when a field inside it is empty.
    Value v;
    v.null = false;
    v.b = evalBool(n, row);
    return v;
}

// Only the sign of the result has a meaning; the text case may return numbers other than -1, 0 and
// 1. For yes/no values, false sorts before true.
int compareValues(const Value &x, const Value &y, ValueType type)
{
    switch (type) {
    case ValueType::Boolean: return int(x.b) - int(y.b);
    case ValueType::Number: return x.n < y.n ? -1 : (x.n > y.n ? 1 : 0);
    case ValueType::Text: return x.s.compare(y.s, Qt::CaseInsensitive);
    case ValueType::Date: return x.d < y.d ? -1 : (x.d > y.d ? 1 : 0);
    }
    return 0;
}

bool evalBool(const Formula::Node &n, const std::vector<QVariant> &row)
{
    using N = Formula::Node;
    switch (n.kind) {
    case N::And: return evalBool(*n.a, row) && evalBool(*n.b, row);
    case N::Or: return evalBool(*n.a, row) || evalBool(*n.b, row);
    // Turns the false caused by an empty field into true. With {T.a} empty, {T.a} <> 1 is false
    // but not ({T.a} = 1) is true, so the two forms are not interchangeable.
    case N::Not: return !evalBool(*n.a, row);
    case N::Compare: {
        const Value x = evalValue(*n.a, row);
        const Value y = evalValue(*n.b, row);
        if (x.null || y.null)
            return false;
        const int c = compareValues(x, y, n.a->type);
        switch (n.op) {
        case N::Eq: return c == 0;
        case N::Ne: return c != 0;
        case N::Lt: return c < 0;
        case N::Gt: return c > 0;
        case N::Le: return c <= 0;
        case N::Ge: return c >= 0;
        }
        return false;
    }
    case N::Range: {
        const Value x = evalValue(*n.a, row);
        const Value lo = evalValue(*n.b, row);
        const Value hi = evalValue(*n.c, row);
        if (x.null || lo.null || hi.null)
            return false;
        // Both ends belong to the range. If the low end lies above the high end, no value passes.
        return compareValues(lo, x, n.a->type) <= 0 && compareValues(x, hi, n.a->type) <= 0;
    }
    case N::Field:
    case N::Literal: {
        const Value v = evalValue(n, row);
        return !v.null && v.b;
    }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- Formula

Formula::Formula() = default;

std::optional<Formula> Formula::parse(const QString &text, QString *error)
{
    Formula f;
    // Blank text gives the default object, which already counts as bound and matches every row.
    if (text.trimmed().isEmpty())
        return f;
    QList<Token> tokens;
    if (!tokenize(text, &tokens, error))
        return std::nullopt;
    Parser p(tokens, error);
    NodePtr root = p.parseAll();
    if (!root)
        return std::nullopt;
    f.m_root = root;
    f.m_bound = false;
    return f;
}

Formula Formula::both(const Formula &a, const Formula &b)
{
    // With one side empty the other is returned as it is, including its bound state.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    Formula f;
    // The new root points at the trees of a and b without copying them. It counts as unbound even
    // if both were bound, so bind() must follow; the clone made there keeps a and b unchanged.
    f.m_root = std::make_shared<Node>();
    f.m_root->kind = Node::And;
    f.m_root->a = a.m_root;
    f.m_root->b = b.m_root;
    f.m_bound = false;
    return f;
}

bool Formula::isEmpty() const { return !m_root; }

bool Formula::bind(const ReportSchema &schema, QString *error)
{
    if (!m_root) {
        m_bound = true;
        return true;
    }
    // Copies share their tree; binding works on a copy of its own.
    NodePtr root = m_root->clone();
    // The members change only after both checks have passed, so a failed bind leaves the formula
    // as it was before the call.
    if (!bindNode(*root, schema, error))
        return false;
    if (root->type != ValueType::Boolean) {
        setError(error, QStringLiteral("the formula is a %1, not a yes/no condition").arg(typeName(root->type)));
        return false;
    }
    m_root = root;
    m_bound = true;
    return true;
}

bool Formula::isBound() const { return m_bound; }

bool Formula::matches(const std::vector<QVariant> &row) const
{
    if (!m_root)
        return true;
    if (!m_bound)
        return false;
    return evalBool(*m_root, row);
}

namespace {

void collectBounds(const Formula::Node &n, std::vector<Formula::Bound> *out)
{
    using N = Formula::Node;
    using B = Formula::Bound;
    // Both sides of an "and" hold for a selected row, so both may narrow. An "or" or "not" adds
    // nothing, since a row can be selected without meeting the conditions inside it.
    if (n.kind == N::And) {
        collectBounds(*n.a, out);
        collectBounds(*n.b, out);
        return;
    }
    if (n.kind == N::Range && n.a->kind == N::Field && n.b->kind == N::Literal && n.c->kind == N::Literal
        && n.a->type == ValueType::Date) {
        out->push_back({n.a->index, B::DateFrom, n.b->value.toDate()});
        // The upper limit is the start of the next day, which keeps times on the last day inside.
        // A range up to date(1999,12,31) gives DateBefore 2000-01-01, so 1999-12-31 14:30 is still
        // read.
        out->push_back({n.a->index, B::DateBefore, n.c->value.toDate().addDays(1)});
        return;
    }
    if (n.kind != N::Compare)
        return;
    // field op literal, or literal op field read the other way round.
    const N *field = n.a.get(), *lit = n.b.get();
    // Swapping the sides must also mirror the comparison: date(1999,3,5) <= {T.d} is read as {T.d}
    // >= date(1999,3,5) and gives DateFrom 1999-03-05. Eq and Ne stay the same.
    N::Op op = n.op;
    if (field->kind != N::Field) {
        std::swap(field, lit);
        switch (op) {
        case N::Lt: op = N::Gt; break;
        case N::Gt: op = N::Lt; break;
        case N::Le: op = N::Ge; break;
        case N::Ge: op = N::Le; break;
        default: break;
        }
    }
    if (field->kind != N::Field || lit->kind != N::Literal)
        return;
    if (field->type == ValueType::Date) {
        const QDate d = lit->value.toDate();
        switch (op) {
        case N::Eq:
            out->push_back({field->index, B::DateFrom, d});
            out->push_back({field->index, B::DateBefore, d.addDays(1)});
            break;
        case N::Ge:
        // Gt shares the wider limit of Ge. The day itself is then read as well, and matches()
        // rejects it.
        case N::Gt: out->push_back({field->index, B::DateFrom, d}); break;
        case N::Le: out->push_back({field->index, B::DateBefore, d.addDays(1)}); break;
        case N::Lt: out->push_back({field->index, B::DateBefore, d}); break;
        case N::Ne: break;
        }
    } else if (field->type == ValueType::Text && op == N::Eq) {
        // The text is passed on as written, while matches() ignores case. Whoever narrows by it
        // must ignore case too, or rows the formula selects would be lost.
        out->push_back({field->index, B::TextEquals, lit->value.toString()});
    }
}

} // namespace

std::vector<Formula::Bound> Formula::bounds() const
{
    std::vector<Bound> out;
    // An empty result means that nothing can be narrowed, not that no row matches. Before binding,
    // field indexes and types are not set, so nothing is collected.
    if (m_root && m_bound)
        collectBounds(*m_root, &out);
    return out;
}

QString formulaDate(const QDate &d)
{
    // Written without leading zeros, in the form dateLiteral() reads back. The date must be valid:
    // a null QDate gives date(0,0,0), which the parser refuses.
    return QStringLiteral("date(") + QString::number(d.year()) + u',' + QString::number(d.month()) + u','
        + QString::number(d.day()) + u')';
}

QString dateSelectionFormula(const std::optional<QDate> &from, const std::optional<QDate> &to)
{
    // The leading blank is part of the expected text, and tokenize skips it. Both days given are
    // included in the selection; with neither, the result is empty and parses to the formula that
    // selects every row.
    const QString field = QStringLiteral(" {Zelvarino.data}");
    if (from && to)
        return field + QStringLiteral(" in ") + formulaDate(*from) + QStringLiteral(" to ") + formulaDate(*to);
    if (from)
        return field + QStringLiteral(" >= ") + formulaDate(*from);
    if (to)
        return field + QStringLiteral(" <= ") + formulaDate(*to);
    return {};
}

} // namespace zelvar::printing
