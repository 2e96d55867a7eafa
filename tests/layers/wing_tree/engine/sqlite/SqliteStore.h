#pragma once
#include "engine/Store.h"
#include "engine/sqlite/Sqlite.h"
#include "Sqlite.h"
