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
        {QStringLiteral("Rossi Mario"), QStringLiteral("Ferramenta Bianchi"), QDate(1998, 1, 1), QStringLiteral("Ordine viti"), QStringLiteral("1"), QStringLiteral("1"), 1, false},
        {QStringLiteral("rossetti anna"), QStringLiteral("Comune di Roma"), QDate(1998, 6, 15), QStringLiteral("Richiesta \"urgente\""), QStringLiteral("2"), QStringLiteral("1"), 2, true},
        {QStringLiteral("ROSSINI Luca"), QStringLiteral("Banca Verdi"), QDate(1998, 12, 31), QVariant(), QStringLiteral("3"), QStringLiteral("2"), 1, false},
        {QStringLiteral("Bianchi Élise"), QStringLiteral("Rossi Mario"), QDate(1999, 1, 1), QStringLiteral("Fattura n. 7"), QStringLiteral("1"), QStringLiteral("2"), 2, false},
        {QStringLiteral("Ötzi Weber"), QStringLiteral("Straße 5"), QDate(1999, 3, 3), QStringLiteral("Lettera [bozza]"), QStringLiteral("2"), QStringLiteral("2"), 3, true},
        {QStringLiteral("Verdi Giuseppe"), QStringLiteral("O'Neil \"Jack\""), QDate(2000, 2, 29), QStringLiteral("Preventivo 2000"), QStringLiteral("1"), QStringLiteral("1"), QVariant(), false},
        {QStringLiteral("Rossi"), QStringLiteral("Ditta #1"), QDate(1997, 12, 31), QStringLiteral("Nota*asterisco"), QStringLiteral("3"), QStringLiteral("1"), 5, false},
    };
}

inline bool addRow(Recordset &rs, const Row &r) { return zelvar::testing::addEntry(rs, r); }

// Adds the sample rows to the register table.
inline bool addSampleRows(Database &db)
{
    auto rs = db.openRecordset(QStringLiteral("Zelvarino"));
    if (!rs)
        return false;
    for (const Row &r : sampleRows())
        if (!addRow(*rs, r)) {
            qWarning() << "add failed:" << rs->lastError();
            return false;
        }
    return true;
}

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
    return addSampleRows(*db) ? std::move(db) : nullptr;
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
