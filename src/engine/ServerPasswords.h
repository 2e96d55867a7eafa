#pragma once
// Passwords of server registers that the user typed into the program's
// password dialog. They live in memory only, for the program's life, one per
// server, database and user, and are never written anywhere; every
// connection to that register uses it when the caller gives none. Without
// one, libpq's password file and environment apply as usual.

#include <QString>

namespace zelvar::engine::ServerPasswords {

void remember(const QString &location, const QString &password);
QString lookup(const QString &location); // empty when none is known
void forget(const QString &location);
// Whether a failed connection's text says the server wants a password it
// was not given, or refused the one it was given.
bool isPasswordFailure(const QString &errorText);

} // namespace zelvar::engine::ServerPasswords
