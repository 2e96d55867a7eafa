// Register locations that name a server as database.ini is written with
// them, and the copy of a register file to a server register: rows, keys
// and numbers as they were, nothing left on the server by a failure or a
// cancel, the file untouched.

#include "Files.h"
#include "RawSqlite.h"
#include "RegisterFixture.h"
#include "ServerRegisters.h"
#include "engine/AttachmentStore.h"
#include "engine/OwnTables.h"
#include "engine/RowCanonical.h"
#include "engine/server/PgConnection.h"
#include "engine/ServerPasswords.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "register/RegisterTable.h"
#include "register/ServerCopy.h"
#include "engine/RegisterLocation.h"
#include "register/ServerRegister.h"
#include "resources/Strings.h"
#include "settings/TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::testing;
using engine::PgConnection;
using Outcome = ServerCopyResult::Outcome;

namespace {

// The file's rows as the server must hold them: every field, in key order.
const QString AllFields = QStringLiteral("select Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, "
                                         "Zelvarino, Indice, Fax, AppoggioPerStampaNote from Zelvarino");

QList<Entry> sampleEntries()
{
    QList<Entry> out;
    Entry e;
    out << e;
    e.autore = QStringLiteral("D'Annunzio \"il Vate\"");
    e.destinatario = QStringLiteral("Città di Forlì — ufficio ß");
    e.data = QDate(1999, 12, 31);
    e.descrizione = QStringLiteral("riga uno\r\nriga due *?#[!]");
    e.tipo = QStringLiteral("3");
    e.entrataUscita = QStringLiteral("2");
    e.numero = 41;
    e.fax = true;
    out << e;
    e = Entry();
    e.descrizione = QString(3000, u'x');
    e.numero = 2147483647;
    e.data = QDate(2026, 2, 28);
    out << e;
    for (int i = 0; i < 40; ++i) {
        Entry r;
        r.autore = QStringLiteral("Autore %1").arg(i);
        r.numero = 100 + i;
        r.data = QDate(2020, 1, 1).addDays(i * 17);
        r.entrataUscita = i % 2 ? QStringLiteral("1") : QStringLiteral("2");
        out << r;
    }
    return out;
}

// A register file holding the entries, with a gap in its keys: numbers and
// keys must come over as they are, not renumbered.
QString makeFile(const QTemporaryDir &dir, const QList<Entry> &entries)
{
    const QString path = dir.filePath(QStringLiteral("registro.mdb"));
    QString error;
    auto db = createRegister(path, &error);
    if (!db) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    if (!addEntries(*db, entries, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    auto gone = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Autore 5\""));
    if (!gone || !gone->moveFirst() || !gone->remove()) {
        qWarning("%s", qPrintable(db->lastError()));
        return {};
    }
    gone.reset();
    db.reset();
    // An empty text where the field allows one, beside nulls: not the same value.
    // A date with a time of day and a Yes/No left null, as another program may leave them.
    if (!rawExec(path, "UPDATE Zelvarino SET AppoggioPerStampaNote = '' WHERE Indice = 3; "
                       "UPDATE Zelvarino SET AppoggioPerStampaNote = 'copia' WHERE Indice = 2; "
                       "UPDATE Zelvarino SET Data = '2021-06-07 10:11:12' WHERE Indice = 5; "
                       "UPDATE Zelvarino SET Fax = NULL WHERE Indice = 7", &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return path;
}

QList<QVariantList> fileRows(const QString &path)
{
    QList<QVariantList> rows;
    auto db = engine::Database::open(path);
    auto rs = db ? db->openRecordset(AllFields + QStringLiteral(" order by Indice"), engine::RecordsetType::Snapshot)
                 : nullptr;
    if (!rs)
        return rows;
    for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->columns().size(); ++i)
            row << rs->value(i);
        rows << row;
    }
    return rows;
}

// A register file with the history and fingerprints a working register has:
// rows left by the hook for new entries, an edit and a delete, a fingerprint,
// and rows of awkward bytes written by another program, more than one slice
// of them, with a gap in their numbers.
QString makeFileWithProof(const QTemporaryDir &dir)
{
    const QString path = makeFile(dir, sampleEntries());
    if (path.isEmpty())
        return {};
    QString error;
    {
        auto db = engine::Database::open(path, &error);
        if (!db)
            return {};
        recordHistory(*db);
        setHistoryTimeForTests(QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC));
        const auto done = qScopeGuard([] { setHistoryTimeForTests({}); });
        QList<Entry> more;
        Entry e;
        e.autore = QStringLiteral("Bianchi «ß»");
        more << e << e;
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 2"));
        if (!addEntries(*db, more, &error) || !rs || !rs->moveFirst() || !rs->edit()
            || !rs->setValue(QStringLiteral("Descrizione"), QStringLiteral("nuova \"riga\"\r\n\\x00 '$$'"))
            || !rs->update()) {
            qWarning("%s %s", qPrintable(error), qPrintable(rs ? rs->lastError() : db->lastError()));
            return {};
        }
        auto gone = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 4"));
        if (!gone || !gone->moveFirst() || !gone->remove())
            return {};
        const QString fax = dir.filePath(QStringLiteral("2026_00041.pdf"));
        if (!writeBytes(fax, QByteArrayLiteral("%PDF-1.4 fax")) || !storeFingerprint(*db, 2, fax, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
    }
    if (!rawExec(path, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2300)
        INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, action, entry_key, entry_number,
                                  entry_year, entry_direction, changes)
        SELECT '2020-01-01T00:00:00.000Z', '2020-01-01T01:00:00.000+01:00', 'o''brien \ "x" ' || i,
               'host' || char(9) || 'é😀', 'edit', 1, i, 2020, NULL,
               '[{"field":"Descrizione","before":"a' || char(13, 10) || 'b","after":"E''\\x00 $$ ? $1"}]' FROM n;
        INSERT INTO ZelvarHistory(id, at_utc, at_local, user_name, host_name, action, entry_key, changes)
        VALUES (5000000, '2021-05-06T07:08:09.010Z', '', '', '', 'delete', 99, '[]');)", &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return path;
}

// The rows of one of our tables in key order, every value as bytes: read
// from the file as another program would, or from the server.
using ByteRows = QList<QList<QByteArray>>;

ByteRows rawFileRows(const QString &path, const QByteArray &sql)
{
    ByteRows out;
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QList<QByteArray> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                row << (t ? QByteArray(t, sqlite3_column_bytes(st, i)) : QByteArrayLiteral("<null>"));
            }
            out << row;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

ByteRows serverRows(PgConnection &c, const QString &sql)
{
    ByteRows out;
    std::vector<QVariantList> rows;
    if (!c.querySql(sql, {}, &rows))
        qWarning("%s", qPrintable(c.lastError()));
    for (const QVariantList &r : rows) {
        QList<QByteArray> row;
        for (const QVariant &v : r)
            row << (v.isNull() ? QByteArrayLiteral("<null>") : v.toString().toUtf8());
        out << row;
    }
    return out;
}

const char *const HistorySelect = "SELECT id, at_utc, at_local, user_name, host_name, action, entry_key, entry_number, "
                                  "entry_year, entry_direction, changes FROM ZelvarHistory ORDER BY id";
const char *const FingerprintSelect = "SELECT entry_key, file_name, sha256, file_size, at_utc FROM ZelvarFingerprint "
                                      "ORDER BY entry_key";

// An entry with its key and number given, as a copy hands rows over.
QVariantList bulkRow(int i)
{
    return {QStringLiteral("Autore %1").arg(i), QStringLiteral("Ditta"), QDate(2020, 1, 1).addDays(i), QVariant(),
            QStringLiteral("1"), i % 2 ? QStringLiteral("1") : QStringLiteral("2"), qint64(i + 1), qint64(1000 + i),
            i % 3 == 0, QVariant()};
}

const QStringList BulkColumns = {u"Autore"_qs, u"Destinatario"_qs, u"Data"_qs, u"Descrizione"_qs, u"Tipo"_qs,
                                 u"EntrataUscita"_qs, u"Zelvarino"_qs, u"Indice"_qs, u"Fax"_qs,
                                 u"AppoggioPerStampaNote"_qs};

const QVariantMap OneEntry = {{u"Autore"_qs, u"Altro"_qs}, {u"Destinatario"_qs, u"Ditta"_qs},
                              {u"Data"_qs, QDate(2026, 3, 1)}, {u"Tipo"_qs, u"1"_qs}, {u"EntrataUscita"_qs, u"1"_qs},
                              {u"Fax"_qs, false}};

} // namespace

class TestServerCopy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void databaseIniRefusesPasswords_data();
    void databaseIniRefusesPasswords();
    void checksumCanonical_data();
    void checksumCanonical();
    void canonicalFormAsQtWritesIt_data();
    void canonicalFormAsQtWritesIt();
    void connectCreatesRegister();
    void copyKeepsEveryRow();
    void serverChecksumReadsEveryRow_data();
    void serverChecksumReadsEveryRow();
    void copyLeavesNothingBehind_data();
    void copyLeavesNothingBehind();
    void copyRefusesOtherLayout();
    void historyComesAlong();
    void attachmentsComeAlong();
    void damagedAttachmentStopsTheCopy();
    void numberingRuleComesAlong_data();
    void numberingRuleComesAlong();
    void datesRoundTrip_data();
    void datesRoundTrip();
    void hostileTextsRoundTrip_data();
    void hostileTextsRoundTrip();
    void bulkInsert_data();
    void bulkInsert();
    void passwordFailureIsRecognised();
};

void TestServerCopy::databaseIniRefusesPasswords_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("written");
    QTest::newRow("server") << "postgresql://anna@db.ufficio/registro" << true;
    QTest::newRow("file") << "/srv/registro.mdb" << true;
    QTest::newRow("password in user part") << "postgresql://anna:segreto@db.ufficio/registro" << false;
    QTest::newRow("empty password") << "postgresql://anna:@db.ufficio/registro" << false;
    QTest::newRow("password parameter") << "postgres://db.ufficio/registro?user=anna&password=segreto" << false;
}

void TestServerCopy::databaseIniRefusesPasswords()
{
    QFETCH(QString, location);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(settings::writeDatabaseIni(dir.path(), QStringLiteral("/srv/vecchio.mdb")));
    const QByteArray before = readAll(dir.filePath(QStringLiteral("database.ini")));
    QString error;
    QCOMPARE(settings::writeDatabaseIni(dir.path(), location, &error), written);
    const QByteArray after = readAll(dir.filePath(QStringLiteral("database.ini")));
    if (written) {
        QCOMPARE(after, location.toUtf8() + "\r\n");
    } else {
        QCOMPARE(after, before);
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(QStringLiteral("segreto")));
    }
}

void TestServerCopy::checksumCanonical_data()
{
    QTest::addColumn<QVariantList>("a");
    QTest::addColumn<QVariantList>("b");
    QTest::addColumn<bool>("same");
    const QVariantList base = {u"Rossi"_qs, u"Ditta"_qs, QDate(2026, 1, 3), QVariant(), u"1"_qs, u"2"_qs,
                               qint64(7), qint64(1), false, QVariant()};
    const auto with = [&](int i, const QVariant &v) {
        QVariantList r = base;
        r[i] = v;
        return r;
    };
    QTest::newRow("same values") << base << base << true;
    // The two back ends hand the same values over as other Qt types.
    QTest::newRow("date at midnight") << base << with(2, QDateTime(QDate(2026, 1, 3), QTime(0, 0))) << true;
    QTest::newRow("int number") << base << with(6, 7) << true;
    QTest::newRow("bool as number") << base << with(8, 0) << true;
    // A Yes/No has no null: the program reads it as No, and a server stores No.
    QTest::newRow("null Yes/No is No") << base << with(8, QVariant()) << true;
    QTest::newRow("other text") << base << with(0, u"Rossa"_qs) << false;
    QTest::newRow("empty text is not null") << base << with(3, u""_qs) << false;
    QTest::newRow("other time") << base << with(2, QDateTime(QDate(2026, 1, 3), QTime(0, 0, 1))) << false;
    QTest::newRow("other number") << base << with(6, qint64(8)) << false;
    QTest::newRow("fax") << base << with(8, true) << false;
    // Values must not run into each other across fields.
    QTest::newRow("text moved between fields") << with(0, u"Ro"_qs) << with(1, u"ssiDitta"_qs) << false;
}

void TestServerCopy::checksumCanonical()
{
    QFETCH(QVariantList, a);
    QFETCH(QVariantList, b);
    QFETCH(bool, same);
    RowChecksum x(zelvarinoTableDef()), y(zelvarinoTableDef());
    x.addRow(a);
    y.addRow(b);
    QCOMPARE(x.result() == y.result(), same);
}

// The canonical form is written digit by digit for speed; it must stay the
// bytes Qt's own texts give (which the server's form was made to match).
void TestServerCopy::canonicalFormAsQtWritesIt_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    const int date = int(engine::FieldType::Date), text = int(engine::FieldType::Memo),
              number = int(engine::FieldType::Long);
    for (const QDate &d : {QDate(1, 1, 1), QDate(999, 12, 31), QDate(1000, 1, 1), QDate(2024, 2, 29),
                           QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-44, 3, 15)}) {
        QTest::addRow("date %d-%d-%d", d.year(), d.month(), d.day()) << QVariant(d) << date;
        QTest::addRow("midnight %d-%d-%d", d.year(), d.month(), d.day())
            << QVariant(QDateTime(d, QTime(0, 0))) << date;
        QTest::addRow("time %d-%d-%d", d.year(), d.month(), d.day())
            << QVariant(QDateTime(d, QTime(7, 5, 9, 42))) << date;
    }
    QTest::newRow("last millisecond") << QVariant(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999))) << date;
    QTest::newRow("not a date") << QVariant(QDateTime()) << date;
    for (const qint64 n : {qint64(0), qint64(-1), qint64(2147483647), std::numeric_limits<qint64>::min()})
        QTest::addRow("number %lld", static_cast<long long>(n)) << QVariant(n) << number;
    QTest::newRow("accents and an emoji") << QVariant(u"Città è 😀"_qs) << text;
    QTest::newRow("lone surrogate") << QVariant(u"a"_qs + QChar(char16_t(0xD800)) + u"b"_qs) << text;
    QTest::newRow("a number as text") << QVariant(42) << text;
}

void TestServerCopy::canonicalFormAsQtWritesIt()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    engine::Field f;
    f.name = u"x"_qs;
    f.type = engine::FieldType(type);
    QByteArray want;
    if (f.type == engine::FieldType::Long) {
        want = 'I' + QByteArray::number(value.toLongLong());
    } else if (f.type == engine::FieldType::Date) {
        const QDateTime dt = value.toDateTime();
        want = value.typeId() == QMetaType::QDate || dt.time() == QTime(0, 0)
            ? 'D' + value.toDate().toString(Qt::ISODate).toLatin1()
            : 'T' + dt.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs).toLatin1();
    } else {
        const QByteArray bytes = value.toString().toUtf8();
        want = 'S' + QByteArray::number(bytes.size()) + ':' + bytes;
    }
    QByteArray got;
    engine::appendCanonicalRow(&got, engine::TableDef{u"t"_qs, {f}, {}}, {value});
    QCOMPARE(got, want + "\x1f\x1e");
}

void TestServerCopy::connectCreatesRegister()
{
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("connect"), &error), qPrintable(error));
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    // A second desk finds the register and changes nothing.
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    // The register's shape itself is the engine's to check.
    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->tableNames(), QStringList{QStringLiteral("Zelvarino")});

    // Tables of the same name and another shape: refused, nothing added.
    ServerDatabase other;
    QVERIFY2(other.create(QStringLiteral("foreign"), &error), qPrintable(error));
    QVERIFY2(other.exec(QStringLiteral("CREATE TABLE \"Zelvarino\" (id integer, nome text)"), &error), qPrintable(error));
    QVERIFY(!connectServerRegister(other.uri(), &error));
    QVERIFY2(error.contains(QStringLiteral("Zelvarino")), qPrintable(error));
    QCOMPARE(other.values(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'")),
             QVariantList{1});
}

void TestServerCopy::copyKeepsEveryRow()
{
    QTemporaryDir dir;
    const QString file = makeFile(dir, sampleEntries());
    QVERIFY(!file.isEmpty());
    const QByteArray fileBefore = readAll(file);
    const QList<QVariantList> rows = fileRows(file);
    QCOMPARE(rows.size(), sampleEntries().size() - 1);

    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("copy"), &error), qPrintable(error));
    QList<ServerCopyPhase> phases;
    const ServerCopyResult r = copyRegisterToServer(file, server.uri(), [&](ServerCopyPhase phase, qint64, qint64 total) {
        if (phases.isEmpty() || phases.last() != phase)
            phases << phase;
        // The file has no history or fingerprints of its own.
        return total == (phase == ServerCopyPhase::Entries || phase == ServerCopyPhase::Check ? rows.size() : 0);
    });
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    QCOMPARE(r.rows, qint64(rows.size()));
    QCOMPARE(phases, (QList<ServerCopyPhase>{ServerCopyPhase::Entries, ServerCopyPhase::History,
                                              ServerCopyPhase::Fingerprints, ServerCopyPhase::Attachments,
                                              ServerCopyPhase::Check}));

    // Read back on a connection of its own, field by field.
    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    QList<QVariantList> copied;
    QVERIFY2(c->select(AllFields + QStringLiteral(" order by Indice"), &copied), qPrintable(c->lastError()));
    QCOMPARE(copied.size(), rows.size());
    RowChecksum fromFile(zelvarinoTableDef()), fromServer(zelvarinoTableDef());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(copied[i].size(), rows[i].size());
        for (int f = 0; f < rows[i].size(); ++f) {
            // A Yes/No left null in the file is No on the server (it has no null).
            const QVariant want = f == 8 ? QVariant(rows[i][f].toBool()) : rows[i][f];
            QVERIFY2(copied[i][f] == want || (copied[i][f].isNull() && want.isNull()),
                     qPrintable(QStringLiteral("row %1 field %2: %3 / %4").arg(i).arg(f)
                                    .arg(copied[i][f].toString(), want.toString())));
        }
        fromFile.addRow(rows[i]);
        fromServer.addRow(copied[i]);
    }
    QCOMPARE(r.checksum, fromFile.result());
    QCOMPARE(fromServer.result(), fromFile.result());
    // The counter goes on past the copied keys: a new entry never takes an old key.
    qint64 key = 0;
    QVERIFY2(c->insert(QStringLiteral("Zelvarino"),
                       {{u"Autore"_qs, u"Nuovo"_qs}, {u"Destinatario"_qs, u"Ditta"_qs}, {u"Data"_qs, QDate(2026, 3, 1)},
                        {u"Tipo"_qs, u"1"_qs}, {u"EntrataUscita"_qs, u"1"_qs}, {u"Fax"_qs, false}},
                       &key),
             qPrintable(c->lastError()));
    QVERIFY(key > rows.last().at(7).toLongLong());
    QCOMPARE(readAll(file), fileBefore);
}

void TestServerCopy::serverChecksumReadsEveryRow_data()
{
    QTest::addColumn<QList<qint64>>("cuts");
    QTest::addColumn<QString>("tamper"); // another program's change on the server after the copy
    QTest::addColumn<bool>("sameRows");  // the register's rows sum as copied
    QTest::addColumn<bool>("sameProof"); // history and fingerprints sum as copied
    QTest::newRow("one slice") << QList<qint64>{} << "" << true << true;
    QTest::newRow("cut at the first key") << QList<qint64>{1} << "" << true << true;
    QTest::newRow("cuts inside and past the end") << QList<qint64>{2, 6, 17, 1000000} << "" << true << true;
    QTest::newRow("a value changed")
        << QList<qint64>{10, 20} << R"(UPDATE "Zelvarino" SET "Destinatario" = 'Ditte' WHERE "Indice" = 15)" << false
        << true;
    QTest::newRow("a null made empty")
        << QList<qint64>{} << R"(UPDATE "Zelvarino" SET "AppoggioPerStampaNote" = '' WHERE "Indice" = 30)" << false
        << true;
    QTest::newRow("a row gone") << QList<qint64>{20} << R"(DELETE FROM "Zelvarino" WHERE "Indice" = 43)" << false
                                << true;
    // In the gap the file has at key 9.
    QTest::newRow("a row more")
        << QList<qint64>{20}
        << R"(INSERT INTO "Zelvarino" ("Autore", "Destinatario", "Data", "Tipo", "EntrataUscita", "Fax", "Indice") )"
           R"(VALUES ('X', 'Y', '2026-01-01', '1', '1', false, 9))"
        << false << true;
    QTest::newRow("one byte of a change")
        << QList<qint64>{} << "UPDATE zelvarhistory SET changes = replace(changes, 'riga', 'rigA') WHERE changes LIKE '%riga%'"
        << true << false;
    QTest::newRow("a number of a history row")
        << QList<qint64>{} << "UPDATE zelvarhistory SET entry_number = entry_number + 1 WHERE id = 2100" << true << false;
    QTest::newRow("a history row gone") << QList<qint64>{} << "DELETE FROM zelvarhistory WHERE id = 5000000" << true
                                        << false;
    QTest::newRow("a history row more")
        << QList<qint64>{}
        << "INSERT INTO zelvarhistory(id, at_utc, at_local, user_name, host_name, action, entry_key, changes) "
           "VALUES (4999999, '', '', '', '', 'new', 1, '[]')"
        << true << false;
    QTest::newRow("a fingerprint changed") << QList<qint64>{} << "UPDATE zelvarfingerprint SET sha256 = upper(sha256)"
                                           << true << false;
    QTest::newRow("a fingerprint gone") << QList<qint64>{} << "DELETE FROM zelvarfingerprint" << true << false;
}

void TestServerCopy::serverChecksumReadsEveryRow()
{
    QFETCH(QList<qint64>, cuts);
    QFETCH(QString, tamper);
    QFETCH(bool, sameRows);
    QFETCH(bool, sameProof);
    QTemporaryDir dir;
    const QString file = makeFileWithProof(dir);
    QVERIFY(!file.isEmpty());
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("sum"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    if (!tamper.isEmpty())
        QVERIFY2(server.exec(tamper, &error), qPrintable(error));
    auto c = engine::Database::openServerDatabase(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    RowChecksum sum(zelvarinoTableDef());
    QVERIFY2(checksumServerRows(*c, cuts, &sum, &error), qPrintable(error));
    QCOMPARE(sum.result() == r.checksum && sum.rows() == r.rows, sameRows);
    qint64 proofRows = 0;
    QByteArray proofSum;
    QVERIFY2(checksumServerProofRows(*c, &proofRows, &proofSum, &error), qPrintable(error));
    QCOMPARE(proofSum == r.proofChecksum && proofRows == r.proofRows, sameProof);
}

void TestServerCopy::copyLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("case_");
    QTest::newRow("cancelled while copying") << "cancel copy";
    QTest::newRow("cancelled while copying the history") << "cancel history";
    QTest::newRow("cancelled before the fingerprints") << "cancel fingerprints";
    QTest::newRow("cancelled while checking") << "cancel check";
    QTest::newRow("cancelled while checking the history") << "cancel check history";
    QTest::newRow("connection cut while copying the history") << "cut history";
    QTest::newRow("server register holds entries") << "not empty";
    QTest::newRow("a row the server refuses") << "bad row";
}

void TestServerCopy::copyLeavesNothingBehind()
{
    QFETCH(QString, case_);
    QTemporaryDir dir;
    QList<Entry> entries = sampleEntries();
    for (int i = 0; i < 600; ++i)
        entries << Entry();
    // The phases of our tables need a file with more history than one slice.
    const bool proof = case_.contains(u"history") || case_.contains(u"fingerprints");
    const QString file = proof ? makeFileWithProof(dir) : makeFile(dir, entries);
    QVERIFY(!file.isEmpty());
    QString error;
    if (case_ == u"bad row") {
        // A file from elsewhere with a required field left empty, far enough
        // in that rows before it have reached the server.
        QVERIFY2(rawExec(file, "UPDATE Zelvarino SET Autore = NULL WHERE Indice = 400", &error), qPrintable(error));
    }
    const QByteArray fileBefore = readAll(file);

    ServerDatabase server;
    QVERIFY2(server.create(QStringLiteral("undo"), &error), qPrintable(error));
    qint64 before = -1;
    int stops = 0;
    bool cut = false;
    if (case_ == u"not empty") {
        QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
        auto c = PgConnection::open(server.uri(), &error);
        QVERIFY2(c, qPrintable(error));
        QVERIFY(c->insert(QStringLiteral("Zelvarino"), {{u"Autore"_qs, u"Altro"_qs}, {u"Destinatario"_qs, u"Ditta"_qs},
                                                        {u"Data"_qs, QDate(2026, 3, 1)}, {u"Tipo"_qs, u"1"_qs},
                                                        {u"EntrataUscita"_qs, u"1"_qs}, {u"Fax"_qs, false}}));
        before = 1;
    }
    const ServerCopyResult r = copyRegisterToServer(file, server.uri(), [&](ServerCopyPhase phase, qint64 done, qint64) {
        const bool stop = (case_ == u"cancel copy" && phase == ServerCopyPhase::Entries && done >= 500)
            || (case_ == u"cancel history" && phase == ServerCopyPhase::History && done >= 2000)
            || (case_ == u"cancel fingerprints" && phase == ServerCopyPhase::Fingerprints)
            || (case_ == u"cancel check" && phase == ServerCopyPhase::Check)
            || (case_ == u"cancel check history" && phase == ServerCopyPhase::Check && done > 2000);
        stops += stop;
        // The server ends the copy's session in the middle of a stream.
        if (case_ == u"cut history" && phase == ServerCopyPhase::History && done >= 2000 && !cut) {
            cut = true;
            server.values(QStringLiteral("SELECT count(pg_catalog.pg_terminate_backend(pid)) FROM pg_catalog.pg_stat_activity "
                                         "WHERE datname = pg_catalog.current_database() AND pid <> pg_catalog.pg_backend_pid()"));
        }
        return !stop;
    });
    if (case_ == u"cut history")
        QVERIFY(cut);
    // Each cancel is asked once: the copy stops at the first no.
    QCOMPARE(stops, case_.startsWith(u"cancel") ? 1 : 0);
    if (case_.startsWith(u"cancel")) {
        QCOMPARE(r.outcome, Outcome::Cancelled);
    } else {
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY(!r.error.isEmpty());
    }
    if (case_ == u"not empty")
        QCOMPARE(r.error, text(429));

    QCOMPARE(readAll(file), fileBefore);
    // The catalogue and the table went with the rows: the database is as it was.
    const QVariantList tables
        = server.values(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'"));
    if (before < 0) {
        QCOMPARE(tables, QVariantList{0});
    } else {
        QCOMPARE(server.values(QStringLiteral("SELECT count(*) FROM \"Zelvarino\"")), QVariantList{before});
    }
}

void TestServerCopy::copyRefusesOtherLayout()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vecchio.mdb"));
    {
        auto db = createFile(file);
        QVERIFY(db && createOldLayoutZelvarino(*db));
    }
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("layout"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QCOMPARE(r.outcome, Outcome::Failed);
    QVERIFY2(r.error.contains(QStringLiteral("Descrizione")), qPrintable(r.error));
    QCOMPARE(server.values(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'")),
             QVariantList{0});
}

void TestServerCopy::historyComesAlong()
{
    QTemporaryDir dir;
    const QString file = makeFileWithProof(dir);
    QVERIFY(!file.isEmpty());
    const ByteRows history = rawFileRows(file, HistorySelect);
    const ByteRows fingerprints = rawFileRows(file, FingerprintSelect);
    QVERIFY(history.size() > 2300);
    QCOMPARE(fingerprints.size(), 1);
    const QByteArray fileBefore = readAll(file);

    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("history"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    QCOMPARE(r.proofRows, qint64(history.size() + fingerprints.size()));
    QCOMPARE(readAll(file), fileBefore);

    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    const ByteRows copied = serverRows(*c, QString::fromLatin1(HistorySelect));
    QCOMPARE(copied.size(), history.size());
    for (int i = 0; i < history.size(); ++i)
        QCOMPARE(copied[i], history[i]);
    QCOMPARE(serverRows(*c, QString::fromLatin1(FingerprintSelect)), fingerprints);

    // The register goes on on the server: a change there adds to the copied history.
    auto db = engine::Database::open(server.uri(), &error);
    QVERIFY2(db, qPrintable(error));
    recordHistory(*db);
    QList<HistoryEvent> before;
    QVERIFY2(historyOfEntry(*db, 2, &before, &error), qPrintable(error));
    QCOMPARE(before.size(), 1); // the edit made on the file
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 2"));
    QVERIFY(rs && rs->moveFirst() && rs->edit());
    QVERIFY(rs->setValue(QStringLiteral("Autore"), QStringLiteral("Verdi")));
    QVERIFY2(rs->update(), qPrintable(rs->lastError()));
    QList<HistoryEvent> after;
    QVERIFY2(historyOfEntry(*db, 2, &after, &error), qPrintable(error));
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.first().action, HistoryEvent::Action::Edit);
    QCOMPARE(after.first().changes.first().after, QStringLiteral("Verdi"));
    // The deleted entry's history is there by its number too.
    QList<HistoryEvent> deleted;
    QVERIFY2(historyOfNumber(*db, 100, 2020, &deleted, &error), qPrintable(error));
    QVERIFY(std::any_of(deleted.cbegin(), deleted.cend(), [](const HistoryEvent &e) {
        return e.key == 4 && e.action == HistoryEvent::Action::Delete;
    }));
    const ArchiveCheck fax = checkArchivedFile(*db, {2, QDate(1999, 12, 31), 41}, dir.filePath(u"2026_00041.pdf"_qs));
    QCOMPARE(fax.state, ArchiveState::Unchanged);
}

namespace {

// A file with entries and documents: one of several chunks, an empty one,
// and one removed; their ids and bytes in *docs.
QString makeFileWithAttachments(const QTemporaryDir &dir, QList<std::pair<qint64, QByteArray>> *docs)
{
    const QString path = makeFile(dir, sampleEntries());
    auto db = engine::Database::open(path);
    if (path.isEmpty() || !db)
        return {};
    QByteArray big(int(2.5 * engine::AttachmentChunkBytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    const QList<std::pair<qint64, QByteArray>> wanted = {{1, big}, {2, QByteArray()}, {1, "%PDF-1.4 removed"}};
    for (const auto &[key, bytes] : wanted) {
        const QString doc = dir.filePath(QStringLiteral("doc.bin"));
        AttachmentInfo a;
        QString error;
        if (!writeBytes(doc, bytes) || !addAttachment(*db, key, doc, &a, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
        docs->append({a.id, bytes});
    }
    return removeAttachment(*db, docs->last().first) ? path : QString();
}

} // namespace

void TestServerCopy::attachmentsComeAlong()
{
    QTemporaryDir dir;
    QList<std::pair<qint64, QByteArray>> docs;
    const QString file = makeFileWithAttachments(dir, &docs);
    QVERIFY(!file.isEmpty());
    QList<AttachmentInfo> before;
    {
        auto db = engine::Database::open(file);
        QVERIFY(attachmentsOf(*db, 1, &before, nullptr, true));
    }
    QCOMPARE(before.size(), 2);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("attachments"), &error), qPrintable(error));
    qint64 chunksTold = 0;
    const ServerCopyResult r = copyRegisterToServer(file, server.uri(), [&](ServerCopyPhase phase, qint64 done, qint64) {
        if (phase == ServerCopyPhase::Attachments)
            chunksTold = done;
        return true;
    });
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    QCOMPARE(chunksTold, 4); // three of the big one, one of the removed; none for the empty one

    auto db = engine::Database::open(server.uri(), &error);
    QVERIFY2(db, qPrintable(error));
    QList<AttachmentInfo> after;
    QVERIFY(attachmentsOf(*db, 1, &after, &error, true));
    QCOMPARE(after, before);
    for (const auto &[id, bytes] : docs) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY2(readAttachment(*db, id, sink, &error), qPrintable(error));
        QVERIFY(sink.data() == bytes);
    }
    QList<AttachmentCheck> checks;
    QVERIFY(verifyAttachments(*db, &checks, &error));
    QCOMPARE(checks.size(), 3);
    for (const AttachmentCheck &c : checks)
        QCOMPARE(c.state, AttachmentState::Unchanged);
    QList<HistoryEvent> h;
    QVERIFY(historyOfEntry(*db, 1, &h, &error));
    QVERIFY(std::any_of(h.cbegin(), h.cend(), [](const HistoryEvent &e) { return e.action == HistoryEvent::Action::Detached; }));
    // The server numbers the next one past the copied ones.
    AttachmentInfo next;
    const QString doc = dir.filePath(QStringLiteral("next.txt"));
    QVERIFY(writeBytes(doc, "next"));
    QVERIFY2(addAttachment(*db, 2, doc, &next, &error), qPrintable(error));
    QVERIFY(next.id > docs.last().first);
}

// A chunk another program rewrote as text: the copy stops, nothing stays.
void TestServerCopy::damagedAttachmentStopsTheCopy()
{
    QTemporaryDir dir;
    QList<std::pair<qint64, QByteArray>> docs;
    const QString file = makeFileWithAttachments(dir, &docs);
    QVERIFY(!file.isEmpty());
    QString error;
    QVERIFY2(rawExec(file, "UPDATE ZelvarAttachmentChunk SET bytes = 'text' WHERE seq = 1", &error), qPrintable(error));
    ServerDatabase server;
    QVERIFY2(server.create(QStringLiteral("damaged"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QCOMPARE(r.outcome, Outcome::Failed);
    QVERIFY2(r.error.contains(u"not bytes"), qPrintable(r.error));
    QCOMPARE(server.values(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'zelvarino'")),
             QVariantList{0});
}

void TestServerCopy::numberingRuleComesAlong_data()
{
    QTest::addColumn<bool>("fileHasRule");
    QTest::newRow("the file's rule") << true;
    QTest::newRow("a file without one") << false;
}

// The register numbers on the server as it did in the file; a file that
// never numbered leaves the rule to the first desk that numbers.
void TestServerCopy::numberingRuleComesAlong()
{
    QFETCH(bool, fileHasRule);
    QTemporaryDir dir;
    const QString file = makeFile(dir, sampleEntries());
    QVERIFY(!file.isEmpty());
    const engine::NumberingRule rule{true, false};
    if (fileHasRule) {
        auto db = engine::Database::open(file);
        QVERIFY(db && engine::storeNumberingRule(*db, rule));
    }
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("rule"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    auto db = engine::Database::open(server.uri(), &error);
    QVERIFY2(db, qPrintable(error));
    std::optional<engine::NumberingRule> copied;
    QVERIFY(engine::readNumberingRule(*db, &copied, &error));
    QCOMPARE(copied, fileHasRule ? std::optional<engine::NumberingRule>(rule) : std::nullopt);
}

// The server sends its dates back as text, read into the form the file's
// are summed in: times of day and the years at the ends of the range.
void TestServerCopy::datesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("a time of day") << QByteArray("2026-03-04 10:20:30");
    QTest::newRow("a second past midnight") << QByteArray("2026-03-04 00:00:01");
    QTest::newRow("a minute to midnight") << QByteArray("2026-03-04 23:59:00");
    QTest::newRow("year 100") << QByteArray("0100-01-01");
    QTest::newRow("year 9999, a time") << QByteArray("9999-12-31 23:59:59");
}

void TestServerCopy::datesRoundTrip()
{
    QFETCH(QByteArray, stored);
    QTemporaryDir dir;
    const QString file = makeFile(dir, sampleEntries());
    QVERIFY(!file.isEmpty());
    QString error;
    QVERIFY2(rawExec(file, "UPDATE Zelvarino SET Data = '" + stored + "' WHERE Indice = 2", &error), qPrintable(error));
    const QList<QVariantList> rows = fileRows(file);
    ServerDatabase server;
    QVERIFY2(server.create(QStringLiteral("dates"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    QList<QVariantList> copiedRows;
    QVERIFY2(c->select(AllFields + QStringLiteral(" order by Indice"), &copiedRows), qPrintable(c->lastError()));
    QCOMPARE(copiedRows.size(), rows.size());
    QCOMPARE(copiedRows[1], rows[1]);
}

void TestServerCopy::hostileTextsRoundTrip_data()
{
    // The bytes another program left in a register file's texts.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("copied"); // false: refused, nothing left on the server
    QTest::newRow("backslash") << QByteArray("a\\b") << true;
    QTest::newRow("backslash at the end") << QByteArray("fine\\") << true;
    QTest::newRow("backslashes only") << QByteArray("\\\\\\") << true;
    QTest::newRow("looks like null") << QByteArray("\\N") << true;
    QTest::newRow("looks like the end of data") << QByteArray("\\.") << true;
    QTest::newRow("end of data on a line of its own") << QByteArray("riga\n\\.\nancora") << true;
    QTest::newRow("looks like escapes") << QByteArray("\\t\\n\\r\\x41\\101\\u00e9") << true;
    QTest::newRow("tab") << QByteArray("a\tb\t") << true;
    QTest::newRow("line feed") << QByteArray("\nuno\ndue\n") << true;
    QTest::newRow("carriage return alone") << QByteArray("a\rb\r") << true;
    QTest::newRow("crlf") << QByteArray("riga uno\r\nriga due\r\n") << true;
    QTest::newRow("control characters") << QByteArray("\x01\x07\x08\x0b\x0c\x1b\x1e\x1f\x7f") << true;
    QTest::newRow("quotes and dollars") << QByteArray("O'Brien \"x\" $$ $1 E'\\x00' %_") << true;
    QTest::newRow("only blanks") << QByteArray("   ") << true;
    QTest::newRow("unicode line ends and bom") << QByteArray("\xef\xbb\xbf" "a\xc2\x85" "b\xe2\x80\xa8" "c") << true;
    QTest::newRow("emoji and combining") << QByteArray("\xf0\x9f\x98\x80 e\xcc\x81 \xe2\x80\x8d") << true;
    // Not UTF-8: the program reads each bad sequence as U+FFFD, and copies that.
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << true;
    QTest::newRow("cut sequence at the end") << QByteArray("citt\xc3") << true;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xafz") << true;
    QTest::newRow("surrogate encoded") << QByteArray("\xed\xa0\x80\xed\xb0\x80") << true;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << true;
    QTest::newRow("latin-1 text") << QByteArray("Forl\xec, \xe0 citt\xe0") << true;
    // Far more than the copy hands over at once, escapes all through it.
    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big += "riga\t" + QByteArray::number(i) + "\\\r\n";
    QTest::newRow("long, escapes throughout") << big << true;
    // A server's texts cannot hold U+0000: refused rather than cut short.
    QTest::newRow("nul") << QByteArray("prima\0dopo", 10) << false;
    QTest::newRow("nul at the start") << QByteArray("\0", 1) << false;
}

void TestServerCopy::hostileTextsRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, copied);
    QTemporaryDir dir;
    const QString file = makeFile(dir, sampleEntries());
    QVERIFY(!file.isEmpty());
    QString error;
    {
        auto db = engine::Database::open(file, &error);
        QVERIFY2(db && ensureProofTables(*db, &error), qPrintable(error));
    }
    // In an entry's free texts and in a history row, put there by another program.
    const QByteArray hex = "CAST(X'" + bytes.toHex() + "' AS TEXT)";
    const bool fitsNote = bytes.size() <= 255; // a text field of 255 characters
    QVERIFY2(rawExec(file,
                     "UPDATE Zelvarino SET Descrizione = " + hex + ", AppoggioPerStampaNote = " + (fitsNote ? hex : "NULL")
                         + " WHERE Indice = 2; INSERT INTO ZelvarHistory(at_utc, at_local, user_name, host_name, "
                           "action, entry_key, changes) VALUES ('2020-01-01T00:00:00.000Z', '', "
                         + hex + ", 'desk', 'edit', 2, " + hex + ")",
                     &error),
             qPrintable(error));
    const QByteArray fileBefore = readAll(file);
    const QList<QVariantList> rows = fileRows(file);

    ServerDatabase server;
    QVERIFY2(server.create(QStringLiteral("hostile"), &error), qPrintable(error));
    const ServerCopyResult r = copyRegisterToServer(file, server.uri());
    QCOMPARE(readAll(file), fileBefore);
    if (!copied) {
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY2(r.error.contains(QStringLiteral("U+0000")), qPrintable(r.error));
        QCOMPARE(server.values(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'")),
                 QVariantList{0});
        return;
    }
    // The copy's own check passed, and the server holds what the program reads from the file.
    QVERIFY2(r.outcome == Outcome::Copied, qPrintable(r.error));
    const QString expected = QString::fromUtf8(bytes);
    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    QList<QVariantList> copiedRows;
    QVERIFY2(c->select(AllFields + QStringLiteral(" order by Indice"), &copiedRows), qPrintable(c->lastError()));
    QCOMPARE(copiedRows.size(), rows.size());
    QCOMPARE(copiedRows[1].at(7).toLongLong(), qint64(2));
    QCOMPARE(copiedRows[1].at(3).toString(), expected);
    if (fitsNote)
        QCOMPARE(copiedRows[1].at(9).toString(), expected);
    QCOMPARE(copiedRows[1], rows[1]);
    std::vector<QVariantList> history;
    QVERIFY2(c->querySql(QStringLiteral("SELECT user_name, changes FROM ZelvarHistory"), {}, &history),
             qPrintable(c->lastError()));
    QCOMPARE(history.size(), size_t(1));
    QCOMPARE(history[0].at(0).toString(), expected);
    QCOMPARE(history[0].at(1).toString(), expected);
}

void TestServerCopy::bulkInsert_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("badAt"); // -1: every row good
    QTest::addColumn<QString>("bad");
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("one row") << 1 << -1 << "" << false;
    QTest::newRow("one whole statement") << 200 << -1 << "" << false;
    QTest::newRow("a statement and a row") << 201 << -1 << "" << false;
    QTest::newRow("three statements, in a transaction") << 450 << -1 << "" << true;
    QTest::newRow("required field null") << 450 << 150 << "required" << false;
    QTest::newRow("text too long, in the last statement") << 450 << 420 << "long" << false;
    QTest::newRow("not a date") << 450 << 300 << "date" << false;
    QTest::newRow("counter missing") << 450 << 420 << "counter" << false;
    QTest::newRow("a value short") << 450 << 10 << "short" << false;
    QTest::newRow("a field unknown") << 450 << -1 << "unknown" << false;
    QTest::newRow("a number taken twice, in the last statement") << 450 << 430 << "duplicate" << false;
    QTest::newRow("bad row in a transaction") << 450 << 420 << "required" << true;
}

void TestServerCopy::bulkInsert()
{
    QFETCH(int, rows);
    QFETCH(int, badAt);
    QFETCH(QString, bad);
    QFETCH(bool, inTransaction);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("bulk"), &error), qPrintable(error));
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    auto c = PgConnection::open(server.uri(), &error);
    QVERIFY2(c, qPrintable(error));
    qint64 first = 0;
    QVERIFY2(c->insert(QStringLiteral("Zelvarino"), OneEntry, &first), qPrintable(c->lastError()));

    QStringList columns = BulkColumns;
    QList<QVariantList> batch;
    for (int i = 0; i < rows; ++i)
        batch << bulkRow(i);
    if (bad == u"unknown")
        columns[3] = QStringLiteral("Nome");
    if (badAt >= 0) {
        QVariantList &row = batch[badAt];
        if (bad == u"required")
            row[0] = QVariant();
        else if (bad == u"long")
            row[1] = QString(256, u'x');
        else if (bad == u"date")
            row[2] = QStringLiteral("31/02/2020");
        else if (bad == u"counter")
            row[7] = QVariant();
        else if (bad == u"short")
            row.removeLast();
        else if (bad == u"duplicate") // the server refuses it, not our checks
            row[7] = qint64(1000);
    }
    if (inTransaction)
        QVERIFY(c->beginWrite());
    const bool good = bad.isEmpty();
    const bool ok = c->insertMany(QStringLiteral("Zelvarino"), columns, batch);
    QVERIFY2(ok == good, qPrintable(c->lastError()));
    if (!good)
        QVERIFY(!c->lastError().isEmpty());
    // The connection goes on: a transaction open around the failure still stores.
    qint64 next = 0;
    QVERIFY2(c->insert(QStringLiteral("Zelvarino"), OneEntry, &next), qPrintable(c->lastError()));
    if (inTransaction)
        QVERIFY2(c->commit(), qPrintable(c->lastError()));

    QList<QVariantList> stored;
    QVERIFY2(c->select(AllFields + QStringLiteral(" order by Indice"), &stored), qPrintable(c->lastError()));
    if (!good) {
        QCOMPARE(stored.size(), 2);
        // Nothing of the failed rows moved the counter either.
        QCOMPARE(next, first + 1);
        return;
    }
    QCOMPARE(stored.size(), rows + 2);
    for (int i = 0; i < rows; ++i) {
        const QVariantList want = bulkRow(i);
        for (int f = 0; f < want.size(); ++f)
            QVERIFY2(stored[i + 1][f] == want[f] || (stored[i + 1][f].isNull() && want[f].isNull()),
                     qPrintable(QStringLiteral("row %1 field %2: %3").arg(i).arg(f).arg(stored[i + 1][f].toString())));
    }
    QCOMPARE(next, 1000 + rows);
}

void TestServerCopy::passwordFailureIsRecognised()
{
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(QStringLiteral("password"), &error), qPrintable(error));
    const QByteArray saved = qgetenv("PGPASSWORD");
    qunsetenv("PGPASSWORD");
    const auto restore = qScopeGuard([&] { qputenv("PGPASSWORD", saved); });
    QVERIFY(!connectServerRegister(server.uri(), &error));
    QVERIFY2(engine::ServerPasswords::isPasswordFailure(error), qPrintable(error));
    engine::ServerPasswords::remember(server.uri(), QStringLiteral("sbagliata"));
    QVERIFY(!connectServerRegister(server.uri(), &error));
    QVERIFY2(engine::ServerPasswords::isPasswordFailure(error), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("sbagliata")));
    engine::ServerPasswords::remember(server.uri(), QString::fromUtf8(saved));
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    engine::ServerPasswords::forget(server.uri());
}

QTEST_GUILESS_MAIN(TestServerCopy)
#include "test_server_copy.moc"
