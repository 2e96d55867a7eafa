// A list read as it prints: the cursor's order against the in-memory sort,
// one read for both passes, another desk's write while a list is drawn
// from its copy, and a cancelled run that leaves no file.

#include "PrintFixture.h"
#include "Files.h"
#include "RawSqlite.h"
#include "engine/Database.h"
#include "printing/ReportData.h"
#include "printing/ReportRenderer.h"
#include "settings/SafeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

using namespace zelvar::printing;
using zelvar::engine::Database;
using zelvar::settings::SafeWrite;
using zelvar::testing::readAll;

namespace {

// The stock template the tests print from. The path hangs on the ZELVAR_SOURCE_DIR environment
// variable; if that is unset the path starts at /src and opening or reading the template fails.
QString sourceTemplate()
{
    return qEnvironmentVariable("ZELVAR_SOURCE_DIR") + QStringLiteral("/src/printing/templates/ElencoIn.rpt");
}

} // namespace

// Each test starts from the register that init() writes into a new temporary directory. Seven rows
// are stored and the stock template selects the six whose EntrataUscita is "1", which is why 6 and
// 7 recur in the checks below. Adding a row to init() changes those counts.
class TestReportStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before every test function and again before every data row, so a row
    // written by one case is not seen by the next.
    void init();
    // Qt Test pairs this with the slot of the same name without _data, so the two must be renamed
    // together.
    void cursorOrderIsTheSortOrder_data();
    void cursorOrderIsTheSortOrder();
    void bothPassesReadTheSameRows();
    void cursorClosesWithItsDatabase();
    void otherDeskWritesWhileAListIsDrawn_data();
    void otherDeskWritesWhileAListIsDrawn();
    void cancelledRunLeavesNoFile();
    void stagedCopyIsReadFromTheRow();

private:
    // Held by pointer so that init() can replace it. Replacing it destroys the previous directory
    // and the register inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

void TestReportStream::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath(QStringLiteral("reg.mdb"));
    QString error;
    auto db = fixture::createRegister(m_db, &error);
    QVERIFY2(db, qPrintable(error));
    using fixture::Item;
    // The second value is EntrataUscita and the seventh is Tipo: only Ditta C has "2" in second
    // place, so it is the row the template leaves out. The authors differ by case or accent alone
    // in places (Ábaco and ábaco, zeta and Zeta), and Ditta B and Ditta G share number 3, so sorts
    // meet ties that both ways of sorting must settle alike. Ditta B has a null description, which
    // stagedCopyIsReadFromTheRow relies on.
    const QList<Item> items = {
        {QDate(1999, 5, 2), u"1"_s, u"zeta"_s, u"Ditta A"_s, QStringLiteral("due"), 4, u"1"_s, false},
        {QDate(1999, 5, 1), u"1"_s, u"Ábaco"_s, u"Ditta B"_s, QVariant(), 3, u"2"_s, true},
        {QDate(1999, 5, 1), u"2"_s, u"beta"_s, u"Ditta C"_s, QStringLiteral("uscita"), 9, u"1"_s, false},
        {QDate(1999, 5, 2), u"1"_s, u"alfa"_s, u"Ditta D"_s, QStringLiteral("tre"), 5, u"3"_s, true},
        {QDate(1999, 5, 1), u"1"_s, u"ábaco"_s, u"Ditta E"_s, QStringLiteral("otto"), 8, u"1"_s, false},
        {QDate(1998, 12, 31), u"1"_s, u"Zeta"_s, u"Ditta F"_s, QStringLiteral("prima"), 8, u"2"_s, true},
        {QDate(1999, 5, 1), u"1"_s, u"ALFA"_s, u"Ditta G"_s, QStringLiteral("uguale"), 3, u"1"_s, false},
    };
    QVERIFY2(fixture::addItems(*db, items, &error), qPrintable(error));
    // What only a file from elsewhere holds: a date the engine cannot read,
    // a date with a time, a number stored as text and a missing number.
    QCOMPARE(sqlite3_exec(db->handle(),
                          "UPDATE \"Zelvarino\" SET \"Data\" = 'non una data' WHERE \"Destinatario\" = 'Ditta D';"
                          "UPDATE \"Zelvarino\" SET \"Data\" = '1999-05-01 09:30:00' WHERE \"Destinatario\" = 'Ditta G';"
                          "UPDATE \"Zelvarino\" SET \"Zelvarino\" = '7' WHERE \"Destinatario\" = 'Ditta A';"
                          "UPDATE \"Zelvarino\" SET \"Zelvarino\" = NULL WHERE \"Destinatario\" = 'Ditta E';",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
}

void TestReportStream::cursorOrderIsTheSortOrder_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("formula");
    QTest::newRow("date, number") << "{Zelvarino.Data}, {Zelvarino.Zelvarino}" << QString();
    QTest::newRow("number descending") << "{Zelvarino.Zelvarino} desc" << QString();
    QTest::newRow("author, any case and accent") << "{Zelvarino.Autore}" << QString();
    QTest::newRow("fax descending, author descending") << "{Zelvarino.Fax} desc, {Zelvarino.Autore} desc" << QString();
    // The null sort makes the test blank the template's sort line, so the rows must come in the
    // order they are stored.
    QTest::newRow("no sort: stored order") << QString() << QString();
    // The range covers a single day. Ditta B, Ditta E and Ditta G are left, and Ditta G counts
    // although its date carries 09:30; Ditta C shares the day but fails the template's own
    // selection. The field is written in lower case here, so names must bind whatever their case.
    QTest::newRow("date range narrows the read")
        << "{Zelvarino.Data} desc, {Zelvarino.Tipo}" << " {Zelvarino.data} in date(1999,5,1) to date(1999,5,1)";
}

void TestReportStream::cursorOrderIsTheSortOrder()
{
    QFETCH(QString, sort);
    QFETCH(QString, formula);
    QString text = QString::fromUtf8(readAll(sourceTemplate()));
    // A template that could not be read gives empty text, which stops the test here and not later
    // with a misleading parse error.
    QVERIFY(!text.isEmpty());
    QStringList lines = text.split(u'\n');
    // Swaps the template's sort for the one under test and leaves the other lines alone. An empty
    // sort blanks the line and does not leave a bare "sort:" behind.
    for (QString &l : lines)
        if (l.startsWith(QLatin1String("sort:")))
            l = sort.isEmpty() ? QString() : QStringLiteral("sort: ") + sort;
    const QString path = m_dir->filePath(QStringLiteral("t.rpt"));
    {
        // The inner scope closes the file, so its contents are on disk before prepareReport opens
        // the same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.join(u'\n').toUtf8());
    }

    QString error;
    // The result under test: the rows come through the cursor, already in order and narrowed by
    // the formula.
    const std::optional<PreparedReport> streamed = prepareReport(path, m_db, formula, &error);
    QVERIFY2(streamed, qPrintable(error));

    // The same list the way it was made before: every row read, then
    // selected and sorted in memory.
    std::optional<ReportTemplate> tpl = ReportTemplate::load(path, &error);
    QVERIFY(tpl);
    auto db = Database::open(m_db, &error);
    QVERIFY(db);
    const ReportSchema schema = schemaOf(*db->tableDef(QStringLiteral("Zelvarino")));
    QVERIFY(tpl->bind(schema));
    // The run's formula is added to the template's own selection, and a row has to pass both. An
    // empty formula must parse too, since most data rows pass none; the result of parse is
    // dereferenced unchecked.
    Formula both = Formula::both(tpl->selection, *Formula::parse(formula));
    QVERIFY(both.bind(schema));
    std::vector<Row> rows;
    QVERIFY(readRows(*db, schema, &rows, &error));
    std::vector<QStringList> expected;
    for (const Row *r : selectAndSort(*tpl, both, rows)) {
        QStringList cells;
        for (const ReportColumn &c : std::as_const(tpl->columns))
            cells << cellText(c, (*r)[size_t(c.fieldIndex)], tpl->dateFormat);
        expected.push_back(cells);
    }
    // Two empty lists would compare equal and prove nothing. Three is the smallest case, the date
    // range; if the date with a time fell outside it, two rows would be left and this would fail.
    QVERIFY(expected.size() >= 3);
    QCOMPARE(streamed->cells, expected);
}

void TestReportStream::bothPassesReadTheSameRows()
{
    QString error;
    std::unique_ptr<ReportStream> stream = ReportStream::open(sourceTemplate(), m_db, QString(), &error);
    QVERIFY2(stream, qPrintable(error));
    // next() returns false both at the end and on an error, and only the message tells them apart.
    // A failed read is turned into an empty list, so it cannot pass for a short but good one.
    auto readAllRows = [&] {
        std::vector<QStringList> out;
        QStringList cells;
        QString why;
        while (stream->next(&cells, &why))
            out.push_back(cells);
        return why.isEmpty() ? out : std::vector<QStringList>();
    };
    const std::vector<QStringList> first = readAllRows();
    QCOMPARE(first.size(), size_t(6));

    // Another desk's write waits until the list is read to its end...
    auto other = Database::open(m_db, &error);
    QVERIFY(other);
    // Keeps the expected refusal quick: the insert gives up after 50 ms.
    other->setBusyTimeoutMs(50);
    const QString insert = QStringLiteral("INSERT INTO \"Zelvarino\" (\"Autore\", \"Destinatario\", \"Data\", \"Tipo\", "
                                          "\"EntrataUscita\", \"Zelvarino\", \"Fax\") "
                                          "VALUES ('nuovo', 'x', '1999-01-01', '1', '1', 1, 0)");
    // The stream has already returned its last row, yet the write is still refused, because the
    // stream keeps its read open for a second pass.
    QVERIFY(!other->executeSql(insert));

    // ...so the drawing pass reads exactly the rows the counting pass read.
    QVERIFY(stream->rewind(&error));
    QCOMPARE(readAllRows(), first);

    // Destroying the stream ends its read, and the very insert that was refused above now goes
    // through.
    stream.reset();
    QVERIFY2(other->executeSql(insert), qPrintable(other->lastError()));
}

void TestReportStream::cursorClosesWithItsDatabase()
{
    QString error;
    auto db = Database::open(m_db, &error);
    QVERIFY(db);
    // Ditta C is the one row with EntrataUscita "2", so the cursor gives one row and then ends.
    // The empty error after that marks a normal end.
    std::unique_ptr<zelvar::engine::Cursor> c =
        db->openCursor(QStringLiteral("select * from Zelvarino where EntrataUscita = \"2\""),
                       {{QStringLiteral("Data"), false}});
    QVERIFY2(c, qPrintable(db->lastError()));
    QVERIFY(c->next());
    QCOMPARE(c->value(c->columns().indexOf(QStringLiteral("Autore"))).toString(), QStringLiteral("beta"));
    QVERIFY(!c->next());
    QVERIFY(c->lastError().isEmpty());
    // A sort field that cannot be used makes openCursor return null, and the database's error
    // names the field.
    QVERIFY(!db->openCursor(QStringLiteral("Zelvarino"), {{QStringLiteral("Categoria"), false}}));
    QVERIFY(db->lastError().contains(QStringLiteral("Categoria")));

    // The database is closed while the cursor still exists. The cursor object stays usable, but
    // next() and rewind() fail, and here next() leaves an error, unlike the normal end above.
    db->close();
    QVERIFY(!c->next());
    QVERIFY(!c->lastError().isEmpty());
    QVERIFY(!c->rewind());
}

void TestReportStream::otherDeskWritesWhileAListIsDrawn_data()
{
    QTest::addColumn<bool>("copied");
    QTest::newRow("drawn from its copy") << true;
    // What the copy is for: drawn straight from the cursor, the read
    // transaction lasts the whole run and the write is refused.
    QTest::newRow("drawn from the cursor") << false;
}

void TestReportStream::otherDeskWritesWhileAListIsDrawn()
{
    QFETCH(bool, copied);
    QString error;
    std::unique_ptr<ReportStream> stream = ReportStream::open(sourceTemplate(), m_db, QString(), &error);
    QVERIFY2(stream, qPrintable(error));
    // A copy, so the renderer's template does not depend on the stream, which is closed early in
    // the copied case.
    const ReportTemplate tpl = stream->tpl();
    SpilledRows spilled;
    if (copied) {
        QVERIFY2(spilled.fill(*stream, {}, &error), qPrintable(error));
        QCOMPARE(spilled.rowCount(), 6);
        // Once the rows are copied the stream is closed, which ends its read and lets the other
        // process write. Closing it before fill() would leave nothing to copy.
        stream->close();
    }
    // The cast gives both arms of the conditional one type, the RowSource base; without it the two
    // unrelated classes would not compile together.
    ReportRenderer renderer(tpl, copied ? static_cast<RowSource &>(spilled) : *stream, QStringLiteral("11/06/2024"));

    // Another process writes once while the rows are counted and once
    // while the pages are drawn, waiting for the file a short while only.
    QList<int> exits;
    renderer.setProgress([&](qint64, int page, int) {
        // The page is 0 while rows are counted and above 0 while pages are drawn. With no exit
        // code yet the writer runs at page 0; with one recorded it waits for the first call with a
        // page. Later calls match neither case, so there are two runs in all.
        if (exits.size() == (page == 0 ? 0 : 1)) {
            QProcess writer;
            writer.start(QStringLiteral(ZELVAR_WORKER), {QStringLiteral("--insert"), m_db, QStringLiteral("300")});
            // Waiting here holds the renderer inside its callback, so the write falls in the
            // middle of the run. A writer that does not finish in 30 seconds records -1, which
            // matches neither expected result.
            exits << (writer.waitForFinished(30000) ? writer.exitCode() : -1);
        }
        // Returning true lets the run go on; false cancels it.
        return true;
    });
    QByteArray pdf;
    QBuffer out(&pdf);
    out.open(QIODevice::WriteOnly);
    QVERIFY2(renderer.renderPdf(&out, QPageSize(QPageSize::A4), {}, &error), qPrintable(error));
    QCOMPARE(exits.size(), 2);
    // The list is the rows as they were read, whatever was written since.
    QCOMPARE(renderer.rowCount(), 6);
    stream.reset();
    // Exit code 0 is a write that went through, and 8 is the refusal expected while the cursor's
    // read is open.
    QCOMPARE(exits, copied ? QList<int>({0, 0}) : QList<int>({8, 8}));
    // Seven rows from init() plus the two inserted ones make 9; when both writes are refused the
    // count stays at 7.
    QCOMPARE(zelvar::testing::rawCount(m_db), copied ? 9 : 7);
}

void TestReportStream::cancelledRunLeavesNoFile()
{
    QString error;
    std::unique_ptr<ReportStream> stream = ReportStream::open(sourceTemplate(), m_db, QString(), &error);
    QVERIFY2(stream, qPrintable(error));
    ReportRenderer renderer(stream->tpl(), *stream, QStringLiteral("11/06/2024"));

    const QString old = m_dir->filePath(QStringLiteral("vecchio.pdf"));
    QVERIFY(zelvar::settings::writeFileSafely(old, QByteArray("il vecchio elenco")) == SafeWrite::Done);
    const QString fresh = m_dir->filePath(QStringLiteral("nuovo.pdf"));
    // Taken after the old file is written and before any run. Hidden files are listed as well, so
    // a temporary file left behind by a cancelled write would show up in the later comparison.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);

    // Drawn through Qt's PDF writer (as a printer is drawn on) or our own.
    const auto draw = [&](bool qtWriter) {
        // qtWriter is captured by value because the returned function runs after draw() has ended.
        // The renderer is captured by reference, so one renderer serves all the runs and must
        // start each of them afresh.
        return [&renderer, qtWriter](QIODevice *out, QString *why) {
            if (!qtWriter)
                return renderer.renderPdf(out, QPageSize(QPageSize::A4), {}, why);
            QPdfWriter writer(out);
            return renderer.render(&writer, why);
        };
    };
    for (const bool qtWriter : {true, false}) {
        for (const bool whileCounting : {true, false}) {
            // Cancel pressed while the rows are counted, or while a page is drawn.
            renderer.setProgress([&](qint64, int, int pages) { return whileCounting ? pages > 0 : pages == 0; });
            // One target exists already and the other does not: the first must keep its old
            // contents, the second must not appear.
            for (const QString &target : {old, fresh}) {
                const SafeWrite w = zelvar::settings::writeFileSafely(target, draw(qtWriter), &error);
                QCOMPARE(w, SafeWrite::Failed);
                QVERIFY(renderer.cancelled());
                QCOMPARE(error, QStringLiteral("cancelled"));
            }
        }
    }
    QCOMPARE(readAll(old), QByteArray("il vecchio elenco"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);

    // Not cancelled, the file is whole and reports every page.
    renderer.setProgress({});
    for (const bool qtWriter : {true, false}) {
        // Removes the first writer's result, so the second is checked on a file of its own.
        QFile::remove(fresh);
        QCOMPARE(zelvar::settings::writeFileSafely(fresh, draw(qtWriter)), SafeWrite::Done);
        QVERIFY(!renderer.cancelled());
        QCOMPARE(renderer.rowCount(), 6);
        const QByteArray pdf = readAll(fresh);
        // The opening and closing marks of a PDF show that the file was written through to its end
        // and not cut short.
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    }
}

// A template may print the staged copy: it is the description's first 255
// characters as the row is read, whatever copy another program left.
void TestReportStream::stagedCopyIsReadFromTheRow()
{
    QString text = QString::fromUtf8(readAll(sourceTemplate()));
    text.replace(QStringLiteral("{Zelvarino.Descrizione}"), QStringLiteral("{Zelvarino.AppoggioPerStampaNote}"));
    // The selection now tests the staged copy itself. Every stored copy is set to "vecchia" below,
    // so if the stored value were read no row would be selected at all.
    text.replace(QStringLiteral("selection: {Zelvarino.EntrataUscita} = \"1\""),
                 QStringLiteral("selection: {Zelvarino.AppoggioPerStampaNote} <> \"vecchia\""));
    const QString path = m_dir->filePath(QStringLiteral("t.rpt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // 254 letters, then characters outside the BMP: the 255th is one of them.
    const QString astral = QString(254, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x81");
    {
        auto db = Database::open(m_db);
        QVERIFY(db);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db->handle(),
                                    "UPDATE Zelvarino SET AppoggioPerStampaNote = 'vecchia', "
                                    "Descrizione = CASE Destinatario WHEN 'Ditta A' THEN ?1 ELSE Descrizione END",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        const QByteArray a = astral.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the binding does not
        // depend on the array's lifetime.
        sqlite3_bind_text(st, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    QString error;
    const std::optional<PreparedReport> report = prepareReport(path, m_db, QString(), &error);
    QVERIFY2(report, qPrintable(error));
    // The last cell is the replaced column. The texts are sorted because this test is about their
    // content and not their order.
    QStringList printed;
    for (const QStringList &cells : report->cells)
        printed << cells.last();
    printed.sort();
    // The row without a description has no copy, which no comparison takes.
    QCOMPARE(printed, QStringList({astral.left(256), u"otto"_s, u"prima"_s, u"tre"_s, u"uguale"_s, u"uscita"_s}));
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the definition it refers to.
QTEST_MAIN(TestReportStream)
#include "test_report_stream.moc"
