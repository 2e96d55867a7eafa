/*
 * Creates registers for tests, in a file or on a server, and fills them with entries. The location
 * decides the way: a server register is set up over a PgConnection and then opened as a Database,
 * while a file is created by the engine directly. Rows go in through recordsets, singly or as one
 * transaction. Failure shows as null, false or -1, with the reason in the error string when the
 * caller gave one.
 */
#include "RegisterFixture.h"

#include "engine/server/PgConnection.h"
#include "register/RegisterTable.h"

namespace zelvar::testing {

using engine::FieldType;

namespace {
const QString kTable = RegisterTableName;
}

QString registerLocale()
{
    return RegisterLocale;
}

engine::Field field(const QString &name, FieldType type, int size, bool required, bool allowZeroLength,
                    int attributes)
{
    return engine::Field{name, type, size, required, allowZeroLength, attributes};
}

// Spelled out field by field, apart from the zelvarinoTableDef() used for servers, so a change to
// that definition does not reach this one.
engine::TableDef registerLayout(const QString &name)
{
    engine::TableDef t;
    t.name = name;
    t.fields = {field(QStringLiteral("Autore"), FieldType::Text, 30, true),
                field(QStringLiteral("Destinatario"), FieldType::Text, 60, true),
                field(QStringLiteral("Data"), FieldType::Date, 0, true),
                field(QStringLiteral("Descrizione"), FieldType::Memo),
                field(QStringLiteral("Tipo"), FieldType::Text, 1, true),
                field(QStringLiteral("EntrataUscita"), FieldType::Text, 1, true),
                field(QStringLiteral("Zelvarino"), FieldType::Long),
                field(QStringLiteral("Indice"), FieldType::Long, 0, false, false, engine::AutoIncrField),
                field(QStringLiteral("Fax"), FieldType::Boolean, 0, true),
                field(QStringLiteral("AppoggioPerStampaNote"), FieldType::Text, 255, false, true)};
    return t;
}

namespace {
// The catalogue and the register table on the server database named.
bool makeServerRegister(const QString &uri, QString *error)
{
    auto c = engine::PgConnection::open(uri, error);
    if (!c)
        return false;
    if (c->ensureRegister(zelvarinoTableDef(), registerLocale()))
        return true;
    // A failed open has already received error; here the reason sits in the connection and must be
    // copied before c goes away.
    if (error)
        *error = c->lastError();
    return false;
}
} // namespace

// On a server the register table is made along with the catalogue. For a file createRegister still
// has to run CreaZelvarino on the result.
std::unique_ptr<engine::Database> createFile(const QString &location, QString *error)
{
    if (!engine::Database::isServerLocation(location))
        return engine::Database::create(location, registerLocale(), error);
    if (!makeServerRegister(location, error))
        return nullptr;
    return engine::Database::open(location, error);
}

std::unique_ptr<engine::Database> createRegister(const QString &path, QString *error)
{
    if (engine::Database::isServerLocation(path)) {
        if (!makeServerRegister(path, error))
            return nullptr;
        // The check comes after the table is made and before the register is opened; any result
        // but Ok gives null.
        if (checkAndUpgradeRegister(path, error) != StartupCheck::Ok)
            return nullptr;
        return engine::Database::open(path, error);
    }
    auto db = createFile(path, error);
    if (db && !CreaZelvarino(*db)) {
        // The message is read while db still exists, as returning null destroys it.
        if (error)
            *error = db->lastError();
        return nullptr;
    }
    return db;
}

// The chain stops at the first step that fails, so update() is not reached and the reason stays
// with rs. A null descrizione leaves the field unset, whereas an empty one is stored. Indice is
// not set, being the auto-increment field.
bool addEntry(engine::Recordset &rs, const Entry &e)
{
    return rs.addNew() && rs.setValue(QStringLiteral("Autore"), e.autore)
        && rs.setValue(QStringLiteral("Destinatario"), e.destinatario)
        && rs.setValue(QStringLiteral("Data"), e.data)
        && (e.descrizione.isNull() || rs.setValue(QStringLiteral("Descrizione"), e.descrizione))
        && rs.setValue(QStringLiteral("Tipo"), e.tipo) && rs.setValue(QStringLiteral("EntrataUscita"), e.entrataUscita)
        && rs.setValue(QStringLiteral("Zelvarino"), e.numero) && rs.setValue(QStringLiteral("Fax"), e.fax)
        && rs.update();
}

bool addEntries(engine::Database &db, const QList<Entry> &entries, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto rs = db.openRecordset(kTable, engine::RecordsetType::Dynaset);
    if (!rs)
        return failed(db.lastError());
    if (!db.beginWrite())
        return failed(db.lastError());
    for (const Entry &e : entries) {
        if (!addEntry(*rs, e)) {
            // Read before the rollback, so that nothing done there can replace the reason. When
            // the third of three entries fails, the first two are undone as well.
            const QString why = rs->lastError();
            db.rollback();
            return failed(why);
        }
    }
    return db.commit() || failed(db.lastError());
}

qint32 addEntry(const QString &path, const Entry &e, QString *error)
{
    // Gathered locally because error may be null; it is copied out once at the end.
    QString why;
    auto db = engine::Database::open(path, &why);
    std::unique_ptr<engine::Recordset> rs;
    if (db) {
        rs = db->openRecordset(kTable, engine::RecordsetType::Dynaset);
        if (!rs)
            why = db->lastError();
        else if (addEntry(*rs, e))
            return rs->value(QStringLiteral("Indice")).toInt();
        else
            why = rs->lastError();
    }
    if (error)
        *error = why;
    return -1;
}

// An empty register gives 0, so -1 is left to mean that it could not be read.
int entryCount(const QString &path)
{
    auto db = engine::Database::open(path);
    if (!db)
        return -1;
    auto rs = db->openRecordset(kTable, engine::RecordsetType::Snapshot);
    return rs ? rs->recordCount() : -1;
}

NumberResult confirmEntry(engine::Database &db, const QString &autore, const QString &day, const QString &eu,
                          qint64 *number, QString *error)
{
    // The recordset serves only to add a row, so it needs the columns and not the existing
    // entries.
    auto rs = db.openRecordset(QStringLiteral("select * from Zelvarino where Indice = 0"));
    if (!rs) {
        *error = db.lastError();
        return StoreFailed;
    }
    // The number is a parameter because numberAndStore settles it and passes it in. The day is
    // parsed as day, month, year: 05/03/2001 is stored as 5 March.
    const auto store = [&](qint64 n) {
        return rs->addNew() && rs->setValue(QStringLiteral("Autore"), autore)
            && rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ufficio"))
            && rs->setValue(QStringLiteral("Data"), QDate::fromString(day, QStringLiteral("dd/MM/yyyy")))
            && rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"))
            && rs->setValue(QStringLiteral("EntrataUscita"), eu) && rs->setValue(QStringLiteral("Zelvarino"), n)
            && rs->update();
    };
    return numberAndStore(db, day, eu, true, true, store, number, error);
}

} // namespace zelvar::testing
