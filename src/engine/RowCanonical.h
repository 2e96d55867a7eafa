#pragma once
// One canonical form of a row's values, the same bytes whichever back end
// the row was read from: what a copy to a server sums on the file and on
// the server. A server's rows come as COPY's text of the plain columns,
// turned into the form here while the server sends on.
//
// A value: N (null), B1/B0 (a null Yes/No is No), I<digits>, F<%.17g>, D<yyyy-MM-dd> (a date, or
// a date and time at midnight), T<yyyy-MM-ddTHH:mm:ss.zzz>, S<bytes>:<UTF-8>;
// each value ends with 0x1F, a row with 0x1E.

#include "engine/Database.h"

#include <QByteArray>

namespace zelvar::engine {

// The row's values in the order of def's fields, appended to out.
void appendCanonicalRow(QByteArray *out, const TableDef &def, const QVariantList &row);

// The columns of def, named as names gives them, for a server to send with
// COPY in its text form (the session's dates in the ISO style), which
// appendCanonicalFromCopy() turns into the canonical form; empty when a
// field's type has none there (floating numbers, whose digits the server
// writes otherwise).
QString pgCopyColumns(const TableDef &def, const QStringList &names);
// One line of those columns (without its end) in the canonical form;
// false when it does not hold def's fields. scratch: a buffer kept from
// line to line.
bool appendCanonicalFromCopy(QByteArray *out, const TableDef &def, QByteArrayView line, QByteArray *scratch);

} // namespace zelvar::engine
