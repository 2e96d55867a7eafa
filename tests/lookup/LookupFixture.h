/*
 * Builds the database that the lookup tests read, and gives them the means to watch it.
 * createDatabase() makes four tables and fills them row by row through addRow(), then closes the
 * file and returns its path, or an empty string if any step failed. openHandlesOn() counts who has
 * that file open, so a test can compare the count before and after a call. Navigator stands in for
 * a control that hands its database to a lookup.
 */
#pragma once
// A small database of our own for the lookup tests: an articles table with
// text, memo, number and date fields, keyed on a text code.

#include "RegisterFixture.h"
#include "engine/Database.h"
#include "util/DataSource.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace lookuptest {

using zelvar::engine::Database;
using zelvar::engine::Field;
using zelvar::engine::FieldType;
using zelvar::engine::RecordsetType;
using zelvar::engine::TableDef;

// One row of Articoli. The code is the key and is set in every row; the other fields are QVariant
// so that a row can leave them null.
struct Article {
    QString codice;
    QVariant descrizione;
    QVariant prezzo;
    QVariant quantita;
    QVariant note;
    QVariant consegna;
};

// The rows in the order they are stored.
inline QList<Article> articles()
{
    // The codes and texts carry what a query could trip over: a star, an apostrophe, double
    // quotes. E01 has no description, for lookups that find a row but no value.
    return {
        {QStringLiteral("A01"), QStringLiteral("Penna rossa"), 1.5, 10, QStringLiteral("nota"), QDate(1997, 12, 25)},
        {QStringLiteral("A02"), QStringLiteral("Matita \"HB\""), 0.8, 20, QVariant(), QVariant()},
        {QStringLiteral("B01"), QStringLiteral("Gomma"), 0.5, 12, QStringLiteral("una penna nel memo"), QDate(2001, 3, 4)},
        {QStringLiteral("C*1"), QStringLiteral("Stella*"), 2.0, 5, QVariant(), QVariant()},
        {QStringLiteral("D'1"), QStringLiteral("L'apostrofo"), 3.25, 12, QVariant(), QVariant()},
        {QStringLiteral("E01"), QVariant(), 4.0, 1, QVariant(), QVariant()},
    };
}

// Adds one row; fields that are not in the map are not set. The first refusal returns false before
// update(), so no half-filled row is stored.
inline bool addRow(Database &db, const QString &table, const QVariantMap &values)
{
    std::unique_ptr<zelvar::engine::Recordset> rs = db.openRecordset(table, RecordsetType::Dynaset);
    if (!rs || !rs->addNew())
        return false;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!rs->setValue(it.key(), it.value()))
            return false;
    return rs->update();
}

// Text and memo fields of these tables take empty strings.
inline Field field(const QString &name, FieldType type, int size = 0)
{
    return zelvar::testing::field(name, type, size, false, type == FieldType::Text || type == FieldType::Memo);
}

// Creates the file with the tables Articoli (text key Codice), Numeri (Long
// key Numero, two rows sharing one name) and Scadenze (Date key Data).
inline QString createDatabase(const QTemporaryDir &dir)
{
    QString error;
    // Both steps report into the same error. An empty location skips createFile(), so the warning
    // below shows the reason of the step that failed.
    const QString path = zelvar::testing::registerLocation(QDir(dir.path()).filePath(QStringLiteral("codici.zdb")), &error);
    std::unique_ptr<Database> db = path.isEmpty() ? nullptr : zelvar::testing::createFile(path, &error);
    if (!db) {
        qWarning("create: %s", qPrintable(error));
        return {};
    }

    TableDef art;
    art.name = QStringLiteral("Articoli");
    art.fields = {field(QStringLiteral("Codice"), FieldType::Text, 10), field(QStringLiteral("Descrizione"), FieldType::Text, 50),
                  field(QStringLiteral("Prezzo"), FieldType::Double), field(QStringLiteral("Quantita"), FieldType::Long),
                  field(QStringLiteral("Note"), FieldType::Memo), field(QStringLiteral("Consegna"), FieldType::Date)};
    art.primaryKey = {QStringLiteral("Codice")};

    TableDef num;
    num.name = QStringLiteral("Numeri");
    num.fields = {field(QStringLiteral("Numero"), FieldType::Long), field(QStringLiteral("Nome"), FieldType::Text, 30),
                  field(QStringLiteral("Peso"), FieldType::Double), field(QStringLiteral("Gruppo"), FieldType::Integer)};
    num.primaryKey = {QStringLiteral("Numero")};

    TableDef sca;
    sca.name = QStringLiteral("Scadenze");
    sca.fields = {field(QStringLiteral("Data"), FieldType::Date), field(QStringLiteral("Cosa"), FieldType::Text, 30)};
    sca.primaryKey = {QStringLiteral("Data")};

    // No primary key on purpose: a lookup by key finds the table but no index to use.
    TableDef senza;
    senza.name = QStringLiteral("SenzaChiave");
    senza.fields = {field(QStringLiteral("Codice"), FieldType::Text, 10)};

    // The tables must exist before the rows below can be added. An empty path is the sign of
    // failure that callers test for.
    for (const TableDef &t : {art, num, sca, senza}) {
        if (!db->createTable(t)) {
            qWarning("createTable %s: %s", qPrintable(t.name), qPrintable(db->lastError()));
            return {};
        }
    }
    for (const Article &a : articles()) {
        if (!addRow(*db, QStringLiteral("Articoli"),
                    {{QStringLiteral("Codice"), a.codice}, {QStringLiteral("Descrizione"), a.descrizione}, {QStringLiteral("Prezzo"), a.prezzo},
                     {QStringLiteral("Quantita"), a.quantita}, {QStringLiteral("Note"), a.note}, {QStringLiteral("Consegna"), a.consegna}})) {
            qWarning("add %s: %s", qPrintable(a.codice), qPrintable(db->lastError()));
            return {};
        }
    }
    // 12 and 7 share Gruppo 1, and 12 is stored first although 7 is the smaller key. A search for
    // group 1 therefore shows which of several matches is taken. Row 30 has a null name.
    const QList<QVariantMap> numeri = {
        {{QStringLiteral("Numero"), 12}, {QStringLiteral("Nome"), QStringLiteral("dodici")}, {QStringLiteral("Peso"), 1.5}, {QStringLiteral("Gruppo"), 1}},
        {{QStringLiteral("Numero"), 7}, {QStringLiteral("Nome"), QStringLiteral("sette")}, {QStringLiteral("Peso"), 2.25}, {QStringLiteral("Gruppo"), 1}},
        {{QStringLiteral("Numero"), 30}, {QStringLiteral("Nome"), QVariant()}, {QStringLiteral("Peso"), 3.0}, {QStringLiteral("Gruppo"), 2}},
    };
    for (const QVariantMap &row : numeri)
        if (!addRow(*db, QStringLiteral("Numeri"), row))
            return {};
    if (!addRow(*db, QStringLiteral("Scadenze"), {{QStringLiteral("Data"), QDate(2024, 5, 1)}, {QStringLiteral("Cosa"), QStringLiteral("rinnovo")}}))
        return {};
    if (!addRow(*db, QStringLiteral("SenzaChiave"), {{QStringLiteral("Codice"), QStringLiteral("X")}}))
        return {};
    // Closed before the path is handed out, so that the fixture's own connection is not among the
    // handles a test counts.
    db->close();
    return path;
}

// How many descriptors of this process have the file (or its journal) open;
// of a server register, how many connections the server has to it.
inline int openHandlesOn(const QString &path)
{
    // A server register is no file of this process, so its connections are counted on the server.
    if (Database::isServerLocation(path))
        return zelvar::testing::serverConnections(path);
    // The links under /proc/self/fd show resolved paths, so a path that leads through a symbolic
    // link would match none of them.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System keeps links in the list whose target is no ordinary file, as sockets and pipes
    // have.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        // SQLite names its side files after the database with a dash, such as -journal or -wal;
        // the dash keeps other files with a similar name out.
        if (target == canonical || target.startsWith(canonical + u'-'))
            ++n;
    }
    return n;
}

// A data-bound control as the lookup sees it.
class Navigator : public zelvar::lookup::DataSource
{
public:
    // Borrowed from the test, which keeps it alive. Null stands for a control with no database
    // open.
    Database *db = nullptr;
    QString name;
    Database *database() const override { return db; }
    QString databaseName() const override { return name; }
};

} // namespace lookuptest
