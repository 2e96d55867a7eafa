#pragma once
// The back end the register suites run on. By default registers are files;
// with ZELVAR_TEST_BACKEND=server each register a test makes is a database
// of its own on the PostgreSQL server of the run (scripts/test.sh starts it
// and exports ZELVAR_PG_URI), dropped when the test program ends. Without
// the server such a suite fails: it never skips.

#include <QString>

namespace zelvar::testing {

// Whether this run of the suite is on the server.
bool onServer();

// Where the register a test would keep at `path` lives: the path itself on
// files; on the server the address of a new empty database made for it (the
// same one for the same path, for the program's life). Empty, with *error,
// when the server cannot be reached.
QString registerLocation(const QString &path, QString *error = nullptr);

// A new empty database on the run's server named after `tag`; its address,
// or empty with *error. Dropped when the test program ends.
QString newServerDatabase(const QString &tag, QString *error = nullptr);

// A statement on a server database outside the engine, as another program
// would run it; false with *error on failure.
bool serverExec(const QString &uri, const QString &sql, QString *error = nullptr);

// How many connections the server has to the database of the address, once
// those just closed have gone (-1 when it cannot be asked).
int serverConnections(const QString &uri);

} // namespace zelvar::testing
