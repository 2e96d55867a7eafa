/*
 * Includes the SQLite header and holds a table-creating statement.
 */
#include <sqlite3.h>

const char *const create = "CREATE TABLE t(x)";
