#include "app/MainWindow.h"
#include "../../third/sqlite3.h"
