/*
 * Stores one entry through an open record set: addNew() begins the record, the setValue() calls
 * fill it and update() saves it, its result being the caller's. The texts are fixed, so entries
 * differ only in the date, direction and number passed in.
 */
#pragma once
// The entry the Confirm benchmarks store, as the main window's record set
// stores one.

#include "engine/Database.h"

#include <QDate>
#include <QString>

namespace zelvar::bench {

inline bool storeEntry(engine::Recordset &rs, const QDate &date, const QString &eu, qint64 n)
{
    if (!rs.addNew())
        return false;
    rs.setValue(QStringLiteral("Autore"), QStringLiteral("Bench Autore"));
    rs.setValue(QStringLiteral("Destinatario"), QStringLiteral("Bench Destinatario"));
    rs.setValue(QStringLiteral("Data"), date);
    rs.setValue(QStringLiteral("Descrizione"), QStringLiteral("Lettera di prova per la misura dei tempi"));
    rs.setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
    rs.setValue(QStringLiteral("EntrataUscita"), eu);
    rs.setValue(QStringLiteral("Zelvarino"), n);
    rs.setValue(QStringLiteral("Fax"), false);
    return rs.update();
}

} // namespace zelvar::bench
