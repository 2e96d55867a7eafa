#pragma once
// A desk (the main window) on a server register, for the suites that take
// its server away under it, and a relay between the two that can lose the
// server's answer to a COMMIT or freeze the server as the COMMIT reaches it.

#include "ServerWindows.h"
#include "register/Proof.h"

#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace zelvar::testing {

inline QString databaseOf(const QString &uri)
{
    return PgAddress::parse(uri)->database;
}

// The server's own database, from which the register's is watched and
// closed (a register database turned away takes no session).
inline QString adminOf(const QString &uri)
{
    QUrl admin(uri);
    admin.setPath(u"/postgres"_s);
    return admin.toString();
}

inline bool letIn(const QString &uri, bool allowed, QString *error)
{
    return serverExec(adminOf(uri),
                      u"ALTER DATABASE %1 ALLOW_CONNECTIONS %2"_s.arg(databaseOf(uri), allowed ? u"true"_s : u"false"_s),
                      error);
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
    // The server process pid is stopped (SIGSTOP) just before the next
    // COMMIT reaches it: the COMMIT waits in its socket, unread.
    void freezeAtNextCommit(int pid) { m_freeze = pid; }
    bool frozen() const { return m_frozen; }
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
                    if (n > 0 && m_freeze > 0 && QByteArrayView(buffer, n).contains("COMMIT"))
                        m_frozen = ::kill(m_freeze.exchange(0), SIGSTOP) == 0;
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
    std::atomic<int> m_freeze{0};
    std::atomic<bool> m_frozen{false};
};

// What the form shows: the seven fields, then the choices and the fax box.
inline QStringList formState(frmZelvarino *w)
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
inline void type(QWidget *field, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline void retype(QWidget *field, const QString &text)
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

    // The window on screen in the language of offset (languageRows()).
    bool shownIn(int offset)
    {
        OffsetLingua = qint16(offset);
        w->SettaLinguaFormPrincipale();
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }

    // Confirm clicked with the window shown and the real message box: *box
    // gets its text and title, and a picture of the window with the box
    // over it goes to ZELVAR_SHOTS_DIR (when set) as <shot>_<it|en>.png.
    // The language is the one the window was made in (OffsetLingua).
    bool confirmShowingTheBox(const QString &shot, QString *box, QString *title)
    {
        const QString language = OffsetLingua == 0 ? u"it"_s : u"en"_s;
        MessageBox::setTestMode(false);
        const auto restore = qScopeGuard([] { MessageBox::setTestMode(true); });
        QImage picture;
        const auto run = whenModalOpens<QMessageBox>([&](QMessageBox *m) {
            *box = m->text();
            *title = m->windowTitle();
            QPixmap under = w->grab();
            QPainter p(&under);
            p.drawPixmap(m->mapToGlobal(QPoint()) - w->mapToGlobal(QPoint()), m->grab());
            p.end();
            picture = under.toImage();
            m->accept();
        });
        b("cmdConferma")->click();
        const QString dir = qEnvironmentVariable("ZELVAR_SHOTS_DIR");
        return run->finished && !picture.isNull()
            && (dir.isEmpty() || picture.save(QDir(dir).filePath(u"%1_%2.png"_s.arg(shot, language))));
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
inline QString lostMessage(const QString &location)
{
    return text(430).arg(engine::RegisterLocation(location).displayName());
}

// Empty when the last message shown is the lost connection's for the
// register at location, ending with the text `next`; else what was shown.
inline QString unlessLostSaid(const QString &location, int next)
{
    const QStringList shown = shownTexts();
    if (shown.isEmpty())
        return u"(no message)"_s;
    const QString &last = shown.constLast();
    return last.startsWith(lostMessage(location)) && last.endsWith(text(next)) ? QString() : last;
}

} // namespace zelvar::testing
