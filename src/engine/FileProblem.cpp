// What the check of a register's objects found, in words (both back ends).
#include "engine/Store.h"

namespace zelvar::engine::detail {

// Makes one sentence of one finding. p.object is the table, or the object itself for a foreign
// object or index; p.column is the second name, which depending on the kind is a column, a clause,
// a trigger, a rule, a policy, another table or a role.
QString describeProblem(const FileProblem &p)
{
    using K = FileProblem::Kind;
    switch (p.kind) {
    case K::None:
        return {};
    case K::ForeignObject:
        return QStringLiteral("The file holds an object the program does not make: '%1'.").arg(p.object);
    case K::NotOrdinaryTable:
        return QStringLiteral("The table '%1' is missing or is not an ordinary table.").arg(p.object);
    case K::ForeignIndex:
        return QStringLiteral("The file holds an index the program does not make: '%1'.").arg(p.object);
    case K::RowidColumn:
        // Both names go into one arg() call, which fills the markers in a single pass. With two
        // chained calls, a table name that itself contains '%2' would be taken for a marker.
        return QStringLiteral("The table '%1' has a column called '%2', the name of the row key.").arg(p.object, p.column);
    case K::KeyColumn:
        return QStringLiteral("The table '%1' has a row key the program does not make ('%2').").arg(p.object, p.column);
    case K::ColumnAffinity:
        // The markers are numbered, so the sentence may name the column first while the arguments
        // keep the order object, column: 'Entries' and 'Year' give "The column 'Year' of the table
        // 'Entries' ...".
        return QStringLiteral("The column '%2' of the table '%1' is declared with a type that disagrees with its field.")
            .arg(p.object, p.column);
    case K::HiddenColumn:
        return QStringLiteral("The column '%2' of the table '%1' is computed or hidden.").arg(p.object, p.column);
    case K::MissingColumn:
        return QStringLiteral("The table '%1' has no column for its field '%2'.").arg(p.object, p.column);
    case K::ExtraColumn:
        return QStringLiteral("The table '%1' has a column the program does not know: '%2'.").arg(p.object, p.column);
    case K::ColumnClause:
        return QStringLiteral("The table '%1' has a clause the program does not write: '%2'.").arg(p.object, p.column);
    case K::Trigger:
        return QStringLiteral("The table '%1' has a trigger the program does not make: '%2'.").arg(p.object, p.column);
    case K::Rule:
        return QStringLiteral("The table '%1' has a rule the program does not make: '%2'.").arg(p.object, p.column);
    case K::RowSecurity:
        return QStringLiteral("The table '%1' has row-level security, which the program does not set.").arg(p.object);
    case K::Policy:
        return QStringLiteral("The table '%1' has a row-level security policy: '%2'.").arg(p.object, p.column);
    case K::Inheritance:
        return QStringLiteral("The table '%1' inherits from or passes its rows to '%2'.").arg(p.object, p.column);
    case K::Owner:
        return QStringLiteral("The table '%1' belongs to the role '%2', not to the register's owner.").arg(p.object, p.column);
    case K::UnknownFieldType:
        return QStringLiteral("The catalogue gives the field '%2' of the table '%1' a type the program does not know.")
            .arg(p.object, p.column);
    }
    // A value without a case above ends here, with the same empty text as K::None.
    return {};
}

} // namespace zelvar::engine::detail
