#pragma once
// Small shared fixtures of the engine tests: a register-like table of a few
// known rows in a fresh file.

#include "engine/Database.h"

#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

namespace enginetest {

using namespace zelvar::engine;

inline Field field(const QString &name, FieldType t, int size = 0, bool required = false,
                   bool allowZeroLength = false, int attributes = 0)
{
    Field f;
    f.name = name;
    f.type = t;
    f.size = size;
    f.required = required;
    f.allowZeroLength = allowZeroLength;
    f.attributes = attributes;
    return f;
}

// The register's layout, written out here so the engine is tested on its own.
inline TableDef registerTable(const QString &name = QStringLiteral("Zelvarino"))
{
    TableDef t;
    t.name = name;
    t.fields = {field(QStringLiteral("Autore"), FieldType::Text, 30, true),
                field(QStringLiteral("Destinatario"), FieldType::Text, 60, true),
                field(QStringLiteral("Data"), FieldType::Date, 0, true),
                field(QStringLiteral("Descrizione"), FieldType::Memo),
                field(QStringLiteral("Tipo"), FieldType::Text, 1, true),
                field(QStringLiteral("EntrataUscita"), FieldType::Text, 1, true),
                field(QStringLiteral("Zelvarino"), FieldType::Long),
                field(QStringLiteral("Indice"), FieldType::Long, 0, false, false, AutoIncrField),
                field(QStringLiteral("Fax"), FieldType::Boolean, 0, true),
                field(QStringLiteral("AppoggioPerStampaNote"), FieldType::Text, 255, false, true)};
    return t;
}

struct Row {
    QString autore, destinatario;
    QDate data;
    QVariant descrizione;
    QString tipo, eu;
    QVariant numero;
    bool fax = false;
};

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

inline bool addRow(Recordset &rs, const Row &r)
{
    return rs.addNew() && rs.setValue(QStringLiteral("Autore"), r.autore)
        && rs.setValue(QStringLiteral("Destinatario"), r.destinatario)
        && rs.setValue(QStringLiteral("Data"), r.data) && rs.setValue(QStringLiteral("Descrizione"), r.descrizione)
        && rs.setValue(QStringLiteral("Tipo"), r.tipo) && rs.setValue(QStringLiteral("EntrataUscita"), r.eu)
        && rs.setValue(QStringLiteral("Zelvarino"), r.numero) && rs.setValue(QStringLiteral("Fax"), r.fax)
        && rs.update();
}

// A new file with the register table and the sample rows.
inline std::unique_ptr<Database> makeSampleDb(const QString &path)
{
    QString err;
    auto db = Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &err);
    if (!db) {
        qWarning() << "create failed:" << err;
        return nullptr;
    }
    if (!db->createTable(registerTable())) {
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

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace enginetest
