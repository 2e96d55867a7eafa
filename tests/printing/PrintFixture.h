#pragma once
// Register entries of the printing tests, in the order they read best there.

#include "RegisterFixture.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace fixture {

using zelvar::testing::createRegister;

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

inline bool addItems(zelvar::engine::Database &db, const QList<Item> &items, QString *error)
{
    QList<zelvar::testing::Entry> entries;
    for (const Item &it : items)
        entries << zelvar::testing::Entry{it.autore, it.destinatario, it.date, it.descrizione,
                                          it.tipo,   it.direction,    it.number, it.fax};
    return zelvar::testing::addEntries(db, entries, error);
}

} // namespace fixture
