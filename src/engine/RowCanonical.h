#pragma once
// One canonical form of a row's values, the same bytes whichever back end
// the row was read from: what a copy to a server sums on the file and on
// the server. On a server the form is made by the server itself
// (pgCanonicalRow), so that a check reads one text a row instead of every
// value; the two must give the same bytes for the same values.
//
// A value: N (null), B1/B0 (a null Yes/No is No), I<digits>, F<%.17g>, D<yyyy-MM-dd> (a date, or
// a date and time at midnight), T<yyyy-MM-ddTHH:mm:ss.zzz>, S<bytes>:<UTF-8>;
// each value ends with 0x1F, a row with 0x1E.

#include "engine/Database.h"

#include <QByteArray>

namespace zelvar::engine {

// The row's values in the order of def's fields, appended to out.
void appendCanonicalRow(QByteArray *out, const TableDef &def, const QVariantList &row);

// The server's expression for the canonical form of a row of def, its
// columns named as names gives them; empty when a field's type has no
// server form (floating numbers, whose digits the server writes otherwise).
QString pgCanonicalRow(const TableDef &def, const QStringList &names);

} // namespace zelvar::engine
