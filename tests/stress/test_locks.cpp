// Another program holding the register file locked for longer than the busy
// timeout: each command gives its own message, nothing is lost, and the same
// command succeeds once the lock is gone.

#include "../app/MainWindowFixture.h"
#include "platform/OpenRegister.h"

#include "documents/Documents.h"
#include "documents/Videoscrittura.h"
#include "printing/ReportRun.h"

#include <QProcess>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Holds a lock on the file from another process until stopped.
class LockHolder
{
public:
    // An immediate transaction keeps other writers out but lets readers go on. With a rollback
    // journal an exclusive one stops readers too, so tests of commands that only read need that
    // one.
    LockHolder(const QString &path, bool exclusive)
    {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        // Ten minutes is far longer than a test takes, so in practice the lock ends when the
        // process is killed.
        m_proc.start(QStringLiteral(ZELVAR_WORKER),
                     {QStringLiteral("--hold"), path, QStringLiteral("600000"),
                      exclusive ? QStringLiteral("exclusive") : QStringLiteral("immediate")});
        // The worker prints its line only after its BEGIN succeeded, so the lock is in force once
        // this is true. A timeout leaves it false, which each test checks before going on.
        m_locked = m_proc.waitForReadyRead(10000) && m_proc.readAll().contains("locked");
    }
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    // The system drops the file locks of a dead process, and the worker changed nothing in its
    // transaction. Waiting for its end matters, because the next command must not meet the old
    // lock. A second call does nothing, so the destructor may follow an explicit release.
    void release()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QProcess m_proc;
    bool m_locked = false;
};

} // namespace

// Each command test prepares a register, takes the lock through LockHolder, runs a command and
// checks both its message and that form and data are unchanged. It then releases the lock and
// repeats the command, which must succeed from the state the failure left behind. The start-up
// test differs in that the blocked step must stay silent.
class TestLocks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A short timeout makes blocked commands give up quickly, while the holder keeps its lock far
    // longer.
    void initTestCase() { engine::Database::setDefaultBusyTimeoutMs(300); }
    void confirm();
    void search();
    void deleteRow();
    void printStaging();
    void openLetter();
    void upgradeAtStartup();
};

void TestLocks::confirm()
{
    Workplace wp;
    const auto w = wp.startWindow();
    button(w.get(), "cmdAdd")->click();
    w->setFieldText(0, QStringLiteral("Rossi"));
    w->setFieldText(1, QStringLiteral("Bianchi"));
    LockHolder lock(wp.db, false);
    QVERIFY(lock.locked());
    // Clearing first ensures that the message read below comes from this click.
    MessageBox::clearShown();
    button(w.get(), "cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(144));
    // The form stays in mode 1 with its text, so the second click stores the entry without
    // retyping. Mode 9 follows once it is stored.
    QCOMPARE(w->Modo(), 1);
    lock.release();
    button(w.get(), "cmdConferma")->click();
    QCOMPARE(w->Modo(), 9);
    // Exactly one row shows that the failed attempt left nothing behind.
    QCOMPARE(entryCount(wp.db), 1);
    QCOMPARE(w->fieldText(0), QStringLiteral("Rossi"));
}

void TestLocks::search()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2020, 1, 1), QStringLiteral("2"), 1);
    frmZelvarino w;
    w.Avvia(QString());
    button(&w, "cmdRicerca")->click();
    w.setFieldText(0, QStringLiteral("Ross*"));
    // A search only reads and would get past an immediate lock, hence the exclusive one.
    LockHolder lock(wp.db, true);
    QVERIFY(lock.locked());
    MessageBox::clearShown();
    button(&w, "cmdConferma")->click();
    const QString shown = MessageBox::lastShown().text;
    // Under an exclusive lock the separate open for the field types fails.
    QCOMPARE(shown, rawText(137) + wp.db + rawText(138));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
    // The form is still in search mode with the pattern as typed, ready to be confirmed again.
    QCOMPARE(w.Modo(), 2);
    QCOMPARE(w.fieldText(0), QStringLiteral("Ross*"));
    lock.release();
    MessageBox::clearShown();
    button(&w, "cmdConferma")->click();
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(w.Modo(), 9);
    // The field now holds the author of the row found, no longer the pattern "Ross*".
    QCOMPARE(w.fieldText(0), QStringLiteral("Rossi"));
}

void TestLocks::deleteRow()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2020, 1, 1), QStringLiteral("2"), 1);
    Workplace::addRow(wp.db, QStringLiteral("Verdi"), QDate(2020, 1, 1), QStringLiteral("2"), 2);
    frmZelvarino w;
    w.Avvia(QString());
    button(&w, "cmdRicerca")->click();
    // Confirming without criteria brings up both rows, with Rossi current.
    button(&w, "cmdConferma")->click();
    LockHolder lock(wp.db, false);
    QVERIFY(lock.locked());
    // The answer to the delete question has to be set before the click. The last message shown is
    // then the failure, not the question.
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    button(&w, "cmdDelete")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(146));
    QCOMPARE(w.fieldText(0), QStringLiteral("Rossi"));
    QCOMPARE(entryCount(wp.db), 2);
    lock.release();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    button(&w, "cmdDelete")->click();
    QCOMPARE(entryCount(wp.db), 1);
    // With the current row gone the form moves on to the remaining one, which is why two rows were
    // added.
    QCOMPARE(w.fieldText(0), QStringLiteral("Verdi"));
}

void TestLocks::printStaging()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2020, 1, 1), QStringLiteral("2"), 1);
    {
        auto db = engine::Database::open(wp.db);
        // The run copies this text into AppoggioPerStampaNote before printing. That write is what
        // the immediate lock blocks.
        QVERIFY(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"da stampare\"")));
    }
    NomeDatabase = wp.db;
    QDir::setCurrent(wp.work);
    const QDir templates(qEnvironmentVariable("ZELVAR_SOURCE_DIR") + QStringLiteral("/src/printing/templates"));
    for (const QString &t : templates.entryList({QStringLiteral("*.rpt")}))
        QFile::copy(templates.filePath(t), wp.work + u'/' + t);
    printing::ReportRun::setCaptureForTests(true);
    printing::RunRequest request;
    request.databasePath = wp.db;
    request.incoming = false;
    request.destination = printing::Destination::Preview;
    LockHolder lock(wp.db, false);
    QVERIFY(lock.locked());
    // Retry makes the run try again and fail again, and Cancel ends it. This accounts for the two
    // equal messages expected at the end of the list.
    MessageBox::queueAnswers({MessageBox::AnswerRetry, MessageBox::AnswerCancel});
    printing::ReportRun::run(nullptr, request);
    const auto shown = MessageBox::shown();
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.at(shown.size() - 1).text, rawText(139));
    QCOMPARE(shown.at(shown.size() - 2).text, rawText(139));
    QCOMPARE(shown.last().buttons, MessageBox::RetryCancel);
    lock.release();
    MessageBox::clearShown();
    // Clearing the last run ensures that the value found below belongs to the second attempt.
    printing::ReportRun::clearLastRun();
    printing::ReportRun::run(nullptr, request);
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QVERIFY(printing::ReportRun::lastRun().has_value());
    auto db = engine::Database::open(wp.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QCOMPARE(rs->value(QStringLiteral("AppoggioPerStampaNote")).toString(), QStringLiteral("da stampare"));
    printing::ReportRun::setCaptureForTests(false);
}

void TestLocks::openLetter()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2020, 1, 1), QStringLiteral("2"), 1);
    NomeDatabase = wp.db;
    DirectoryLavoro = wp.work;
    QDir().mkpath(wp.work + QStringLiteral("/testi"));
    settings::writeLines(wp.work + QStringLiteral("/videoscr.ini"),
                         {QStringLiteral("writer --new"), wp.work + QStringLiteral("/testi"), QStringLiteral(".odt"),
                          QString(), QStringLiteral("viewer"), wp.work, QStringLiteral(".tif")});
    // The letter command has to read the entry, so only a lock that also stops readers makes it
    // fail. The text is the one the search gives, but here with Retry and Cancel.
    LockHolder lock(wp.db, true);
    QVERIFY(lock.locked());
    MessageBox::queueAnswers({MessageBox::AnswerCancel});
    documents::ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
    const QString shown = MessageBox::lastShown().text;
    QCOMPARE(shown, rawText(137) + wp.db + rawText(138));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::RetryCancel);
    // Cancelling must not start the word processor, and after the release exactly one start is
    // expected.
    QVERIFY(platform::Launcher::started().isEmpty());
    lock.release();
    MessageBox::clearShown();
    documents::ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(platform::Launcher::started().size(), 1);
    // The file name joins the year and the number padded to five digits, so 2020 and 1 give
    // "2020_00001", with the extension taken from the settings.
    QVERIFY(QFile::exists(wp.work + QStringLiteral("/testi/2020_00001.odt")));
}

// The table upgrade cannot run while another program writes: start-up goes
// on without a message of its own and the next start upgrades.
void TestLocks::upgradeAtStartup()
{
    Workplace wp;
    wp.configure();
    // The configured register is replaced by one with the old table layout. Its handle closes with
    // the inner block, before the lock is taken.
    QFile::remove(wp.db);
    {
        auto db = engine::Database::create(wp.db, QString());
        QVERIFY(createOldLayoutZelvarino(*db));
    }
    {
        // The block ends both the window and the lock, so the second start below finds the file
        // free.
        LockHolder lock(wp.db, false);
        QVERIFY(lock.locked());
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
        QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
        QCOMPARE(w.Modo(), 0);
    }
    auto before = engine::Database::open(wp.db);
    // The old field "Note" is still there, so the blocked start left the table as it was.
    QVERIFY(before->tableDef(QStringLiteral("Zelvarino"))->field(QStringLiteral("Note"), Qt::CaseSensitive));
    // The handle is closed first so that it cannot stand in the way of the upgrade in the next
    // start.
    before.reset();
    frmZelvarino again;
    again.Avvia(QString());
    auto after = engine::Database::open(wp.db);
    const auto def = after->tableDef(QStringLiteral("Zelvarino"));
    // The upgrade is proved by both names: the old field is gone and AppoggioPerStampaNote exists.
    QVERIFY(!def->field(QStringLiteral("Note"), Qt::CaseSensitive));
    QVERIFY(def->field(QStringLiteral("AppoggioPerStampaNote"), Qt::CaseSensitive));
}

QTEST_MAIN(TestLocks)
#include "test_locks.moc"
