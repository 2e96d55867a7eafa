/*
 * Fetches one entry, or the definition of one table, and hands failures back as text for the
 * caller to show. readEntry runs on a connection the caller already holds, while readTableDef
 * opens its own, which ends with the function.
 */
#include "register/RegisterSteps.h"

#include "register/RegisterTable.h"

namespace zelvar {

EntryRead readEntry(engine::Database &db, qint32 indice, EntryFields *out, QString *error)
{
    // The number goes into the text as digits, so no quoting is needed: 7 gives "select * from
    // Zelvarino where Indice =7".
    const QString query = QStringLiteral("select * from ") + RegisterTableName + QStringLiteral(" where ")
                        + RegisterColumn::Indice + QStringLiteral(" =") + QString::number(indice);
    const std::unique_ptr<engine::Recordset> rs = db.openRecordset(query, engine::RecordsetType::Dynaset);
    if (!rs) {
        if (error)
            *error = db.lastError();
        return EntryRead::Failed;
    }
    // No match is not an error: *out and *error stay as they were.
    if (!rs->hasCurrent())
        return EntryRead::NotFound;
    out->data = rs->value(RegisterColumn::Data);
    out->zelvarino = rs->value(RegisterColumn::Zelvarino);
    out->entrataUscita = rs->value(RegisterColumn::EntrataUscita).toString();
    out->fax = rs->value(RegisterColumn::Fax).toBool();
    return EntryRead::Found;
}

bool readTableDef(const QString &path, const QString &source, std::optional<engine::TableDef> *def,
                  QString *error)
{
    // Its own handle: for a register no window has open.
    const std::unique_ptr<engine::Database> db = engine::Database::open(path, error);
    if (!db)
        return false;
    *def = db->tableDef(source);
    return true;
}

} // namespace zelvar
