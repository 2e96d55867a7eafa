#pragma once
#include "engine/server/PgConnection.h"
// One wing never reaches into the other.
#include "engine/sqlite/Sqlite.h"
