// Backups of a register file: taken while another process writes, checked,
// never a half file; the command's name, questions and messages.
#include "../app/MainWindowFixture.h"
#include "platform/OpenRegister.h"

#include "app/RegisterBackup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace zelvar;
using namespace zelvar::testing;

// Checks the copying of a register file in three situations: while a second process keeps
// committing to it, when the copy cannot be made, and through the interactive command with its
// dialog choices and answers queued beforehand. Each test builds its own Workplace, so no register
// or copy passes from one to the next. Copies are judged from outside, by plain SQLite or by their
// entry count, and in the concurrent case also by opening them again with the program's own
// engine.
class TestBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copyWhileAnotherProcessWrites();
    void failureLeavesNoFile();
    void command();
};

namespace {

// What SQLite itself says of a file, and how many entries it holds.
QString integrity(const QString &path, int *rows)
{
    sqlite3 *h = nullptr;
    // Read-only without the create flag, so a missing copy is an error here and is not made by the
    // check itself.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed on this path too;
        // closing a null handle does nothing.
        sqlite3_close(h);
        return QStringLiteral("cannot open");
    }
    QString result;
    sqlite3_stmt *s = nullptr;
    // A sound database gives the single row "ok". Otherwise the rows describe the problems and are
    // joined, so the caller's comparison with "ok" fails and prints them.
    sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        result += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    // The count becomes -1 when it cannot be read, for instance without that table: the statement
    // is then null, and stepping it yields an error code, not a row.
    sqlite3_prepare_v2(h, "SELECT count(*) FROM Zelvarino", -1, &s, nullptr);
    *rows = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(h);
    return result;
}

} // namespace

// The writer adds two rows a transaction to a register that starts with 300, so the row count of a
// copy tells both whether a commit was missed and whether a transaction was split.
void TestBackup::copyWhileAnotherProcessWrites()
{
    Workplace w;
    w.configure();
    const int base = 300;
    for (int i = 1; i <= base; ++i)
        Workplace::addRow(w.db, QStringLiteral("Rossi %1").arg(i), QDate(2025, 1, 1).addDays(i % 300), QStringLiteral("2"), i);

    QProcess writer;
    writer.start(QStringLiteral(ZELVAR_BACKUPWRITER), {w.db, QStringLiteral("600")});
    QVERIFY(writer.waitForStarted());
    int committed = 0;
    // Keeps the highest number seen so far. A line cut between two reads may be missed or read
    // short, "committed 1" out of "committed 12", so the count can lag behind the disk but not run
    // ahead of it.
    const auto readCommitted = [&] {
        static const QRegularExpression line(QStringLiteral("committed (\\d+)"));
        const QString out = QString::fromLatin1(writer.readAllStandardOutput());
        for (auto it = line.globalMatch(out); it.hasNext();)
            committed = std::max(committed, it.next().captured(1).toInt());
    };
    QElapsedTimer started;
    started.start();
    // The writer has to be under way before the first copy, or there would be nothing to overlap
    // with. The 20 seconds keep a writer that never gets going from hanging the test.
    while (committed < 5 && started.elapsed() < 20000) {
        writer.waitForReadyRead(50);
        readCommitted();
    }
    QVERIFY(committed >= 5);

    auto db = engine::Database::open(w.db);
    QVERIFY(db);
    int copies = 0, whileWriting = 0;
    // Goes on as long as the writer runs and makes at least two copies. The break at the end stops
    // it at the 51st, after which the writer finishes alone.
    while (writer.state() == QProcess::Running || copies < 2) {
        // The test runs no event loop of its own, so this wait is what lets QProcess take in
        // output and notice that the writer has ended.
        writer.waitForReadyRead(10);
        readCommitted();
        const int before = committed; // on disk before the copy began
        const QString copy = w.root.filePath(QStringLiteral("copia%1.mdb").arg(copies));
        QVERIFY2(db->backupTo(copy), qPrintable(db->lastError()));
        if (writer.state() == QProcess::Running)
            ++whileWriting;
        // Only a lower bound can hold, because the writer may commit more while the copy is made.
        // With before = 5 at least 300 + 2 * 5 = 310 rows are needed; 313 would pass that but fail
        // the parity check.
        int rows = 0;
        QCOMPARE(integrity(copy, &rows), QStringLiteral("ok"));
        // Every entry committed before the copy, and whole transactions only.
        QVERIFY2(rows >= base + 2 * before, qPrintable(QStringLiteral("%1 rows, %2 committed").arg(rows).arg(before)));
        QCOMPARE((rows - base) % 2, 0);
        // The copy is a register file the program opens.
        auto c = engine::Database::open(copy);
        QVERIFY(c);
        auto rs = c->openRecordset(QStringLiteral("Zelvarino"), engine::RecordsetType::Snapshot);
        QVERIFY(rs);
        QCOMPARE(rs->recordCount(), rows);
        ++copies;
        if (copies > 50)
            break;
    }
    // waitForFinished() returns false for a process that has already ended, so it is called only
    // while one is still running.
    if (writer.state() != QProcess::NotRunning)
        QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    QVERIFY(copies >= 2);
    // Without one overlapping copy the checks above would have said nothing about concurrent
    // writing, so that counts as a failure too.
    QVERIFY2(whileWriting >= 1, "no copy was taken while the other process wrote");
    qInfo("%d copies, %d of them while the other process wrote, %d transactions", copies, whileWriting, committed);
    // No temporary file is left beside the copies.
    const QStringList left = QDir(w.root.path()).entryList({QStringLiteral("copia*")}, QDir::Files);
    QCOMPARE(left.size(), copies);
}

void TestBackup::failureLeavesNoFile()
{
    Workplace w;
    w.configure();
    auto db = engine::Database::open(w.db);
    QVERIFY(db);
    // A folder that is not there.
    QVERIFY(!db->backupTo(w.root.filePath(QStringLiteral("manca/copia.mdb"))));
    QVERIFY(!db->lastError().isEmpty());
    // A link is not followed: its target stays as it was.
    const QString victim = w.root.filePath(QStringLiteral("altro.txt"));
    QVERIFY(writeBytes(victim, "keep"));
    const QString link = w.root.filePath(QStringLiteral("link.mdb"));
    QVERIFY(QFile::link(victim, link));
    QVERIFY(!db->backupTo(link));
    QCOMPARE(readAll(victim), QByteArray("keep"));
    const QStringList left = QDir(w.root.path()).entryList(QDir::Files);
    // The listing is sorted by name and takes in the link, whose target exists. Being exact, it
    // also fails on a partial copy under some other visible name.
    QCOMPARE(left, QStringList({QStringLiteral("altro.txt"), QStringLiteral("link.mdb")}));
}

void TestBackup::command()
{
    Workplace w;
    w.configure();
    Workplace::addRow(w.db, QStringLiteral("Rossi"), QDate(2026, 3, 1), QStringLiteral("1"), 1);
    const QDateTime when(QDate(2026, 3, 15), QTime(9, 5, 7));
    // Each part of the time is padded to two digits: 9:05:07 becomes 090507.
    QCOMPARE(defaultBackupName(w.db, when), w.work + QStringLiteral("/registro_2026-03-15_090507.mdb"));

    QWidget parent;
    platform::CommonDialog dialog(&parent);
    const QString target = w.root.filePath(QStringLiteral("copia.mdb"));

    // A new name: copied, checked and reported.
    platform::CommonDialog::queueChoice(target);
    BackupRegister(&parent, dialog, platform::OpenRegister::own(w.db));
    QCOMPARE(platform::CommonDialog::asked().last().title, titleText(395));
    // Only the start is compared, since the rest of the proposed name depends on the moment the
    // command runs.
    QVERIFY(platform::CommonDialog::asked().last().fileName.startsWith(w.work + QStringLiteral("/registro_")));
    QCOMPARE(MessageBox::lastShown().text, text(396) + u' ' + target);
    QCOMPARE(entryCount(target), 1);

    // An existing file is replaced only when the user says so.
    Workplace::addRow(w.db, QStringLiteral("Bianchi"), QDate(2026, 3, 2), QStringLiteral("1"), 2);
    MessageBox::clearShown();
    MessageBox::queueAnswers({MessageBox::AnswerNo});
    platform::CommonDialog::queueChoice(target);
    BackupRegister(&parent, dialog, platform::OpenRegister::own(w.db));
    // A single message means that the command ended with the question and reported no copy. The
    // target still holds one entry although the register now has two.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, text(390) + u' ' + target + u' ' + text(391));
    QCOMPARE(entryCount(target), 1);
    MessageBox::clearShown();
    MessageBox::queueAnswers({MessageBox::AnswerYes});
    platform::CommonDialog::queueChoice(target);
    BackupRegister(&parent, dialog, platform::OpenRegister::own(w.db));
    QCOMPARE(MessageBox::lastShown().text, text(396) + u' ' + target);
    QCOMPARE(entryCount(target), 2);

    // The register itself is never the copy.
    MessageBox::clearShown();
    platform::CommonDialog::queueChoice(w.db);
    BackupRegister(&parent, dialog, platform::OpenRegister::own(w.db));
    QCOMPARE(MessageBox::lastShown().text, text(802));
    QCOMPARE(entryCount(w.db), 2);

    // A file that is not a register of ours is refused, nothing written.
    const QString junk = w.root.filePath(QStringLiteral("junk.mdb"));
    QFile j(junk);
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write("not a database at all");
    // Closed before the command runs, so that the bytes are in the file and not in QFile's buffer.
    j.close();
    MessageBox::clearShown();
    const QString target2 = w.root.filePath(QStringLiteral("copia2.mdb"));
    platform::CommonDialog::queueChoice(target2);
    BackupRegister(&parent, dialog, platform::OpenRegister::own(junk));
    QVERIFY(MessageBox::lastShown().text.startsWith(text(397)));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
    QVERIFY(!QFile::exists(target2));

    // A server register: the message says who backs it up, and nothing is asked.
    MessageBox::clearShown();
    // Earlier steps opened dialogs, and their record has to go before the last check can show that
    // none was opened here.
    platform::CommonDialog::clearAsked();
    BackupRegister(&parent, dialog, platform::OpenRegister::own(QStringLiteral("postgresql://segreteria@server.ufficio:5432/registro")));
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(MessageBox::lastShown().text.startsWith(QStringLiteral("Questo registro è sul server <")));
    QVERIFY(MessageBox::lastShown().text.contains(QStringLiteral("server.ufficio")));
    QVERIFY(MessageBox::lastShown().text.contains(QStringLiteral("pg_dump")));
    QVERIFY(platform::CommonDialog::asked().isEmpty());
}

QTEST_MAIN(TestBackup)
#include "test_backup.moc"
