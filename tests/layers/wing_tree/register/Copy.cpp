// The same header reached by a path from this folder.
#include "../engine/sqlite/Sqlite.h"
#include <engine/sqlite/Sqlite.h>
