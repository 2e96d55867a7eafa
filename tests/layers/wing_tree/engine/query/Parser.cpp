#include "engine/query/Parser.h"
#include "../sqlite/Sqlite.h"
