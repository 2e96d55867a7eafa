// Field and table definitions: types, attributes and lookups by name.
#include "engine/Database.h"

namespace zelvar::engine {

// ---------------------------------------------------------------- types

QString fieldTypeName(FieldType t)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a type is added.
    switch (t) {
    case FieldType::Boolean: return QStringLiteral("Yes/No");
    case FieldType::Byte: return QStringLiteral("Byte");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Long: return QStringLiteral("Long");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Single: return QStringLiteral("Single");
    case FieldType::Double: return QStringLiteral("Double");
    case FieldType::Date: return QStringLiteral("Date/Time");
    case FieldType::Text: return QStringLiteral("Text");
    case FieldType::Memo: return QStringLiteral("Memo");
    }
    // Reached when t holds a number that matches no enumerator, as a cast from a stored code can
    // give.
    return QStringLiteral("Unknown");
}

// Boolean and Date count as non-numeric here, while Currency is numeric though isIntegerType
// leaves it out.
bool isNumericType(FieldType t)
{
    switch (t) {
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return true;
    default:
        return false;
    }
}

bool isIntegerType(FieldType t)
{
    return t == FieldType::Byte || t == FieldType::Integer || t == FieldType::Long;
}

bool isTextType(FieldType t)
{
    return t == FieldType::Text || t == FieldType::Memo;
}

// Built on the predicates above, so a new type must join one of them or be named here, or its code
// is refused.
bool isKnownFieldType(int code)
{
    const FieldType t = FieldType(code);
    return isNumericType(t) || isTextType(t) || t == FieldType::Boolean || t == FieldType::Date;
}

int TableDef::indexOf(const QString &f, Qt::CaseSensitivity cs) const
{
    // The first match wins, so with cs insensitive "ID" finds "Id" even if an exact "ID" stands
    // later.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(f, cs) == 0)
            return i;
    return -1;
}

const Field *TableDef::field(const QString &n, Qt::CaseSensitivity cs) const
{
    const int i = indexOf(n, cs);
    // The pointer leads into fields itself, so it must not be kept across a change to that list.
    return i < 0 ? nullptr : &fields[i];
}

} // namespace zelvar::engine
