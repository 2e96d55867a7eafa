// The one place that chooses a back end includes both.
#include "engine/server/PgRegister.h"
#include "engine/sqlite/SqliteStore.h"
