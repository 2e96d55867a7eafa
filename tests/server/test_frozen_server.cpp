// The main window on a server register whose server process stops
// answering (stopped with SIGSTOP, as a frozen machine or a lost network
// leaves it): the window keeps its own deadline, repaints and shows the busy
// pointer while it waits, then fails the action with a message of ours and
// keeps the entry being typed. Nothing is said stored that is not; a
// COMMIT left in a frozen server's hands is settled before the entry is
// stored again, so it is never stored twice.

#include "DeskOnServer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Short, so that the suite is quick: the window's deadline, and the wait
// for a lock (which the deadline is never shorter than, plus a second).
constexpr int DeadlineMs = 2000;
constexpr int LockMs = 500;

// The server processes of the register's sessions, as the server lists them.
QList<int> deskBackends(const QString &uri)
{
    QList<int> pids;
    for (const QVariant &v : serverValues(adminOf(uri),
                                          u"SELECT pid FROM pg_catalog.pg_stat_activity WHERE datname = '%1' "
                                          "AND backend_type = 'client backend' AND pid <> pg_catalog.pg_backend_pid()"_s
                                              .arg(databaseOf(uri))))
        pids << v.toInt();
    return pids;
}

// Stopped server processes, let go again at the end whatever happens, and
// after a while even while the test waits (a window that blocks until the
// server answers would otherwise hang the suite instead of failing it).
class Frozen
{
public:
    explicit Frozen(QList<int> pids = {}) : m_pids(std::move(pids))
    {
        for (int pid : std::as_const(m_pids))
            ::kill(pid, SIGSTOP);
        m_watch = std::thread([this] {
            for (int i = 0; i < 100 && !m_done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            thaw();
        });
    }
    ~Frozen()
    {
        m_done = true;
        m_watch.join();
        thaw();
    }
    void add(int pid)
    {
        const std::lock_guard lock(m_mutex);
        m_pids << pid;
    }
    void thaw()
    {
        const std::lock_guard lock(m_mutex);
        for (int pid : std::as_const(m_pids))
            ::kill(pid, SIGCONT);
    }

private:
    QList<int> m_pids;
    std::mutex m_mutex;
    std::atomic<bool> m_done{false};
    std::thread m_watch;
};

// Waits until the server has no process pid any more.
bool gone(const QString &uri, int pid)
{
    for (int i = 0; i < 100; ++i) {
        if (serverValues(adminOf(uri), u"SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE pid = %1"_s.arg(pid))
                .value(0)
                .toInt()
            == 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// What the window did while it waited: a timer of the event loop ran, with
// the busy pointer showing; closing the window is refused, and a statement
// asked of the same register is refused at once, not sent in the middle of
// the one waited for.
struct WhileWaiting {
    bool eventsRan = false;
    bool busyPointer = false;
    bool nestedRefused = false;
    bool closeRefused = false;
    std::unique_ptr<QTimer> timer;

    explicit WhileWaiting(frmZelvarino *w) : timer(std::make_unique<QTimer>())
    {
        timer->setSingleShot(true);
        engine::Database *db = w->Data1()->database();
        QObject::connect(timer.get(), &QTimer::timeout, [this, db, w] {
            // A window closed under the call that waits would take its record set with it.
            closeRefused = !w->close();
            eventsRan = true;
            const QCursor *c = QGuiApplication::overrideCursor();
            busyPointer = c && c->shape() == Qt::WaitCursor;
            QElapsedTimer t;
            t.start();
            nestedRefused = db && !db->quickCheck() && t.elapsed() < 100
                && db->lastError().contains(u"still answering"_s);
        });
        timer->start(DeadlineMs / 2);
    }
};

// Presses the button on a window whose server does not answer: the window
// answers within the deadline and a second, having kept its events going.
void pressWhileFrozen(frmZelvarino *w, QAbstractButton *button)
{
    const WhileWaiting waiting(w);
    QElapsedTimer clock;
    clock.start();
    button->click();
    const qint64 took = clock.elapsed();
    QVERIFY2(took < DeadlineMs + 1000, qPrintable(u"the window answered after %1 ms"_s.arg(took)));
    QVERIFY(waiting.eventsRan);
    QVERIFY(waiting.busyPointer);
    QVERIFY(waiting.nestedRefused);
    QVERIFY(waiting.closeRefused);
}

// Empty when the last message shown says the server did not answer, ending
// with the text `next`; else what was shown.
QString unlessNoAnswerSaid(const QString &location, int next)
{
    const QStringList shown = shownTexts();
    const QString said = text(640).arg(engine::RegisterLocation(location).displayName()) + u'\n' + text(next);
    return !shown.isEmpty() && shown.constLast() == said ? QString() : shown.join(u" / "_s);
}

} // namespace

class TestFrozenServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void confirmFrozen_data();
    void confirmFrozen();
    void searchFrozen();
    void deleteFrozenAtCommit();
    void messageOverWindow_data();
    void messageOverWindow();
};

void TestFrozenServer::initTestCase()
{
    engine::Database::setDefaultStatementDeadlineMs(DeadlineMs);
    engine::Database::setDefaultBusyTimeoutMs(LockMs);
}

void TestFrozenServer::init()
{
    QVERIFY2(onServer(), "runs on server registers only (ZELVAR_TEST_BACKEND=server)");
}

void TestFrozenServer::confirmFrozen_data()
{
    QTest::addColumn<bool>("atCommit");
    QTest::newRow("frozen before Confirm") << false;
    QTest::newRow("frozen as the COMMIT reaches it") << true;
}

// Confirm on a frozen server: the window answers within its deadline and a
// second, says so in words of ours, keeps the entry, and never says it is
// stored while the server does not have it. Frozen with the COMMIT in its
// hands, the server may still store the entry: the window says it cannot
// tell yet, and stores it only once that is settled.
void TestFrozenServer::confirmFrozen()
{
    QFETCH(bool, atCommit);
    Relay relay;
    Desk d(&relay);
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    d.typeNewEntry();
    const QStringList typed = formState(d.w.get());
    const QList<int> pids = deskBackends(d.wp.db);
    QCOMPARE(pids.size(), 1);
    Frozen frozen(atCommit ? QList<int>() : pids);
    if (atCommit) {
        frozen.add(pids.first());
        relay.freezeAtNextCommit(pids.first());
    }

    pressWhileFrozen(d.w.get(), d.b("cmdConferma"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(relay.frozen(), atCommit);
    QCOMPARE(unlessNoAnswerSaid(relay.uri(), atCommit ? 434 : 431), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Adding));
    QCOMPARE(formState(d.w.get()), typed);
    QCOMPARE(d.entries(), 2);

    // Again while the server process is still frozen: stored at once on a
    // new session when nothing was left in the frozen one's hands; else not
    // yet, and said so again.
    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    if (atCommit) {
        QCOMPARE(unlessLostSaid(relay.uri(), 434), QString());
        QCOMPARE(d.w->Modo(), int(Mode::Adding));
        QCOMPARE(d.entries(), 2);
        // Let go, the frozen session either commits or ends: once it is
        // gone the window finds which, and stores the entry only if not.
        frozen.thaw();
        QVERIFY(gone(d.wp.db, pids.first()));
        MessageBox::clearShown();
        const bool committed = d.entries() == 3;
        d.b("cmdConferma")->click();
        // Stored by the frozen session after all: said so; else stored now.
        QCOMPARE(shownTexts(), committed ? QStringList{text(641).arg(3)} : QStringList());
        MessageBox::clearShown();
    }
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.entry(3), u"Verdi Giuseppe|Società \"Alfa\" & C.|2026-03-14|Fattura n. 12, già pagata|2|1|t"_s);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
}

// A search on a frozen server fails within the deadline with the message,
// the criteria stay, and the same search after it is answered.
void TestFrozenServer::searchFrozen()
{
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    d.b("cmdRicerca")->click();
    type(d.w->txtfields(Slot::Autore), u"Bianchi"_s);
    d.b("cmdConferma")->click();
    QCOMPARE(d.w->Modo(), int(Mode::Selection));

    d.b("cmdRicerca")->click();
    type(d.w->txtfields(Slot::Autore), u"Ross*"_s);
    const Frozen frozen(deskBackends(d.wp.db));
    pressWhileFrozen(d.w.get(), d.b("cmdConferma"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(unlessNoAnswerSaid(d.wp.db, 433), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Searching));
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Ross*"_s);

    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Rossi Anna"_s);
}

// A Delete whose COMMIT a frozen server holds: the window does not say
// whether it is deleted until that is settled, then leaves the entry,
// deleted once.
void TestFrozenServer::deleteFrozenAtCommit()
{
    Relay relay;
    Desk d(&relay);
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    const QList<int> pids = deskBackends(d.wp.db);
    QCOMPARE(pids.size(), 1);
    Frozen frozen;
    frozen.add(pids.first());
    relay.freezeAtNextCommit(pids.first());
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    QElapsedTimer clock;
    clock.start();
    d.b("cmdDelete")->click();
    const qint64 took = clock.elapsed();
    QVERIFY2(took < DeadlineMs + 1000, qPrintable(u"the window answered after %1 ms"_s.arg(took)));
    QVERIFY(relay.frozen());
    QCOMPARE(unlessNoAnswerSaid(relay.uri(), 433), QString());
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.entries(), 3);

    frozen.thaw();
    QVERIFY(gone(d.wp.db, pids.first()));
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    d.b("cmdDelete")->click();
    QCOMPARE(shownTexts(), QStringList{text(136)});
    QVERIFY(d.w->fieldText(Slot::Zelvarino) != u"3"_s);
    QCOMPARE(d.entries(), 2);
    QCOMPARE(d.history(), (QStringList{u"new 3"_s, u"delete 3"_s}));
}

void TestFrozenServer::messageOverWindow_data()
{
    languageRows();
}

// The message as the user sees it over the window, in both languages.
void TestFrozenServer::messageOverWindow()
{
    QFETCH(int, offset);
    OffsetLingua = qint16(offset);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.shownIn(offset));
    d.typeNewEntry();
    const Frozen frozen(deskBackends(d.wp.db));
    const auto restore = qScopeGuard([] { OffsetLingua = 0; });
    QString boxText, boxTitle;
    QVERIFY(d.confirmShowingTheBox(u"frozen_server"_s, &boxText, &boxTitle));
    QCOMPARE(boxText, text(640).arg(engine::RegisterLocation(d.wp.db).displayName()) + u'\n' + text(431));
    QCOMPARE(boxTitle, text(ProgramTitle));
    QCOMPARE(d.w->Modo(), int(Mode::Adding));
}

QTEST_MAIN(TestFrozenServer)
#include "test_frozen_server.moc"
