#pragma once
// The statements of the server register's check of its own tables
// (PgCheck.cpp), for the benchmarks' raw side to run the same reads.

#include <QString>

namespace zelvar::engine::pg {

// What a write to our tables would find on them, as one text: oids and ns
// are SQL expressions of the tables' oids (oid[]) and of the schema's oid.
QString fingerprintSelect(const QString &oids, const QString &ns);
// A statement that fails (division by zero, 22012) unless fingerprint, the
// statement above, still reads as its one parameter.
QString fingerprintGuard(const QString &fingerprint);

} // namespace zelvar::engine::pg
