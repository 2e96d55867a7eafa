#pragma once
// Record-selection formulas of the report engine.
//
// The language, all of it:
//   formula    := (empty) | expression
//   expression := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "not" factor | comparison
//   comparison := operand [ op operand | "in" operand "to" operand ]
//   op         := "=" | "<>" | "<" | ">" | "<=" | ">="
//   operand    := field | text | number | date | "true" | "false" | "(" expression ")"
//   field      := "{" Table "." field "}"         names matched without regard to case
//   text       := "..." or '...'                  a doubled quote stands for one quote
//   number     := [-] digits [ "." digits ]
//   date       := "date(" year "," month "," day ")"
// Keywords are case-insensitive. "x in a to b" holds when a <= x <= b.
// Both sides of a comparison must have the same type (text, number, date,
// yes/no); a date field holding a time of day compares by its date. Text
// compares without regard to case. A comparison with an empty (null) field
// value is false. The whole formula must be a yes/no value.
//
// A formula is parsed, then bound to the table's fields; anything outside
// the language, an unknown field or a type mismatch is refused at one of
// those two steps, before a single row is looked at.
//
// Quoted text, the comparisons and the marks ( , ) are read as the query
// dialect reads them (engine/Lexing.h); fields, dates, numbers and words
// are the formula's own, since the dialect spells them otherwise.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace zelvar::printing {

enum class ValueType { Boolean, Number, Text, Date };

struct FieldInfo {
    QString name;
    ValueType type = ValueType::Text;
};

// The fields of the table a report reads; a row is a vector of values in
// this order.
struct ReportSchema {
    QString table;
    QList<FieldInfo> fields;

    int indexOf(const QString &field) const; // case-insensitive, -1 when missing
};

// A field reference "{Table.field}" as written.
struct FieldRef {
    QString table;
    QString field;
};

// Reads "{Table.field}" (the whole text, blanks around it allowed).
std::optional<FieldRef> parseFieldRef(const QString &text, QString *error = nullptr);

// Resolves a reference against the schema; -1 (and error) when the table or
// field is unknown.
int resolveField(const FieldRef &ref, const ReportSchema &schema, QString *error = nullptr);

class Formula
{
public:
    Formula(); // the empty formula: every row is selected

    // nullopt, with a reason in error, when the text is not in the language.
    // A text of blanks only is the empty formula.
    static std::optional<Formula> parse(const QString &text, QString *error = nullptr);

    // Both must hold; either may be empty.
    static Formula both(const Formula &a, const Formula &b);

    bool isEmpty() const;

    // Resolves field names and checks types. Must succeed before matches().
    bool bind(const ReportSchema &schema, QString *error = nullptr);
    bool isBound() const;

    // Evaluates the bound formula on one row (values in schema order).
    bool matches(const std::vector<QVariant> &row) const;

    // Conditions every selected row meets, for narrowing what is read
    // before the formula itself decides: only plain "and" parts are looked
    // at; a date comparison gives day bounds (a time of day stays inside
    // them), a text compared equal gives that text.
    struct Bound {
        enum Kind { DateFrom, DateBefore, TextEquals };
        int field = -1;
        Kind kind = DateFrom;
        QVariant value; // QDate (DateFrom: on or after, DateBefore: before) or QString
    };
    std::vector<Bound> bounds() const; // bound formulas only

    struct Node;

private:
    std::shared_ptr<Node> m_root; // null = empty formula
    bool m_bound = true;
};

// The program's date restriction, written exactly as the report engine
// expects it: " {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)",
// " {Zelvarino.data} >= date(...)", " {Zelvarino.data} <= date(...)" or "".
QString dateSelectionFormula(const std::optional<QDate> &from, const std::optional<QDate> &to);

// "date(1999,3,5)".
QString formulaDate(const QDate &d);

} // namespace zelvar::printing
