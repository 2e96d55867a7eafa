/*
 * Inserts a row through SQL text, its value passed separately.
 */
#include "engine/Database.h"

bool add(Database &db)
{
    return db.executeSql(QStringLiteral("INSERT INTO t VALUES (?)"), {1});
}
