// Fingerprints of archived faxes: stored when the command-line flow archives
// a fax, and the archive check that tells unchanged, changed, missing and
// unfingerprinted files apart, through its window, with its saved report.

#include "Shots.h"
#include "platform/OpenRegister.h"
#include "MainWindowFixture.h"

#include "documents/ArchiveCheckWindow.h"
#include "register/Attachments.h"
#include "register/Proof.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// A workplace with an archive folder and the settings that point to it, plus helpers that put
// files in the archive and fingerprints in the register. Each test builds its own, so no entry or
// file passes from one test to the next.
struct Archive {
    Workplace wp;
    QString archive;
    Archive()
    {
        wp.configure(true, true);
        archive = wp.root.path() + QStringLiteral("/archivio fax");
        QDir().mkpath(archive);
        settings::writeLines(wp.work + QStringLiteral("/videoscr.ini"),
                             {QStringLiteral("writer"), wp.work, QStringLiteral(".doc"), QString(),
                              QStringLiteral("viewer"), archive, QStringLiteral(".tif")});
    }
    // Builds the name the fax flow gives an archived file: 2026 and 1 become 2026_00001.tif. Five
    // is the least width, so a number of six digits keeps them all. The arguments are filled in
    // before the folder is put in front, so a percent sign in the folder's path is left alone.
    QString file(int year, int number) const
    {
        return archive + QStringLiteral("/%1_%2.tif").arg(year).arg(number, 5, 10, QLatin1Char('0'));
    }
    // Writing to an existing path replaces its content, which the tests use to change a file after
    // its fingerprint was stored. The checks inside are the reason it returns void.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // The check of March 2026 through its window, run in the work folder.
    bool checkMarch(documents::ArchiveCheckWindow &dlg)
    {
        // Both the process's current folder and the global work folder are set, since the settings
        // file with the archive path lies there. The tests that do not come through here set the
        // two themselves.
        QDir::setCurrent(wp.work);
        DirectoryLavoro = wp.work;
        // The window takes its dates as typed text, so they are written in the user's date format.
        // Both ends belong to the period.
        child<QLineEdit>(&dlg, "txtDaData")->setText(formatUserDate(QDate(2026, 3, 1)));
        child<QLineEdit>(&dlg, "txtAData")->setText(formatUserDate(QDate(2026, 3, 31)));
        return dlg.cmdVerifica_Click();
    }
    // Turns a register number into the entry's internal key, which fingerprints and attachments
    // are stored under. It gives -1 when no entry has the number. Where several entries share it,
    // the first row returned counts.
    qint64 keyOf(int number)
    {
        auto db = engine::Database::open(wp.db);
        auto rs = db->openRecordset(QStringLiteral("select Indice from Zelvarino where Zelvarino = %1").arg(number),
                                    engine::RecordsetType::Snapshot);
        return rs && rs->moveFirst() ? rs->value(0).toLongLong() : -1;
    }
    // The fingerprint of an archived file, stored as the fax flow stores it.
    bool fingerprint(int number, const QString &file)
    {
        // The handle is opened for this one call and closed on return. A failed opening gives
        // false, which the callers check.
        auto db = engine::Database::open(wp.db);
        return db && storeFingerprint(*db, keyOf(number), file);
    }
};

} // namespace

class TestFingerprint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void faxFlowStoresTheFingerprint();
    void checkTellsTheStates();
    void checkWindowAndSavedReport();
    void checkNeedsDatesAndSettings();
    // Qt Test finds this by its name and runs cancelledCheckSaysSo() once for each row added
    // there.
    void cancelledCheckSaysSo_data();
    void cancelledCheckSaysSo();
    void filesNoEntryNames();
    void attachmentsOfThePeriodChecked();
};

// One confirmed fax must leave three things behind that agree with one another: the fingerprint
// row, the attachment with the stored bytes and the event in the entry's history. The register
// starts empty, so the fax gets number 1.
void TestFingerprint::faxFlowStoresTheFingerprint()
{
    Archive a;
    const QString fax = a.wp.root.path() + QStringLiteral("/arrivato.tif");
    // The length is needed because of the zero byte after "II*"; it also counts the literal's
    // closing zero.
    const QByteArray bytes("II*\0 a received fax", 20);
    Archive::write(fax, bytes);
    frmZelvarino w;
    QCOMPARE(w.Avvia(fax), frmZelvarino::Startup::Ready);
    w.setFieldText(0, QStringLiteral("Rossi"));
    w.setFieldText(1, QStringLiteral("Mittente"));
    button(&w, "cmdConferma")->click();
    QVERIFY(w.ending());
    QCOMPARE(MessageBox::lastShown().text, rawText(131) + QStringLiteral("1"));

    auto db = engine::Database::open(a.wp.db);
    std::vector<QVariantList> rows;
    QVERIFY(db->querySql(QStringLiteral("SELECT entry_key, sha256, file_name, file_size FROM ZelvarFingerprint"), {},
                         &rows));
    // The size of a std::vector is unsigned, and QCOMPARE wants both sides to be of one type.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toLongLong(), a.keyOf(1));
    // The expected value is computed from the bytes of the received file, so it also shows that
    // the file archived is the same as the one received. toHex() gives lower-case letters, and the
    // comparison is exact.
    QCOMPARE(rows[0][1].toString(),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("2026_00001.tif"));
    QCOMPARE(rows[0][3].toLongLong(), bytes.size());

    // The archived copy is the entry's attachment too, with its history row.
    QList<AttachmentInfo> attached;
    QVERIFY(attachmentsOf(*db, a.keyOf(1), &attached));
    QCOMPARE(attached.size(), 1);
    QCOMPARE(attached[0].name, QStringLiteral("2026_00001.tif"));
    // The attachment and the fingerprint must carry the same hash, or the archived file and the
    // copy in the register would not be the same document.
    QCOMPARE(attached[0].sha256, rows[0][1].toString());
    QBuffer stored;
    stored.open(QIODevice::WriteOnly);
    QVERIFY(readAttachment(*db, attached[0].id, stored));
    QCOMPARE(stored.data(), bytes);
    QList<HistoryEvent> h;
    QVERIFY(historyOfEntry(*db, a.keyOf(1), &h));
    // The first event is the newest one: attaching the copy comes after the entry was stored.
    QCOMPARE(h.first().action, HistoryEvent::Action::Attached);
}

void TestFingerprint::checkTellsTheStates()
{
    Archive a;
    // Five incoming faxes and one outgoing entry and one incoming non-fax,
    // which have no archived fax to check.
    for (int n = 1; n <= 5; ++n)
        Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, n), QStringLiteral("1"), n,
                          QStringLiteral("1"), true);
    // The last argument is the fax tick. This entry is ticked but outgoing, the next one is
    // incoming but not ticked, and neither may appear in the list of faxes.
    Workplace::addRow(a.wp.db, QStringLiteral("B"), QDate(2026, 3, 2), QStringLiteral("2"), 1, QStringLiteral("1"), true);
    Workplace::addRow(a.wp.db, QStringLiteral("C"), QDate(2026, 3, 2), QStringLiteral("1"), 6);
    // Prepares a different case for each number: files exist for 1 to 4, fingerprints for 1 to 3,
    // and number 5 gets neither.
    for (int n = 1; n <= 4; ++n) {
        Archive::write(a.file(2026, n), QByteArray("fax number ") + QByteArray::number(n));
        if (n != 4)
            QVERIFY(a.fingerprint(n, a.file(2026, n)));
    }
    // Dated one day after the period, so the count of five also checks its upper end.
    Workplace::addRow(a.wp.db, QStringLiteral("D"), QDate(2026, 4, 1), QStringLiteral("1"), 7, QStringLiteral("1"), true);

    // One changed byte, one file gone.
    {
        // ReadWrite keeps the content, so one byte is replaced: "fax number 2" becomes "faxXnumber
        // 2". The length stays at 12, and the difference lies in the content alone. The end of the
        // block closes the file, so the change is on disk before the check reads it.
        QFile f(a.file(2026, 2));
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(3);
        f.write("X");
    }
    // Deleted after its fingerprint was stored, unlike the file of number 5, which never existed.
    // Both count as missing.
    QVERIFY(QFile::remove(a.file(2026, 3)));

    auto db = engine::Database::open(a.wp.db);
    QList<ArchivedFax> faxes;
    QVERIFY(archivedFaxes(*db, QDate(2026, 3, 1), QDate(2026, 3, 31), &faxes));
    QCOMPARE(faxes.size(), 5);
    QList<ArchiveState> states;
    for (const ArchivedFax &f : faxes)
        states << checkArchivedFile(*db, f, a.file(2026, int(f.number))).state;
    // In the order of the entries: 1 is untouched, 2 has the changed byte, 3 was deleted, 4 was
    // never fingerprinted, 5 has no file. Number 5 has no fingerprint either, so a missing file
    // comes before a missing fingerprint.
    const QList<ArchiveState> expected = {ArchiveState::Unchanged, ArchiveState::Changed, ArchiveState::Missing,
                                          ArchiveState::NoFingerprint, ArchiveState::Missing};
    QCOMPARE(states, expected);

    // Archiving the entry's fax again takes the new fingerprint.
    QVERIFY(a.fingerprint(2, a.file(2026, 2)));
    // The new fingerprint has replaced the old one. Nothing in the file has changed since the
    // check above, which gave Changed.
    QCOMPARE(checkArchivedFile(*db, faxes[1], a.file(2026, 2)).state, ArchiveState::Unchanged);
}

// Fax 1 is overwritten after its fingerprint was stored, and fax 2 has no file, so the report has
// one changed and one missing line to show.
void TestFingerprint::checkWindowAndSavedReport()
{
    Archive a;
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 1), QStringLiteral("1"), 1, QStringLiteral("1"), true);
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 2), QStringLiteral("1"), 2, QStringLiteral("1"), true);
    Archive::write(a.file(2026, 1), "one");
    QVERIFY(a.fingerprint(1, a.file(2026, 1)));
    Archive::write(a.file(2026, 1), "One");
    QDir::setCurrent(a.wp.work);
    DirectoryLavoro = a.wp.work;

    // A new window is made for each language, after the offset is set, so that the title and texts
    // it is built with are compared in that language.
    for (int offset : {0, 1000}) {
        OffsetLingua = qint16(offset);
        documents::ArchiveCheckWindow dlg(nullptr, platform::OpenRegister::own(a.wp.db));
        QCOMPARE(dlg.windowTitle(), text(371));
        child<QLineEdit>(&dlg, "txtDaData")->setText(formatUserDate(QDate(2026, 3, 1)));
        child<QLineEdit>(&dlg, "txtAData")->setText(formatUserDate(QDate(2026, 3, 2)));
        QVERIFY(dlg.cmdVerifica_Click());
        QCOMPARE(dlg.results().size(), 2);
        const QString shown = child<QPlainTextEdit>(&dlg, "txtRapporto")->toPlainText();
        // A line of the report ends with the file's path, a tab and the words for its state. Text
        // 368 stands for a changed file and 369 for a missing one.
        QVERIFY2(shown.contains(a.file(2026, 1) + u'\t' + text(368)), qPrintable(shown));
        QVERIFY2(shown.contains(a.file(2026, 2) + u'\t' + text(369)), qPrintable(shown));
        zelvar::testing::saveShot(&dlg, QStringLiteral("ArchiveCheckWindow_%1").arg(offset));

        const QString saved = a.wp.root.path() + QStringLiteral("/verifica_%1.txt").arg(offset);
        platform::CommonDialog::queueChoice(saved);
        QVERIFY(dlg.cmdSalva_Click());
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // From here to the end of the loop this name hides the function text(), so the translated
        // texts have to be looked up before it.
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("\r\n")));
        // One line end for the header and one for each of the two faxes.
        QCOMPARE(text.count(QStringLiteral("\r\n")), 3);
        // Apart from the line ends, the saved file must be what the window shows. replace() works
        // in place, hence the copy.
        QCOMPARE(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), shown);
    }
    OffsetLingua = 0;
}

void TestFingerprint::checkNeedsDatesAndSettings()
{
    Archive a;
    QDir::setCurrent(a.wp.work);
    DirectoryLavoro = a.wp.work;
    documents::ArchiveCheckWindow dlg(nullptr, platform::OpenRegister::own(a.wp.db));
    // February has no 31st day, so the check refuses to run and shows a message.
    child<QLineEdit>(&dlg, "txtDaData")->setText(QStringLiteral("31/02/2026"));
    QVERIFY(!dlg.cmdVerifica_Click());
    QCOMPARE(MessageBox::lastShown().text, rawText(290));
    child<QLineEdit>(&dlg, "txtDaData")->setText(formatUserDate(QDate(2026, 3, 1)));
    // Rewrites the settings with an empty archive folder while the window is open. The second run
    // has to notice it, so the settings are read when the check starts and not when the window is
    // built.
    settings::writeLines(a.wp.work + QStringLiteral("/videoscr.ini"),
                         {QStringLiteral("writer"), a.wp.work, QStringLiteral(".doc"), QString(),
                          QStringLiteral("viewer"), QString(), QStringLiteral(".tif")});
    QVERIFY(!dlg.cmdVerifica_Click());
    QCOMPARE(MessageBox::lastShown().text, rawText(365));
    // Neither attempt has produced a report, so there is nothing to save yet.
    QVERIFY(!button(&dlg, "cmdSalva")->isEnabled());
}

// The second column is the number of faxes checked before the cancel: with 1 there is one result,
// with 0 the check stops before the first fax.
void TestFingerprint::cancelledCheckSaysSo_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("cancelAt");
    QTest::newRow("it, after one") << 0 << 1;
    QTest::newRow("en, after one") << 1000 << 1;
    QTest::newRow("it, at once") << 0 << 0;
}

void TestFingerprint::cancelledCheckSaysSo()
{
    QFETCH(int, offset);
    QFETCH(int, cancelAt);
    Archive a;
    for (int n = 1; n <= 3; ++n) {
        Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, n), QStringLiteral("1"), n, QStringLiteral("1"),
                          true);
        Archive::write(a.file(2026, n), "fax");
        QVERIFY(a.fingerprint(n, a.file(2026, n)));
    }
    // No entry names this file. It has to be absent from the cancelled check and present in the
    // complete one.
    Archive::write(a.archive + QStringLiteral("/estraneo.tif"), "not named");
    QDir::setCurrent(a.wp.work);
    DirectoryLavoro = a.wp.work;
    OffsetLingua = qint16(offset);
    documents::ArchiveCheckWindow dlg(nullptr, platform::OpenRegister::own(a.wp.db));
    child<QLineEdit>(&dlg, "txtDaData")->setText(formatUserDate(QDate(2026, 3, 1)));
    child<QLineEdit>(&dlg, "txtAData")->setText(formatUserDate(QDate(2026, 3, 31)));
    documents::ArchiveCheckWindow::setCancelAtForTests(cancelAt);
    // The outcome is kept in a variable so that the cancel position can be reset before any check
    // may leave the function. A cancelled check still returns true, because it has a report to
    // show.
    const bool ran = dlg.cmdVerifica_Click();
    documents::ArchiveCheckWindow::setCancelAtForTests(-1);
    QVERIFY(ran);
    QVERIFY(dlg.cancelled());
    // Only what was checked, said to be only that; nothing of the folder's
    // other files, which a cancelled check did not look at.
    QCOMPARE(dlg.results().size(), cancelAt);
    // The sentence names how many faxes were checked and how many there were, for example 1 of 3.
    const QString said = text(503).arg(cancelAt).arg(3);
    const QStringList lines = child<QPlainTextEdit>(&dlg, "txtRapporto")->toPlainText().split(u'\n');
    // value() gives an empty string when there is no second line, so a short report fails the
    // comparison and does not stop the program.
    QCOMPARE(lines.value(1), said);
    QCOMPARE(lines.size(), 2 + cancelAt + 1); // header, cancelled, the faxes checked, the last line end
    zelvar::testing::saveShot(&dlg, QStringLiteral("ArchiveCheckWindow_cancelled_%1").arg(offset));

    const QString saved = a.wp.root.path() + QStringLiteral("/verifica.txt");
    platform::CommonDialog::queueChoice(saved);
    QVERIFY(dlg.cmdSalva_Click());
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The notice must also reach the saved file, on the same line as in the window.
    QCOMPARE(QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")).value(1), said);

    // Run again to its end: complete, and said so by nothing.
    QVERIFY(dlg.cmdVerifica_Click());
    QVERIFY(!dlg.cancelled());
    // The three faxes and the file no entry names. The run in the same window starts afresh, so
    // the earlier results are not added to these.
    QCOMPARE(dlg.results().size(), 4);
    QVERIFY(!dlg.report().contains(said));
    OffsetLingua = 0;
}

void TestFingerprint::filesNoEntryNames()
{
    Archive a;
    // Named: the fax of the period, an incoming entry of another year, an
    // incoming entry whose Fax tick was taken off. Not named: a number no
    // entry has, an outgoing entry's number, any other file.
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 1), QStringLiteral("1"), 1, QStringLiteral("1"), true);
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2025, 6, 1), QStringLiteral("1"), 4, QStringLiteral("1"), true);
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 2), QStringLiteral("1"), 2);
    Workplace::addRow(a.wp.db, QStringLiteral("B"), QDate(2026, 3, 2), QStringLiteral("2"), 3, QStringLiteral("1"), true);
    // The first pair is written out so that the compiler can tell the type of the list from it.
    for (const auto &[year, number] : {std::pair{2026, 1}, {2025, 4}, {2026, 2}, {2026, 3}, {2026, 9}})
        Archive::write(a.file(year, number), "fax");
    QVERIFY(a.fingerprint(1, a.file(2026, 1)));
    Archive::write(a.archive + QStringLiteral("/appunti.txt"), "notes");
    // A line break is a legal character in a file name on Linux. In the report it would split the
    // line in two, so it is shown there as a question mark.
    Archive::write(a.archive + QStringLiteral("/riga\nspezzata.tif"), "odd name");
    // A folder inside the archive is not a file to be reported, so it must not appear among the
    // names below.
    QVERIFY(QDir(a.archive).mkdir(QStringLiteral("cartella")));
    documents::ArchiveCheckWindow dlg(nullptr, platform::OpenRegister::own(a.wp.db));
    QVERIFY(a.checkMarch(dlg));
    QStringList unnamed;
    for (const ArchiveCheck &c : dlg.results())
        if (c.state == ArchiveState::Unnamed)
            unnamed << QFileInfo(c.file).fileName();
    // The names come sorted. Number 3 belongs to an outgoing entry and 9 to none, while the files
    // of 2025 and of the entry without the fax tick are missing here because an incoming entry
    // names them.
    QCOMPARE(unnamed, QStringList({QStringLiteral("2026_00003.tif"), QStringLiteral("2026_00009.tif"),
                                   QStringLiteral("appunti.txt"), QStringLiteral("riga\nspezzata.tif")}));
    QCOMPARE(dlg.results().first().state, ArchiveState::Unchanged);
    // One line each, in a category of their own.
    const QStringList lines = dlg.report().split(u'\n');
    // The two leading tabs leave the first columns empty, because there is no entry to fill them
    // from.
    QVERIFY2(lines.contains(u"\t\t"_s + a.archive + u"/2026_00009.tif\t"_s + text(504)), qPrintable(dlg.report()));
    QVERIFY2(lines.contains(u"\t\t"_s + a.archive + u"/riga?spezzata.tif\t"_s + text(504)), qPrintable(dlg.report()));
    // The header, the one fax of the period, the four unnamed files and the empty piece after the
    // last line end make 7. The file name with the line break would make it 8 if it were written
    // as it is.
    QCOMPARE(lines.size(), 1 + 1 + 4 + 1);
    zelvar::testing::saveShot(&dlg, QStringLiteral("ArchiveCheckWindow_unnamed"));
}

void TestFingerprint::attachmentsOfThePeriodChecked()
{
    Archive a;
    // Number 2 is added before number 1, so the order of the results below cannot come from the
    // order of adding. Number 3 is dated May and lies outside the period.
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 2), QStringLiteral("1"), 2);
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 3, 1), QStringLiteral("1"), 1);
    Workplace::addRow(a.wp.db, QStringLiteral("A"), QDate(2026, 5, 1), QStringLiteral("1"), 3);
    const QString doc = a.wp.root.path() + QStringLiteral("/lettera.pdf");
    Archive::write(doc, "%PDF-1.4 a letter");
    QList<qint64> ids;
    {
        // The handle closes with the block, before the window opens the register for its check.
        auto db = engine::Database::open(a.wp.db);
        // Adding in the order 1, 2, 3 ties the ids to the numbers, so ids[1] is the document of
        // entry 2.
        for (int n : {1, 2, 3}) {
            AttachmentInfo info;
            QString error;
            QVERIFY2(addAttachment(*db, a.keyOf(n), doc, &info, &error), qPrintable(error));
            ids << info.id;
        }
        // The second entry's document damaged in the register.
        QVERIFY(db->executeSql(QStringLiteral("UPDATE ZelvarAttachmentChunk SET bytes = ? WHERE attachment_id = ?"),
                               {QByteArray("%PDF-1.4 a LETTER"), ids[1]}));
    }
    documents::ArchiveCheckWindow dlg(nullptr, platform::OpenRegister::own(a.wp.db));
    QVERIFY(a.checkMarch(dlg));
    const QList<AttachmentCheck> checks = dlg.attachmentResults();
    QCOMPARE(checks.size(), 2);
    QCOMPARE(checks[0].entryNumber, 1);
    QCOMPARE(checks[0].state, AttachmentState::Unchanged);
    QCOMPARE(checks[1].entryNumber, 2);
    // The damaged bytes are as many as the original ones, so the size does not give the change
    // away; the hash does.
    QCOMPARE(checks[1].state, AttachmentState::Changed);
    const QString shown = child<QPlainTextEdit>(&dlg, "txtRapporto")->toPlainText();
    QVERIFY2(shown.contains(text(842)), qPrintable(shown));
    // The line gives the date, the number, the name with the hash recorded for the document, and
    // the state in the same words as for a changed fax.
    QVERIFY2(shown.contains(formatUserDate(QDate(2026, 3, 2)) + QStringLiteral("\t2\tlettera.pdf (SHA-256 ")
                            + checks[1].info.sha256 + QStringLiteral(")\t") + text(368)),
             qPrintable(shown));
}

QTEST_MAIN(TestFingerprint)
#include "test_fingerprint.moc"
