#pragma once
// Small shared fixtures of the engine tests: a register-like table of a few
// known rows in a fresh file.

#include "Files.h"
#include "RegisterFixture.h"
#include "engine/Database.h"

#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

namespace enginetest {

using namespace zelvar::engine;

using zelvar::testing::field;
using zelvar::testing::registerLayout;
using Row = zelvar::testing::Entry;

// Rows in insertion order; Indice = position + 1.
inline QList<Row> sampleRows()
{
    return {
        {"Rossi Mario", "Ferramenta Bianchi", QDate(1998, 1, 1), "Ordine viti", "1", "1", 1, false},
        {"rossetti anna", "Comune di Roma", QDate(1998, 6, 15), "Richiesta \"urgente\"", "2", "1", 2, true},
        {"ROSSINI Luca", "Banca Verdi", QDate(1998, 12, 31), QVariant(), "3", "2", 1, false},
        {"Bianchi Élise", "Rossi Mario", QDate(1999, 1, 1), "Fattura n. 7", "1", "2", 2, false},
        {"Ötzi Weber", "Straße 5", QDate(1999, 3, 3), "Lettera [bozza]", "2", "2", 3, true},
        {"Verdi Giuseppe", "O'Neil \"Jack\"", QDate(2000, 2, 29), "Preventivo 2000", "1", "1", QVariant(), false},
        {"Rossi", "Ditta #1", QDate(1997, 12, 31), "Nota*asterisco", "3", "1", 5, false},
    };
}

inline bool addRow(Recordset &rs, const Row &r) { return zelvar::testing::addEntry(rs, r); }

// A new file with the register table and the sample rows.
inline std::unique_ptr<Database> makeSampleDb(const QString &path)
{
    QString err;
    auto db = zelvar::testing::createFile(path, &err);
    if (!db) {
        qWarning() << "create failed:" << err;
        return nullptr;
    }
    if (!db->createTable(registerLayout())) {
        qWarning() << "createTable failed:" << db->lastError();
        return nullptr;
    }
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    if (!rs)
        return nullptr;
    for (const Row &r : sampleRows())
        if (!addRow(*rs, r)) {
            qWarning() << "add failed:" << rs->lastError();
            return nullptr;
        }
    return db;
}

// Values of one column over the whole set, in its order.
inline QVariantList columnValues(Recordset &rs, const QString &column)
{
    QVariantList out;
    for (bool ok = rs.moveFirst(); ok; ok = rs.moveNext())
        out << rs.value(column);
    return out;
}

using zelvar::testing::readAll;

} // namespace enginetest
