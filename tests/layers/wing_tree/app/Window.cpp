// Above the engine, through the door: fine.
#include "engine/Database.h"
// A back end's own header: not above the engine.
#include "engine/server/PgConnection.h"
