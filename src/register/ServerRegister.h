#pragma once
// The check and creation of a register on a server.

#include "engine/Database.h"

#include <QString>

#include <memory>

namespace zelvar {

// Connects to the server register at uri and makes the register table and
// its catalogue there when the database has none (the same table as a new
// register file). A database with tables of the same names and another
// shape is refused and nothing is written. nullptr and *error on failure.
std::unique_ptr<engine::Database> connectServerRegister(const QString &uri, QString *error);

} // namespace zelvar
