// The database engine: files, table definitions, record sets, enforcement.
#include "EngineFixture.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace enginetest;

class TestEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void createOpenAndMetadataRoundTrip()
    {
        const QString path = file(QStringLiteral("meta.mdb"));
        {
            auto db = zelvar::testing::createFile(path);
            QVERIFY(db);
            QVERIFY(db->tableNames().isEmpty());
            TableDef all;
            all.name = QStringLiteral("Tutti");
            all.fields = {field("T", FieldType::Text, 12, true, true), field("M", FieldType::Memo),
                          field("D", FieldType::Date, 0, true), field("I", FieldType::Integer),
                          field("L", FieldType::Long), field("Dbl", FieldType::Double),
                          field("B", FieldType::Boolean, 0, true), field("By", FieldType::Byte),
                          field("C", FieldType::Currency), field("S", FieldType::Single),
                          field("Id", FieldType::Long, 0, false, false, AutoIncrField)};
            all.primaryKey = {QStringLiteral("l")};
            QVERIFY2(db->createTable(all), qPrintable(db->lastError()));
            QVERIFY(db->createTable(registerLayout()));
            QVERIFY(db->ensureIndex("Zelvarino", "numero", {"Zelvarino"}));
        }
        QString err;
        auto db = Database::open(path, &err);
        QVERIFY2(db, qPrintable(err));
        QCOMPARE(db->locale(), zelvar::testing::registerLocale());
        // Only our tables; the speed index and the catalogue stay out of sight.
        QCOMPARE(db->tableNames(), QStringList({"Tutti", "Zelvarino"}));
        QVERIFY(db->hasTable("Zelvarino"));
        QVERIFY(!db->hasTable("zelvarino"));
        QVERIFY(db->hasTable("zelvarino", Qt::CaseInsensitive));

        const std::optional<TableDef> t = db->tableDef(QStringLiteral("TUTTI"));
        QVERIFY(t);
        QCOMPARE(t->name, QStringLiteral("Tutti"));
        QCOMPARE(t->primaryKey, QStringList{"L"});
        QCOMPARE(t->fields.size(), 11);
        const Field &tf = t->fields[0];
        QCOMPARE(tf.type, FieldType::Text);
        QCOMPARE(tf.size, 12);
        QVERIFY(tf.required);
        QVERIFY(tf.allowZeroLength);
        QCOMPARE(t->fields[2].type, FieldType::Date);
        QVERIFY(t->fields[2].required);
        QCOMPARE(t->fields[6].type, FieldType::Boolean);
        QCOMPARE(t->fields[9].type, FieldType::Single);
        QVERIFY(t->fields[10].isAutoIncrement());
        QVERIFY(!t->fields[1].required);
        QVERIFY(!t->fields[1].allowZeroLength);

        const std::optional<TableDef> z = db->tableDef("Zelvarino");
        QVERIFY(z);
        QStringList names;
        for (const Field &f : z->fields)
            names << f.name;
        QCOMPARE(names, QStringList({"Autore", "Destinatario", "Data", "Descrizione", "Tipo", "EntrataUscita",
                                     "Zelvarino", "Indice", "Fax", "AppoggioPerStampaNote"}));
        QCOMPARE(z->fields[1].maxLength(), 60);
        QVERIFY(!db->tableDef("Missing"));
        QVERIFY(!db->lastError().isEmpty());
    }

    void valuesComeBackTyped()
    {
        const QString path = file(QStringLiteral("typed.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 2"));
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->value("Data").metaType().id(), QMetaType::QDate);
        QCOMPARE(rs->value("Data").toDate(), QDate(1998, 6, 15));
        QCOMPARE(rs->value("fax").metaType().id(), QMetaType::Bool);
        QCOMPARE(rs->value("Fax").toBool(), true);
        QCOMPARE(rs->value("Indice").toLongLong(), 2);
        QCOMPARE(rs->value("Descrizione").toString(), QStringLiteral("Richiesta \"urgente\""));
        QVERIFY(rs->value("AppoggioPerStampaNote").isNull());
        QCOMPARE(rs->value(0).toString(), QStringLiteral("rossetti anna")); // by position
        QVERIFY(!rs->value("NoSuchField").isValid());
        QVERIFY(!rs->lastError().isEmpty());

        // A time of day is kept; midnight is a date alone.
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue("Data", QDateTime(QDate(2001, 2, 3), QTime(10, 20, 30))));
        QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        QCOMPARE(rs->value("Data").toDateTime(), QDateTime(QDate(2001, 2, 3), QTime(10, 20, 30)));
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue("Data", QStringLiteral("2002-03-04")));
        QVERIFY(rs->update());
        QCOMPARE(rs->value("Data"), QVariant(QDate(2002, 3, 4)));
    }

    void enforcement_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text at its size") << "Tipo" << QVariant("1") << true;
        QTest::newRow("text too long") << "Tipo" << QVariant("12") << false;
        QTest::newRow("30 chars ok") << "Autore" << QVariant(QString(30, u'a')) << true;
        QTest::newRow("31 chars") << "Autore" << QVariant(QString(31, u'a')) << false;
        QTest::newRow("accents count once") << "Autore" << QVariant(QString(30, u'è')) << true;
        QTest::newRow("empty where zero length not allowed") << "Autore" << QVariant("") << false;
        QTest::newRow("blanks are text") << "Autore" << QVariant("   ") << true;
        QTest::newRow("required missing") << "Destinatario" << QVariant() << false;
        QTest::newRow("zero length allowed") << "AppoggioPerStampaNote" << QVariant("") << true;
        QTest::newRow("255 chars") << "AppoggioPerStampaNote" << QVariant(QString(255, u'x')) << true;
        QTest::newRow("256 chars") << "AppoggioPerStampaNote" << QVariant(QString(256, u'x')) << false;
        QTest::newRow("memo long") << "Descrizione" << QVariant(QString(5000, u'x')) << true;
        QTest::newRow("memo empty") << "Descrizione" << QVariant("") << false;
        QTest::newRow("memo null") << "Descrizione" << QVariant() << true;
        QTest::newRow("date as text") << "Data" << QVariant("31/12/1998") << false;
        QTest::newRow("date garbage") << "Data" << QVariant("abc") << false;
        QTest::newRow("date invalid day") << "Data" << QVariant("1998-02-30") << false;
        QTest::newRow("date iso") << "Data" << QVariant("1998-02-28") << true;
        QTest::newRow("date QDate") << "Data" << QVariant(QDate(1998, 2, 28)) << true;
        QTest::newRow("date invalid QDate") << "Data" << QVariant(QDate()) << false;
        QTest::newRow("date before year 100") << "Data" << QVariant(QDate(99, 12, 31)) << false;
        QTest::newRow("date null") << "Data" << QVariant() << false;
        QTest::newRow("number text") << "Zelvarino" << QVariant("12a") << false;
        QTest::newRow("number digits") << "Zelvarino" << QVariant("42") << true;
        QTest::newRow("number int") << "Zelvarino" << QVariant(42) << true;
        QTest::newRow("number past Long") << "Zelvarino" << QVariant(qint64(2147483648LL)) << false;
        QTest::newRow("number empty = null") << "Zelvarino" << QVariant("") << true;
        QTest::newRow("yes/no text") << "Fax" << QVariant("maybe") << false;
        QTest::newRow("yes/no") << "Fax" << QVariant(true) << true;
        QTest::newRow("counter") << "Indice" << QVariant(99) << false;
    }

    void enforcement()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        const QString path = file(QStringLiteral("enforce.mdb"));
        QFile::remove(path);
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto rs = db->openRecordset("Zelvarino");
        QVERIFY(rs);
        const int before = rs->recordCount();
        const Row r = sampleRows().first();
        QVERIFY(rs->addNew());
        for (const auto &[c, v] : {std::pair<QString, QVariant>{"Autore", r.autore}, {"Destinatario", r.destinatario},
                                   {"Data", r.data}, {"Tipo", r.tipo}, {"EntrataUscita", r.entrataUscita}, {"Fax", r.fax}})
            QVERIFY(rs->setValue(c, v));
        const bool set = rs->setValue(column, value);
        const bool stored = set && rs->update();
        QCOMPARE(stored, accepted);
        if (!accepted) {
            QVERIFY(!rs->lastError().isEmpty());
            QVERIFY(rs->isAdding()); // still pending, nothing written
            rs->cancelUpdate();
        }
        auto again = db->openRecordset("Zelvarino");
        QCOMPARE(again->recordCount(), before + (accepted ? 1 : 0));

        // The same rules hold when an existing row is edited.
        QVERIFY(rs->moveFirst());
        QVERIFY(rs->edit());
        if (rs->setValue(column, value)) {
            QCOMPARE(rs->update(), accepted);
        } else {
            QVERIFY(!accepted);
        }
    }

    void dynasetBehaviour()
    {
        const QString path = file(QStringLiteral("dynaset.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto rs = db->openRecordset("select * from Zelvarino where Autore like \"Ross*\" order by Autore");
        QVERIFY2(rs, qPrintable(db->lastError()));
        QCOMPARE(rs->recordCount(), 4);
        QVERIFY(!rs->bof() && !rs->eof());
        QCOMPARE(rs->absolutePosition(), 0);
        QCOMPARE(columnValues(*rs, "Autore"),
                 QVariantList({"rossetti anna", "Rossi", "Rossi Mario", "ROSSINI Luca"}));
        QVERIFY(rs->eof());
        QCOMPARE(rs->absolutePosition(), -1);
        QVERIFY(!rs->moveNext());
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->absolutePosition(), 3);
        QVERIFY(rs->movePrevious());
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Rossi Mario"));
        QVERIFY(rs->setAbsolutePosition(1));
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Rossi"));
        QVERIFY(!rs->setAbsolutePosition(4));
        QVERIFY(rs->moveFirst());
        QVERIFY(!rs->movePrevious());
        QVERIFY(rs->bof());

        // A row added through the set joins it at the end, whatever the order.
        Row extra = sampleRows().first();
        extra.autore = QStringLiteral("Verdi Aldo"); // does not even match the condition
        QVERIFY(addRow(*rs, extra));
        QCOMPARE(rs->recordCount(), 5);
        QCOMPARE(rs->absolutePosition(), 4);
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Verdi Aldo"));
        QCOMPARE(rs->value("Indice").toLongLong(), 8); // the counter was filled
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Verdi Aldo"));

        // Edit, cancel, update, reload.
        QVERIFY(rs->moveFirst());
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue("destinatario", "Nuovo"));
        QCOMPARE(rs->value("Destinatario").toString(), QStringLiteral("Nuovo"));
        rs->cancelUpdate();
        QCOMPARE(rs->value("Destinatario").toString(), QStringLiteral("Comune di Roma"));
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue("Destinatario", "Nuovo"));
        QVERIFY(rs->update());
        QVERIFY(rs->reload());
        QCOMPARE(rs->value("Destinatario").toString(), QStringLiteral("Nuovo"));

        // Deleting the last row of three: move next passes the end, move last shows the new last.
        QVERIFY(rs->setAbsolutePosition(4));
        QVERIFY(rs->remove());
        QVERIFY(!rs->hasCurrent());
        QCOMPARE(rs->recordCount(), 4);
        QVERIFY(!rs->moveNext());
        QVERIFY(rs->eof());
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("ROSSINI Luca"));
        // Deleting in the middle: move next lands on the row that followed.
        QVERIFY(rs->setAbsolutePosition(1));
        QVERIFY(rs->remove());
        QVERIFY(rs->moveNext());
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Rossi Mario"));
        QCOMPARE(rs->absolutePosition(), 1);

        auto check = db->openRecordset("select Autore from Zelvarino");
        QCOMPARE(check->recordCount(), 6); // 7 + 1 - 2
        QCOMPARE(check->columns(), QStringList{"Autore"});
    }

    void emptySetAndSnapshot()
    {
        const QString path = file(QStringLiteral("snap.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto none = db->openRecordset("select * from Zelvarino where Autore = \"Nessuno\"");
        QVERIFY(none);
        QCOMPARE(none->recordCount(), 0);
        QVERIFY(none->bof() && none->eof());
        QVERIFY(!none->moveFirst() && !none->moveLast());
        QVERIFY(!none->hasCurrent());
        QVERIFY(none->lastError().isEmpty());

        auto snap = db->openRecordset("Zelvarino", RecordsetType::Snapshot);
        QVERIFY(snap);
        QCOMPARE(snap->recordCount(), 7);
        QVERIFY(!snap->isUpdatable());
        QVERIFY(!snap->addNew());
        QVERIFY(!snap->edit());
        QVERIFY(!snap->remove());
        QCOMPARE(db->openRecordset("Zelvarino")->recordCount(), 7);
    }

    void tableTypeSeek()
    {
        const QString path = file(QStringLiteral("seek.mdb"));
        auto db = Database::create(path, QString());
        QVERIFY(db);
        TableDef codes;
        codes.name = QStringLiteral("Codici");
        codes.fields = {field("Codice", FieldType::Text, 10, true), field("Nome", FieldType::Text, 40)};
        codes.primaryKey = {QStringLiteral("Codice")};
        QVERIFY(db->createTable(codes));
        auto rs = db->openRecordset("Codici", RecordsetType::Table);
        QVERIFY(rs);
        for (const auto &[c, n] : {std::pair{"A1", "Primo"}, {"o\"k", "Virgolette"}, {"Ü-7", "Umlaut"}}) {
            QVERIFY(rs->addNew());
            QVERIFY(rs->setValue("Codice", QString::fromUtf8(c)));
            QVERIFY(rs->setValue("Nome", QString::fromUtf8(n)));
            QVERIFY(rs->update());
        }
        // The primary key is unique.
        QVERIFY(rs->addNew());
        QVERIFY(rs->setValue("Codice", "A1"));
        QVERIFY(!rs->update());
        rs->cancelUpdate();

        QVERIFY(!rs->seek("=", {"A1"})); // no index chosen yet
        QVERIFY(!rs->setIndex("NoSuchIndex"));
        QVERIFY(rs->setIndex("primaryKey"));
        QVERIFY(rs->seek("=", {"o\"k"}));
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->value("Nome").toString(), QStringLiteral("Virgolette"));
        QVERIFY(rs->seek("=", {QString::fromUtf8("ü-7")}));
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->value("Nome").toString(), QStringLiteral("Umlaut"));
        QVERIFY(rs->seek("=", {"ZZ"}));
        QVERIFY(rs->noMatch());
        QVERIFY(!rs->hasCurrent());

        // A table without a primary key has no index to choose.
        QVERIFY(db->createTable(registerLayout()));
        auto z = db->openRecordset("Zelvarino", RecordsetType::Table);
        QVERIFY(z);
        QVERIFY(!z->setIndex("primaryKey"));
        QVERIFY(!db->openRecordset("select * from Codici", RecordsetType::Table));
    }

    void executeUpdate()
    {
        const QString path = file(QStringLiteral("exec.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        int n = -1;
        // Descriptions longer than the 255 characters of the copy are cut to it.
        {
            auto rs = db->openRecordset("select * from Zelvarino where Indice = 1");
            QVERIFY(rs->edit());
            QVERIFY(rs->setValue("Descrizione", QString(300, u'd')));
            QVERIFY(rs->update());
        }
        QVERIFY2(db->execute("update Zelvarino set AppoggioPerStampaNote = Descrizione", &n), qPrintable(db->lastError()));
        QCOMPARE(n, 7);
        auto rs = db->openRecordset("select AppoggioPerStampaNote, Descrizione from Zelvarino");
        QCOMPARE(rs->value(0).toString(), QString(255, u'd'));
        QVERIFY(rs->moveNext());
        QCOMPARE(rs->value(0).toString(), QStringLiteral("Richiesta \"urgente\""));
        QVERIFY(rs->moveNext());
        QVERIFY(rs->value(0).isNull()); // null copied as null

        QVERIFY(db->execute("update Zelvarino set Tipo = \"3\" where EntrataUscita = \"2\"", &n));
        QCOMPARE(n, 3);
        // A copy that would leave a required field empty fails as a whole.
        QVERIFY(!db->execute("update Zelvarino set Autore = Descrizione"));
        QVERIFY(!db->lastError().isEmpty());
        auto authors = db->openRecordset("select Autore from Zelvarino where Indice = 3");
        QCOMPARE(authors->value(0).toString(), QStringLiteral("ROSSINI Luca"));
        QVERIFY(!db->execute("update Zelvarino set Tipo = \"12\"")); // too long
        QVERIFY(!db->execute("update Zelvarino set Indice = 5"));   // counter
        QVERIFY(!db->execute("update Zelvarino set Data = Autore")); // type mismatch
        QVERIFY(!db->execute("select * from Zelvarino"));
        QVERIFY(!db->execute("delete from Zelvarino"));
        QCOMPARE(db->openRecordset("Zelvarino")->recordCount(), 7);
    }

    void lastValueOf_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QVariant>("expected"); // invalid = no row; "null" = a null value
        QTest::newRow("series of a year and direction")
            << "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
               "EntrataUscita = \"1\" order by zelvarino"
            << QVariant(qint64(2));
        QTest::newRow("year only") << "select Zelvarino from Zelvarino where data between #01/01/1999# and "
                                      "#12/31/1999# order by zelvarino"
                                   << QVariant(qint64(3));
        QTest::newRow("direction only, two blanks")
            << "select Zelvarino from Zelvarino where  EntrataUscita = \"1\" order by zelvarino" << QVariant(qint64(5));
        QTest::newRow("whole table") << "select Zelvarino from Zelvarino order by zelvarino" << QVariant(qint64(5));
        QTest::newRow("empty year") << "select Zelvarino from Zelvarino where data between #01/01/2005# and "
                                       "#12/31/2005# order by zelvarino"
                                    << QVariant();
        QTest::newRow("only null numbers") << "select Zelvarino from Zelvarino where data between #01/01/2000# and "
                                              "#12/31/2000# order by zelvarino"
                                           << QVariant("null");
        QTest::newRow("descending") << "select Zelvarino from Zelvarino where Zelvarino > 0 order by Zelvarino desc"
                                    << QVariant(qint64(1));
        QTest::newRow("no order = last row") << "select Autore from Zelvarino" << QVariant("Rossi");
    }

    void lastValueOf()
    {
        QFETCH(QString, query);
        QFETCH(QVariant, expected);
        const QString path = file(QStringLiteral("last.mdb"));
        if (!QFile::exists(path))
            QVERIFY(makeSampleDb(path));
        auto db = Database::open(path);
        QVERIFY(db);
        std::optional<QVariant> v;
        QVERIFY2(db->lastValueOf(query, &v), qPrintable(db->lastError()));
        if (!expected.isValid()) {
            QVERIFY(!v.has_value());
        } else if (expected == QVariant("null")) {
            QVERIFY(v.has_value());
            QVERIFY(v->isNull());
        } else {
            QVERIFY(v.has_value());
            QCOMPARE(*v, expected);
        }
        // Same answer as the dynaset's last row.
        auto rs = db->openRecordset(query);
        QVERIFY(rs);
        if (rs->moveLast())
            QCOMPARE(rs->value(0), v ? *v : QVariant());
        else
            QVERIFY(!v.has_value());
    }

    void fieldChangesKeepData()
    {
        const QString path = file(QStringLiteral("fields.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        QVERIFY(db->ensureIndex("Zelvarino", "autore", {"Autore", "Descrizione"}));
        QVERIFY(db->appendField("Zelvarino", field("Extra", FieldType::Text, 20, false, true)));
        QVERIFY(!db->appendField("Zelvarino", field("extra", FieldType::Memo))); // exists
        QVERIFY(!db->appendField("Zelvarino", field("Id2", FieldType::Long, 0, false, false, AutoIncrField)));
        QVERIFY(!db->appendField("Nessuna", field("X", FieldType::Memo)));
        // A field under one of our indexes can still be deleted.
        QVERIFY2(db->deleteField("Zelvarino", "descrizione"), qPrintable(db->lastError()));
        QVERIFY(!db->deleteField("Zelvarino", "Descrizione"));
        QVERIFY(!db->deleteField("Zelvarino", "Indice")); // the counter
        db.reset();
        db = Database::open(path);
        const auto def = db->tableDef("Zelvarino");
        QVERIFY(def);
        QCOMPARE(def->fields.size(), 10);
        QCOMPARE(def->fields.last().name, QStringLiteral("Extra"));
        QCOMPARE(def->indexOf("Descrizione"), -1);
        auto rs = db->openRecordset("select * from Zelvarino order by Indice");
        QCOMPARE(rs->recordCount(), 7);
        QCOMPARE(rs->value("Autore").toString(), QStringLiteral("Rossi Mario"));
        QVERIFY(rs->value("Extra").isNull());
        QVERIFY(db->deleteTable("zelvarino"));
        QVERIFY(db->tableNames().isEmpty());
        QVERIFY(!db->deleteTable("Zelvarino"));
        QVERIFY(db->createTable(registerLayout()));
        // A table made again starts its counter again.
        auto fresh = db->openRecordset("Zelvarino");
        QVERIFY(addRow(*fresh, sampleRows().first()));
        QCOMPARE(fresh->value("Indice").toLongLong(), 1);
    }

    void invalidDefinitions()
    {
        auto db = Database::create(file("invalid.mdb"), QString());
        QVERIFY(db);
        TableDef t = registerLayout();
        QVERIFY(db->createTable(t));
        QVERIFY(!db->createTable(t)); // exists
        t.name = "ZELVARINO";
        QVERIFY(!db->createTable(t)); // exists, another spelling
        t.name = "zelvar_meta";
        QVERIFY(!db->createTable(t));
        t.name = "Due";
        t.fields << field("autore", FieldType::Memo);
        QVERIFY(!db->createTable(t)); // a field twice
        t = registerLayout("Contatori");
        t.fields << field("Altro", FieldType::Long, 0, false, false, AutoIncrField);
        QVERIFY(!db->createTable(t));
        t = registerLayout("Lungo");
        t.fields[0].size = 300;
        QVERIFY(!db->createTable(t));
        t = TableDef();
        t.name = "Vuota";
        QVERIFY(!db->createTable(t));
        QCOMPARE(db->tableNames(), QStringList{"Zelvarino"});
    }

    void twoHandlesOnOneFile()
    {
        const QString path = file(QStringLiteral("shared.mdb"));
        auto a = makeSampleDb(path);
        QVERIFY(a);
        auto b = Database::open(path);
        QVERIFY(b);
        auto shown = a->openRecordset("select * from Zelvarino order by Indice");
        QVERIFY(shown);
        QVERIFY(shown->setAbsolutePosition(2));

        // The other handle writes while the dynaset is open.
        QVERIFY2(b->execute("update Zelvarino set AppoggioPerStampaNote = Autore"), qPrintable(b->lastError()));
        auto other = b->openRecordset("Zelvarino");
        QVERIFY(addRow(*other, sampleRows().first()));
        QVERIFY(other->setAbsolutePosition(1));
        QVERIFY(other->remove());

        // The dynaset sees the changed row, not the added one, and a deleted
        // row is an error, not a crash.
        QVERIFY(shown->reload());
        QCOMPARE(shown->value("AppoggioPerStampaNote").toString(), QStringLiteral("ROSSINI Luca"));
        QCOMPARE(shown->recordCount(), 7);
        QVERIFY(!shown->setAbsolutePosition(1));
        QVERIFY(!shown->hasCurrent());
        QVERIFY(!shown->lastError().isEmpty());
        QVERIFY(!shown->value("Autore").isValid());
        QVERIFY(!shown->edit());
        QVERIFY(shown->moveNext());
        QCOMPARE(shown->value("Indice").toLongLong(), 3);
        // It can still store its own edits.
        QVERIFY(shown->edit());
        QVERIFY(shown->setValue("Destinatario", "Da A"));
        QVERIFY(shown->update());
        auto check = b->openRecordset("select Destinatario from Zelvarino where Indice = 3");
        QCOMPARE(check->value(0).toString(), QStringLiteral("Da A"));
        QCOMPARE(b->openRecordset("Zelvarino")->recordCount(), 7);
        // Closing the database closes its record sets.
        a->close();
        QVERIFY(!shown->isOpen());
        QVERIFY(!shown->moveFirst());
        QVERIFY(!shown->value(0).isValid());
    }

    void notADatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("C:\\Zelvar\\archivio.mdb\r\nsecond line\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(8192, '\0');
        QByteArray jet(4096, '\0');
        jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
        QTest::newRow("old access file") << jet;
        QTest::newRow("garbage after a header") << (QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a'));
    }

    void notADatabase()
    {
        QFETCH(QByteArray, content);
        const QString path = file(QStringLiteral("notdb_%1.mdb").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QString err;
        QVERIFY(!Database::open(path, &err));
        QVERIFY(!err.isEmpty());
        QCOMPARE(readAll(path), content);
        QVERIFY(!QFile::exists(path + "-journal"));
    }

    void damagedOrForeignFiles()
    {
        // A register file cut short.
        const QString good = file(QStringLiteral("whole.mdb"));
        {
            auto db = makeSampleDb(good);
            QVERIFY(db);
            auto rs = db->openRecordset("Zelvarino");
            for (int i = 0; i < 200; ++i)
                QVERIFY(addRow(*rs, sampleRows()[i % 7]));
        }
        const QByteArray whole = readAll(good);
        for (const qsizetype cut : {qsizetype(50), qsizetype(4096), whole.size() / 2, whole.size() - 100}) {
            const QString path = file(QStringLiteral("cut_%1.mdb").arg(cut));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(whole.left(cut));
            f.close();
            QString err;
            QVERIFY2(!Database::open(path, &err), qPrintable(QString::number(cut)));
            QVERIFY(!err.isEmpty());
            QCOMPARE(readAll(path), whole.left(cut));
        }
        // An SQLite file of another program.
        const QString foreign = file(QStringLiteral("foreign.db"));
        {
            QFile::copy(good, foreign);
            QFile f(foreign);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(68);
            f.write(QByteArray(4, '\0'));
        }
        const QByteArray before = readAll(foreign);
        QVERIFY(!Database::open(foreign));
        QCOMPARE(readAll(foreign), before);
    }

    void missingFileIsNotCreated()
    {
        const QString path = file(QStringLiteral("missing/none.mdb"));
        QString err;
        QVERIFY(!Database::open(path, &err));
        QVERIFY(err.contains(QStringLiteral("not found")));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!Database::open(file("none.mdb")));
        QVERIFY(!QFileInfo::exists(file("none.mdb")));
        // create refuses an existing file and a missing folder.
        QVERIFY(makeSampleDb(file("exists.mdb")));
        const QByteArray before = readAll(file("exists.mdb"));
        QVERIFY(!Database::create(file("exists.mdb"), QString()));
        QCOMPARE(readAll(file("exists.mdb")), before);
        QVERIFY(!Database::create(path, QString()));
    }

    void pathsWithSpecialCharacters()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cartella è #1")));
        const QString path = file(QStringLiteral("cartella è #1/archivio 50% ?v.mdb"));
        QVERIFY(makeSampleDb(path));
        auto db = Database::open(path);
        QVERIFY(db);
        QCOMPARE(db->path(), path);
        QCOMPARE(db->openRecordset("Zelvarino")->recordCount(), 7);
        QCOMPARE(QDir(file(QStringLiteral("cartella è #1"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("archivio 50% ?v.mdb")});
    }

    void noReadTransactionStaysOpen()
    {
        const QString path = file(QStringLiteral("idle.mdb"));
        auto a = makeSampleDb(path);
        QVERIFY(a);
        auto rs = a->openRecordset("select * from Zelvarino order by Autore");
        QVERIFY(rs->moveLast());
        (void)rs->value("Autore");
        auto lookup = a->openRecordset("Zelvarino", RecordsetType::Snapshot);
        QVERIFY(lookup->moveNext());
        // Another handle can take the exclusive lock: nothing of ours holds a read lock.
        auto b = Database::open(path);
        QVERIFY(b);
        QVERIFY(sqlite3_exec(b->handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0);
        QVERIFY(sqlite3_exec(b->handle(), "COMMIT", nullptr, nullptr, nullptr) == 0);
        QVERIFY(sqlite3_get_autocommit(a->handle()));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
