// The one place that chooses a back end includes both.
#include "engine/server/PgStore.h"
#include "engine/sqlite/SqliteStore.h"
