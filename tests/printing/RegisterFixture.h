/*
 * Builds a register database for tests and fills it with entries. createRegister makes the file
 * and adds the single table that registerTable describes, then hands the open database to the
 * caller, who owns it. addItems works on such an open database and writes a whole list inside one
 * write transaction, so the list is stored complete or not at all. Both report failure through
 * their result, with the reason in error.
 */
#pragma once
// A register file made by the engine for the printing tests.

#include "engine/Database.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <memory>

namespace fixture {

// Brace lists fill this by position, so the order of the fields matters. The defaults let a list
// stop early, leaving off number, tipo and fax.
struct Item {
    QDate date;
    QString direction; // "1" incoming, "2" outgoing
    QString autore;
    QString destinatario;
    QVariant descrizione; // null for none
    int number = 0;
    QString tipo = QStringLiteral("1");
    bool fax = false;
};

// The table and its number field share the name Zelvarino. Only the Text fields carry a size; the
// others pass 0.
inline zelvar::engine::TableDef registerTable()
{
    using zelvar::engine::Field;
    using zelvar::engine::FieldType;
    zelvar::engine::TableDef def;
    def.name = QStringLiteral("Zelvarino");
    // The last two arguments are optional; Indice has to spell out zeroLength to reach attr.
    auto field = [](const char *name, FieldType t, int size, bool required, bool zeroLength = false, int attr = 0) {
        Field f;
        f.name = QLatin1String(name);
        f.type = t;
        f.size = size;
        f.required = required;
        f.allowZeroLength = zeroLength;
        f.attributes = attr;
        return f;
    };
    def.fields = {field("Autore", FieldType::Text, 30, true),
                  field("Destinatario", FieldType::Text, 60, true),
                  field("Data", FieldType::Date, 0, true),
                  field("Descrizione", FieldType::Memo, 0, false),
                  field("Tipo", FieldType::Text, 1, true),
                  field("EntrataUscita", FieldType::Text, 1, true),
                  field("Zelvarino", FieldType::Long, 0, false),
                  field("Indice", FieldType::Long, 0, false, false, zelvar::engine::AutoIncrField),
                  field("Fax", FieldType::Boolean, 0, true),
                  field("AppoggioPerStampaNote", FieldType::Text, 255, false, true)};
    return def;
}

// A new register file with an empty table; nullptr (and error) on failure.
inline std::unique_ptr<zelvar::engine::Database> createRegister(const QString &path, QString *error)
{
    auto db = zelvar::engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), error);
    if (!db)
        return nullptr;
    // The error text must be copied out before the return, which destroys db.
    if (!db->createTable(registerTable())) {
        if (error)
            *error = db->lastError();
        return nullptr;
    }
    return db;
}

inline bool addItems(zelvar::engine::Database &db, const QList<Item> &items, QString *error)
{
    // Opened before beginWrite, so a failure here leaves no transaction to undo.
    auto rs = db.openRecordset(QStringLiteral("Zelvarino"), zelvar::engine::RecordsetType::Dynaset);
    if (!rs) {
        *error = db.lastError();
        return false;
    }
    if (!db.beginWrite()) {
        *error = db.lastError();
        return false;
    }
    for (const Item &it : items) {
        // The chain stops at the first call that fails, so lastError below belongs to that step.
        // Indice is not set because it is an auto-increment field.
        const bool ok = rs->addNew() && rs->setValue(QStringLiteral("Autore"), it.autore)
            && rs->setValue(QStringLiteral("Destinatario"), it.destinatario)
            && rs->setValue(QStringLiteral("Data"), it.date)
            && rs->setValue(QStringLiteral("Descrizione"), it.descrizione)
            && rs->setValue(QStringLiteral("Tipo"), it.tipo)
            && rs->setValue(QStringLiteral("EntrataUscita"), it.direction)
            && rs->setValue(QStringLiteral("Zelvarino"), it.number)
            && rs->setValue(QStringLiteral("Fax"), it.fax) && rs->update();
        if (!ok) {
            *error = rs->lastError();
            // Takes back the items already written by earlier turns of the loop, after the error
            // text has been read.
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *error = db.lastError();
        return false;
    }
    return true;
}

} // namespace fixture
