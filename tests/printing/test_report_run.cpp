// Preview, print and PDF runs on a real register file: the staging copy and
// its Retry/Cancel loops, template and formula handed over, failures, and a
// PDF read back with pdftotext.

#include "PrintFixture.h"

#include "engine/Database.h"
#include "platform/DataFiles.h"
#include "platform/MessageBox.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportRun.h"
#include "printing/ReportTemplate.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Clock.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPrinterInfo>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

using zelvar::platform::MessageBox;
using namespace zelvar::printing;

namespace {

// Ends with a slash because init() appends the bare file name. ZELVAR_SOURCE_DIR has to be set, or
// the copies in init() fail and no test body runs.
QString sourceTemplates() { return qEnvironmentVariable("ZELVAR_SOURCE_DIR") + QStringLiteral("/src/printing/templates/"); }

// One template for each direction and language: ElencoIn and ElencoUs are the Italian lists of
// incoming and outgoing entries, ElenInEN and ElenUsEN the English ones. handOver_data() expects
// each of them by name.
const QStringList templateNames = {QStringLiteral("ElencoIn.rpt"), QStringLiteral("ElencoUs.rpt"),
                                   QStringLiteral("ElenInEN.rpt"), QStringLiteral("ElenUsEN.rpt")};

// Gives exactly n characters with the tail at the very end, as long as n is not below the tail's
// length. For 700 and a tail of 11 characters, 689 characters of words come first.
QString longText(int n, const QString &tail = QString())
{
    QString s;
    int i = 0;
    // Each word with its blank is 8 characters, so the loop can overshoot. For n = 255 it stops at
    // 32 words, 256 characters, and the truncation takes one off.
    while (s.size() < n - tail.size())
        s += QStringLiteral("parola%1 ").arg(i++ % 10);
    s.truncate(n - tail.size());
    return s + tail;
}

// The copy of every row, by Indice.
QMap<qint64, QPair<QVariant, QVariant>> copies(const QString &path)
{
    // Each value pairs the description with its staging copy, in that order: first is Descrizione,
    // second is AppoggioPerStampaNote.
    QMap<qint64, QPair<QVariant, QVariant>> out;
    // Opens a connection of its own at each call, so it sees what was stored in the register. A
    // register that cannot be opened gives an empty map, the same as an empty table; callers that
    // use first() need at least one row.
    auto db = zelvar::engine::Database::open(path);
    if (!db)
        return out;
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"), zelvar::engine::RecordsetType::Snapshot);
    if (!rs || (rs->bof() && rs->eof()))
        return out;
    rs->moveFirst();
    while (!rs->eof()) {
        out.insert(rs->value(QStringLiteral("Indice")).toLongLong(),
                   {rs->value(QStringLiteral("Descrizione")), rs->value(QStringLiteral("AppoggioPerStampaNote"))});
        rs->moveNext();
    }
    return out;
}

} // namespace

// Each test and data row works in a fresh directory that is also the current one and holds copies
// of the templates. A test usually builds its register with makeRegister(), runs a request(), then
// looks at the boxes shown, at the record of the last run and, through copies(), at the register.
// Capture is on by default; tests that need a real PDF file or the real printer path turn it off.
class TestReportRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stagingCopiesThePrintedRows();
    void repeatedStagingWritesOnlyChangedCopies();
    void stagingFailureOffersRetry();
    void cancelOnOpenFailureLeavesRegisterUntouched();
    void retryOnOpenFailureTriesAgain();
    void handOver_data();
    void handOver();
    void previewAndPrintDifferOnlyInDestination();
    void timeOfDayStaysInsideTheDay();
    void otherLanguageHasNoTemplate();
    void templateProblemsGive140_data();
    void templateProblemsGive140();
    void noPrinterSaysSo();
    void unreadableDateRunsNothing();
    void pdfOfThreePages_data();
    void pdfOfThreePages();
    void pdfCannotBeWritten();
    void rowTallerThanAPage();
    void hostileTemplatesRefusedQuickly_data();
    void hostileTemplatesRefusedQuickly();
    void charactersWithoutWidthRefused_data();
    void charactersWithoutWidthRefused();

private:
    QString makeRegister(const QList<fixture::Item> &items);
    RunRequest request(bool incoming, const QString &from, const QString &to, Destination d) const;

    // A pointer, so that init() can make a new directory for each row and cleanup() can delete it
    // at a chosen moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
    // Filled by makeRegister(), or by hand where a test wants a missing or odd file. request()
    // copies it, so it has to be set first.
    QString m_dbPath;
};

// The fixed day, 11 June 2024, is the print date that the PDF tests look for as 11/06/2024.
// Without it their expected text would change daily.
void TestReportRun::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    MessageBox::setTestMode(true);
    zelvar::setTodayForTests([] { return QDate(2024, 6, 11); });
}

// Runs before every data row. Boxes shown and the last run record are kept in static state, so
// both are cleared here; otherwise a check that nothing reached the report engine could see the
// record of an earlier test.
void TestReportRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Has to be read before the switch, since cleanup() returns to it.
    m_oldCwd = QDir::currentPath();
    // The runs find their templates through the current directory; handOver() checks that the path
    // used is the copy in here.
    QDir::setCurrent(m_dir->path());
    for (const QString &n : templateNames)
        QVERIFY(QFile::copy(sourceTemplates() + n, m_dir->filePath(n)));
    zelvar::OffsetLingua = 0;
    MessageBox::clearShown();
    ReportRun::setCaptureForTests(true);
    ReportRun::clearLastRun();
}

// Leaves the directory before deleting it, because some systems refuse to remove the current
// directory of a process. Qt Test calls this after a failed test too, so a failure does not leave
// the next test in a deleted directory.
void TestReportRun::cleanup()
{
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
    zelvar::OffsetLingua = 0;
}

// Builds a register with the given rows and makes it the current one, both for request() and for
// the program's global. The location comes from registerLocation(), so it need not be a file in
// the test's directory; an empty location counts as a failure.
QString TestReportRun::makeRegister(const QList<fixture::Item> &items)
{
    QString error;
    m_dbPath = zelvar::testing::registerLocation(m_dir->filePath(QStringLiteral("registro.mdb")), &error);
    auto db = m_dbPath.isEmpty() ? nullptr : fixture::createRegister(m_dbPath, &error);
    // The QFAIL macro returns without a value, which does not fit a function returning QString.
    // qFail() records the failure and goes on, so the caller's test continues and may report
    // further failures.
    if (!db || !fixture::addItems(*db, items, &error))
        QTest::qFail(qPrintable(QStringLiteral("register not made: ") + error), __FILE__, __LINE__);
    zelvar::NomeDatabase = m_dbPath;
    return m_dbPath;
}

// Empty date texts mean no limit on that side. The PDF path stays unset; a test with
// Destination::Pdf has to fill it in itself.
RunRequest TestReportRun::request(bool incoming, const QString &from, const QString &to, Destination d) const
{
    RunRequest r;
    r.databasePath = m_dbPath;
    r.incoming = incoming;
    r.fromText = from;
    r.toText = to;
    r.destination = d;
    return r;
}

void TestReportRun::stagingCopiesThePrintedRows()
{
    // The lengths stand around the 255 characters a copy holds: 255 fits whole, 256 is the first
    // to be cut, 300 and 5000 lie well beyond. A null description has to stay null in the copy and
    // not become an empty text.
    QList<fixture::Item> items;
    const QList<QVariant> descriptions = {QVariant(), QStringLiteral("breve"), longText(255),
                                          longText(256), longText(300), longText(5000), QStringLiteral("àèìòù €")};
    // Serves as day, register number and, by order of insertion, Indice. Odd rows are incoming and
    // even ones outgoing.
    int n = 1;
    for (const QVariant &d : descriptions) {
        // Both directions, on consecutive days.
        items << fixture::Item{QDate(1998, 1, n), n % 2 ? QStringLiteral("1") : QStringLiteral("2"),
                               QStringLiteral("Rossi"), QStringLiteral("Ditta %1").arg(n), d, n};
        ++n;
    }
    makeRegister(items);

    // Incoming rows of the first five days: 1, 3 and 5.
    QVERIFY(ReportRun::run(nullptr, request(true, QStringLiteral("01/01/1998"), QStringLiteral("05/01/1998"),
                                            Destination::Preview)));
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(ReportRun::lastRun()->rows.size(), size_t(3));

    // Indice of each row is its day; a row not staged keeps no copy.
    auto check = [&](const QList<qint64> &staged) {
        const auto c = copies(m_dbPath);
        QCOMPARE(c.size(), descriptions.size());
        // A row that was not staged has to be null. One that was has to equal the first 255
        // characters, so row 5 with its 300 loses the last 45.
        for (auto it = c.begin(); it != c.end(); ++it) {
            const QVariant descr = it.value().first;
            const QVariant copy = it.value().second;
            if (descr.isNull() || !staged.contains(it.key()))
                QVERIFY2(copy.isNull(), qPrintable(QString::number(it.key())));
            else
                QCOMPARE(copy.toString(), descr.toString().left(255));
        }
    };
    // Row 1 is printed but has no description, so its copy is null all the same. Row 7 is incoming
    // too, but lies after the fifth day.
    check({1, 3, 5});
    // Every outgoing row, with a description changed since: its copy
    // follows it. The incoming rows are not printed and keep theirs.
    {
        // The inner block closes this connection before the next run opens the register.
        auto db = zelvar::engine::Database::open(m_dbPath);
        QVERIFY(db);
        QVERIFY(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"cambiata\" where Zelvarino = 4")));
    }
    QVERIFY(ReportRun::run(nullptr, request(false, QString(), QString(), Destination::Printer)));
    // Rows 1, 3 and 5 come from the first run, 2, 4 and 6 from this one. Row 4 now has to hold the
    // new text and not a piece of its old 256 characters. Row 7 was in neither run and stays null.
    check({1, 2, 3, 4, 5, 6});
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestReportRun::repeatedStagingWritesOnlyChangedCopies()
{
    if (zelvar::testing::onServer())
        QSKIP("counts the rows SQLite wrote in a register file");
    const QString in = QStringLiteral("1");
    const QString tail(300, u'x');
    makeRegister({{QDate(1999, 1, 5), in, QStringLiteral("Rossi"), QStringLiteral("Ditta"), QVariant(), 1},
                  {QDate(1999, 1, 6), in, QStringLiteral("Rossi"), QStringLiteral("Ditta"), QStringLiteral("breve"), 2},
                  {QDate(1999, 1, 7), in, QStringLiteral("Rossi"), QStringLiteral("Ditta"), longText(300), 3},
                  {QDate(1999, 1, 8), in, QStringLiteral("Rossi"), QStringLiteral("Ditta"), longText(5000), 4}});
    // The statement is run here directly, not through ReportRun::run(), because sqlite3_changes()
    // counts for one connection and has to be asked on the one that did the writing.
    auto db = zelvar::engine::Database::open(m_dbPath);
    QVERIFY(db);
    const QString staging = QString::fromLatin1(ReportRun::StagingStatement);
    int n = -1;
    QVERIFY2(db->execute(staging, &n), qPrintable(db->lastError()));
    QCOMPARE(n, 4);                              // every row is addressed...
    // The two counts differ on purpose: execute() reports the 4 rows the statement covers, SQLite
    // the rows it really updated.
    QCOMPARE(sqlite3_changes(db->handle()), 3);  // ...the null copy of no description was already right
    QVERIFY(db->execute(staging, &n));
    QCOMPARE(n, 4);
    QCOMPARE(sqlite3_changes(db->handle()), 0);  // a repeat run writes nothing

    // A change in letter case is a change; one past the 255th character is not.
    QVERIFY(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"Breve\" where Zelvarino = 2")));
    // The new text has 555 characters: the same first 255 as before, then 300 times x. Its copy is
    // therefore already right, and of the two changed rows only row 2 needs writing.
    QVERIFY(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"") + longText(300).left(255) + tail
                        + QStringLiteral("\" where Zelvarino = 3")));
    // sqlite3_changes() speaks of the latest insert, update or delete, so nothing may write on
    // this connection between the staging and the count.
    QVERIFY(db->execute(staging));
    QCOMPARE(sqlite3_changes(db->handle()), 1);
    db.reset();
    const auto c = copies(m_dbPath);
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (it.value().first.isNull())
            QVERIFY(it.value().second.isNull());
        else
            QCOMPARE(it.value().second.toString(), it.value().first.toString().left(255));
    }
    // The loop above compares each copy with its own description; this line pins the value itself,
    // with the capital letter.
    QVERIFY(std::any_of(c.begin(), c.end(), [](const auto &v) { return v.second.toString() == u"Breve"; }));
}

void TestReportRun::stagingFailureOffersRetry()
{
    if (zelvar::testing::onServer())
        QSKIP("needs a register file without the register table; a server register always has one");
    // A file of ours without the register table: open works, the copy fails.
    m_dbPath = m_dir->filePath(QStringLiteral("vuoto.mdb"));
    {
        QString error;
        // The block closes the new file before the run opens it.
        auto db = zelvar::testing::createFile(m_dbPath, &error);
        QVERIFY2(db, qPrintable(error));
    }
    zelvar::NomeDatabase = m_dbPath;
    // One answer for each attempt: the first copy fails and is retried, the second fails and is
    // given up. Two boxes therefore mean two attempts.
    MessageBox::queueAnswers({MessageBox::AnswerRetry, MessageBox::AnswerCancel});
    QVERIFY(!ReportRun::run(nullptr, request(true, QString(), QString(), Destination::Preview)));
    const QList<MessageBox::Shown> shown = MessageBox::shown();
    QCOMPARE(shown.size(), 2);
    for (const MessageBox::Shown &s : shown) {
        QCOMPARE(s.text, zelvar::text(139));
        QCOMPARE(s.title, QString());
        QCOMPARE(s.buttons, MessageBox::RetryCancel);
        QCOMPARE(s.icon, MessageBox::Critical);
    }
    // If the string were missing, the comparison in the loop would hold between two empty texts.
    QVERIFY(!zelvar::text(139).isEmpty());
    QVERIFY(!ReportRun::lastRun()); // nothing reached the report engine
}

void TestReportRun::cancelOnOpenFailureLeavesRegisterUntouched()
{
    if (zelvar::testing::onServer())
        QSKIP("another program locks the register file through SQLite");
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    // Another program holds the file exclusively.
    sqlite3 *other = nullptr;
    // Uses the SQLite library directly, so that the lock belongs to a connection the program knows
    // nothing about, as another program's would.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_dbPath).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // EXCLUSIVE takes the lock at once. A plain BEGIN would wait until the first read or write,
    // and the run below would find the file free.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    MessageBox::queueAnswers({MessageBox::AnswerCancel});
    QVERIFY(!ReportRun::run(nullptr, request(true, QString(), QString(), Destination::Preview)));
    // The lock has to go before copies() reads the register: with it still held the open would
    // fail, and the empty map would look like a lost row.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown s = MessageBox::lastShown();
    QCOMPARE(s.text, zelvar::text(137) + m_dbPath + zelvar::text(138));
    QVERIFY(!zelvar::text(137).isEmpty() && !zelvar::text(138).isEmpty());
    QCOMPARE(s.title, QString());
    QCOMPARE(s.buttons, MessageBox::RetryCancel);
    QCOMPARE(s.icon, MessageBox::Critical);
    QVERIFY(!ReportRun::lastRun());
    // The staging copy has not run.
    const auto c = copies(m_dbPath);
    QCOMPARE(c.size(), 1);
    QVERIFY(c.first().second.isNull());
}

void TestReportRun::retryOnOpenFailureTriesAgain()
{
    m_dbPath = m_dir->filePath(QStringLiteral("manca.mdb"));
    // Another path in the program's globals: the message names the file the run opened.
    zelvar::NomeDatabase = QStringLiteral("C:\\Archivi\\registro.mdb");
    // The first attempt and two retries make three boxes; Cancel then ends the loop and the run
    // returns false.
    MessageBox::queueAnswers({MessageBox::AnswerRetry, MessageBox::AnswerRetry, MessageBox::AnswerCancel});
    QVERIFY(!ReportRun::run(nullptr, request(true, QString(), QString(), Destination::Preview)));
    QCOMPARE(MessageBox::shown().size(), 3);
    QCOMPARE(MessageBox::lastShown().text, zelvar::text(137) + m_dbPath + zelvar::text(138));
    QVERIFY(!QFile::exists(m_dbPath)); // a failed open makes no file
}

// The rows mix the ways a date may be typed: with a four-digit or two-digit year, or as six
// digits, where 010399 is 1 March 1999. Two blanks count as no date. The expected formulas begin
// with a space and write day and month without padding.
void TestReportRun::handOver_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QStringList>("numbers"); // register numbers listed, in order

    QTest::newRow("in, Italian, range") << true << 0 << "05/01/1999" << "31/12/1999" << "ElencoIn.rpt"
                                        << " {Zelvarino.data} in date(1999,1,5) to date(1999,12,31)"
                                        << QStringList{u"2"_s, u"3"_s, u"4"_s};
    QTest::newRow("in, Italian, from only") << true << 0 << "010399" << "" << "ElencoIn.rpt"
                                            << u" {Zelvarino.data} >= date(1999,3,1)"_s << QStringList{u"3"_s, u"4"_s, u"5"_s};
    QTest::newRow("out, English, to only") << false << 1000 << "" << "31/12/99" << "ElenUsEN.rpt"
                                           << u" {Zelvarino.data} <= date(1999,12,31)"_s << QStringList{u"11"_s, u"12"_s};
    QTest::newRow("in, English, none") << true << 1000 << "  " << "" << "ElenInEN.rpt" << ""
                                       << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};
    QTest::newRow("out, Italian, none") << false << 0 << "" << "" << "ElencoUs.rpt" << ""
                                        << QStringList{u"11"_s, u"12"_s, u"13"_s};
}

void TestReportRun::handOver()
{
    QFETCH(bool, incoming);
    QFETCH(int, offset);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, templateName);
    QFETCH(QString, formula);
    QFETCH(QStringList, numbers);

    const QString in = QStringLiteral("1"), out = QStringLiteral("2");
    const QString a = QStringLiteral("Rossi"), b = QStringLiteral("Ditta");
    // Stored out of order: the list is sorted by date, then number.
    makeRegister({{QDate(1999, 12, 31), in, a, b, QStringLiteral("ultimo giorno"), 4},
                  {QDate(1999, 1, 4), in, a, b, QStringLiteral("giorno prima"), 1},
                  {QDate(1999, 1, 5), in, a, b, QStringLiteral("primo giorno"), 2},
                  {QDate(1999, 6, 1), in, a, b, QStringLiteral("giugno"), 3},
                  {QDate(2000, 1, 1), in, a, b, QStringLiteral("giorno dopo"), 5},
                  {QDate(1999, 2, 1), out, a, b, QStringLiteral("uscita"), 11},
                  {QDate(1999, 12, 31), out, a, b, QStringLiteral("uscita"), 12},
                  {QDate(2000, 2, 1), out, a, b, QStringLiteral("uscita"), 13}});
    // Has to be set before the run, which picks the template by it; the title expected below is
    // read from the strings in the same language.
    zelvar::OffsetLingua = qint16(offset);

    QVERIFY(ReportRun::run(nullptr, request(incoming, from, to, Destination::Preview)));
    QVERIFY(MessageBox::shown().isEmpty());
    const std::optional<RunRecord> r = ReportRun::lastRun();
    QVERIFY(r);
    QCOMPARE(r->templateName, templateName);
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link, and then the same file has two spellings.
    QCOMPARE(QFileInfo(r->templatePath).canonicalFilePath(), QFileInfo(m_dir->filePath(templateName)).canonicalFilePath());
    QCOMPARE(r->formula, formula);
    QCOMPARE(r->title, zelvar::text(280));
    QCOMPARE(r->destination, 0);
    QVERIFY(r->pages >= 1);
    QStringList listed;
    // The first column of a listed row is the register number. Dates run in the order of the
    // numbers within a direction, so for the incoming range 2, 3, 4 proves the sorting, although
    // number 4 was stored first.
    for (const QStringList &row : r->rows)
        listed << row.first();
    QCOMPARE(listed, numbers);
}

void TestReportRun::previewAndPrintDifferOnlyInDestination()
{
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("2"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("x"), 1}});
    QVERIFY(ReportRun::run(nullptr, request(false, QStringLiteral("01/01/99"), QString(), Destination::Preview)));
    // Copied by value, since the next run replaces the record.
    const RunRecord preview = *ReportRun::lastRun();
    QVERIFY(ReportRun::run(nullptr, request(false, QStringLiteral("01/01/99"), QString(), Destination::Printer)));
    const RunRecord print = *ReportRun::lastRun();
    QCOMPARE(preview.destination, 0);
    QCOMPARE(print.destination, 1);
    QCOMPARE(print.templateName, preview.templateName);
    QCOMPARE(print.templatePath, preview.templatePath);
    QCOMPARE(print.title, preview.title);
    QCOMPARE(print.formula, preview.formula);
    QCOMPARE(print.rows, preview.rows);
    QCOMPARE(print.pages, preview.pages);
}

void TestReportRun::timeOfDayStaysInsideTheDay()
{
    makeRegister({});
    {
        // The rows are written field by field here, to store a time of day along with the date.
        auto db = zelvar::engine::Database::open(m_dbPath);
        QVERIFY(db);
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"), zelvar::engine::RecordsetType::Dynaset);
        QVERIFY(rs);
        int n = 0;
        // Two rows sit on the inner edges of the range and two just outside. A plain comparison
        // with 31 December at 00:00 would lose the one at 23:59, although its day is in the range.
        for (const QDateTime &when : {QDateTime(QDate(1999, 1, 5), QTime(0, 0)), QDateTime(QDate(1999, 12, 31), QTime(23, 59)),
                                      QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime(QDate(1999, 1, 4), QTime(23, 59))}) {
            QVERIFY(rs->addNew());
            QVERIFY(rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi")));
            QVERIFY(rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta")));
            QVERIFY(rs->setValue(QStringLiteral("Data"), when));
            QVERIFY(rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1")));
            QVERIFY(rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1")));
            QVERIFY(rs->setValue(QStringLiteral("Zelvarino"), ++n));
            QVERIFY(rs->setValue(QStringLiteral("Fax"), false));
            QVERIFY2(rs->update(), qPrintable(rs->lastError()));
        }
    }
    QVERIFY(ReportRun::run(nullptr, request(true, QStringLiteral("05/01/1999"), QStringLiteral("31/12/1999"),
                                            Destination::Preview)));
    const RunRecord r = *ReportRun::lastRun();
    QStringList listed;
    for (const QStringList &row : r.rows)
        listed << row.at(0) + u' ' + row.at(1) + u' ' + row.at(2);
    // The year stands beside the number.
    QCOMPARE(listed, QStringList({u"1 1999 05/01/1999"_s, u"2 1999 31/12/1999"_s}));
}

void TestReportRun::otherLanguageHasNoTemplate()
{
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    // An offset that has no template. The refusal comes after the staging, so the register changes
    // even though nothing is printed.
    zelvar::OffsetLingua = 2000;
    QVERIFY(!ReportRun::run(nullptr, request(true, QString(), QString(), Destination::Preview)));
    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown s = MessageBox::lastShown();
    QCOMPARE(s.text, QStringLiteral("Report don't available for this language"));
    QCOMPARE(s.buttons, MessageBox::Ok);
    QCOMPARE(s.icon, MessageBox::NoIcon);
    QCOMPARE(s.title, QGuiApplication::applicationDisplayName());
    QVERIFY(!ReportRun::lastRun());
    // The staging copy has already run.
    QCOMPARE(copies(m_dbPath).first().second.toString(), QStringLiteral("descrizione"));
}

void TestReportRun::templateProblemsGive140_data()
{
    QTest::addColumn<QByteArray>("content"); // empty = the template is missing
    QTest::newRow("missing") << QByteArray();
    // The length is given because the bytes include zeros; without it QByteArray would stop at the
    // first one.
    QTest::newRow("old binary template") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0", 11);
    QTest::newRow("formula outside the language")
        << QByteArray("zelvar-report: 1\ntable: Zelvarino\nselection: {Zelvarino.EntrataUscita} == \"1\"\n"
                      "column: {Zelvarino.Data} | Data | 1 | left | nowrap\n");
    QTest::newRow("unknown field") << QByteArray("zelvar-report: 1\ntable: Zelvarino\n"
                                                 "column: {Zelvarino.Protocollo} | N. | 1 | left | nowrap\n");
    QTest::newRow("wrong table") << QByteArray("zelvar-report: 1\ntable: Clienti\n"
                                               "column: {Clienti.Data} | Data | 1 | left | nowrap\n");
    // The field holds text, so comparing it with the number 1 has to be refused. It may not
    // quietly select nothing and print an empty list.
    QTest::newRow("selection of the wrong type")
        << QByteArray("zelvar-report: 1\ntable: Zelvarino\nselection: {Zelvarino.EntrataUscita} = 1\n"
                      "column: {Zelvarino.Data} | Data | 1 | left | nowrap\n");
}

void TestReportRun::templateProblemsGive140()
{
    QFETCH(QByteArray, content);
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    // Takes away the good copy that init() made, so that the run meets either the row's content or
    // no template at all.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("ElencoIn.rpt"))));
    if (!content.isEmpty()) {
        QFile f(m_dir->filePath(QStringLiteral("ElencoIn.rpt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else if (!zelvar::platform::findDataFile(QStringLiteral("ElencoIn.rpt")).isEmpty()) {
        QSKIP("the templates are installed; a missing one is found there");
    }
    // With capture off this destination writes a real file, which gives the check for its absence
    // below a meaning.
    ReportRun::setCaptureForTests(false);
    const QString pdf = m_dir->filePath(QStringLiteral("elenco.pdf"));
    RunRequest req = request(true, QString(), QString(), Destination::Pdf);
    req.pdfPath = pdf;
    QVERIFY(!ReportRun::run(nullptr, req));
    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown s = MessageBox::lastShown();
    QCOMPARE(s.text, zelvar::text(140));
    QVERIFY(!s.text.isEmpty());
    QCOMPARE(s.buttons, MessageBox::Ok);
    QCOMPARE(s.icon, MessageBox::Critical);
    QCOMPARE(s.title, QString());
    QVERIFY(!QFile::exists(pdf)); // refused before anything was drawn
    // The staging comes before the template is read, so the copy is there although the run was
    // refused.
    QCOMPARE(copies(m_dbPath).first().second.toString(), QStringLiteral("descrizione"));
}

void TestReportRun::noPrinterSaysSo()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("this machine has a default printer; the test would print on it");
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    // Capture would keep the run away from the real printer path, and that path is what has to
    // report the missing printer.
    ReportRun::setCaptureForTests(false);
    QVERIFY(!ReportRun::run(nullptr, request(true, QString(), QString(), Destination::Printer)));
    QCOMPARE(MessageBox::shown().size(), 1);
    // Our own message, not the report engine's failure text.
    QCOMPARE(MessageBox::lastShown().text, zelvar::text(398));
    QCOMPARE(MessageBox::lastShown().title, zelvar::text(31));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Exclamation);
}

void TestReportRun::unreadableDateRunsNothing()
{
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    // Two parts do not make a day. The dates are checked before the register is staged, as the
    // null copy below shows, unlike the template errors, which come later.
    QVERIFY(!ReportRun::run(nullptr, request(true, QStringLiteral("12/97"), QString(), Destination::Preview)));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, zelvar::text(290));
    QCOMPARE(MessageBox::lastShown().title, zelvar::text(291));
    QVERIFY(copies(m_dbPath).first().second.isNull());
}

void TestReportRun::pdfOfThreePages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("pageWord");   // "Pagina %1 di %2"
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("period");
    QTest::newRow("Italian, incoming") << 0 << true << "Pagina %1 di %2"
                                       << QStringList{u"N."_s, u"Anno"_s, u"Data"_s, u"Mittente"_s, u"Smistato a"_s, u"Tipo"_s, u"Fax"_s, u"Descrizione"_s}
                                       << "Stampato il 11/06/2024" << "Periodo: dal 05/01/1999 al 31/12/1999";
    QTest::newRow("English, outgoing") << 1000 << false << "Page %1 of %2"
                                       << QStringList{u"No."_s, u"Year"_s, u"Date"_s, u"Addressee"_s, u"Author"_s, u"Type"_s, u"Fax"_s, u"Description"_s}
                                       << "Printed on 11/06/2024" << "Period: 05/01/1999 to 31/12/1999";
}

void TestReportRun::pdfOfThreePages()
{
    QFETCH(int, offset);
    QFETCH(bool, incoming);
    QFETCH(QString, pageWord);
    QFETCH(QStringList, headings);
    QFETCH(QString, printed);
    QFETCH(QString, period);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed (poppler-utils)");

    const QString chosen = incoming ? QStringLiteral("1") : QStringLiteral("2");
    const QString other = incoming ? QStringLiteral("2") : QStringLiteral("1");
    QList<fixture::Item> items;
    // In the range, both ends included: 5 January and 31 December 1999.
    const int listed = 75;
    // Rows stand 4 days apart: number 10 falls on 14 February and number 73 on 24 October, still
    // before the last one, fixed at 31 December. The order by date is thus the order of i.
    for (int i = 0; i < listed; ++i) {
        const QDate d = i == 0 ? QDate(1999, 1, 5) : i == listed - 1 ? QDate(1999, 12, 31) : QDate(1999, 1, 5).addDays(i * 4);
        // One description far longer than the 255 characters of the copy, with its marker at the
        // very end, so that a cut anywhere would lose the marker.
        const QString descr = i == 10 ? longText(700, QStringLiteral(" CODAFINALE")) : QStringLiteral("Pratica %1").arg(i);
        // Three digits always, so that the pattern further down finds each name whole.
        items << fixture::Item{d, chosen, QStringLiteral("Rossi"), QStringLiteral("Scelto%1").arg(i, 3, 10, QLatin1Char('0')),
                               descr, i + 1, QStringLiteral("2"), i % 5 == 0};
    }
    // The other direction in the range, and the chosen one just outside it.
    for (int i = 0; i < 20; ++i)
        items << fixture::Item{QDate(1999, 3, 1).addDays(i), other, QStringLiteral("Verdi"),
                               QStringLiteral("Altro%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("no"), 200 + i};
    items << fixture::Item{QDate(1999, 1, 4), chosen, QStringLiteral("Verdi"), QStringLiteral("Fuori001"),
                           QStringLiteral("no"), 300};
    items << fixture::Item{QDate(2000, 1, 1), chosen, QStringLiteral("Verdi"), QStringLiteral("Fuori002"),
                           QStringLiteral("no"), 301};
    makeRegister(items);
    zelvar::OffsetLingua = qint16(offset);

    ReportRun::setCaptureForTests(false);
    const QString pdf = m_dir->filePath(QStringLiteral("elenco.pdf"));
    // The start is typed as six digits; the period line still has to show it in full as
    // 05/01/1999.
    RunRequest req = request(incoming, QStringLiteral("050199"), QStringLiteral("31/12/1999"), Destination::Pdf);
    req.pdfPath = pdf;
    QVERIFY(ReportRun::run(nullptr, req));
    QVERIFY(MessageBox::shown().isEmpty());
    // Depends on the layout: a change of font, margins or row height in the templates can move the
    // 75 rows to another number of pages, and then the row count here has to be adapted.
    QCOMPARE(ReportRun::lastRun()->pages, 3);

    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so three pages split into four pieces, the last
    // one empty.
    QStringList pages = text.split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < pages.size(); ++i) {
        const QString &page = pages.at(i);
        for (const QString &h : headings)
            QVERIFY2(page.contains(h), qPrintable(QStringLiteral("page %1 lacks heading %2").arg(i + 1).arg(h)));
        QVERIFY2(page.contains(pageWord.arg(i + 1).arg(3)), qPrintable(QStringLiteral("page %1 number").arg(i + 1)));
        QVERIFY(page.contains(printed));
        QVERIFY2(page.contains(period), qPrintable(QStringLiteral("page %1 lacks the period").arg(i + 1)));
    }
    // A row's date prints whole beside the year, never cut.
    QVERIFY(pages.first().contains(QStringLiteral("1999 14/02/1999")));
    // Exactly the chosen direction in the range, ends included, in order.
    QStringList seen;
    // Looks for the unwanted names as well, so that a row from the other direction or from outside
    // the range turns up in the list and breaks the comparison.
    static const QRegularExpression name(QStringLiteral("(Scelto\\d{3}|Altro\\d{3}|Fuori\\d{3})"));
    for (auto it = name.globalMatch(text); it.hasNext();)
        seen << it.next().captured(1);
    QStringList expected;
    for (int i = 0; i < listed; ++i)
        expected << QStringLiteral("Scelto%1").arg(i, 3, 10, QLatin1Char('0'));
    QCOMPARE(seen, expected);
    QVERIFY(text.contains(QStringLiteral("05/01/1999")));
    QVERIFY(text.contains(QStringLiteral("31/12/1999")));
    // The whole description, past the 255 characters of the copy.
    QVERIFY(text.contains(QStringLiteral("CODAFINALE")));
}

void TestReportRun::pdfCannotBeWritten()
{
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   QStringLiteral("descrizione"), 1}});
    ReportRun::setCaptureForTests(false);
    RunRequest req = request(true, QString(), QString(), Destination::Pdf);
    // The directory in this path does not exist, so the output file cannot be created.
    req.pdfPath = m_dir->filePath(QStringLiteral("non-esiste/elenco.pdf"));
    QVERIFY(!ReportRun::run(nullptr, req));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, zelvar::text(295) + u' ' + req.pdfPath);
    QVERIFY(!zelvar::text(295).isEmpty());
}

void TestReportRun::rowTallerThanAPage()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed (poppler-utils)");
    // Feeds the renderer directly, without a register. The last column is a tenth as wide as the
    // description, which forces its long name to be cut.
    std::optional<ReportTemplate> t = ReportTemplate::parse(QStringLiteral(
        "zelvar-report: 1\ntable: Zelvarino\ntitle: Prova\nfooter-center: Pagina {page} di {pages}\n"
        "column: {Zelvarino.Zelvarino} | N. | 1 | right | nowrap\n"
        "column: {Zelvarino.Descrizione} | Descrizione | 6 | left | wrap\n"
        "column: {Zelvarino.Autore} | Autore | 0.6 | left | nowrap\n"));
    QVERIFY(t);
    QString huge;
    const int count = 3000; // some three pages of lines
    for (int i = 0; i < count; ++i)
        huge += QStringLiteral("voce%1 ").arg(i);
    const QString longName = QStringLiteral("Amministrazione Centrale Archivio");
    const std::vector<QStringList> cells = {{QStringLiteral("1"), QStringLiteral("prima"), longName},
                                            {QStringLiteral("2"), huge, QStringLiteral("Rossi")},
                                            {QStringLiteral("3"), QStringLiteral("ultima"), QStringLiteral("Bo")}};
    const QString pdf = m_dir->filePath(QStringLiteral("alta.pdf"));
    QPdfWriter w(pdf);
    w.setPageSize(QPageSize(QPageSize::A4));
    ReportRenderer r(*t, cells, QStringLiteral("11/06/2024"));
    QVERIFY(r.render(&w));
    // The first row's page, then the three or so that the tall row needs.
    QVERIFY(r.pageCount() >= 4);

    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (pages.last().trimmed().isEmpty())
        pages.removeLast();
    QCOMPARE(pages.size(), r.pageCount());
    // Every word once, in order, over the pages; the headings and the row's
    // number on each of its pages.
    QStringList words;
    static const QRegularExpression voce(QStringLiteral("voce(\\d+)"));
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY(pages.at(i).contains(QStringLiteral("Descrizione")));
        QVERIFY(pages.at(i).contains(QStringLiteral("Pagina %1 di %2").arg(i + 1).arg(pages.size())));
        // Leaves out the first page, which holds row 1, and the last, where the tall row may share
        // the page with row 3. On those between, the number 2 has to stand at the start of a line,
        // right before the words.
        if (i >= 1 && i + 1 < pages.size())
            QVERIFY2(QRegularExpression(QStringLiteral("^\\s*2\\s+voce"), QRegularExpression::MultilineOption)
                         .match(pages.at(i)).hasMatch(), qPrintable(QStringLiteral("page %1").arg(i + 1)));
        for (auto it = voce.globalMatch(pages.at(i)); it.hasNext();)
            words << it.next().captured(1);
    }
    // The count catches words lost or printed twice at a page break; the loop then catches words
    // out of order.
    QCOMPARE(words.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(words.at(i), QString::number(i));
    QVERIFY(pages.first().contains(QStringLiteral("prima")));
    // A one-line column cuts a long text with an ellipsis.
    QVERIFY(pages.first().contains(QStringLiteral("Ammi")));
    QVERIFY(pages.first().contains(QChar(0x2026)));
    // Together with the two checks above: the start of the name is there, the ellipsis follows and
    // the end is gone.
    QVERIFY(!pages.first().contains(QStringLiteral("Archivio")));
    QVERIFY(!pages.first().contains(QStringLiteral("voce0"))); // the tall row starts on a fresh page
    QVERIFY(pages.last().contains(QStringLiteral("ultima")));
}

// limitText is the number of the string that words the refusal and limit the value put into it.
// Each case runs for PDF and for preview, as the limits have to hold for both.
void TestReportRun::hostileTemplatesRefusedQuickly_data()
{
    QTest::addColumn<QString>("settings"); // what the template sets besides its table
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("descriptionSize");
    QTest::addColumn<int>("limitText");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("destination");
    const QString wrapped = QStringLiteral("{Zelvarino.Descrizione} | Descrizione | 6 | left | wrap");
    const QString date = QStringLiteral("{Zelvarino.Data} | Data | 1 | left | nowrap");
    for (const auto &[name, d] : {std::pair{"pdf", Destination::Pdf}, std::pair{"preview", Destination::Preview}}) {
        QTest::addRow("48-point font over 300 kB, %s", name)
            << QStringLiteral("font-size: 48") << wrapped << 300000 << 677 << LayoutBudget::MaxCharactersPerCell
            << int(d);
        // 60,000 characters pass the count that stops 300,000, but at 48 points they wrap into too
        // many lines, so the other limit has to catch them.
        QTest::addRow("48-point font over 60 kB, %s", name)
            << QStringLiteral("font-size: 48") << wrapped << 60000 << 674 << LayoutBudget::MaxLinesPerCell << int(d);
        QTest::addRow("date format of 200,000 characters, %s", name)
            << QStringLiteral("date-format: ") + QString(200000, u'd') << date << 10 << 673
            << LayoutBudget::MaxDateFormatLength << int(d);
        // The same limit for a format given in the column instead of for the whole template. The
        // settings are empty here, which leaves a blank line in the file.
        QTest::addRow("column date format of 200,000 characters, %s", name)
            << QString() << date + QStringLiteral(" | format=") + QString(200000, u'y') << 10 << 673
            << LayoutBudget::MaxDateFormatLength << int(d);
    }
}

// A template that would keep a print run busy for minutes is refused within
// a second, before anything is drawn, by a message naming the limit.
void TestReportRun::hostileTemplatesRefusedQuickly()
{
    QFETCH(QString, settings);
    QFETCH(QString, column);
    QFETCH(int, descriptionSize);
    QFETCH(int, limitText);
    QFETCH(int, limit);
    QFETCH(int, destination);
    makeRegister({{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta"),
                   longText(descriptionSize), 1}});
    {
        // Overwrites the template that init() copied. The inner block closes the file, so its
        // content is on disk before the run reads it.
        QFile f(m_dir->filePath(QStringLiteral("ElencoIn.rpt")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((QStringLiteral("zelvar-report: 1\ntable: Zelvarino\ntitle: Prova\n") + settings
                 + QStringLiteral("\ncolumn: ") + column + u'\n')
                    .toUtf8());
    }
    const QString pdf = m_dir->filePath(QStringLiteral("elenco.pdf"));
    RunRequest req = request(true, QString(), QString(), Destination(destination));
    req.pdfPath = pdf;
    // Capture is off just for PDF, where a real file would be written and its absence can be
    // checked.
    ReportRun::setCaptureForTests(Destination(destination) != Destination::Pdf);
    // Started after the register is built, so that storing a description of 300,000 characters
    // does not count against the second.
    QElapsedTimer took;
    took.start();
    QVERIFY(!ReportRun::run(nullptr, req));
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(MessageBox::shown().size(), 1);
    // The message is built in two steps: the limit's value goes into its own sentence, and that
    // sentence goes into text 672 beside the template's name.
    QCOMPARE(MessageBox::lastShown().text,
             zelvar::text(672).arg(QStringLiteral("ElencoIn.rpt"), zelvar::text(limitText).arg(limit)));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
    QVERIFY(!QFile::exists(pdf));
}

void TestReportRun::charactersWithoutWidthRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    using L = LayoutBudget::Limit;
    // 90,000 characters get past the limit for one cell and are stopped by the one for the page;
    // the 200,001 of the next row already fail at the cell.
    QTest::newRow("zero-width spaces") << QString(90000, QChar(0x200B)) << int(L::GlyphsPerPage);
    QTest::newRow("combining marks") << u'a' + QString(200000, QChar(0x0301)) << int(L::CharactersPerCell);
    // Inside the budget: a long description of ordinary words prints.
    QTest::newRow("ordinary words") << longText(20000) << int(L::None);
}

// Characters that take no room keep a wrapped cell on one line, however
// many: the page's count of characters stops them before drawing, and a
// cell too long to lay out in time is stopped before it is laid out.
void TestReportRun::charactersWithoutWidthRefused()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    std::optional<ReportTemplate> t = ReportTemplate::parse(QStringLiteral(
        "zelvar-report: 1\ntable: Zelvarino\ncolumn: {Zelvarino.Descrizione} | Descrizione | 1 | left | wrap\n"));
    // Stops here if the template was refused, since the next lines use its value.
    QVERIFY(t);
    const std::vector<QStringList> cells = {{text}};
    ReportRenderer r(*t, cells, QStringLiteral("11/06/2024"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QElapsedTimer took;
    took.start();
    const bool drawn = r.renderPdf(&out, QPageSize(QPageSize::A4), {});
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    // The run has to succeed exactly when no limit is expected, so the row of ordinary words also
    // guards against limits set too low.
    QCOMPARE(drawn, limit == int(LayoutBudget::Limit::None));
    // Names the limit that stopped the run; a refusal for some other reason would pass the line
    // above but not this one.
    QCOMPARE(int(r.overBudget()), limit);
}

QTEST_MAIN(TestReportRun)
#include "test_report_run.moc"
