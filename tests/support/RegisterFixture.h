#pragma once
// Register files made through the engine for the tests: the locale string
// of the program's files, a field builder, the register's layout, a new
// register and its entries.

#include "ServerRegisters.h"
#include "engine/Database.h"
#include "register/Register.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace zelvar::testing {

// The sort-order locale string the program's register files carry.
QString registerLocale();

engine::Field field(const QString &name, engine::FieldType type, int size = 0, bool required = false,
                    bool allowZeroLength = false, int attributes = 0);

// The register's ten fields, written out here rather than taken from the
// program, so that the engine can be tested on its own.
engine::TableDef registerLayout(const QString &name = QStringLiteral("Zelvarino"));

// A new empty file with the program's locale string; nullptr (and *error)
// on failure. At a server location (registerLocation): the database given
// with the catalogue and an empty register table, as a server register
// always has one.
std::unique_ptr<engine::Database> createFile(const QString &location, QString *error = nullptr);

// A new file holding the program's empty register table, as Create makes it;
// at a server location, the register as connecting to the server makes it
// and the start-up check completes it.
std::unique_ptr<engine::Database> createRegister(const QString &location, QString *error = nullptr);

// One entry of the register table; Indice is the engine's.
struct Entry {
    QString autore = QStringLiteral("Rossi");
    QString destinatario = QStringLiteral("Ditta");
    QDate data = QDate(2026, 1, 3);
    QVariant descrizione; // null for none
    QString tipo = QStringLiteral("1");
    QString entrataUscita = QStringLiteral("1");
    QVariant numero; // the register number, null for none
    bool fax = false;
};

// Adds the entry through a recordset open on the table. A null description
// is left unset, so that entries go into the older layout (`Note`) too.
bool addEntry(engine::Recordset &rs, const Entry &e);

// Adds the entries in one transaction; false (and *error) on failure, with
// nothing added.
bool addEntries(engine::Database &db, const QList<Entry> &entries, QString *error = nullptr);

// Opens the file, adds the entry and gives its Indice; -1 (and *error) on
// failure.
qint32 addEntry(const QString &path, const Entry &e, QString *error = nullptr);

// Entries of the register table, -1 when the file or table does not open.
int entryCount(const QString &path);

// Confirm as the entry window does it: the number taken and the row added
// through a record set in one transaction (the history row with it, when
// the handle records history). day as the user types it (dd/MM/yyyy).
NumberResult confirmEntry(engine::Database &db, const QString &autore, const QString &day, const QString &eu,
                          qint64 *number, QString *error);

} // namespace zelvar::testing
