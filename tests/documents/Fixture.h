#pragma once
// A working directory, a real register file and videoscr.ini for the
// document tests.

#include "documents/Videoscrittura.h"
#include "engine/Database.h"
#include "register/RegisterTable.h"
#include "settings/Globals.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace testdocs {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Creates the register file with an empty table Zelvarino.
inline bool createRegister(const QString &path)
{
    QString error;
    auto db = zelvar::engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &error);
    if (!db) {
        qWarning("create %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    const bool ok = zelvar::CreaZelvarino(*db);
    db->close();
    return ok;
}

// Stores one row and returns its Indice (-1 on failure).
inline qint32 addRow(const QString &dbPath, const QDate &data, qint32 numero,
                     const QString &entrataUscita, bool fax)
{
    auto db = zelvar::engine::Database::open(dbPath);
    if (!db)
        return -1;
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"), zelvar::engine::RecordsetType::Dynaset);
    if (!rs || !rs->addNew())
        return -1;
    rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
    rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Bianchi"));
    rs->setValue(QStringLiteral("Data"), data);
    rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
    rs->setValue(QStringLiteral("EntrataUscita"), entrataUscita);
    rs->setValue(QStringLiteral("Zelvarino"), qint64(numero));
    rs->setValue(QStringLiteral("Fax"), fax);
    if (!rs->update()) {
        qWarning("update: %s", qPrintable(rs->lastError()));
        return -1;
    }
    const qint32 indice = rs->value(QStringLiteral("Indice")).toInt();
    rs->close();
    db->close();
    return indice;
}

} // namespace testdocs
