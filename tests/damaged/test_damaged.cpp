// Damaged files where the program meets them: a register file that is cut
// short, zeroed, not a database at all or empty, opened by the engine and by
// the main window's start-up; videoscr.ini with garbage, megabyte lines, no
// line ends or Windows-1252 text; report templates with errors in a print
// run. Each gives its message, nothing crashes, and no file changes that the
// command does not write. (Damaged database.ini and parametri.ini are rows of
// the start-up tables.)

#include "MainWindowFixture.h"

#include "documents/Videoscrittura.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "printing/ReportRun.h"

#include <QPointer>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

const int kRows = 400;

} // namespace

class TestDamaged : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void registerFile_data();
    void registerFile();
    void videoscrIni_data();
    void videoscrIni();
    void reportTemplate_data();
    void reportTemplate();

private:
    QByteArray m_register; // a healthy register file of kRows rows
    QList<int> m_rowPages; // pages of the register table's rows, numbered from 1
};

void TestDamaged::initTestCase()
{
    Workplace wp;
    const QString path = wp.work + QStringLiteral("/modello.mdb");
    Workplace::createRegister(path);
    auto db = engine::Database::open(path);
    QVERIFY(db);
    QList<Entry> entries;
    for (int i = 0; i < kRows; ++i)
        entries << Entry{QStringLiteral("Autore %1").arg(i), QStringLiteral("Ditta %1").arg(i),
                         QDate(2020, 1, 1).addDays(i),       QString(200, QChar(u'a' + i % 26)),
                         QStringLiteral("1"),                i % 2 ? QStringLiteral("1") : QStringLiteral("2"),
                         qint64(i + 1),                      false};
    QString error;
    QVERIFY2(addEntries(*db, entries, &error), qPrintable(error));
    db.reset();
    m_register = readAll(path);
    QVERIFY(m_register.size() > 20 * 4096);
    // Where the rows lie depends on the order the tables were made in; ask
    // the file, so that damage to "the rows" never hits the schema.
    sqlite3 *h = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(h, "SELECT pageno FROM dbstat WHERE name = 'Zelvarino' AND pagetype = 'leaf' ORDER BY pageno",
                                -1, &st, nullptr),
             SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        m_rowPages << sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    QVERIFY(m_rowPages.size() >= 9);
}

// ---------------------------------------------------------------- register file

void TestDamaged::registerFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("engineOpens"); // the damage lies beyond what opening reads
    QTest::addColumn<QString>("engineSays");

    QTest::newRow("truncated to half") << "half" << false << "damaged";
    QTest::newRow("truncated inside a page") << "midpage" << false << "damaged";
    QTest::newRow("only the header left") << "header" << false << "damaged";
    QTest::newRow("zeros over the header") << "zerohead" << false << "damaged";
    QTest::newRow("zeros over the middle third") << "zeromiddle" << true << "damaged"; // of the rows
    QTest::newRow("text file renamed .mdb") << "text" << false << "not a Zelvar database";
    QTest::newRow("text that starts as an Access file") << "jet" << false << "not a Zelvar database";
    QTest::newRow("empty file") << "empty" << false << "empty";
    QTest::newRow("database of another program") << "foreign" << false << "another program";
    QTest::newRow("random bytes") << "random" << false << "damaged";
}

void TestDamaged::registerFile()
{
    QFETCH(QString, damage);
    QFETCH(bool, engineOpens);
    QFETCH(QString, engineSays);

    Workplace wp;
    wp.configure();
    QByteArray bytes = m_register;
    const qsizetype n = bytes.size();
    if (damage == u"half")
        bytes.truncate(n / 2 / 4096 * 4096);
    else if (damage == u"midpage")
        bytes.truncate(n - 1000);
    else if (damage == u"header")
        bytes.truncate(100);
    else if (damage == u"zerohead")
        bytes.replace(0, 100, QByteArray(100, '\0'));
    else if (damage == u"zeromiddle")
        for (int page : m_rowPages.mid(m_rowPages.size() / 3, m_rowPages.size() / 3))
            bytes.replace(qsizetype(page - 1) * 4096, 4096, QByteArray(4096, '\0'));
    else if (damage == u"text")
        bytes = "Registro della corrispondenza\r\n1;Rossi;Ditta;05/03/1999\r\n";
    else if (damage == u"jet")
        bytes = "Standard Jet DB - this is not ours\r\n";
    else if (damage == u"empty")
        bytes.clear();
    else if (damage == u"random")
        bytes = randomBytes(n, 7);
    if (damage == u"foreign") {
        QFile::remove(wp.db);
        sqlite3 *h = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(wp.db).constData(), &h), SQLITE_OK);
        QCOMPARE(sqlite3_exec(h, "CREATE TABLE Zelvarino(Autore TEXT); INSERT INTO Zelvarino VALUES('x');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(h);
    } else {
        QVERIFY(writeBytes(wp.db, bytes));
    }
    const auto before = folderSnapshot(wp.root.path());

    // The engine: refused with a reason, or - when the damage lies in the
    // rows - opened, and the rows refused with a reason.
    {
        QString error;
        auto db = engine::Database::open(wp.db, &error);
        QCOMPARE(bool(db), engineOpens);
        if (db) {
            // Every row reads, or fails with the reason; some fail.
            auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino"), engine::RecordsetType::Snapshot);
            QVERIFY2(rs, qPrintable(db->lastError()));
            int unreadable = 0;
            for (int i = 0; i < rs->recordCount(); ++i) {
                if (!rs->setAbsolutePosition(i)) {
                    ++unreadable;
                    QVERIFY2(rs->lastError().contains(engineSays), qPrintable(rs->lastError()));
                }
            }
            QVERIFY(unreadable > 0);
            std::optional<QVariant> last;
            QVERIFY(!db->lastValueOf(QStringLiteral("select Zelvarino from Zelvarino order by Zelvarino"), &last)
                    || last.has_value());
        } else {
            QVERIFY2(error.contains(engineSays), qPrintable(error));
        }
    }
    QCOMPARE(changedFiles(before, folderSnapshot(wp.root.path())), QStringList());

    // Start-up: message 106 when the file does not open; a file that opens
    // starts, and the first command that reads the rows says so.
    {
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
        QCOMPARE(w.Modo(), 0);
        if (!engineOpens) {
            QCOMPARE(shownTexts(), QStringList({rawText(106)}));
        } else {
            QEXPECT_FAIL("zeros over the middle third",
                         "start-up checks the table definitions only; damage among the rows goes unreported", Continue);
            QCOMPARE(shownTexts(), QStringList({rawText(106)}));
            // Browsing every row of a search neither crashes nor writes.
            MessageBox::clearShown();
            w.cmdRicerca_Click();
            w.cmdConferma_Click();
            QCOMPARE(w.Modo(), 9);
            for (int i = 0; i < kRows; ++i)
                w.Data1()->moveNext();
            // The rows that cannot be read say so instead of showing blank.
            QVERIFY(shownTexts().contains(rawText(152) + u' ' + wp.db));
            w.cmdClose_Click();
            // The print run's staging update fails: Retry/Cancel, cancelled.
            MessageBox::clearShown();
            MessageBox::queueAnswers({MessageBox::AnswerCancel});
            printing::RunRequest req;
            req.databasePath = wp.db;
            printing::ReportRun::setCaptureForTests(true);
            QVERIFY(!printing::ReportRun::run(nullptr, req));
            printing::ReportRun::setCaptureForTests(false);
            QCOMPARE(shownTexts(), QStringList({rawText(139)}));
        }
    }
    QCOMPARE(changedFiles(before, folderSnapshot(wp.root.path())), QStringList());
}

// ---------------------------------------------------------------- videoscr.ini

void TestDamaged::videoscrIni_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("fields"); // what the settings dialog shows; empty: seven empty fields

    const QByteArray seven = "wp /n\r\n/srv/lettere\r\n.doc\r\n/srv/master.doc\r\nviewer\r\n/srv/fax\r\n.tif";
    const QStringList sevenFields = {u"wp /n"_s, u"/srv/lettere"_s, u".doc"_s, u"/srv/master.doc"_s, u"viewer"_s, u"/srv/fax"_s, u".tif"_s};
    QTest::newRow("binary garbage, one line") << randomBytes(4096, 5, false) << QStringList();
    QByteArray garbage = randomBytes(4096, 6, false);
    for (int i = 1; i <= 7; ++i)
        garbage[i * 500] = '\n';
    QStringList garbageLines;
    {
        const QString text = QString::fromLatin1(garbage); // not valid UTF-8: read as Latin-1
        garbageLines = text.split(u'\n').mid(0, 7);
    }
    QTest::newRow("binary garbage, eight lines") << garbage << garbageLines;
    QTest::newRow("3 MB first line") << QByteArray(3 << 20, 'w') + "\r\n" + seven << QStringList();
    QTest::newRow("3 MB last line") << seven + QByteArray(3 << 20, ' ') + "\r\n"
                                    << (sevenFields.mid(0, 6) << QStringLiteral(".tif  "));
    QTest::newRow("no final line end") << seven << sevenFields;
    QTest::newRow("no line ends at all") << QByteArray("wp /n /srv/lettere .doc") << QStringList();
    QStringList accented = sevenFields;
    accented.replaceInStrings(QStringLiteral("lettere"), QStringLiteral("lettere à parte"));
    QTest::newRow("Windows-1252") << QByteArray(seven).replace("lettere", "lettere \xE0 parte") << accented;
}

void TestDamaged::videoscrIni()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fields);

    Workplace wp;
    wp.configure();
    const QString ini = settings::joinPath(wp.work, QStringLiteral("videoscr.ini"));
    QVERIFY(writeBytes(ini, content));
    const QString fax = wp.root.path() + QStringLiteral("/arrivato.tif");
    QVERIFY(writeBytes(fax, "II*\0fax"));
    const auto before = folderSnapshot(wp.root.path());

    // The settings dialog shows the lines, or seven empty fields; closed
    // without OK it writes nothing.
    {
        DirectoryLavoro = wp.work;
        QPointer<documents::frmImpostaVideoscrittura> dlg = documents::frmImpostaVideoscrittura::Mostra(nullptr);
        QVERIFY(dlg);
        QStringList shown;
        for (const char *n : {"txtComando", "txtDirectory", "txtSuffisso", "txtMaster", "txtAperturaFax",
                              "txtDirectoryFax", "txtSuffissoFax"}) {
            auto *e = dlg->findChild<QLineEdit *>(QLatin1String(n));
            QVERIFY2(e, n);
            shown << e->text();
        }
        if (!fields.isEmpty() && fields.last().endsWith(QLatin1String("  "))) {
            // A megabyte line: what a field shows of it is up to the field.
            QCOMPARE(shown.mid(0, 6), fields.mid(0, 6));
            QVERIFY(shown.last().startsWith(fields.last()));
        } else {
            QCOMPARE(shown, fields.isEmpty() ? QStringList(7, QString()) : fields);
        }
        dlg->close();
        delete dlg;
        QCOMPARE(shownTexts(), QStringList());
    }

    // A fax on the command line: without seven lines message 104 and the
    // program ends; with them the entry of the fax begins.
    {
        frmZelvarino w;
        const frmZelvarino::Startup s = w.Avvia(fax);
        if (fields.isEmpty()) {
            QCOMPARE(s, frmZelvarino::Startup::Terminate);
            QCOMPARE(shownTexts(), QStringList({rawText(104)}));
        } else {
            QCOMPARE(s, frmZelvarino::Startup::Ready);
            QCOMPARE(shownTexts(), QStringList());
            QCOMPARE(w.Modo(), 1);
            QVERIFY(w.ArchiviazioneFax());
        }
    }
    QCOMPARE(changedFiles(before, folderSnapshot(wp.root.path())), QStringList());
}

// ---------------------------------------------------------------- report templates

void TestDamaged::reportTemplate_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray head = "zelvar-report: 1\ntable: Zelvarino\ntitle: Elenco\n";
    const QByteArray column = "column: {Zelvarino.Data} | Data | 10 | left | nowrap\n";
    QTest::newRow("no format line") << QByteArray("table: Zelvarino\n") + column;
    QTest::newRow("newer format") << QByteArray("zelvar-report: 2\ntable: Zelvarino\n") + column;
    QTest::newRow("unknown setting") << head + "colour: red\n" + column;
    QTest::newRow("second title") << head + "title: Ancora\n" + column;
    QTest::newRow("bad column width") << head + "column: {Zelvarino.Data} | Data | wide | left | nowrap\n";
    QTest::newRow("column cut short") << head + "column: {Zelvarino.Data} | Data\n";
    QTest::newRow("no column") << head;
    QTest::newRow("selection outside the formula language") << head + "selection: {Zelvarino.EntrataUscita} == \"1\"\n" + column;
    QTest::newRow("selection with an open quote") << head + "selection: {Zelvarino.Autore} = \"Rossi\n" + column;
    QTest::newRow("selection of the wrong type") << head + "selection: {Zelvarino.Data} = \"1\"\n" + column;
    QTest::newRow("selection nested 20000 deep")
        << head + "selection: " + QByteArray(20000, '(') + "{Zelvarino.Fax} = true" + QByteArray(20000, ')') + "\n" + column;
    QTest::newRow("unknown field") << head + "column: {Zelvarino.Colore} | Colore | 10 | left | nowrap\n";
    QTest::newRow("other table") << QByteArray("zelvar-report: 1\ntable: Clienti\n") + "column: {Clienti.Nome} | Nome | 10 | left | nowrap\n";
    QTest::newRow("binary garbage") << randomBytes(8192, 8);
    QTest::newRow("empty file") << QByteArray();
}

void TestDamaged::reportTemplate()
{
    QFETCH(QByteArray, content);

    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(1999, 3, 5), QStringLiteral("1"), 1);
    NomeDatabase = wp.db;
    QDir::setCurrent(wp.work);
    const QString tpl = wp.work + QStringLiteral("/ElencoIn.rpt");
    QVERIFY(writeBytes(tpl, content));
    auto before = folderSnapshot(wp.root.path());
    before.remove(QDir(wp.root.path()).relativeFilePath(wp.db)); // the staging copy writes the register

    printing::ReportRun::setCaptureForTests(true);
    printing::RunRequest req;
    req.databasePath = wp.db;
    req.incoming = true;
    req.destination = printing::Destination::Preview;
    QVERIFY(!printing::ReportRun::run(nullptr, req));
    printing::ReportRun::setCaptureForTests(false);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, rawText(140));
    QCOMPARE(MessageBox::lastShown().title, QString());
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);

    auto after = folderSnapshot(wp.root.path());
    after.remove(QDir(wp.root.path()).relativeFilePath(wp.db));
    QCOMPARE(changedFiles(before, after), QStringList());
    // The register still opens and holds its row.
    QCOMPARE(entryCount(wp.db), 1);
}

QTEST_MAIN(TestDamaged)
#include "test_damaged.moc"
