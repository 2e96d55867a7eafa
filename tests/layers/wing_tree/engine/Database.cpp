// The door's own files: the store interface, never a wing.
#include "engine/Store.h"
#include "engine/sqlite/SqliteStore.h"
