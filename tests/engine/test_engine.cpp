// The database engine: files, table definitions, record sets, enforcement.
#include "Backends.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

using namespace enginetest;

// Checks the engine from the outside: it creates or opens a register, works on it through Database
// and Recordset calls, and compares the results with a fresh read, often through a second handle.
// Tests that need a path of their own or the raw bytes start with ZELVAR_FILES_ONLY() and work in
// m_dir; the others take a register from m_registers. The expected numbers rest on the sample,
// which has seven rows with keys 1 to 7. Where a call is refused, the tests look for an error
// text, unchanged data or both.
class TestEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Registers m_registers;
    // Empty until the first data row of lastValueOf() has made the register. The later rows open
    // the same one again, which works because that test only reads.
    QString m_lastValues; // the register of the lastValueOf rows
    QString file(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Writes two definitions with one handle, closes it at the end of the inner block, and checks
    // them through a second handle, so the answers come from the file.
    void createOpenAndMetadataRoundTrip()
    {
        ZELVAR_FILES_ONLY();
        const QString path = file(QStringLiteral("meta.mdb"));
        {
            auto db = zelvar::testing::createFile(path);
            QVERIFY(db);
            QVERIFY(db->tableNames().isEmpty());
            TableDef all;
            all.name = QStringLiteral("Tutti");
            // The arguments after the type are size, required, zero length allowed and attributes.
            // The position in this list matters below: fields[6] is B, fields[9] is S and
            // fields[10] is the counter Id, eleven in all.
            all.fields = {field(u"T"_s, FieldType::Text, 12, true, true), field(u"M"_s, FieldType::Memo),
                          field(u"D"_s, FieldType::Date, 0, true), field(u"I"_s, FieldType::Integer),
                          field(u"L"_s, FieldType::Long), field(u"Dbl"_s, FieldType::Double),
                          field(u"B"_s, FieldType::Boolean, 0, true), field(u"By"_s, FieldType::Byte),
                          field(u"C"_s, FieldType::Currency), field(u"S"_s, FieldType::Single),
                          field(u"Id"_s, FieldType::Long, 0, false, false, AutoIncrField)};
            // The key is spelt in lower case on purpose. createTable() matches it to the field L
            // without regard to case, and the definition comes back with the field's own spelling.
            all.primaryKey = {QStringLiteral("l")};
            QVERIFY2(db->createTable(all), qPrintable(db->lastError()));
            QVERIFY(db->createTable(registerLayout()));
            QVERIFY(db->ensureIndex(u"Zelvarino"_s, u"numero"_s, {u"Zelvarino"_s}));
        }
        QString err;
        auto db = Database::open(path, &err);
        QVERIFY2(db, qPrintable(err));
        QCOMPARE(db->locale(), zelvar::testing::registerLocale());
        // Only our tables; the speed index and the catalogue stay out of sight.
        QCOMPARE(db->tableNames(), QStringList({u"Tutti"_s, u"Zelvarino"_s}));
        QVERIFY(db->hasTable(u"Zelvarino"_s));
        // hasTable() is exact about case unless told otherwise, while tableDef() below finds
        // "Tutti" from "TUTTI".
        QVERIFY(!db->hasTable(u"zelvarino"_s));
        QVERIFY(db->hasTable(u"zelvarino"_s, Qt::CaseInsensitive));

        const std::optional<TableDef> t = db->tableDef(QStringLiteral("TUTTI"));
        QVERIFY(t);
        QCOMPARE(t->name, QStringLiteral("Tutti"));
        QCOMPARE(t->primaryKey, QStringList{u"L"_s});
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
        // M was defined with neither flag, so this shows that the defaults survive the file as
        // well as the flags that were set.
        QVERIFY(!t->fields[1].required);
        QVERIFY(!t->fields[1].allowZeroLength);

        const std::optional<TableDef> z = db->tableDef(u"Zelvarino"_s);
        QVERIFY(z);
        QStringList names;
        for (const Field &f : z->fields)
            names << f.name;
        QCOMPARE(names, QStringList({u"Autore"_s, u"Destinatario"_s, u"Data"_s, u"Descrizione"_s, u"Tipo"_s, u"EntrataUscita"_s,
                                     u"Zelvarino"_s, u"Indice"_s, u"Fax"_s, u"AppoggioPerStampaNote"_s}));
        QCOMPARE(z->fields[1].maxLength(), 60);
        // An unknown table gives an empty optional and leaves the reason in lastError().
        QVERIFY(!db->tableDef(u"Missing"_s));
        QVERIFY(!db->lastError().isEmpty());
    }

    // Checks the type of each value as well as its content, since callers get a QVariant whose
    // type follows the field and not the way the file keeps it.
    void valuesComeBackTyped()
    {
        ZELVAR_FILES_ONLY();
        const QString path = file(QStringLiteral("typed.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 2"));
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->value(u"Data"_s).metaType().id(), QMetaType::QDate);
        QCOMPARE(rs->value(u"Data"_s).toDate(), QDate(1998, 6, 15));
        // The field name is in lower case here and in its own spelling on the next line; both find
        // the same field.
        QCOMPARE(rs->value(u"fax"_s).metaType().id(), QMetaType::Bool);
        QCOMPARE(rs->value(u"Fax"_s).toBool(), true);
        QCOMPARE(rs->value(u"Indice"_s).toLongLong(), 2);
        QCOMPARE(rs->value(u"Descrizione"_s).toString(), QStringLiteral("Richiesta \"urgente\""));
        QVERIFY(rs->value(u"AppoggioPerStampaNote"_s).isNull());
        QCOMPARE(rs->value(0).toString(), QStringLiteral("rossetti anna")); // by position
        // An unknown field gives an invalid variant and sets the error, unlike a field that exists
        // and is null, which is checked with isNull() above.
        QVERIFY(!rs->value(u"NoSuchField"_s).isValid());
        QVERIFY(!rs->lastError().isEmpty());

        // A time of day is kept; midnight is a date alone.
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue(u"Data"_s, QDateTime(QDate(2001, 2, 3), QTime(10, 20, 30))));
        QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        QCOMPARE(rs->value(u"Data"_s).toDateTime(), QDateTime(QDate(2001, 2, 3), QTime(10, 20, 30)));
        QVERIFY(rs->edit());
        // ISO text is accepted for a date field and comes back as a QDate. The comparison with a
        // QVariant below checks the type too.
        QVERIFY(rs->setValue(u"Data"_s, QStringLiteral("2002-03-04")));
        QVERIFY(rs->update());
        QCOMPARE(rs->value(u"Data"_s), QVariant(QDate(2002, 3, 4)));
    }

    // Each row gives one value for one column and says whether the store must take it. Limits are
    // tried from both sides, such as 30 and 31 characters for Autore and 255 and 256 for
    // AppoggioPerStampaNote.
    void enforcement_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text at its size") << u"Tipo"_s << QVariant(u"1"_s) << true;
        QTest::newRow("text too long") << u"Tipo"_s << QVariant(u"12"_s) << false;
        QTest::newRow("30 chars ok") << "Autore" << QVariant(QString(30, u'a')) << true;
        QTest::newRow("31 chars") << "Autore" << QVariant(QString(31, u'a')) << false;
        // Thirty of these letters take 60 bytes in UTF-8, so the row passes only if the size
        // counts characters and not bytes.
        QTest::newRow("accents count once") << "Autore" << QVariant(QString(30, u'è')) << true;
        // Empty text is judged field by field: refused here and for Descrizione, accepted for
        // AppoggioPerStampaNote.
        QTest::newRow("empty where zero length not allowed") << u"Autore"_s << QVariant(u""_s) << false;
        QTest::newRow("blanks are text") << u"Autore"_s << QVariant(u"   "_s) << true;
        QTest::newRow("required missing") << "Destinatario" << QVariant() << false;
        QTest::newRow("zero length allowed") << u"AppoggioPerStampaNote"_s << QVariant(u""_s) << true;
        QTest::newRow("255 chars") << "AppoggioPerStampaNote" << QVariant(QString(255, u'x')) << true;
        QTest::newRow("256 chars") << "AppoggioPerStampaNote" << QVariant(QString(256, u'x')) << false;
        QTest::newRow("memo long") << "Descrizione" << QVariant(QString(5000, u'x')) << true;
        QTest::newRow("memo empty") << u"Descrizione"_s << QVariant(u""_s) << false;
        QTest::newRow("memo null") << "Descrizione" << QVariant() << true;
        QTest::newRow("date as text") << u"Data"_s << QVariant(u"31/12/1998"_s) << false;
        QTest::newRow("date garbage") << u"Data"_s << QVariant(u"abc"_s) << false;
        QTest::newRow("date invalid day") << u"Data"_s << QVariant(u"1998-02-30"_s) << false;
        QTest::newRow("date iso") << u"Data"_s << QVariant(u"1998-02-28"_s) << true;
        QTest::newRow("date QDate") << "Data" << QVariant(QDate(1998, 2, 28)) << true;
        // An invalid QDate counts as a missing value, and this field must have one.
        QTest::newRow("date invalid QDate") << "Data" << QVariant(QDate()) << false;
        // Year 99 is a valid QDate, so the refusal has to come from the engine's own lower limit.
        QTest::newRow("date before year 100") << "Data" << QVariant(QDate(99, 12, 31)) << false;
        QTest::newRow("date null") << "Data" << QVariant() << false;
        QTest::newRow("number text") << u"Zelvarino"_s << QVariant(u"12a"_s) << false;
        QTest::newRow("number digits") << u"Zelvarino"_s << QVariant(u"42"_s) << true;
        QTest::newRow("number int") << "Zelvarino" << QVariant(42) << true;
        // This is 2 to the power 31, one more than the largest signed 32-bit number.
        QTest::newRow("number past Long") << "Zelvarino" << QVariant(qint64(2147483648LL)) << false;
        // In a number field empty text is stored as null, which passes because this field is not
        // required.
        QTest::newRow("number empty = null") << u"Zelvarino"_s << QVariant(u""_s) << true;
        QTest::newRow("yes/no text") << u"Fax"_s << QVariant(u"maybe"_s) << false;
        QTest::newRow("yes/no") << "Fax" << QVariant(true) << true;
        QTest::newRow("counter") << "Indice" << QVariant(99) << false;
    }

    // Tries the value twice, in a new row that is otherwise valid and then in the first existing
    // row, and expects the same verdict both times.
    void enforcement()
    {
        ZELVAR_FILES_ONLY();
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        const QString path = file(QStringLiteral("enforce.mdb"));
        // Every data row uses the same path, and creating a register over an existing file is
        // refused, so the last one has to go first.
        QFile::remove(path);
        auto db = makeSampleDb(path);
        QVERIFY(db);
        auto rs = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(rs);
        const int before = rs->recordCount();
        const Row r = sampleRows().first();
        QVERIFY(rs->addNew());
        // Valid values for the other fields come first, so only the column under test can cause a
        // refusal.
        for (const auto &[c, v] : {std::pair<QString, QVariant>{u"Autore"_s, r.autore}, {u"Destinatario"_s, r.destinatario},
                                   {u"Data"_s, r.data}, {u"Tipo"_s, r.tipo}, {u"EntrataUscita"_s, r.entrataUscita}, {u"Fax"_s, r.fax}})
            QVERIFY(rs->setValue(c, v));
        // The refusal may come from setValue() or only from update(). The row counts as stored
        // when both succeed, and update() is not tried after a refused value.
        const bool set = rs->setValue(column, value);
        const bool stored = set && rs->update();
        QCOMPARE(stored, accepted);
        if (!accepted) {
            QVERIFY(!rs->lastError().isEmpty());
            QVERIFY(rs->isAdding()); // still pending, nothing written
            rs->cancelUpdate();
        }
        // A new set counts what is stored; the first one could be counting its own pending row.
        auto again = db->openRecordset(u"Zelvarino"_s);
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

    // A value the register cannot hold exactly is refused, naming its
    // field, when an entry is added or edited: never cut or changed. Every
    // text field, on both back ends.
    void textsKeptExactlyOrRefused_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        // A high surrogate without a low one, and below a low one alone, are not valid UTF-16 and
        // have no UTF-8 form, so they could not be stored unchanged.
        const QString lone = u"Ros"_s + QChar(0xD800) + u"si"_s;
        const QString loneLow = u"2"_s + QChar(0xDC00);
        for (const char *c : {"Autore", "Destinatario", "Descrizione", "Tipo", "EntrataUscita", "AppoggioPerStampaNote"}) {
            const QString column = QString::fromLatin1(c);
            // These two fields hold a single character. The bad values for them are cut down to
            // one character or byte, so that the refusal cannot be put down to length.
            const bool oneChar = column == u"Tipo" || column == u"EntrataUscita";
            // Starts a data row named after column and case, such as "Autore NUL", fills in the
            // column and returns the row so the caller can stream the other two values.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::newRow(qPrintable(column + u' ' + QLatin1StringView(what))) << column;
            };
            row("NUL") << QVariant(oneChar ? QString(QChar(0)) : u"Ros"_s + QChar(0) + u"si"_s) << false;
            row("lone high surrogate") << QVariant(oneChar ? QString(QChar(0xD800)) : lone) << false;
            row("lone low surrogate") << QVariant(oneChar ? QString(QChar(0xDC00)) : loneLow) << false;
            // The byte c3 opens a two-byte UTF-8 sequence, but the letter s cannot continue it; ff
            // never occurs in UTF-8.
            row("invalid UTF-8 bytes") << QVariant(oneChar ? QByteArray("\xff") : QByteArray("Ros\xc3si")) << false;
            // The explicit length of 6 is needed because the constructor would otherwise stop at
            // the NUL and test plain "Ros".
            row("NUL in bytes") << QVariant(oneChar ? QByteArray(1, '\0') : QByteArray("Ros\0si", 6)) << false;
            if (!oneChar) {
                // The four bytes are one character beyond the 16-bit range. QString holds it as a
                // proper surrogate pair, which must be accepted where a lone half is not.
                row("pair and accents") << QVariant(u"Caffè ☕ "_s + QString::fromUtf8("\xf0\x9f\x93\xa0")) << true;
                row("UTF-8 bytes") << QVariant(QByteArray("Citt\xc3\xa0")) << true;
            }
        }
    }

    void textsKeptExactlyOrRefused()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QString location;
        auto db = m_registers.sample(QStringLiteral("exact.mdb"), &location);
        QVERIFY(db);
        // Flattens each cell of the table to text in order, so that one comparison shows whether a
        // refused write changed anything anywhere.
        const auto rowsNow = [&] {
            QStringList all;
            auto rs = db->openRecordset(u"Zelvarino"_s, RecordsetType::Snapshot);
            for (rs->moveFirst(); !rs->eof(); rs->moveNext())
                for (int i = 0; i < rs->columns().size(); ++i)
                    all << rs->value(i).toString();
            return all;
        };
        const QStringList before = rowsNow();
        auto rs = db->openRecordset(u"Zelvarino"_s);
        const Row r = sampleRows().first();
        // Added, then an existing row edited.
        for (const bool adding : {true, false}) {
            QVERIFY(adding ? rs->addNew() : (rs->moveFirst() && rs->edit()));
            if (adding)
                for (const auto &[c, v] :
                     {std::pair<QString, QVariant>{u"Autore"_s, r.autore}, {u"Destinatario"_s, r.destinatario},
                      {u"Data"_s, r.data}, {u"Tipo"_s, r.tipo}, {u"EntrataUscita"_s, r.entrataUscita}, {u"Fax"_s, r.fax}})
                    QVERIFY(rs->setValue(c, v));
            // Setting the value succeeds even for bad text; the verdict falls in update(), when
            // the row is written.
            QVERIFY(rs->setValue(column, value));
            QCOMPARE(rs->update(), accepted);
            if (!accepted) {
                QVERIFY2(rs->lastError().contains(u'\'' + column + u'\''), qPrintable(rs->lastError()));
                rs->cancelUpdate();
                // The first snapshot holds for both passes, because a value that is refused when
                // added must be refused when edited too.
                QCOMPARE(rowsNow(), before);
                continue;
            }
            // Bytes are taken as UTF-8, so the expected text is their decoded form.
            const QString expected =
                value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
            // Reads the row through another handle, by the key of the row just written: the new
            // one in the first pass, the first row in the second.
            auto again = Database::open(location);
            auto stored = again->openRecordset(u"select * from Zelvarino where Indice = "_s + QString::number(rs->currentKey()));
            QVERIFY(stored && stored->hasCurrent());
            QCOMPARE(stored->value(column).toString(), expected);
        }
    }

    // A search of a thousand ORed patterns (or ANDed conditions) runs and
    // finds its rows: a chain is not nested a level per link.
    void longChainsOfConditions_data()
    {
        QTest::addColumn<QString>("joiner");
        QTest::addColumn<QString>("last"); // the condition the chain ends with
        QTest::newRow("1000 ORed patterns") << u" or "_s << u"Autore like \"ROSSI*\""_s;
        QTest::newRow("1000 ANDed conditions") << u" and "_s << u"Autore like \"ROSSINI*\""_s;
    }

    void longChainsOfConditions()
    {
        QFETCH(QString, joiner);
        QFETCH(QString, last);
        auto db = m_registers.sample(QStringLiteral("chains.mdb"));
        QVERIFY(db);
        // The last condition alone gives the expected count. It must be above zero, or a chain
        // that found nothing would pass.
        const int rows = db->openRecordset(u"select * from Zelvarino where "_s + last)->recordCount();
        QVERIFY(rows > 0);
        QStringList conditions;
        // The 999 fillers do not affect the result: patterns that match no author are ORed, and
        // patterns that match every author are ANDed. SQLite's usual limit on expression depth is
        // 1000, which a chain nested one level per link would reach.
        for (int i = 0; i < 999; ++i)
            conditions << (joiner == u" or " ? u"Autore like \"nessuno%1*\""_s.arg(i) : u"Autore like \"*\""_s);
        conditions << last;
        const QString query = u"select * from Zelvarino where "_s + conditions.join(joiner);
        auto rs = db->openRecordset(query);
        QVERIFY2(rs, qPrintable(db->lastError()));
        QCOMPARE(rs->recordCount(), rows);
        // The same query goes through the cursor as well; here it is enough that it opens.
        auto cursor = db->openCursor(query);
        QVERIFY2(cursor, qPrintable(db->lastError()));
    }

    // Follows one open set through moving, adding, editing and deleting. The steps build on each
    // other, so the expected positions and counts depend on their order.
    void dynasetBehaviour()
    {
        auto db = m_registers.sample(QStringLiteral("dynaset.mdb"));
        QVERIFY(db);
        auto rs = db->openRecordset(u"select * from Zelvarino where Autore like \"Ross*\" order by Autore"_s);
        QVERIFY2(rs, qPrintable(db->lastError()));
        QCOMPARE(rs->recordCount(), 4);
        QVERIFY(!rs->bof() && !rs->eof());
        QCOMPARE(rs->absolutePosition(), 0);
        // Matching and sorting both ignore case. columnValues() walks the set to its end, which is
        // why the next checks expect eof() and position -1.
        QCOMPARE(columnValues(*rs, u"Autore"_s),
                 QVariantList({u"rossetti anna"_s, u"Rossi"_s, u"Rossi Mario"_s, u"ROSSINI Luca"_s}));
        QVERIFY(rs->eof());
        QCOMPARE(rs->absolutePosition(), -1);
        QVERIFY(!rs->moveNext());
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->absolutePosition(), 3);
        QVERIFY(rs->movePrevious());
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Rossi Mario"));
        QVERIFY(rs->setAbsolutePosition(1));
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Rossi"));
        // Positions run from 0 to 3 for four rows, so 4 is the first one out of range.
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
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Verdi Aldo"));
        // The seven sample rows have used the keys 1 to 7.
        QCOMPARE(rs->value(u"Indice"_s).toLongLong(), 8); // the counter was filled
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Verdi Aldo"));

        // Edit, cancel, update, reload.
        QVERIFY(rs->moveFirst());
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue(u"destinatario"_s, u"Nuovo"_s));
        // During an edit, value() shows the pending value; cancelUpdate() brings back the stored
        // one.
        QCOMPARE(rs->value(u"Destinatario"_s).toString(), QStringLiteral("Nuovo"));
        rs->cancelUpdate();
        QCOMPARE(rs->value(u"Destinatario"_s).toString(), QStringLiteral("Comune di Roma"));
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue(u"Destinatario"_s, u"Nuovo"_s));
        QVERIFY(rs->update());
        // Reading the row again makes sure the new value comes from the store and not from what
        // the edit left in memory.
        QVERIFY(rs->reload());
        QCOMPARE(rs->value(u"Destinatario"_s).toString(), QStringLiteral("Nuovo"));

        // Deleting the last row of three: move next passes the end, move last shows the new last.
        QVERIFY(rs->setAbsolutePosition(4));
        QVERIFY(rs->remove());
        QVERIFY(!rs->hasCurrent());
        QCOMPARE(rs->recordCount(), 4);
        QVERIFY(!rs->moveNext());
        QVERIFY(rs->eof());
        QVERIFY(rs->moveLast());
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("ROSSINI Luca"));
        // Deleting in the middle: move next lands on the row that followed.
        QVERIFY(rs->setAbsolutePosition(1));
        QVERIFY(rs->remove());
        QVERIFY(rs->moveNext());
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Rossi Mario"));
        QCOMPARE(rs->absolutePosition(), 1);

        auto check = db->openRecordset(u"select Autore from Zelvarino"_s);
        QCOMPARE(check->recordCount(), 6); // 7 + 1 - 2
        QCOMPARE(check->columns(), QStringList{u"Autore"_s});
    }

    void emptySetAndSnapshot()
    {
        auto db = m_registers.sample(QStringLiteral("snap.mdb"));
        QVERIFY(db);
        auto none = db->openRecordset(u"select * from Zelvarino where Autore = \"Nessuno\""_s);
        QVERIFY(none);
        QCOMPARE(none->recordCount(), 0);
        QVERIFY(none->bof() && none->eof());
        QVERIFY(!none->moveFirst() && !none->moveLast());
        QVERIFY(!none->hasCurrent());
        // Moves in an empty set return false, but that is not an error, so callers can tell "no
        // rows" from a failure.
        QVERIFY(none->lastError().isEmpty());

        auto snap = db->openRecordset(u"Zelvarino"_s, RecordsetType::Snapshot);
        QVERIFY(snap);
        QCOMPARE(snap->recordCount(), 7);
        QVERIFY(!snap->isUpdatable());
        QVERIFY(!snap->addNew());
        QVERIFY(!snap->edit());
        QVERIFY(!snap->remove());
        QCOMPARE(db->openRecordset(u"Zelvarino"_s)->recordCount(), 7);
    }

    // Uses a table with a text primary key, because seek() works on a chosen index and the
    // register table has no primary key.
    void tableTypeSeek()
    {
        auto db = m_registers.empty(QStringLiteral("seek.mdb"));
        QVERIFY(db);
        TableDef codes;
        codes.name = QStringLiteral("Codici");
        codes.fields = {field(u"Codice"_s, FieldType::Text, 10, true), field(u"Nome"_s, FieldType::Text, 40)};
        codes.primaryKey = {QStringLiteral("Codice")};
        QVERIFY(db->createTable(codes));
        auto rs = db->openRecordset(u"Codici"_s, RecordsetType::Table);
        QVERIFY(rs);
        // The second code contains the double quote that delimits text in the query language, and
        // the third starts with a letter outside ASCII. Both are looked up below.
        for (const auto &[c, n] : {std::pair{"A1", "Primo"}, {"o\"k", "Virgolette"}, {"Ü-7", "Umlaut"}}) {
            QVERIFY(rs->addNew());
            QVERIFY(rs->setValue(u"Codice"_s, QString::fromUtf8(c)));
            QVERIFY(rs->setValue(u"Nome"_s, QString::fromUtf8(n)));
            QVERIFY(rs->update());
        }
        // The primary key is unique.
        QVERIFY(rs->addNew());
        QVERIFY(rs->setValue(u"Codice"_s, u"A1"_s));
        QVERIFY(!rs->update());
        rs->cancelUpdate();

        QVERIFY(!rs->seek(u"="_s, {u"A1"_s})); // no index chosen yet
        QVERIFY(!rs->setIndex(u"NoSuchIndex"_s));
        QVERIFY(rs->setIndex(u"primaryKey"_s));
        // The return value says whether the search could run and noMatch() whether it found a row.
        // A missing code therefore gives true here and then noMatch().
        QVERIFY(rs->seek(u"="_s, {u"o\"k"_s}));
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->value(u"Nome"_s).toString(), QStringLiteral("Virgolette"));
        // The stored code is written with a capital letter. SQLite's own NOCASE folds only ASCII
        // letters, so finding it takes a wider comparison.
        QVERIFY(rs->seek(u"="_s, {QString::fromUtf8("ü-7")}));
        QVERIFY(!rs->noMatch());
        QCOMPARE(rs->value(u"Nome"_s).toString(), QStringLiteral("Umlaut"));
        QVERIFY(rs->seek(u"="_s, {u"ZZ"_s}));
        QVERIFY(rs->noMatch());
        QVERIFY(!rs->hasCurrent());

        // A table without a primary key has no index to choose.
        auto z = db->openRecordset(u"Zelvarino"_s, RecordsetType::Table);
        QVERIFY(z);
        QVERIFY(!z->setIndex(u"primaryKey"_s));
        // The table type takes a table name; a query is refused.
        QVERIFY(!db->openRecordset(u"select * from Codici"_s, RecordsetType::Table));
    }

    void executeUpdate()
    {
        auto db = m_registers.sample(QStringLiteral("exec.mdb"));
        QVERIFY(db);
        int n = -1;
        // Descriptions longer than the 255 characters of the copy are cut to it.
        {
            // A newly opened set already stands on its first row, so edit() needs no move before
            // it.
            auto rs = db->openRecordset(u"select * from Zelvarino where Indice = 1"_s);
            QVERIFY(rs->edit());
            QVERIFY(rs->setValue(u"Descrizione"_s, QString(300, u'd')));
            QVERIFY(rs->update());
        }
        QVERIFY2(db->execute(u"update Zelvarino set AppoggioPerStampaNote = Descrizione"_s, &n), qPrintable(db->lastError()));
        QCOMPARE(n, 7);
        auto rs = db->openRecordset(u"select AppoggioPerStampaNote, Descrizione from Zelvarino"_s);
        // The 300 characters written above arrive as 255. The cut belongs to this copy from field
        // to field; a record set refuses text that is too long.
        QCOMPARE(rs->value(0).toString(), QString(255, u'd'));
        QVERIFY(rs->moveNext());
        QCOMPARE(rs->value(0).toString(), QStringLiteral("Richiesta \"urgente\""));
        QVERIFY(rs->moveNext());
        QVERIFY(rs->value(0).isNull()); // null copied as null

        QVERIFY(db->execute(u"update Zelvarino set Tipo = \"3\" where EntrataUscita = \"2\""_s, &n));
        QCOMPARE(n, 3);
        // A copy that would leave a required field empty fails as a whole.
        QVERIFY(!db->execute(u"update Zelvarino set Autore = Descrizione"_s));
        QVERIFY(!db->lastError().isEmpty());
        // The third row has no description, as seen above, so the copy cannot fill its author. The
        // old name must still be there.
        auto authors = db->openRecordset(u"select Autore from Zelvarino where Indice = 3"_s);
        QCOMPARE(authors->value(0).toString(), QStringLiteral("ROSSINI Luca"));
        QVERIFY(!db->execute(u"update Zelvarino set Tipo = \"12\""_s)); // too long
        QVERIFY(!db->execute(u"update Zelvarino set Indice = 5"_s));   // counter
        QVERIFY(!db->execute(u"update Zelvarino set Data = Autore"_s)); // type mismatch
        // execute() turns down a select and a delete, and the count below shows that the delete
        // removed nothing.
        QVERIFY(!db->execute(u"select * from Zelvarino"_s));
        QVERIFY(!db->execute(u"delete from Zelvarino"_s));
        QCOMPARE(db->openRecordset(u"Zelvarino"_s)->recordCount(), 7);
    }

    void lastValueOf_data()
    {
        QTest::addColumn<QString>("query");
        // Three outcomes have to fit in one column, so the text "null" stands for a row whose
        // value is null and an invalid variant for no row.
        QTest::addColumn<QVariant>("expected"); // invalid = no row; "null" = a null value
        QTest::newRow("series of a year and direction")
            << "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
               "EntrataUscita = \"1\" order by zelvarino"
            << QVariant(qint64(2));
        QTest::newRow("year only") << "select Zelvarino from Zelvarino where data between #01/01/1999# and "
                                      "#12/31/1999# order by zelvarino"
                                   << QVariant(qint64(3));
        // The second blank after "where" is part of the test; the parser must not stumble over it.
        QTest::newRow("direction only, two blanks")
            << "select Zelvarino from Zelvarino where  EntrataUscita = \"1\" order by zelvarino" << QVariant(qint64(5));
        QTest::newRow("whole table") << "select Zelvarino from Zelvarino order by zelvarino" << QVariant(qint64(5));
        QTest::newRow("empty year") << "select Zelvarino from Zelvarino where data between #01/01/2005# and "
                                       "#12/31/2005# order by zelvarino"
                                    << QVariant();
        QTest::newRow("only null numbers") << "select Zelvarino from Zelvarino where data between #01/01/2000# and "
                                              "#12/31/2000# order by zelvarino"
                                           << QVariant(u"null"_s);
        // The answer is the last row in the order asked for, so sorting downwards gives the
        // smallest number, 1.
        QTest::newRow("descending") << "select Zelvarino from Zelvarino where Zelvarino > 0 order by Zelvarino desc"
                                    << QVariant(qint64(1));
        QTest::newRow("no order = last row") << u"select Autore from Zelvarino"_s << QVariant(u"Rossi"_s);
    }

    void lastValueOf()
    {
        QFETCH(QString, query);
        QFETCH(QVariant, expected);
        if (m_lastValues.isEmpty())
            QVERIFY(m_registers.sample(QStringLiteral("last.mdb"), &m_lastValues));
        auto db = Database::open(m_lastValues);
        QVERIFY2(db, qPrintable(m_lastValues));
        // The optional tells "no row" from "a row with a null": it stays empty for the first and
        // holds a null variant for the second.
        std::optional<QVariant> v;
        QVERIFY2(db->lastValueOf(query, &v), qPrintable(db->lastError()));
        if (!expected.isValid()) {
            QVERIFY(!v.has_value());
        } else if (expected == QVariant(u"null"_s)) {
            QVERIFY(v.has_value());
            QVERIFY(v->isNull());
        } else {
            QVERIFY(v.has_value());
            QCOMPARE(*v, expected);
        }
        // Same answer as the dynaset's last row.
        auto rs = db->openRecordset(query);
        QVERIFY(rs);
        // The shortcut must agree with opening the whole set and going to its end. When moveLast()
        // fails there was no row, so the optional must be empty as well.
        if (rs->moveLast())
            QCOMPARE(rs->value(0), v ? *v : QVariant());
        else
            QVERIFY(!v.has_value());
    }

    // Adds and drops fields in a filled table, then opens the file again to see that the
    // definition and the other values survived.
    void fieldChangesKeepData()
    {
        ZELVAR_FILES_ONLY();
        const QString path = file(QStringLiteral("fields.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        // This index covers Descrizione. SQLite does not drop a column that an index uses, so
        // deleteField() has to deal with the index itself.
        QVERIFY(db->ensureIndex(u"Zelvarino"_s, u"autore"_s, {u"Autore"_s, u"Descrizione"_s}));
        QVERIFY(db->appendField(u"Zelvarino"_s, field(u"Extra"_s, FieldType::Text, 20, false, true)));
        // Field names are compared without regard to case, so "extra" clashes with "Extra".
        QVERIFY(!db->appendField(u"Zelvarino"_s, field(u"extra"_s, FieldType::Memo))); // exists
        QVERIFY(!db->appendField(u"Zelvarino"_s, field(u"Id2"_s, FieldType::Long, 0, false, false, AutoIncrField)));
        QVERIFY(!db->appendField(u"Nessuna"_s, field(u"X"_s, FieldType::Memo)));
        // A field under one of our indexes can still be deleted.
        QVERIFY2(db->deleteField(u"Zelvarino"_s, u"descrizione"_s), qPrintable(db->lastError()));
        QVERIFY(!db->deleteField(u"Zelvarino"_s, u"Descrizione"_s));
        QVERIFY(!db->deleteField(u"Zelvarino"_s, u"Indice"_s)); // the counter
        db.reset();
        db = Database::open(path);
        const auto def = db->tableDef(u"Zelvarino"_s);
        QVERIFY(def);
        // Ten fields, one added and one deleted; the new one comes last.
        QCOMPARE(def->fields.size(), 10);
        QCOMPARE(def->fields.last().name, QStringLiteral("Extra"));
        QCOMPARE(def->indexOf(u"Descrizione"_s), -1);
        auto rs = db->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QCOMPARE(rs->recordCount(), 7);
        QCOMPARE(rs->value(u"Autore"_s).toString(), QStringLiteral("Rossi Mario"));
        // Rows that were there before the field was added hold null in it.
        QVERIFY(rs->value(u"Extra"_s).isNull());
        QVERIFY(db->deleteTable(u"zelvarino"_s));
        QVERIFY(db->tableNames().isEmpty());
        QVERIFY(!db->deleteTable(u"Zelvarino"_s));
        QVERIFY(db->createTable(registerLayout()));
        // A table made again starts its counter again.
        auto fresh = db->openRecordset(u"Zelvarino"_s);
        QVERIFY(addRow(*fresh, sampleRows().first()));
        // The old table had used keys up to 7, so 1 shows that dropping it also cleared its
        // counter.
        QCOMPARE(fresh->value(u"Indice"_s).toLongLong(), 1);
    }

    // Starts each bad definition from a valid one, or from an empty one for the last, so that one
    // thing is wrong at a time. The list of tables at the end shows that no refused definition
    // left a table behind.
    void invalidDefinitions()
    {
        ZELVAR_FILES_ONLY();
        auto db = Database::create(file(u"invalid.mdb"_s), QString());
        QVERIFY(db);
        TableDef t = registerLayout();
        QVERIFY(db->createTable(t));
        QVERIFY(!db->createTable(t)); // exists
        t.name = u"ZELVARINO"_s;
        QVERIFY(!db->createTable(t)); // exists, another spelling
        // No table of this name is listed, yet creating it is refused.
        t.name = u"zelvar_meta"_s;
        QVERIFY(!db->createTable(t));
        // A new name is needed here, or the refusal would come from the name and not from the
        // repeated field.
        t.name = u"Due"_s;
        t.fields << field(u"autore"_s, FieldType::Memo);
        QVERIFY(!db->createTable(t)); // a field twice
        t = registerLayout(u"Contatori"_s);
        // The layout already has the counter Indice, and a table may have only one.
        t.fields << field(u"Altro"_s, FieldType::Long, 0, false, false, AutoIncrField);
        QVERIFY(!db->createTable(t));
        t = registerLayout(u"Lungo"_s);
        // A text field can be at most 255 characters long.
        t.fields[0].size = 300;
        QVERIFY(!db->createTable(t));
        t = TableDef();
        t.name = u"Vuota"_s;
        QVERIFY(!db->createTable(t));
        QCOMPARE(db->tableNames(), QStringList{u"Zelvarino"_s});
    }

    void twoHandlesOnOneFile()
    {
        ZELVAR_FILES_ONLY();
        const QString path = file(QStringLiteral("shared.mdb"));
        auto a = makeSampleDb(path);
        QVERIFY(a);
        auto b = Database::open(path);
        QVERIFY(b);
        auto shown = a->openRecordset(u"select * from Zelvarino order by Indice"_s);
        QVERIFY(shown);
        // The set is ordered by key, so position 2 is the row with key 3.
        QVERIFY(shown->setAbsolutePosition(2));

        // The other handle writes while the dynaset is open.
        QVERIFY2(b->execute(u"update Zelvarino set AppoggioPerStampaNote = Autore"_s), qPrintable(b->lastError()));
        auto other = b->openRecordset(u"Zelvarino"_s);
        QVERIFY(addRow(*other, sampleRows().first()));
        // In the other handle's set, position 1 is the row with key 2, which the open set also
        // holds at position 1.
        QVERIFY(other->setAbsolutePosition(1));
        QVERIFY(other->remove());

        // The dynaset sees the changed row, not the added one, and a deleted
        // row is an error, not a crash.
        QVERIFY(shown->reload());
        QCOMPARE(shown->value(u"AppoggioPerStampaNote"_s).toString(), QStringLiteral("ROSSINI Luca"));
        // The set keeps the seven rows it was opened with: the added row is not counted and the
        // deleted one keeps its place.
        QCOMPARE(shown->recordCount(), 7);
        // Landing on the deleted row fails but still moves there, so moveNext() goes on from 1 to
        // position 2, key 3.
        QVERIFY(!shown->setAbsolutePosition(1));
        QVERIFY(!shown->hasCurrent());
        QVERIFY(!shown->lastError().isEmpty());
        QVERIFY(!shown->value(u"Autore"_s).isValid());
        QVERIFY(!shown->edit());
        QVERIFY(shown->moveNext());
        QCOMPARE(shown->value(u"Indice"_s).toLongLong(), 3);
        // It can still store its own edits.
        QVERIFY(shown->edit());
        QVERIFY(shown->setValue(u"Destinatario"_s, u"Da A"_s));
        QVERIFY(shown->update());
        auto check = b->openRecordset(u"select Destinatario from Zelvarino where Indice = 3"_s);
        QCOMPARE(check->value(0).toString(), QStringLiteral("Da A"));
        // Seven rows, one added and one removed.
        QCOMPARE(b->openRecordset(u"Zelvarino"_s)->recordCount(), 7);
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
        // SQLite takes an empty file for a new, empty database, so the engine has to refuse this
        // one itself.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(8192, '\0');
        QByteArray jet(4096, '\0');
        // The explicit length is needed because the header has NUL bytes among its first four;
        // without it the copy would end at the first byte.
        jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
        QTest::newRow("old access file") << jet;
        // The 15 letters and their closing NUL make up the 16 bytes every SQLite file starts with.
        // The other 4080 bytes are junk, so a check of the opening bytes alone would let the file
        // through.
        QTest::newRow("garbage after a header") << (QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a'));
    }

    void notADatabase()
    {
        ZELVAR_FILES_ONLY();
        QFETCH(QByteArray, content);
        // Each case gets its own file, named after its tag with the blanks replaced.
        const QString path = file(QStringLiteral("notdb_%1.mdb").arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'_'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QString err;
        QVERIFY(!Database::open(path, &err));
        QVERIFY(!err.isEmpty());
        // A failed open must leave the file byte for byte as it was, and no rollback journal
        // beside it.
        QCOMPARE(readAll(path), content);
        QVERIFY(!QFile::exists(path + u"-journal"_s));
    }

    void damagedOrForeignFiles()
    {
        ZELVAR_FILES_ONLY();
        // A register file cut short.
        const QString good = file(QStringLiteral("whole.mdb"));
        {
            auto db = makeSampleDb(good);
            QVERIFY(db);
            auto rs = db->openRecordset(u"Zelvarino"_s);
            // The extra rows make the file large enough for the different cuts to fall in
            // different places.
            for (int i = 0; i < 200; ++i)
                QVERIFY(addRow(*rs, sampleRows()[i % 7]));
        }
        const QByteArray whole = readAll(good);
        // The first cut ends inside SQLite's 100-byte header. The others keep the header whole,
        // down to a file that lacks only its last 100 bytes.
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
            // Offset 68 of the SQLite header holds the four-byte application id. Zeroing it leaves
            // a sound database that no longer carries the mark of a register.
            f.seek(68);
            f.write(QByteArray(4, '\0'));
        }
        // Read after the block above has closed the file, so the changed bytes are on disk.
        const QByteArray before = readAll(foreign);
        QVERIFY(!Database::open(foreign));
        QCOMPARE(readAll(foreign), before);
    }

    void missingFileIsNotCreated()
    {
        ZELVAR_FILES_ONLY();
        // Neither the folder nor the file exists here; the second try below uses a folder that
        // does. SQLite by default creates a file that is missing, so open() must prevent that in
        // both.
        const QString path = file(QStringLiteral("missing/none.mdb"));
        QString err;
        QVERIFY(!Database::open(path, &err));
        QVERIFY(err.contains(QStringLiteral("not found")));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!Database::open(file(u"none.mdb"_s)));
        QVERIFY(!QFileInfo::exists(file(u"none.mdb"_s)));
        // create refuses an existing file and a missing folder.
        QVERIFY(makeSampleDb(file(u"exists.mdb"_s)));
        // The bytes are compared after the refused create(), so an existing register is neither
        // emptied nor touched.
        const QByteArray before = readAll(file(u"exists.mdb"_s));
        QVERIFY(!Database::create(file(u"exists.mdb"_s), QString()));
        QCOMPARE(readAll(file(u"exists.mdb"_s)), before);
        QVERIFY(!Database::create(path, QString()));
    }

    void pathsWithSpecialCharacters()
    {
        ZELVAR_FILES_ONLY();
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cartella è #1")));
        // The characters #, % and ? have a meaning of their own in SQLite's URI file names, so a
        // path passed on unescaped would point to another file.
        const QString path = file(QStringLiteral("cartella è #1/archivio 50% ?v.mdb"));
        QVERIFY(makeSampleDb(path));
        auto db = Database::open(path);
        QVERIFY(db);
        QCOMPARE(db->path(), path);
        QCOMPARE(db->openRecordset(u"Zelvarino"_s)->recordCount(), 7);
        // The folder must hold exactly this one file, which shows that the name was neither cut at
        // a special character nor decoded.
        QCOMPARE(QDir(file(QStringLiteral("cartella è #1"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("archivio 50% ?v.mdb")});
    }

    // Leaves two sets standing on rows, then has a second handle ask for the whole file, which
    // works only if reading rows does not keep a lock.
    void noReadTransactionStaysOpen()
    {
        ZELVAR_FILES_ONLY();
        const QString path = file(QStringLiteral("idle.mdb"));
        auto a = makeSampleDb(path);
        QVERIFY(a);
        auto rs = a->openRecordset(u"select * from Zelvarino order by Autore"_s);
        QVERIFY(rs->moveLast());
        (void)rs->value(u"Autore"_s);
        auto lookup = a->openRecordset(u"Zelvarino"_s, RecordsetType::Snapshot);
        // Stops part way through the snapshot, where a statement still being read would keep its
        // lock.
        QVERIFY(lookup->moveNext());
        // Another handle can take the exclusive lock: nothing of ours holds a read lock.
        auto b = Database::open(path);
        QVERIFY(b);
        // SQLite grants an exclusive lock only while no other connection holds a read lock, so
        // this would fail if either set above still had one.
        QVERIFY(sqlite3_exec(b->handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0);
        QVERIFY(sqlite3_exec(b->handle(), "COMMIT", nullptr, nullptr, nullptr) == 0);
        // A nonzero answer means the first handle has no transaction open.
        QVERIFY(sqlite3_get_autocommit(a->handle()));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
