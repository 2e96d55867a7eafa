// Importing registers kept in Access files: the files Access wrote, read by
// the helper under the test build's sanitizers, compared with what a second
// reader (mdb-reader, expected.json) saw; dates, code pages and long texts
// from same-length patches of those files; damaged files; the register's
// rules. Registers are files, or server databases in the _server run.

#include "Files.h"
#include "ImportFixture.h"
#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "util/Dates.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include "resources/Strings.h"

using namespace zelvar;
using namespace zelvar::testing;

namespace {

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

// "Autore=A" maps a column, "Tipo:=1" gives a fixed value.
ImportMapping mappingOf(const AccessTable &t, const QStringList &spec)
{
    // Looking for ":=" first matters because it contains "=": "Tipo:=1" split at "=" would give
    // the field name "Tipo:", which matches nothing. "Autore=A" becomes the position of column A
    // in the table. A name that matches no field is passed over silently, so a misspelt spec
    // leaves that field unmapped.
    ImportMapping m;
    m.table = t.name;
    for (const QString &s : spec) {
        const bool fixed = s.contains(QStringLiteral(":="));
        const QStringList kv = s.split(fixed ? QStringLiteral(":=") : QStringLiteral("="));
        for (int i = 0; i < ImportFieldCount; ++i)
            if (importFieldName(ImportField(i)) == kv[0]) {
                if (fixed)
                    m.fields[size_t(i)].fixed = kv[1];
                else
                    m.fields[size_t(i)].column = t.indexOf(kv[1]);
            }
    }
    return m;
}

AccessTable tableOf(const QString &file, const QString &name)
{
    // Runs the reader once just to list the tables, with the default options, whatever options the
    // import itself will use. When the table is not found, the warning carries the reader's reason
    // and the caller gets an empty table.
    QList<AccessTable> tables;
    const AccessReadResult r = listAccessTables(file, importOptions().reader, &tables);
    for (const AccessTable &t : std::as_const(tables))
        if (t.name == name)
            return t;
    qWarning() << "no table" << name << int(r.failure) << r.detail;
    return {};
}

// What the register should hold for a cell mdb-reader read.
QString expectedText(const QJsonValue &v, const QString &field)
{
    // A missing Fax is expected as "0" because the register keeps a yes or no there; any other
    // missing value stays null.
    if (v.isNull())
        return field == u"Fax" ? QStringLiteral("0") : QStringLiteral("<null>");
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Seventeen significant digits identify a double exactly, and a whole number still prints
    // plainly: 3 gives "3".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    // Long values are kept in expected.json as an object with their hash; storedText() brings the
    // register's side to the same form.
    if (v.isObject())
        return QStringLiteral("sha256:") + v.toObject().value(QStringLiteral("sha256")).toString();
    const QString s = v.toString();
    // "1974-09-21T00:00:00" becomes "1974-09-21", the way the register's text shows a date without
    // a time. A date with a time of day is left as it is.
    if (field == u"Data" && s.endsWith(QStringLiteral("T00:00:00")))
        return s.left(10);
    return s;
}

QString storedText(const QString &s)
{
    // Texts of up to 200 characters stay readable in a failed comparison; from 201 on they are
    // compared by the hash of their UTF-8 bytes.
    if (s.size() > 200)
        return QStringLiteral("sha256:")
            + QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex());
    return s;
}

// Most tests follow one path: newRegister() makes an empty register, import() lists the table,
// turns a short spec into a mapping and runs the import, and registerEntries() or registerState()
// shows what was stored. Tests of a failure take registerState() before and after and require the
// two to be equal. Each test makes its own register, so their order does not matter.
class TestAccessImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by registers, patched copies and damaged copies, so that each gets a name of its own
    // in m_dir.
    int m_serial = 0;

    QString newRegister()
    {
        QString error;
        // The path is only a proposal: registerLocation() decides where the register really is, so
        // tests must use the location returned. QVERIFY cannot be used in a function that returns
        // a value, so a failure is logged here and shows in the test that uses the register.
        const QString location = registerLocation(m_dir.filePath(QStringLiteral("reg%1.zdb").arg(++m_serial)), &error);
        if (location.isEmpty() || !createRegister(location, &error))
            qWarning() << "register:" << error;
        return location;
    }

    // The import of one table with a mapping spec; the table is read first.
    ImportResult import(const QString &location, const QString &file, const QString &table, const QStringList &spec,
                        ImportOptions o = importOptions())
    {
        // The spec names columns but the mapping holds their positions, so the table has to be
        // read before the mapping can be built.
        const AccessTable t = tableOf(file, table);
        return importAccessTable(location, file, mappingOf(t, spec), o);
    }

    // A patched Table1 whose row "abcdefg" has another date or text.
    QString patchedTable1(const QString &name, const QByteArray &from, const QByteArray &to, bool jet3 = false,
                          quint16 codePage = 0)
    {
        QByteArray bytes = accessBytes(name);
        const QList<qsizetype> at = occurrences(bytes, from);
        // The pattern must occur exactly once, or the patch could hit some other place in the
        // file. Equal lengths keep every offset inside the file valid. When either rule fails the
        // result is an empty path, which the callers check.
        if (at.size() != 1 || from.size() != to.size()) {
            qWarning() << "patch of" << name << "finds" << at.size();
            return {};
        }
        bytes.replace(at[0], to.size(), to);
        // 0 leaves the header as Access wrote it.
        if (codePage)
            bytes = withHeaderCodePage(bytes, codePage);
        Q_UNUSED(jet3)
        return writeCopy(m_dir, QStringLiteral("p%1-").arg(++m_serial) + name, bytes);
    }

    // Table1 has two rows, and column E, which gives the number, is 0 in the first. An import with
    // this spec therefore refuses one row before a test adds any trouble of its own, and stores at
    // most one entry.
    const QStringList table1Spec = {QStringLiteral("Autore=A"),  QStringLiteral("Destinatario=B"),
                                    QStringLiteral("Data=G"),    QStringLiteral("Zelvarino=E"),
                                    QStringLiteral("Fax=I"),     QStringLiteral("Tipo:=1"),
                                    QStringLiteral("EntrataUscita:=1")};

private Q_SLOTS:
    void initTestCase()
    {
        // The history clock is fixed before the first import, so events do not depend on the day
        // the tests run.
        QVERIFY(m_dir.isValid());
        setHistoryTimeForTests(QDateTime(QDate(2027, 1, 3), QTime(10, 0), Qt::UTC));
    }

    void mappingImport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("spec");
        QTest::addColumn<int>("refused"); // rows whose number is 0: not a register number

        QTest::newRow("Jet 3 Table1") << QStringLiteral("jet3-test.mdb") << QStringLiteral("Table1") << table1Spec << 1;
        QTest::newRow("Jet 4 Table1") << QStringLiteral("jet4-test.mdb") << QStringLiteral("Table1") << table1Spec << 1;
        // One source column may feed several fields: col1 supplies the author, the addressee and
        // the description of each entry.
        QTest::newRow("Jet 4 memo and numeric")
            << QStringLiteral("jet4-numeric.mdb") << QStringLiteral("test")
            << words({"Autore=col1", "Destinatario=col1", "Descrizione=col1", "Zelvarino=col2",
                           "Data:=2024-01-15", "Tipo:=2", "EntrataUscita:=2"})
            << 0;
        // The test passes no password, so this row also shows that a file protected only by a
        // database password can be read without it.
        QTest::newRow("Jet 4 with a database password")
            << QStringLiteral("jet4-with-password.mdb") << QStringLiteral("Table1")
            << words({"Autore=Data", "Destinatario=Data", "Zelvarino=ID", "Data:=2024-01-15", "Tipo:=3",
                           "EntrataUscita:=1"})
            << 0;
        QTest::newRow("ACE long text")
            << QStringLiteral("ace-longtext.accdb") << QStringLiteral("Table1")
            << words({"Autore:=Rossi", "Destinatario:=Ditta", "Descrizione=LongText", "Zelvarino=ID",
                           "Data:=2024-01-15", "Tipo:=1", "EntrataUscita:=1"})
            << 0;
    }

    // Each imported entry equals the other reader's row, and says where it came from.
    void mappingImport()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QStringList, spec);
        QFETCH(int, refused);
        const QString location = newRegister();
        ImportOptions o = importOptions();
        // Without this the row with number 0 would stop the whole import, and there would be
        // nothing to compare.
        o.importOthers = true;
        const ImportResult r = import(location, accessFile(file), table, spec, o);
        QVERIFY2(r.outcome == ImportOutcome::Imported, qPrintable(r.error + r.read.detail));
        QCOMPARE(r.report.problems.size(), refused);

        const QJsonObject exp = expectedTable(file, table);
        const QJsonArray rows = exp.value(QStringLiteral("rows")).toArray();
        // rowsRead includes the refused rows, so it is compared with all the rows of the other
        // reader and not with the entries stored.
        QCOMPARE(r.report.rowsRead, qint64(rows.size()));
        QList<QStringList> want;
        for (const QJsonValue &row : rows) {
            // The expected entry is filled by ImportField number, while registerEntries() returns
            // the columns of its select. The comparison works only as long as both have the same
            // order, with the number at 6 and Fax at 7. A field the spec does not name stays null,
            // except Fax, which is "0".
            QStringList e(8, QStringLiteral("<null>"));
            e[7] = QStringLiteral("0");
            for (const QString &s : spec) {
                const bool fixed = s.contains(QStringLiteral(":="));
                const QStringList kv = s.split(fixed ? QStringLiteral(":=") : QStringLiteral("="));
                for (int i = 0; i < ImportFieldCount; ++i)
                    if (importFieldName(ImportField(i)) == kv[0])
                        e[i] = fixed ? kv[1] : expectedText(row.toObject().value(kv[1]), kv[0]);
            }
            // Applies the register's rule to the expected side: a row numbered 0 was refused and
            // must not be wanted.
            if (e[6].toLongLong() >= 1)
                want << e;
        }
        // Sorted as numbers, to match the order of registerEntries(); as text, 10 would come
        // before 9.
        std::sort(want.begin(), want.end(), [](const QStringList &a, const QStringList &b) {
            return a[6].toLongLong() < b[6].toLongLong();
        });
        QList<QStringList> got = registerEntries(location);
        // Long texts are replaced by their hashes, because the other reader's long values are
        // known only that way.
        for (QStringList &e : got)
            for (QString &v : e)
                v = storedText(v);
        QCOMPARE(got, want);

        const QString sha = QString::fromLatin1(*sha256OfFile(accessFile(file)));
        std::unique_ptr<engine::Database> db = engine::Database::open(location);
        QVERIFY(db);
        for (const QStringList &e : std::as_const(want)) {
            QList<HistoryEvent> h;
            // An entry is found by number and year, and the year is the start of its date:
            // "2024-01-15" gives 2024. One single event is expected, naming the file without its
            // folder and with the hash of its bytes.
            QVERIFY(historyOfNumber(*db, e[6].toLongLong(), e[2].left(4).toInt(), &h));
            QCOMPARE(h.size(), 1);
            QCOMPARE(h[0].action, HistoryEvent::Action::Imported);
            QCOMPARE(h[0].source.fileName, file);
            QCOMPARE(h[0].source.sha256, sha);
        }
    }

    // The OLE rule, not libmdb's text of a date: in a Jet 3 and a Jet 4 copy.
    void dates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("expected"); // empty: refused as a date the register cannot hold

        // Day 0 is 1899-12-30, and the fraction is the time of day counted forwards even when the
        // day is negative: -1.25 is day -1, 1899-12-29, plus a quarter of a day, 06:00. Times
        // round to the nearest second: 45351.99999 is 0.86 s before midnight and gives 23:59:59,
        // while 45351.999995 is 0.43 s before it and becomes the next day, shown without a time.
        const struct {
            double v;
            const char *want;
        } cases[] = {
            {-657434, "0100-01-01"},        {-36522, "1800-01-01"},          {-1.25, "1899-12-29 06:00:00"},
            {0.5, "1899-12-30 12:00:00"},   {60, "1900-02-28"},              {45351.999995, "2024-03-01"},
            {45351.99999, "2024-02-29 23:59:59"}, {2958465, "9999-12-31"},   {2958465.99998, "9999-12-31 23:59:58"},
            {2958465.999999, ""} /* rounds into year 10000 */, {2958466, ""}, {-657435, ""}, {-657435.5, ""},
        };
        // Six decimals in the row name keep cases such as 45351.99999 and 45351.999995 apart.
        for (const char *file : {"jet3-test.mdb", "jet4-test.mdb"})
            for (const auto &c : cases)
                QTest::addRow("%s %.6f", file, c.v) << QString::fromLatin1(file) << c.v << QString::fromLatin1(c.want);
    }

    void dates()
    {
        QFETCH(QString, file);
        QFETCH(double, stored);
        QFETCH(QString, expected);
        // 1974-09-21, the date of the row "abcdefg", is day 27293.
        const QString patched = patchedTable1(file, oleDouble(27293), oleDouble(stored));
        QVERIFY(!patched.isEmpty());
        const QString location = newRegister();
        // The row numbered 0 is refused in every case here, so the others have to be let in for
        // the patched date to reach the register.
        ImportOptions o = importOptions();
        o.importOthers = true;
        const ImportResult r = import(location, patched, QStringLiteral("Table1"), table1Spec, o);
        QVERIFY2(r.outcome == ImportOutcome::Imported, qPrintable(r.error + r.read.detail));
        const QList<QStringList> got = registerEntries(location);
        if (expected.isEmpty()) {
            QCOMPARE(got.size(), 0);
            // One problem is the row numbered 0, the other the date. The test does not depend on
            // their order and looks for the part of the message before its colon, which does not
            // hold the value.
            QCOMPARE(r.report.problems.size(), 2);
            const QString dateReason = text(567).section(u':', 0, 0);
            QVERIFY(r.report.problems[0].reason.contains(dateReason) || r.report.problems[1].reason.contains(dateReason));
        } else {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0][2], expected);
        }
    }

    void texts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("headerCodePage");
        QTest::addColumn<int>("override");
        QTest::addColumn<QString>("expected");

        // Seven bytes, as many as "abcdefg". The same bytes read differently by code page: 0xE0 is
        // à in 1252 and ŕ in 1250, whereas 0x80 is the euro sign in both. The result therefore
        // tells which code page was used.
        const QByteArray west("\xE0\xE8\xE9\x80\xEC\xF2\xF9");
        QTest::newRow("Jet 3, code page 1252") << QStringLiteral("jet3-test.mdb") << QByteArray("abcdefg") << west << 0 << 0
                                               << QStringLiteral("àèé€ìòù");
        QTest::newRow("Jet 3, header says 1250") << QStringLiteral("jet3-test.mdb") << QByteArray("abcdefg") << west << 1250 << 0
                                                 << QStringLiteral("ŕčé€ěňů");
        QTest::newRow("Jet 3, 1252 header, read as 1250") << QStringLiteral("jet3-test.mdb") << QByteArray("abcdefg") << west << 0
                                                          << 1250 << QStringLiteral("ŕčé€ěňů");
        QTest::newRow("Jet 3, 1250 header, read as 1252") << QStringLiteral("jet3-test.mdb") << QByteArray("abcdefg") << west
                                                          << 1250 << 1252 << QStringLiteral("àèé€ìòù");
        // Jet 4 marks a compressed text with FF FE and then stores one byte for each character,
        // whatever the header's code page. The byte 0x80 is no euro sign there, so a plain z fills
        // the seventh place. The literal is split after \xFE because the letters a to f would
        // otherwise be read as more hex digits.
        QTest::newRow("Jet 4 compressed") << QStringLiteral("jet4-test.mdb") << QByteArray("\xFF\xFE" "abcdefg")
                                          << QByteArray("\xFF\xFE\xE0\xE8\xE9\xEC\xF2\xF9z") << 0 << 0
                                          << QStringLiteral("àèéìòùz");
    }

    void texts()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, headerCodePage);
        QFETCH(int, override);
        QFETCH(QString, expected);
        const QString patched = patchedTable1(file, from, to, false, quint16(headerCodePage));
        QVERIFY(!patched.isEmpty());
        const QString location = newRegister();
        ImportOptions o = importOptions();
        o.importOthers = true;
        // 0 leaves the choice to the file's header; any other value wins over it, as the rows with
        // both a header and an override show.
        o.reader.codePage = override;
        const ImportResult r = import(location, patched, QStringLiteral("Table1"), table1Spec, o);
        QVERIFY2(r.outcome == ImportOutcome::Imported, qPrintable(r.error + r.read.detail));
        const QList<QStringList> got = registerEntries(location);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0][0], expected);
    }

    // A text is imported whole or not at all.
    void longText_data()
    {
        QTest::addColumn<int>("bindSize");
        // With 0 the reader sizes its buffer by the longest memo. The text has 5000 characters, so
        // 4096 is too small for it and the import must fail rather than store a shortened
        // description.
        QTest::newRow("buffer of the longest memo") << 0;
        QTest::newRow("forced small buffer") << 4096;
    }

    void longText()
    {
        QFETCH(int, bindSize);
        const QString location = newRegister();
        const QByteArray before = registerState(location);
        ImportOptions o = importOptions();
        o.reader.bindSize = bindSize;
        const ImportResult r = import(location, accessFile(QStringLiteral("ace-longtext.accdb")), QStringLiteral("Table1"),
                                      words({"Autore:=Rossi", "Destinatario:=Ditta", "Descrizione=LongText", "Zelvarino=ID",
                                       "Data:=2024-01-15", "Tipo:=1", "EntrataUscita:=1"}),
                                      o);
        // The failure must name its cause and leave the register as it was; a text cut off at the
        // buffer's end would be a silent loss.
        if (bindSize) {
            QCOMPARE(r.outcome, ImportOutcome::ReadFailed);
            QCOMPARE(r.read.failure, AccessFailure::MemoTooLong);
            QCOMPARE(registerState(location), before);
            return;
        }
        QCOMPARE(r.outcome, ImportOutcome::Imported);
        const QList<QStringList> got = registerEntries(location);
        QCOMPARE(got.size(), 1);
        // The length is checked before the hash, because a wrong length says more about a cut text
        // than two hashes that differ.
        QCOMPARE(got[0][3].size(), 5000);
        const QJsonObject want = expectedTable(QStringLiteral("ace-longtext.accdb"), QStringLiteral("Table1"))
                                     .value(QStringLiteral("rows")).toArray().at(0).toObject()
                                     .value(QStringLiteral("LongText")).toObject();
        QCOMPARE(storedText(got[0][3]), QStringLiteral("sha256:") + want.value(QStringLiteral("sha256")).toString());
    }

    // A Jet 3 header naming a code page no converter knows: said, and an
    // override of the code page reads the file.
    void unknownCodePage()
    {
        const QString file = writeCopy(m_dir, QStringLiteral("cp9999.mdb"),
                                       withHeaderCodePage(accessBytes(QStringLiteral("jet3-test.mdb")), 9999));
        QList<AccessTable> tables;
        AccessReadOptions o = importOptions().reader;
        // The same file is listed twice, and only the code page option differs. The second call
        // shows that the failure lies in the header alone and that the tables can still be
        // reached.
        QCOMPARE(listAccessTables(file, o, &tables).failure, AccessFailure::UnknownCodePage);
        o.codePage = 1252;
        QCOMPARE(listAccessTables(file, o, &tables).failure, AccessFailure::None);
        QCOMPARE(tables.size(), 4);
    }

    void encryptedRefused()
    {
        const QString location = newRegister();
        const QByteArray before = registerState(location);
        QList<AccessTable> tables;
        const AccessReadResult list = listAccessTables(accessFile(QStringLiteral("ace-agile-encrypted.accdb")),
                                                       importOptions().reader, &tables);
        QCOMPARE(list.failure, AccessFailure::Encrypted);
        QVERIFY(tables.isEmpty());
        // Apart from the table name the mapping is empty. The outcome must still be a read
        // failure, so the user hears about the encryption and not about unmapped fields.
        ImportMapping m;
        m.table = QStringLiteral("Table1");
        const ImportResult r = importAccessTable(location, accessFile(QStringLiteral("ace-agile-encrypted.accdb")), m,
                                                 importOptions());
        QCOMPARE(r.outcome, ImportOutcome::ReadFailed);
        QCOMPARE(r.read.failure, AccessFailure::Encrypted);
        // The message may come in English or Italian, so a word from either is accepted.
        QVERIFY(accessFailureMessage(r.read.failure).contains(QStringLiteral("password")) ||
                accessFailureMessage(r.read.failure).contains(QStringLiteral("cifrato")));
        QCOMPARE(registerState(location), before);
    }

    // Damaged files end in a clear failure (or a warned import) within the
    // limit, and a failure stores nothing.
    void damaged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mustFail");

        for (const char *name : {"jet3-test.mdb", "jet4-test.mdb"}) {
            const QByteArray b = accessBytes(QString::fromLatin1(name));
            // The byte at 0x14 is 0 in a Jet 3 file, whose pages are 2048 bytes; later formats use
            // 4096.
            const qsizetype page = b[0x14] == 0 ? 2048 : 4096;
            QTest::addRow("%s first 100 bytes", name) << name << b.left(100) << true;
            QTest::addRow("%s first page", name) << name << b.left(page) << true;
            QTest::addRow("%s two pages", name) << name << b.left(2 * page) << true;
            // Half a file may still hold all that Table1 needs, so either outcome is accepted.
            // Only a file cut within its first two pages is sure to be unreadable.
            QTest::addRow("%s half", name) << name << b.left(b.size() / 2) << false;
            QTest::addRow("%s without its last page", name) << name << b.left(b.size() - page) << false;
            // The page that holds Table1's rows: its row offsets, then all of it.
            const qsizetype row = b.indexOf(b[0x14] == 0 ? QByteArray("abcdefg") : QByteArray("\xFF\xFE" "abcdefg"));
            // Rounds the position of the text down to the start of its page: with pages of 4096, a
            // text at 10000 lies in the page that starts at 8192.
            const qsizetype data = row / page * page;
            // The row offsets start at 10 in a Jet 3 data page and at 14 in a Jet 4 one; eight
            // bytes cover the first four of them.
            const int offsets = b[0x14] == 0 ? 10 : 14;
            for (quint32 seed = 1; seed <= 3; ++seed) {
                QByteArray m = b;
                m.replace(data + offsets, 8, randomBytes(8, seed));
                QTest::addRow("%s row offsets of the data page, %u", name, seed) << name << m << false;
                m = b;
                // The first 8 bytes stay, so the page still looks like a data page of its table
                // and the reader goes on into the damaged part.
                m.replace(data + 8, page - 8, randomBytes(page - 8, seed));
                QTest::addRow("%s data page, %u", name, seed) << name << m << false;
            }
            for (quint32 seed = 1; seed <= 6; ++seed) {
                QByteArray m = b;
                // Spreads the damage over the file and spares page 0, the header. In a file of 100
                // pages, seed 1 gives 1 + 7919 % 99 = 99 and seed 2 gives 98. The result stays
                // between 1 and the last page.
                const qsizetype p = 1 + qsizetype(seed * 7919) % (b.size() / page - 1);
                m.replace(p * page + 16, page - 32, randomBytes(page - 32, seed));
                QTest::addRow("%s page %d mutated", name, int(p)) << name << m << false;
            }
        }
        int patched = 0;
        const QByteArray loop = withLoopingMemoChains(accessBytes(QStringLiteral("ace-longtext.accdb")), &patched);
        // Without a patched chain the last case would test an undamaged file.
        QVERIFY(patched > 0);
        QTest::newRow("memo chain that loops") << QStringLiteral("ace-longtext.accdb") << loop << true;
    }

    void damaged()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mustFail);
        const QString copy = writeCopy(m_dir, QStringLiteral("d%1-").arg(++m_serial) + file, bytes);
        const QString location = newRegister();
        const QByteArray before = registerState(location);
        ImportOptions o = importOptions();
        // Shorter than the usual limit, so that a reader stuck on a damaged file is given up soon.
        o.reader.timeoutMs = 10000;
        o.importOthers = true;
        const QString table = QStringLiteral("Table1");
        const QStringList spec = file.startsWith(u"ace")
            ? words({"Autore:=Rossi", "Destinatario:=Ditta", "Descrizione=LongText", "Zelvarino=ID",
                          "Data:=2024-01-15", "Tipo:=1", "EntrataUscita:=1"})
            : table1Spec;
        QElapsedTimer t;
        t.start();
        ImportMapping m = mappingOf(tableOf(copy, table), spec);
        // When the damage keeps the tables from being listed, tableOf() returns an empty table.
        // The name is put back so that the import still asks for Table1 and meets the damage
        // itself.
        m.table = table;
        const ImportResult r = importAccessTable(location, copy, m, o);
        // Within the limit on silence, with room for a loaded machine.
        QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
        // With importOthers set, unusable rows are left out and do not stop the import. The only
        // failure accepted is therefore one of reading, with a message for the user and an
        // unchanged register.
        if (r.outcome != ImportOutcome::Imported) {
            QVERIFY(r.outcome == ImportOutcome::ReadFailed);
            QVERIFY(!accessFailureMessage(r.read.failure).isEmpty());
            QCOMPARE(registerState(location), before);
        }
        if (mustFail)
            QVERIFY2(r.outcome == ImportOutcome::ReadFailed, qPrintable(r.read.detail));
        // The reader got through but had something to say, for instance about a part it passed
        // over.
        if (r.outcome == ImportOutcome::Imported && !r.read.detail.simplified().isEmpty())
            QVERIFY(r.report.text().contains(text(607))); // a warned import says so
    }

    // The next number continues after the highest imported one, per series.
    void numberingContinues_data()
    {
        QTest::addColumn<bool>("perAnno");
        QTest::addColumn<bool>("inOut");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<qint64>("next");

        // The imported entries are numbered up to 3, all dated 2024 and with direction "1". A
        // single series goes on with 4 for any date and direction; a separate series with no
        // imported entry starts at 1.
        QTest::newRow("one series") << false << false << QDate(2030, 5, 1) << QStringLiteral("2") << qint64(4);
        QTest::newRow("per year, the imported year") << true << false << QDate(2024, 6, 1) << QStringLiteral("1") << qint64(4);
        QTest::newRow("per year, another year") << true << false << QDate(2023, 6, 1) << QStringLiteral("1") << qint64(1);
        QTest::newRow("per direction, imported one") << false << true << QDate(2030, 5, 1) << QStringLiteral("1") << qint64(4);
        QTest::newRow("per direction, the other") << false << true << QDate(2030, 5, 1) << QStringLiteral("2") << qint64(1);
    }

    void numberingContinues()
    {
        QFETCH(bool, perAnno);
        QFETCH(bool, inOut);
        QFETCH(QDate, date);
        QFETCH(QString, direction);
        QFETCH(qint64, next);
        const QString location = newRegister();
        ImportOptions o = importOptions();
        // The import gets the same two settings as the question for the next number below, since
        // they decide which entries belong to one series.
        o.perAnno = perAnno;
        o.inOut = inOut;
        const ImportResult r = import(location, accessFile(QStringLiteral("jet4-with-password.mdb")),
                                      QStringLiteral("Table1"), passwordSpec, o);
        QCOMPARE(r.outcome, ImportOutcome::Imported);
        QCOMPARE(r.report.imported, qint64(3));
        std::unique_ptr<engine::Database> db = engine::Database::open(location);
        QVERIFY(db);
        qint64 n = 0;
        // The date is passed as text in the user's format, as it would be typed, and not as a
        // QDate.
        QCOMPARE(ProssimoZelvarino(*db, formatUserDate(date), direction, perAnno, inOut, &n), NumberResult::Ok);
        QCOMPARE(n, next);
    }

    // A second import of the same file finds its entries and adds nothing;
    // an entry of the same number from elsewhere refuses the row.
    void reimportAndConflicts()
    {
        const QString location = newRegister();
        const QString file = accessFile(QStringLiteral("jet4-with-password.mdb"));
        QCOMPARE(import(location, file, QStringLiteral("Table1"), passwordSpec).outcome, ImportOutcome::Imported);
        const QByteArray once = registerState(location);
        // The entries are recognised by their source, so the second run succeeds with nothing
        // added: 0 imported and 3 already there. The unchanged state shows that it adds no history
        // either.
        const ImportResult again = import(location, file, QStringLiteral("Table1"), passwordSpec);
        QCOMPARE(again.outcome, ImportOutcome::Imported);
        QCOMPARE(again.report.imported, qint64(0));
        QCOMPARE(again.report.alreadyImported, qint64(3));
        QVERIFY(again.report.text().contains(text(587).arg(3)));
        QCOMPARE(registerState(location), once);

        // A copy of the file with another fingerprint is another source.
        QByteArray bytes = accessBytes(QStringLiteral("jet4-with-password.mdb"));
        const QList<qsizetype> at = occurrences(bytes, QByteArray("\xFF\xFE" "Three"));
        QCOMPARE(at.size(), 1);
        // Skips the two marker bytes and replaces five bytes by five, so the file stays readable.
        // Its hash changes, and with it the source the import sees.
        bytes.replace(at[0] + 2, 5, "Tres.");
        const QString other = writeCopy(m_dir, QStringLiteral("other.mdb"), bytes);
        const ImportResult refused = import(location, other, QStringLiteral("Table1"), passwordSpec);
        QCOMPARE(refused.outcome, ImportOutcome::RowsRefused);
        // All three numbers are taken by entries from the first file, so even the rows whose
        // contents did not change are refused. The third problem belongs to number 3.
        QCOMPARE(refused.report.problems.size(), 3);
        QCOMPARE(refused.report.problems[2].reason, text(566).arg(3));
        QCOMPARE(registerState(location), once);
    }

    // Refused rows: nothing stored, unless the others go in without them.
    void refusedRows()
    {
        const QString location = newRegister();
        const QByteArray before = registerState(location);
        const QString file = accessFile(QStringLiteral("jet3-test.mdb"));
        const ImportResult r = import(location, file, QStringLiteral("Table1"), table1Spec);
        // One bad row is enough to store nothing, not even the good row beside it. The report
        // names the row, counted from 1, and quotes the number it found.
        QCOMPARE(r.outcome, ImportOutcome::RowsRefused);
        QCOMPARE(r.report.problems.size(), 1);
        QCOMPARE(r.report.problems[0].row, qint64(1));
        QCOMPARE(r.report.problems[0].reason, text(565).arg(QStringLiteral("0")));
        QCOMPARE(registerState(location), before);
        ImportOptions o = importOptions();
        o.importOthers = true;
        const ImportResult others = import(location, file, QStringLiteral("Table1"), table1Spec, o);
        QCOMPARE(others.outcome, ImportOutcome::Imported);
        QCOMPARE(others.report.imported, qint64(1));
        QCOMPARE(registerEntries(location).size(), 1);
    }

    // Cancel, or the reader killed mid-stream: the register as it was.
    void interrupted_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::addColumn<bool>("whileSilent");
        // A cancel can come from two places: the progress callback, which runs when a row arrives,
        // and the idle callback, which has to work when no row comes at all.
        QTest::newRow("Cancel") << false << false;
        QTest::newRow("Cancel while the reader is silent") << false << true;
        QTest::newRow("reader killed") << true << false;
    }

    void interrupted()
    {
        QFETCH(bool, kill);
        QFETCH(bool, whileSilent);
        const QString location = newRegister();
        const QString file = accessFile(QStringLiteral("jet4-with-password.mdb"));
        const QByteArray before = registerState(location);
        ImportOptions o = importOptions();
        if (kill) {
            // The real reader's output up to the middle of its third row, then SIGKILL.
            const QString script = m_dir.filePath(QStringLiteral("killed-reader.sh"));
            QVERIFY(writeBytes(script, "#!/bin/sh\n\"" + QByteArray(ZELVAR_MDBREAD)
                                           + "\" \"$@\" | head -c 170\nkill -9 $$\n"));
            QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
            // Only the import uses the script; the table list that import() reads first still
            // comes from the real reader, so the mapping is complete. The script kills its own
            // shell, so the import sees its reader die from a signal and not exit normally.
            o.reader.program = script;
        } else if (whileSilent) {
            // Sends part of the output and then stays open without a word. exec puts sleep in the
            // place of the shell, so stopping the reader's process leaves no sleep behind.
            const QString script = m_dir.filePath(QStringLiteral("silent-reader.sh"));
            QVERIFY(writeBytes(script, "#!/bin/sh\n\"" + QByteArray(ZELVAR_MDBREAD)
                                           + "\" \"$@\" | head -c 150\nexec sleep 30\n"));
            QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
            o.reader.program = script;
            QElapsedTimer t;
            t.start();
            // The callback holds a copy of the timer already started; after one second it returns
            // false, which asks for the cancel. The reader would stay silent for 30 seconds, so
            // the import cannot simply wait for its end.
            o.reader.idle = [t] { return t.elapsed() < 1000; };
        } else {
            // Returns true for the first row and false at the second, when one row has already
            // been handled.
            o.progress = [](qint64 done, qint64) { return done < 2; };
        }
        const ImportResult r = import(location, file, QStringLiteral("Table1"), passwordSpec, o);
        // A dead reader is a failure and a cancel is the user's choice, so the outcomes differ,
        // but neither may leave a trace in the register.
        QCOMPARE(r.outcome, kill ? ImportOutcome::ReadFailed : ImportOutcome::Cancelled);
        QCOMPARE(registerState(location), before);
    }

    // The importing program killed while its transaction is open.
    void importerKilled()
    {
        // A process of its own is needed here: killing it must leave a transaction that no
        // destructor gets to roll back.
        const QString location = newRegister();
        const QList<QStringList> before = registerEntries(location);
        const QByteArray state = registerState(location);
        // The reader sends two of the three rows, then nothing.
        const QString script = m_dir.filePath(QStringLiteral("stalling-reader.sh"));
        QVERIFY(writeBytes(script, "#!/bin/sh\n\"" + QByteArray(ZELVAR_MDBREAD)
                                       + "\" \"$@\" | head -c 150\nexec sleep 20\n"));
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The importer takes its reader from this variable, so the stalling script reaches it
        // without another argument.
        env.insert(QStringLiteral("ZELVAR_TEST_READER"), script);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZELVAR_IMPORTER),
                {location, accessFile(QStringLiteral("jet4-with-password.mdb"))});
        QVERIFY(p.waitForStarted());
        QByteArray said;
        QElapsedTimer t;
        t.start();
        // The importer prints a line for each row it reads. The wait ends with "row 2", after 30
        // seconds in all, or when a second goes by without output; the check below tells which.
        while (!said.contains("row 2") && t.elapsed() < 30000 && p.waitForReadyRead(1000))
            said += p.readAllStandardOutput();
        QVERIFY2(said.contains("row 2"), said.constData());
        QTest::qWait(300); // the second row stored inside the open transaction
        p.kill();
        QVERIFY(p.waitForFinished());
        // Reading the entries opens the register, and that is what brings a file back to its state
        // before the transaction. The stored bytes are not compared for a file, only for a server.
        QCOMPARE(registerEntries(location), before);
        if (onServer())
            QCOMPARE(registerState(location), state);
        // A file keeps its journal until the next opening rolls it back.
        QCOMPARE(registerEntries(location).size(), 0);
    }

    void ownLayoutMapsItself()
    {
        AccessTable t;
        t.name = QStringLiteral("Zelvarino");
        // The columns all start with the same type, and then the date, the number and the fax flag
        // get types of their own. The mapping has to fit these types as well as the names.
        for (const char *c : {"Autore", "Destinatario", "Data", "Note", "Tipo", "EntrataUscita", "Zelvarino", "Indice", "Fax"})
            t.columns << AccessColumn{QString::fromLatin1(c), 10, 50};
        t.columns[2].type = 8;
        t.columns[6].type = 4;
        t.columns[8].type = 1;
        const std::optional<ImportMapping> m = ownLayoutMapping(t);
        QVERIFY(m);
        // The source column is called Note, so this field is matched by the known layout and not
        // by an equal name. Zelvarino is found at 6, and Indice beside it is not taken for it.
        QCOMPARE((*m)[ImportField::Descrizione].column, 3);
        QCOMPARE((*m)[ImportField::Zelvarino].column, 6);
        QVERIFY(mappingProblems(t, *m).isEmpty());
        t.name = QStringLiteral("Registro");
        // The same columns under another table name are not recognised, so such a table has to be
        // mapped by hand.
        QVERIFY(!ownLayoutMapping(t));
        ImportMapping wrong = *m;
        wrong[ImportField::Data].column = 0; // a text for the date
        // One wrong column gives one problem; the rest of the mapping is still accepted.
        QCOMPARE(mappingProblems(t, wrong).size(), 1);
    }

private:
    // In this file the column named Data holds the text used for the author and the addressee. The
    // entry's own date is the fixed one, so all three rows fall in 2024 and in direction "1",
    // which the numbering tests count on.
    const QStringList passwordSpec = {QStringLiteral("Autore=Data"), QStringLiteral("Destinatario=Data"),
                                      QStringLiteral("Zelvarino=ID"), QStringLiteral("Data:=2024-01-15"),
                                      QStringLiteral("Tipo:=3"), QStringLiteral("EntrataUscita:=1")};
};

} // namespace

QTEST_GUILESS_MAIN(TestAccessImport)
#include "test_access_import.moc"
