// The main window on a server register whose connection goes in the middle
// of the work: the server ends the desk's session, restarts, or turns new
// sessions away for a while, or the answer to a COMMIT is lost on the way.
// The action under way fails with a message that names the register,
// nothing is half stored or stored twice, an entry being typed stays as
// typed, and the next action connects again. The suite runs on a server of
// its own (lost_connection.sh), which it may restart.

#include "ServerWindows.h"
#include "register/Proof.h"

#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace zelvar;
using namespace zelvar::testing;

namespace {

// How the desk loses the server.
enum class Cut {
    Ended,     // its session ended by the server's administrator
    Restarted, // the whole server restarted
    Refused,   // its session ended, and new ones turned away until let in again
};

QString databaseOf(const QString &uri)
{
    return PgAddress::parse(uri)->database;
}

// The server's own database, from which the register's is watched and
// closed (a register database turned away takes no session).
QString adminOf(const QString &uri)
{
    QUrl admin(uri);
    admin.setPath(u"/postgres"_s);
    return admin.toString();
}

// Ends every session on the register's database and waits until they are
// gone, so that the window's next statement meets a closed one.
bool endSessions(const QString &uri, QString *error)
{
    // Materialised first, so that ending sessions is asked of those rows only.
    const QVariantList ended = serverValues(
        adminOf(uri), u"WITH theirs AS MATERIALIZED (SELECT pid FROM pg_catalog.pg_stat_activity WHERE datname = '%1') "
                      "SELECT count(*) FROM theirs WHERE pg_catalog.pg_terminate_backend(pid, 10000)"_s
                          .arg(databaseOf(uri)));
    if (ended.isEmpty() || ended.first().toInt() < 1) {
        *error = u"no session of the window to end"_s;
        return false;
    }
    return true;
}

bool letIn(const QString &uri, bool allowed, QString *error)
{
    return serverExec(adminOf(uri),
                      u"ALTER DATABASE %1 ALLOW_CONNECTIONS %2"_s.arg(databaseOf(uri), allowed ? u"true"_s : u"false"_s),
                      error);
}

bool restartServer(QString *error)
{
    // Only a server of this suite's own: the others of the run share theirs.
    if (qEnvironmentVariable("ZELVAR_PG_OWN_CLUSTER") != u"1") {
        *error = u"the server is not this suite's own: run it through lost_connection.sh"_s;
        return false;
    }
    QProcess sh;
    sh.start(u"sh"_s, {u"-c"_s, u". \"$ZELVAR_SOURCE_DIR/scripts/pgcluster.sh\" && pg_cluster_restart"_s});
    if (!sh.waitForFinished(90000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0) {
        *error = u"restart failed: "_s + QString::fromLocal8Bit(sh.readAllStandardError());
        return false;
    }
    return true;
}

bool cut(Cut how, const QString &uri, QString *error)
{
    switch (how) {
    case Cut::Ended:
        return endSessions(uri, error);
    case Cut::Restarted:
        return restartServer(error);
    case Cut::Refused:
        return letIn(uri, false, error) && endSessions(uri, error);
    }
    return false;
}

// A relay between the desk and the server that can lose the server's answer
// to a COMMIT, as a network fault would: the server has committed, the desk
// never hears so. It runs on a thread of its own, since the window waits for
// the server on the test's thread.
class Relay
{
public:
    ~Relay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // Listens on a free local port for the server of `uri`.
    bool start(const QString &uri, QString *error)
    {
        const std::optional<PgAddress> a = PgAddress::parse(uri);
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (!a || m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&at), size) != 0
            || ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
            *error = u"the relay cannot listen"_s;
            return false;
        }
        m_server = a->port;
        QUrl through(uri);
        through.setPort(ntohs(at.sin_port));
        m_uri = through.toString();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    QString uri() const { return m_uri; }
    // The answer to the next COMMIT is lost with its connection.
    void loseNextCommitAnswer() { m_armed = true; }
    bool answerLost() const { return m_lost; }
    // New connections are closed at once (the old ones go on).
    void refuse(bool on) { m_refuse = on; }

private:
    struct Pair {
        int desk;
        int server;
        bool dropping = false; // the COMMIT went on: its answer is not passed back
    };

    int connectServer() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(quint16(m_server));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    static bool sendAll(int fd, const char *data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t sent = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            n -= sent;
        }
        return true;
    }

    void run()
    {
        std::vector<Pair> pairs;
        const auto drop = [&](size_t i) {
            ::close(pairs[i].desk);
            ::close(pairs[i].server);
            pairs.erase(pairs.begin() + qsizetype(i));
        };
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair &p : pairs) {
                fds.push_back({p.desk, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            const size_t polled = pairs.size();
            if (fds[0].revents & POLLIN) {
                const int desk = ::accept(m_listen, nullptr, nullptr);
                const int server = desk >= 0 && !m_refuse ? connectServer() : -1;
                if (server >= 0)
                    pairs.push_back({desk, server});
                else if (desk >= 0)
                    ::close(desk);
            }
            for (size_t i = polled; i-- > 0;) {
                const pollfd &fromDesk = fds[1 + 2 * i];
                const pollfd &fromServer = fds[2 + 2 * i];
                char buffer[65536];
                if (fromDesk.revents) {
                    const ssize_t n = ::recv(pairs[i].desk, buffer, sizeof buffer, 0);
                    if (n <= 0 || !sendAll(pairs[i].server, buffer, n)) {
                        drop(i);
                        continue;
                    }
                    if (m_armed && QByteArrayView(buffer, n).contains("COMMIT")) {
                        m_armed = false;
                        pairs[i].dropping = true;
                    }
                }
                if (fromServer.revents) {
                    const ssize_t n = ::recv(pairs[i].server, buffer, sizeof buffer, 0);
                    if (n <= 0 || pairs[i].dropping || !sendAll(pairs[i].desk, buffer, n)) {
                        m_lost = m_lost || pairs[i].dropping;
                        drop(i);
                    }
                }
            }
        }
        for (size_t i = pairs.size(); i-- > 0;)
            drop(i);
    }

    int m_listen = -1;
    int m_server = 0;
    QString m_uri;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_refuse{false};
};

// What the form shows: the seven fields, then the choices and the fax box.
QStringList formState(frmZelvarino *w)
{
    QStringList s;
    for (int i = 0; i < Slot::Count; ++i)
        s << w->fieldText(i);
    for (const char *name : {"optIn", "optOut", "optCli", "optFor", "optAltro"})
        s << (child<QRadioButton>(w, name)->isChecked() ? u"%1 on"_s : u"%1 off"_s).arg(QLatin1StringView(name));
    s << (child<QCheckBox>(w, "chkFax")->isChecked() ? u"fax"_s : u"no fax"_s);
    return s;
}

// Key by key, as typed (keyClicks takes ASCII only).
void type(QWidget *field, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void retype(QWidget *field, const QString &text)
{
    if (auto *e = qobject_cast<QLineEdit *>(field))
        e->clear();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(field))
        p->clear();
    type(field, text);
}

struct Desk {
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    QString failure; // why the set-up failed

    // relay: the window reaches the server through it.
    explicit Desk(Relay *relay = nullptr)
    {
        wp.configure();
        if (wp.db.isEmpty() || !engine::Database::isServerLocation(wp.db)) {
            failure = u"no server register: "_s + wp.db;
            return;
        }
        // Two entries of 2026: the next number of the one series is 3.
        Workplace::addRow(wp.db, u"Bianchi"_s, QDate(2026, 1, 10), u"2"_s, 1);
        Workplace::addRow(wp.db, u"Rossi Anna"_s, QDate(2026, 2, 20), u"1"_s, 2);
        if (relay) {
            if (!relay->start(wp.db, &failure))
                return;
            settings::writeDatabaseIni(wp.work, relay->uri());
        }
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        MessageBox::clearShown();
        setHistoryTimeForTests(QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC));
    }
    ~Desk()
    {
        setHistoryTimeForTests({});
        QString ignored;
        letIn(wp.db, true, &ignored);
    }

    QPushButton *b(const char *name) { return button(w.get(), name); }

    QVariantList values(const QString &sql) { return serverValues(wp.db, sql); }
    int entries() { return values(u"SELECT count(*) FROM \"Zelvarino\""_s).value(0, -1).toInt(); }
    // The history rows, oldest first, as "action number".
    QStringList history()
    {
        QStringList out;
        for (const QVariant &v :
             values(u"SELECT action || ' ' || entry_number FROM \"zelvarhistory\" ORDER BY id"_s))
            out << v.toString();
        return out;
    }
    // One stored entry's fields by its number, in a line.
    QString entry(int number)
    {
        return values(u"SELECT concat_ws('|', \"Autore\", \"Destinatario\", to_char(\"Data\", 'YYYY-MM-DD'), "
                      "\"Descrizione\", \"Tipo\", \"EntrataUscita\", \"Fax\") FROM \"Zelvarino\" "
                      "WHERE \"Zelvarino\" = %1"_s.arg(number))
            .value(0)
            .toString();
    }

    // A new entry begun and typed as a user would, every field changed
    // from the defaults Add gives.
    void typeNewEntry()
    {
        b("cmdAdd")->click();
        type(w->txtfields(Slot::Autore), u"Verdi Giuseppe"_s);
        type(w->txtfields(Slot::Destinatario), u"Società \"Alfa\" & C."_s);
        retype(w->txtfields(Slot::Data), u"14/03/2026"_s);
        type(w->txtfields(Slot::Descrizione), u"Fattura n. 12, già pagata"_s);
        child<QRadioButton>(w.get(), "optIn")->click();
        child<QRadioButton>(w.get(), "optFor")->click();
        child<QCheckBox>(w.get(), "chkFax")->click();
    }

    // That entry confirmed: stored as number 3 and shown.
    bool storeNewEntry()
    {
        typeNewEntry();
        b("cmdConferma")->click();
        return w->Modo() == int(Mode::Selection) && shownTexts().isEmpty() && w->fieldText(Slot::Zelvarino) == u"3"_s;
    }
};

// Starts with the message the window shows when the connection is lost.
QString lostMessage(const QString &location)
{
    return text(430).arg(registerDisplayName(location));
}

// Empty when the last message shown is the lost connection's for the
// register at location, ending with the text `next`; else what was shown.
QString unlessLostSaid(const QString &location, int next)
{
    const QStringList shown = shownTexts();
    if (shown.isEmpty())
        return u"(no message)"_s;
    const QString &last = shown.constLast();
    return last.startsWith(lostMessage(location)) && last.endsWith(text(next)) ? QString() : last;
}

// Whether the server can be reached at once after an answer was lost.
void reachRows()
{
    QTest::addColumn<bool>("outOfReach"); // the server cannot be reached for a while after
    QTest::newRow("server reached again at once") << false;
    QTest::newRow("server out of reach for a while") << true;
}

// The ways to cut the desk off that it gets over by itself.
void cutRows()
{
    QTest::addColumn<int>("how");
    QTest::newRow("session ended") << int(Cut::Ended);
    QTest::newRow("server restarted") << int(Cut::Restarted);
}

} // namespace

class TestLostConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void confirmNewEntry_data();
    void confirmNewEntry();
    void confirmWhileTurnedAway();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void editAnswerLost_data();
    void editAnswerLost();
    void deleteAnswerLost_data();
    void deleteAnswerLost();
    void searchAndBrowse_data();
    void searchAndBrowse();
    void changeShownEntry_data();
    void changeShownEntry();
    void cancelEditAfterCut_data();
    void cancelEditAfterCut();
    void deleteShownEntry_data();
    void deleteShownEntry();
    void messageOverWindow_data();
    void messageOverWindow();
};

void TestLostConnection::init()
{
    QVERIFY2(onServer(), "runs on server registers only (ZELVAR_TEST_BACKEND=server)");
}

void TestLostConnection::confirmNewEntry_data()
{
    cutRows();
}

void TestLostConnection::confirmNewEntry()
{
    QFETCH(int, how);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    const QStringList historyBefore = d.history();
    d.typeNewEntry();
    const QStringList typed = formState(d.w.get());
    QString error;
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));

    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().size(), 1);
    QCOMPARE(unlessLostSaid(d.wp.db, 431), QString());
    QVERIFY(!shownTexts().constFirst().contains(qEnvironmentVariable("PGPASSWORD")));
    QCOMPARE(d.entries(), 2);
    QCOMPARE(d.history(), historyBefore);
    // Still the entry being typed, with every value as typed.
    QCOMPARE(d.w->Modo(), int(Mode::Adding));
    QCOMPARE(buttonStates(d.w.get()), u"00011"_s);
    QCOMPARE(formState(d.w.get()), typed);

    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.entry(3), u"Verdi Giuseppe|Società \"Alfa\" & C.|2026-03-14|Fattura n. 12, già pagata|2|1|t"_s);
    QCOMPARE(d.history(), historyBefore + QStringList{u"new 3"_s});
}

// The server turns the desk away for a while: every Confirm until then
// fails the same way and keeps the entry; the first after it stores it once.
void TestLostConnection::confirmWhileTurnedAway()
{
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    d.typeNewEntry();
    const QStringList typed = formState(d.w.get());
    QString error;
    QVERIFY2(cut(Cut::Refused, d.wp.db, &error), qPrintable(error));
    for (int attempt = 0; attempt < 3; ++attempt) {
        MessageBox::clearShown();
        d.b("cmdConferma")->click();
        QCOMPARE(shownTexts().size(), 1);
        QCOMPARE(unlessLostSaid(d.wp.db, 431), QString());
        QCOMPARE(d.w->Modo(), int(Mode::Adding));
        QCOMPARE(formState(d.w.get()), typed);
    }
    QVERIFY2(letIn(d.wp.db, true, &error), qPrintable(error));
    QCOMPARE(d.entries(), 2);
    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
}

void TestLostConnection::commitAnswerLost_data()
{
    reachRows();
}

// The server stores the entry and its answer is lost: the window looks for
// the entry, and shows it stored once it finds it, never storing it twice.
void TestLostConnection::commitAnswerLost()
{
    QFETCH(bool, outOfReach);
    Relay relay;
    Desk d(&relay);
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    d.typeNewEntry();
    const QStringList typed = formState(d.w.get());
    relay.loseNextCommitAnswer();
    relay.refuse(outOfReach);
    d.b("cmdConferma")->click();
    QVERIFY(relay.answerLost());
    QCOMPARE(d.entries(), 3); // the server has it
    if (outOfReach) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(shownTexts().size(), 1);
            QCOMPARE(unlessLostSaid(relay.uri(), 434), QString());
            QCOMPARE(d.w->Modo(), int(Mode::Adding));
            QCOMPARE(formState(d.w.get()), typed);
            MessageBox::clearShown();
            if (attempt == 0)
                d.b("cmdConferma")->click();
        }
        QCOMPARE(d.entries(), 3);
        relay.refuse(false);
        d.b("cmdConferma")->click();
    }
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Verdi Giuseppe"_s);
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
    // The next entry is a new one, with the next number.
    d.b("cmdAdd")->click();
    type(d.w->txtfields(Slot::Autore), u"Neri"_s);
    type(d.w->txtfields(Slot::Destinatario), u"Ditta"_s);
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"4"_s);
    QCOMPARE(d.entries(), 4);
}

void TestLostConnection::editAnswerLost_data()
{
    reachRows();
}

// The same for an edit of a shown entry: stored once, said so once known.
void TestLostConnection::editAnswerLost()
{
    QFETCH(bool, outOfReach);
    Relay relay;
    Desk d(&relay);
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    retype(d.w->txtfields(Slot::Autore), u"Verdi Giuseppina"_s);
    const QStringList edited = formState(d.w.get());
    const QString after = u"Verdi Giuseppina|Società \"Alfa\" & C.|2026-03-14|Fattura n. 12, già pagata|2|1|t"_s;
    relay.loseNextCommitAnswer();
    relay.refuse(outOfReach);
    d.b("cmdConferma")->click();
    QVERIFY(relay.answerLost());
    QCOMPARE(d.entry(3), after); // the server has it
    if (outOfReach) {
        QCOMPARE(shownTexts().size(), 1);
        QCOMPARE(unlessLostSaid(relay.uri(), 434), QString());
        QCOMPARE(formState(d.w.get()), edited);
        MessageBox::clearShown();
        relay.refuse(false);
        d.b("cmdConferma")->click();
    }
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(formState(d.w.get()), edited);
    QCOMPARE(d.entry(3), after);
    QCOMPARE(d.history(), (QStringList{u"new 3"_s, u"edit 3"_s}));
}

void TestLostConnection::deleteAnswerLost_data()
{
    reachRows();
}

// A Delete the server carried out without its answer reaching the desk:
// once the entry is found gone it leaves the window, deleted once.
void TestLostConnection::deleteAnswerLost()
{
    QFETCH(bool, outOfReach);
    Relay relay;
    Desk d(&relay);
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    relay.loseNextCommitAnswer();
    relay.refuse(outOfReach);
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    d.b("cmdDelete")->click();
    QVERIFY(relay.answerLost());
    QCOMPARE(d.entries(), 2); // the server has deleted it
    if (outOfReach) {
        QCOMPARE(shownTexts().size(), 2);
        QCOMPARE(unlessLostSaid(relay.uri(), 433), QString());
        QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
        MessageBox::clearShown();
        relay.refuse(false);
        MessageBox::setNextAnswer(MessageBox::AnswerOk);
        d.b("cmdDelete")->click();
    }
    QCOMPARE(shownTexts(), QStringList{text(136)});
    QVERIFY(d.w->fieldText(Slot::Zelvarino) != u"3"_s);
    QCOMPARE(d.entries(), 2);
    QCOMPARE(d.history(), (QStringList{u"new 3"_s, u"delete 3"_s}));
}

void TestLostConnection::searchAndBrowse_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("session ended") << int(Cut::Ended);
    QTest::newRow("server restarted") << int(Cut::Restarted);
    QTest::newRow("turned away") << int(Cut::Refused);
}

// A read is asked again on a new session at once; a server that turns the
// desk away fails it with the message, and the next one after it reads.
void TestLostConnection::searchAndBrowse()
{
    QFETCH(int, how);
    const bool turnedAway = Cut(how) == Cut::Refused;
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    Workplace::addRow(d.wp.db, u"Rossini"_s, QDate(2026, 3, 1), u"2"_s, 3);
    Workplace::addRow(d.wp.db, u"Rosso"_s, QDate(2026, 3, 2), u"2"_s, 4);
    QString error;
    const auto saidLost = [&](int next) {
        QCOMPARE(shownTexts().size(), 1);
        QCOMPARE(unlessLostSaid(d.wp.db, next), QString());
        MessageBox::clearShown();
        QVERIFY2(letIn(d.wp.db, true, &error), qPrintable(error));
    };

    // One search first: the window then holds its session.
    d.b("cmdRicerca")->click();
    type(d.w->txtfields(Slot::Autore), u"Bianchi"_s);
    d.b("cmdConferma")->click();
    QCOMPARE(d.w->Modo(), int(Mode::Selection));

    // Another one confirmed after the cut.
    d.b("cmdRicerca")->click();
    type(d.w->txtfields(Slot::Autore), u"Ross*"_s);
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));
    d.b("cmdConferma")->click();
    if (turnedAway) {
        saidLost(433);
        QCOMPARE(d.w->Modo(), int(Mode::Searching));
        QCOMPARE(d.w->fieldText(Slot::Autore), u"Ross*"_s);
        d.b("cmdConferma")->click();
    }
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->Data1()->recordset()->recordCount(), 3);
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Rossi Anna"_s);

    // A move to the next entry after the cut.
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));
    auto *next = d.w->Data1()->findChild<QToolButton *>(u"navNext"_s);
    next->click();
    if (turnedAway) {
        saidLost(433);
        // The entry shown stays, and the same move reaches the row not read.
        QCOMPARE(d.w->fieldText(Slot::Autore), u"Rossi Anna"_s);
        next->click();
    }
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Rossini"_s);
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.entries(), 4);
    QCOMPARE(d.history(), QStringList());
}

void TestLostConnection::changeShownEntry_data()
{
    cutRows();
}

void TestLostConnection::changeShownEntry()
{
    QFETCH(int, how);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    const QString stored = d.entry(3);
    // Two fields edited: neither may be stored without the other.
    retype(d.w->txtfields(Slot::Autore), u"Verdi Giuseppina"_s);
    retype(d.w->txtfields(Slot::Descrizione), u"Fattura n. 13"_s);
    const QStringList edited = formState(d.w.get());
    QString error;
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));
    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().size(), 1);
    QCOMPARE(unlessLostSaid(d.wp.db, 431), QString());
    QCOMPARE(d.entry(3), stored);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
    QCOMPARE(formState(d.w.get()), edited);
    QCOMPARE(buttonStates(d.w.get()), u"00011"_s);

    MessageBox::clearShown();
    d.b("cmdConferma")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(d.entry(3), u"Verdi Giuseppina|Società \"Alfa\" & C.|2026-03-14|Fattura n. 13|2|1|t"_s);
    QCOMPARE(d.history(), (QStringList{u"new 3"_s, u"edit 3"_s}));
    QCOMPARE(d.entries(), 3);
}

void TestLostConnection::cancelEditAfterCut_data()
{
    cutRows();
}

// Cancel after the cut shows the entry as stored again, read on a new session.
void TestLostConnection::cancelEditAfterCut()
{
    QFETCH(int, how);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    const QStringList stored = formState(d.w.get());
    retype(d.w->txtfields(Slot::Autore), u"Verdi Giuseppina"_s);
    QString error;
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));
    d.b("cmdAnnulla")->click();
    QCOMPARE(shownTexts().join(u'\n'), QString());
    QCOMPARE(formState(d.w.get()), stored);
    QCOMPARE(buttonStates(d.w.get()), u"11100"_s);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
}

void TestLostConnection::deleteShownEntry_data()
{
    cutRows();
}

void TestLostConnection::deleteShownEntry()
{
    QFETCH(int, how);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    QVERIFY(d.storeNewEntry());
    QString error;
    QVERIFY2(cut(Cut(how), d.wp.db, &error), qPrintable(error));
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    d.b("cmdDelete")->click();
    QCOMPARE(shownTexts().size(), 2); // the question, then what went wrong
    QCOMPARE(shownTexts().constFirst(), text(136));
    QCOMPARE(unlessLostSaid(d.wp.db, 432), QString());
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);

    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    d.b("cmdDelete")->click();
    QCOMPARE(shownTexts(), QStringList{text(136)});
    QCOMPARE(d.entries(), 2);
    QCOMPARE(d.entry(3), QString());
    QCOMPARE(d.history(), (QStringList{u"new 3"_s, u"delete 3"_s}));
}

void TestLostConnection::messageOverWindow_data()
{
    languageRows();
}

// The message as the user sees it over the window, in both languages.
void TestLostConnection::messageOverWindow()
{
    QFETCH(int, offset);
    OffsetLingua = qint16(offset);
    Desk d;
    QVERIFY2(d.failure.isEmpty(), qPrintable(d.failure));
    OffsetLingua = qint16(offset);
    d.w->SettaLinguaFormPrincipale();
    d.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.w.get()));
    d.typeNewEntry();
    QString error;
    QVERIFY2(cut(Cut::Ended, d.wp.db, &error), qPrintable(error));
    MessageBox::setTestMode(false);
    const auto restore = qScopeGuard([] {
        MessageBox::setTestMode(true);
        OffsetLingua = 0;
    });
    QString boxText, boxTitle;
    QImage shot;
    const auto run = whenModalOpens<QMessageBox>([&](QMessageBox *box) {
        boxText = box->text();
        boxTitle = box->windowTitle();
        QPixmap picture = d.w->grab();
        QPainter p(&picture);
        p.drawPixmap(box->mapToGlobal(QPoint()) - d.w->mapToGlobal(QPoint()), box->grab());
        p.end();
        shot = picture.toImage();
        box->accept();
    });
    d.b("cmdConferma")->click();
    QVERIFY(run->finished);
    QVERIFY2(boxText.startsWith(lostMessage(d.wp.db)), qPrintable(boxText));
    QCOMPARE(boxTitle, text(ProgramTitle));
    QVERIFY(!shot.isNull());
    const QString dir = qEnvironmentVariable("ZELVAR_SHOTS_DIR");
    if (!dir.isEmpty())
        QVERIFY(shot.save(QDir(dir).filePath(u"lost_connection_%1.png"_s.arg(offset == 0 ? u"it"_s : u"en"_s))));
    QCOMPARE(d.w->Modo(), int(Mode::Adding));
}

QTEST_MAIN(TestLostConnection)
#include "test_lost_connection.moc"
