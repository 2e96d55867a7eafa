// The daily register of a fixture day: the PDF read back with pdftotext,
// the CSV with an RFC 4180 parser, the sums checked, the files left
// read-only and never overwritten; and its window.

#include "Shots.h"
#include "Files.h"
#include "PrintFixture.h"

#include "platform/MessageBox.h"
#include "printing/DailyRegister.h"
#include "printing/DailyRegisterWindow.h"
#include "register/Attachments.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/CsvWriter.h"
#include "util/Dates.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace zelvar;
using zelvar::platform::MessageBox;

using zelvar::testing::readAll;

namespace {

// The day every register here is written for. The fixed clock in initTestCase stands one day
// later, so this is also the "yesterday" the window proposes. File names and dates are spelled out
// as 2026-03-14 and 14/03/2026 in the checks, so they have to change with it.
const QDate theDay(2026, 3, 14);

// RFC 4180: rows end with CR LF, a quoted field may hold commas, CR, LF and
// doubled quotes. Returns false on anything else.
bool parseCsv(const QString &text, QList<QStringList> *rows)
{
    QStringList row;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Each round of the loop starts at the beginning of a field, so a quote seen here opens a
        // quoted field. A quote further inside a plain field is refused below, which catches a
        // writer that forgot to quote.
        if (text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (text[i] == u'"') {
                    // Two quotes in a row stand for one. In "say ""hi""" the pair before hi adds
                    // one quote; of the three at the end, the first two add another and the last
                    // closes the field.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return false;
                field += text[i++];
            }
        }
        if (i < n && text[i] == u',') {
            row << field;
            field.clear();
            ++i;
            continue;
        }
        // Only the full CR LF ends a row. A last row without it falls through to the false below,
        // so the writer must end every row, the final one included.
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            row << field;
            *rows << row;
            row.clear();
            field.clear();
            i += 2;
            continue;
        }
        return false; // a bare LF or text after a closing quote
    }
    // The loop ends normally only after a CR LF, after a comma, or on empty text. After "a,\r\n"
    // the row is empty again and the text is accepted; after "a," the row still holds "a" and it
    // is refused. Empty text gives true with no rows.
    return row.isEmpty() && field.isEmpty();
}


QString pdfText(const QString &path)
{
    // The "-" sends the text to standard output, and -layout keeps the page's columns side by
    // side. A tool that can't start, runs over 30 seconds or fails gives an empty string, so
    // callers should look for expected text before they check that other text is absent.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A register and an empty delivery folder in a temporary directory of their own, so that no test
// sees another's files. The directory goes when the Day is destroyed; paths taken from it, and
// those in DailyRegisterFiles, are good only while it lives.
struct Day {
    QTemporaryDir dir;
    QString db;
    QString out;
    const QString tricky = QStringLiteral("Disse \"sì, certo\", poi\nuscì; fine");
    // The record keeps it as stored: no apostrophe as a spreadsheet export puts.
    const QString formula = QStringLiteral("=1+2,b");

    Day()
    {
        QString error;
        db = zelvar::testing::registerLocation(dir.filePath(QStringLiteral("registro.mdb")), &error);
        out = dir.filePath(QStringLiteral("consegna"));
        QDir().mkpath(out);
        // With no location there is nothing to create, and the null pointer carries the first
        // call's error text to the check on the next line.
        auto d = db.isEmpty() ? nullptr : fixture::createRegister(db, &error);
        QVERIFY2(d, qPrintable(error));
        auto rs = d->openRecordset(QStringLiteral("Zelvarino"));
        struct Row {
            QDateTime at;
            const char *eu;
            int number;
            QString autore;
            QString descr;
        };
        // Stored out of number order; both neighbours of the day just outside it.
        const QList<Row> rows = {
            {QDateTime(theDay, QTime(23, 59, 59)), "1", 5, QStringLiteral("Fine"), QStringLiteral("ultimo")},
            {QDateTime(theDay.addDays(-1), QTime(23, 59, 59)), "1", 1, QStringLiteral("Prima"), QString()},
            {QDateTime(theDay, QTime(0, 0, 0)), "2", 2, QStringLiteral("Inizio"), QString()},
            {QDateTime(theDay, QTime(12, 0)), "1", 3, QStringLiteral("Mezzo"), tricky},
            {QDateTime(theDay, QTime(15, 0)), "2", 4, QStringLiteral("Quarto"), formula},
            {QDateTime(theDay.addDays(1), QTime(0, 0, 0)), "2", 6, QStringLiteral("Dopo"), QString()},
        };
        // Fills the table through the recordset rather than through addItems, because the rows
        // need a time of day and Item holds only a date.
        for (const Row &r : rows) {
            QVERIFY(rs->addNew());
            rs->setValue(QStringLiteral("Autore"), r.autore);
            rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta"));
            rs->setValue(QStringLiteral("Data"), r.at);
            // No description is stored as null, not as an empty string, the same rule as
            // Item::descrizione.
            rs->setValue(QStringLiteral("Descrizione"), r.descr.isEmpty() ? QVariant() : QVariant(r.descr));
            rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
            rs->setValue(QStringLiteral("EntrataUscita"), QString::fromLatin1(r.eu));
            rs->setValue(QStringLiteral("Zelvarino"), r.number);
            rs->setValue(QStringLiteral("Fax"), r.number == 3);
            QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        }
    }
};

} // namespace

// The tests write the register of a fixture day and read the results back with independent means:
// parseCsv for the CSV, pdftotext for the PDF, sha256sum for the sums. Each test that writes
// builds its own Day, so copy numbers start at 1 in each. The clock and locale set in initTestCase
// hold for all of them.
class TestDailyRegister : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void csvField_data();
    void csvField();
    void writesTheDay_data();
    void writesTheDay();
    void neverOverwrites();
    void linkAtTheNameIsNotFollowed();
    void attachmentsListedAndCopied();
    void window();
};

void TestDailyRegister::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Replaces the clock for the whole run; without it the date the window proposes would change
    // with the day the tests are run.
    setTodayForTests([] { return QDate(2026, 3, 15); });
}

void TestDailyRegister::csvField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "abc" << "abc";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    // Blanks at the ends don't call for quotes, but they must not be trimmed either.
    QTest::newRow("blanks kept") << " a " << " a ";
}

void TestDailyRegister::csvField()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(CsvWriter::field(value), written);
    QList<QStringList> rows;
    // The second field puts a separator after the value under test. For the empty value the row is
    // ",x" and CR LF, which must come back as two fields, the first of them empty.
    QVERIFY(parseCsv(CsvWriter::row({value, QStringLiteral("x")}), &rows));
    QCOMPARE(rows, (QList<QStringList>{{value, QStringLiteral("x")}}));
}

// The expected words are literals rather than lookups in the string table, so a wrong entry there
// is noticed. The date keeps its day/month/year form in both languages.
void TestDailyRegister::writesTheDay_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("incoming");
    QTest::newRow("Italian") << 0
                             << QStringList{u"N."_s, u"Data"_s, u"Verso"_s, u"Autore / Smistato a"_s, u"Destinatario / Mittente"_s,
                                            u"Tipo"_s, u"Fax"_s, u"Descrizione"_s, u"Allegati (SHA-256)"_s}
                             << u"Registro giornaliero 14/03/2026"_s << u"Ingresso"_s;
    QTest::newRow("English") << 1000
                             << QStringList{u"No."_s, u"Date"_s, u"Direction"_s, u"Author / Sorted to"_s, u"Addressee / Sender"_s,
                                            u"Type"_s, u"Fax"_s, u"Description"_s, u"Attachments (SHA-256)"_s}
                             << "Daily register 14/03/2026" << "In";
}

void TestDailyRegister::writesTheDay()
{
    QFETCH(int, offset);
    QFETCH(QStringList, header);
    QFETCH(QString, title);
    QFETCH(QString, incoming);
    Day d;
    printing::DailyRegisterFiles files;
    QString error;
    QVERIFY2(printing::writeDailyRegister(d.db, theDay, d.out, offset, &files, &error), qPrintable(error));
    QCOMPARE(files.copy, 1);
    // Six entries are stored and four belong to the day: numbers 2 to 5, from 00:00:00 to
    // 23:59:59. Number 1 lies one second before it and number 6 at the midnight that ends it, so a
    // bound that is off by one at either end changes this count.
    QCOMPARE(files.entries, 4);
    QCOMPARE(QFileInfo(files.pdf).fileName(), QStringLiteral("Zelvar_2026-03-14.pdf"));
    QCOMPARE(QFileInfo(files.csv).fileName(), QStringLiteral("Zelvar_2026-03-14.csv"));
    QCOMPARE(QFileInfo(files.sums).fileName(), QStringLiteral("Zelvar_2026-03-14.sha256"));
    QCOMPARE(QDir(d.out).entryList(QDir::Files).size(), 3); // no temporary file left

    // CSV: a header, then the day's entries in number order, both ends of the day.
    const QByteArray csvBytes = readAll(files.csv);
    // UTF-8 with a byte-order mark, as the selection's export.
    QVERIFY(csvBytes.startsWith("\xEF\xBB\xBF"));
    // The mark takes three bytes and is cut off before parsing; left in, it would become part of
    // the first header field.
    QList<QStringList> rows;
    QVERIFY(parseCsv(QString::fromUtf8(csvBytes.mid(3)), &rows));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], header);
    QStringList numbers, authors;
    // Row 0 is the header, so entries start at 1. A field count equal to the header's shows that
    // commas and line breaks inside a description did not split a row.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i].size(), header.size());
        numbers << rows[i][0];
        authors << rows[i][3];
        QCOMPARE(rows[i][1], QStringLiteral("14/03/2026"));
    }
    QCOMPARE(numbers, (QStringList{u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    QCOMPARE(authors, (QStringList{u"Inizio"_s, u"Mezzo"_s, u"Quarto"_s, u"Fine"_s}));
    // Row 2 is number 3, after the header and number 2, and column 7 is the description. The text
    // holds quotes, a comma, a line feed and a semicolon and must come back unchanged.
    QCOMPARE(rows[2][7], d.tricky);
    QCOMPARE(rows[3][7], d.formula);
    QCOMPARE(rows[2][2], incoming);

    const QString shots = qEnvironmentVariable("ZELVAR_SHOTS_DIR");
    if (!shots.isEmpty()) {
        const QString copy = shots + QStringLiteral("/daily_%1.pdf").arg(offset);
        // QFile::copy doesn't replace an existing file, so the picture of an earlier run has to go
        // first.
        QFile::remove(copy);
        QFile::copy(files.pdf, copy);
    }
    // PDF: the same entries, and not the neighbours.
    const QString pdf = pdfText(files.pdf);
    // Checked first because pdfText gives an empty string on failure, and the checks for absent
    // neighbours further down would pass on that.
    QVERIFY2(pdf.contains(title), qPrintable(pdf));
    for (const QString &a : authors)
        QVERIFY2(pdf.contains(a), qPrintable(a));
    QVERIFY(!pdf.contains(QStringLiteral("Prima")));
    QVERIFY(!pdf.contains(QStringLiteral("Dopo")));
    // Compares positions in the extracted text to show number order. Number 5 was stored first, so
    // output in stored order would fail here.
    QVERIFY(pdf.indexOf(QStringLiteral("Inizio")) < pdf.indexOf(QStringLiteral("Mezzo")));
    QVERIFY(pdf.indexOf(QStringLiteral("Quarto")) < pdf.indexOf(QStringLiteral("Fine")));

    // The sums, as sha256sum -c reads them.
    const QStringList lines = QString::fromUtf8(readAll(files.sums)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const auto sum = [](const QByteArray &b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    // A line is the hash in hex, two blanks and the bare file name, with the PDF before the CSV.
    QCOMPARE(lines[0], sum(readAll(files.pdf)) + QStringLiteral("  Zelvar_2026-03-14.pdf"));
    QCOMPARE(lines[1], sum(csvBytes) + QStringLiteral("  Zelvar_2026-03-14.csv"));
    QProcess check;
    // The sums file names its files without a folder, so sha256sum has to run inside the delivery
    // folder to find them.
    check.setWorkingDirectory(d.out);
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("Zelvar_2026-03-14.sha256")});
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);

    for (const QString &f : {files.pdf, files.csv, files.sums})
        QVERIFY(!(QFileInfo(f).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)));
}

// Runs the same day three times. The bytes of the first copy are kept in memory, so the second run
// can be shown to have left those files alone.
void TestDailyRegister::neverOverwrites()
{
    Day d;
    printing::DailyRegisterFiles first, second, third;
    QVERIFY(printing::writeDailyRegister(d.db, theDay, d.out, 0, &first));
    const QByteArray firstCsv = readAll(first.csv);
    const QByteArray firstPdf = readAll(first.pdf);
    // A later change of the register shows only in the numbered copy.
    fixture::addItems(*engine::Database::open(d.db), {{theDay, u"2"_s, u"Tardi"_s, u"Ditta"_s, QVariant(), 7}}, nullptr);
    QVERIFY(printing::writeDailyRegister(d.db, theDay, d.out, 0, &second));
    QCOMPARE(second.copy, 2);
    QCOMPARE(QFileInfo(second.csv).fileName(), QStringLiteral("Zelvar_2026-03-14_2.csv"));
    // The four entries of the fixture and the one just added as number 7.
    QCOMPARE(second.entries, 5);
    QCOMPARE(readAll(first.csv), firstCsv);
    QCOMPARE(readAll(first.pdf), firstPdf);
    // A copy with a part missing is not complete: its number is skipped, not reused.
    QVERIFY(QFile::setPermissions(second.sums, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The PDF and CSV of copy 2 are still there, so the next run must take number 3 rather than
    // fill the gap with sums of a newer state.
    QVERIFY(QFile::remove(second.sums));
    QVERIFY(printing::writeDailyRegister(d.db, theDay, d.out, 0, &third));
    QCOMPARE(third.copy, 3);
}

void TestDailyRegister::linkAtTheNameIsNotFollowed()
{
    Day d;
    const QString victim = d.dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The link sits at the CSV name alone; the PDF and sums names are free. One taken name is
    // enough to move the whole set on to copy 2.
    QVERIFY(QFile::link(victim, d.out + QStringLiteral("/Zelvar_2026-03-14.csv")));
    printing::DailyRegisterFiles files;
    QVERIFY(printing::writeDailyRegister(d.db, theDay, d.out, 0, &files));
    QCOMPARE(files.copy, 2);
    // Writing through the link would have replaced this text, so its bytes are compared and not
    // just the copy number.
    QCOMPARE(readAll(victim), QByteArray("keep me"));
}

void TestDailyRegister::window()
{
    QTemporaryDir store;
    // The window remembers its folder in the settings. A store of its own keeps the first pass
    // free of a remembered folder and leaves the user's settings alone.
    settings::setStoreDirForTests(store.path());
    // Lets the tests read a message through lastShown instead of waiting for someone to close a
    // box.
    MessageBox::setTestMode(true);
    MessageBox::clearShown();
    Day d;
    {
        printing::DailyRegisterWindow dlg(nullptr, d.db);
        // Well formed but no date, since February has no 30th. The window must refuse it with its
        // message and write nothing into the folder.
        dlg.findChild<QLineEdit *>(QStringLiteral("txtGiorno"))->setText(QStringLiteral("30/02/2026"));
        dlg.findChild<QLineEdit *>(QStringLiteral("txtCartella"))->setText(d.out);
        QVERIFY(!dlg.cmdConferma_Click());
        QCOMPARE(MessageBox::lastShown().text, text(290));
        QVERIFY(QDir(d.out).isEmpty());
    }
    // The order of the passes matters. The first starts with an empty folder field and writes copy
    // 1; the second is a new window that must find that folder remembered, and it writes copy 2 of
    // the same day.
    for (int offset : {0, 1000}) {
        OffsetLingua = qint16(offset);
        printing::DailyRegisterWindow dlg(nullptr, d.db);
        QCOMPARE(dlg.findChild<QLineEdit *>(QStringLiteral("txtGiorno"))->text(), formatUserDate(theDay)); // yesterday
        auto *folder = dlg.findChild<QLineEdit *>(QStringLiteral("txtCartella"));
        if (offset == 0) {
            QCOMPARE(folder->text(), QString());
            folder->setText(d.out);
        } else {
            QCOMPARE(folder->text(), d.out); // remembered
            dlg.findChild<QCheckBox *>(QStringLiteral("chkAllegati"))->setChecked(true);
        }
        zelvar::testing::saveShot(&dlg, QStringLiteral("DailyRegisterWindow_%1").arg(offset));
        QVERIFY(dlg.cmdConferma_Click());
        const QString shown = MessageBox::lastShown().text;
        if (offset == 0) {
            // The first copy has a message of its own; a later one is announced with another text
            // followed by its number, here " 2.".
            QVERIFY2(shown.startsWith(text(376)), qPrintable(shown));
        } else {
            QVERIFY2(shown.startsWith(text(377) + QStringLiteral(" 2.")), qPrintable(shown));
        }
        QVERIFY(shown.contains(d.out));
        // The copies' folder is named only in the pass that ticked the box, and it carries the
        // same "_2" as the files. It is named although this fixture attaches no documents.
        QCOMPARE(shown.contains(QStringLiteral("Zelvar_2026-03-14_2_allegati")), offset == 1000);
    }
    OffsetLingua = 0;
    QCOMPARE(settings::readSetting(QLatin1String(printing::DailyRegisterWindow::FolderSetting), QString()), d.out);
}

// Follows two documents through the register: one attached and then removed, one with an awkward
// name and a large body. Both must be listed and copied. Then stored bytes are altered to show
// that a run refuses a document that no longer matches its fingerprint.
void TestDailyRegister::attachmentsListedAndCopied()
{
    Day d;
    QString error;
    QList<AttachmentInfo> added;
    {
        auto db = engine::Database::open(d.db, &error);
        QVERIFY2(db, qPrintable(error));
        // Attachments hang on the record's Indice, not on the register number the user sees, so
        // the key is looked up first.
        auto rs = db->openRecordset(QStringLiteral("select Indice from Zelvarino where Zelvarino = 3"));
        QVERIFY(rs && rs->moveFirst());
        const qint64 key = rs->value(0).toLongLong();
        // Closes the recordset before the same database is written to.
        rs.reset();
        // The second name tries to climb out of the folder and holds a line break, which would
        // also split a line of the sums file. Its 700000 bytes test a body far larger than the
        // first document's 15.
        for (const auto &[name, bytes] : {std::pair{u"lettera.pdf"_s, QByteArray("%PDF-1.4 letter")},
                                          std::pair{u"../../strano\nnome.tif"_s, QByteArray(700000, 't')}}) {
            const QString path = d.dir.filePath(QStringLiteral("source"));
            QVERIFY(zelvar::testing::writeBytes(path, bytes));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            AttachmentInfo a;
            QVERIFY2(addAttachment(*db, key, f, name, &a, &error), qPrintable(error));
            added << a;
        }
        // Removal marks the document rather than erasing it: below it is still listed, with
        // [rimosso], and still copied.
        QVERIFY(removeAttachment(*db, added[0].id, &error));
    }
    printing::DailyRegisterFiles files;
    QVERIFY2(printing::writeDailyRegister(d.db, theDay, d.out, 0, &files, &error, true), qPrintable(error));
    // The removed document counts too.
    QCOMPARE(files.attachmentCopies, 2);
    if (const QString shots = qEnvironmentVariable("ZELVAR_SHOTS_DIR"); !shots.isEmpty()) {
        QFile::remove(shots + QStringLiteral("/daily_attachments.pdf"));
        QFile::copy(files.pdf, shots + QStringLiteral("/daily_attachments.pdf"));
    }
    QCOMPARE(QFileInfo(files.attachments).fileName(), QStringLiteral("Zelvar_2026-03-14_allegati"));

    QList<QStringList> rows;
    QVERIFY(parseCsv(QString::fromUtf8(readAll(files.csv).mid(3)), &rows));
    // The attachments are the last column. The "15 byte" expected next is the length of "%PDF-1.4
    // letter": 8 characters, a blank and 6 more.
    const QString listed = rows[2].last(); // number 3
    QVERIFY2(listed.contains(QStringLiteral("lettera.pdf (15 byte) SHA-256 ") + added[0].sha256 + QStringLiteral(" [rimosso]")),
             qPrintable(listed));
    QVERIFY2(listed.contains(added[1].sha256), qPrintable(listed));
    QCOMPARE(rows[1].last(), QString());
    // The PDF may break the 64-digit fingerprint over several lines, so all white space is taken
    // out before the search.
    QVERIFY2(pdfText(files.pdf).remove(QRegularExpression(QStringLiteral("\\s"))).contains(added[1].sha256),
             "the fingerprint is in the PDF");

    // The copies beside it, byte for byte, in the sums file with the others.
    QCOMPARE(QDir(files.attachments).entryList(QDir::Files),
             (QStringList{QString::number(added[0].id) + QStringLiteral("_lettera.pdf"),
                          QString::number(added[1].id) + QStringLiteral("_strano_nome.tif")}));
    // The folder part of the name is gone, the line break has become "_", and the id in front
    // keeps documents of the same name apart.
    QCOMPARE(readAll(files.attachments + u'/' + QString::number(added[1].id) + QStringLiteral("_strano_nome.tif")),
             QByteArray(700000, 't'));
    QProcess check;
    check.setWorkingDirectory(d.out);
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("Zelvar_2026-03-14.sha256")});
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
    // sha256sum prints one line for each file it checks: the PDF, the CSV and the two copies.
    QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()).count(u'\n'), 4);

    // A second run writes its copies into a folder of its own.
    printing::DailyRegisterFiles again;
    QVERIFY2(printing::writeDailyRegister(d.db, theDay, d.out, 0, &again, &error, true), qPrintable(error));
    QCOMPARE(QFileInfo(again.attachments).fileName(), QStringLiteral("Zelvar_2026-03-14_2_allegati"));

    // A document whose bytes no longer match its fingerprint: the run fails
    // and leaves nothing of its own, copies or files.
    const QStringList before = QDir(d.out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    {
        auto db = engine::Database::open(d.db, &error);
        // Only the case of the letters changes and the length stays 15, so a check of the size
        // would miss it and only the hash can tell.
        QVERIFY(db->executeSql(QStringLiteral("UPDATE ZelvarAttachmentChunk SET bytes = ? WHERE attachment_id = ?"),
                               {QByteArray("%PDF-1.4 LETTER"), added[0].id}));
    }
    printing::DailyRegisterFiles third;
    QVERIFY(!printing::writeDailyRegister(d.db, theDay, d.out, 0, &third, &error, true));
    QVERIFY2(error.contains(u"lettera.pdf"), qPrintable(error));
    // The listing taken before the run includes folders and hidden names, so a half-filled copies
    // folder or a temporary file left behind would show up here.
    QCOMPARE(QDir(d.out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

QTEST_MAIN(TestDailyRegister)
#include "test_daily_register.moc"
