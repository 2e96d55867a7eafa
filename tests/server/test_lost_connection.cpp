// The main window on a server register whose connection goes in the middle
// of the work: the server ends the desk's session, restarts, or turns new
// sessions away for a while, or the answer to a COMMIT is lost on the way.
// The action under way fails with a message that names the register,
// nothing is half stored or stored twice, an entry being typed stays as
// typed, and the next action connects again. The suite runs on a server of
// its own (lost_connection.sh), which it may restart.

#include "DeskOnServer.h"
#include "register/Proof.h"

#include <QProcess>
#include <QToolButton>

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
    // Said stored, with its number, once the window knows.
    QCOMPARE(shownTexts(), QStringList{text(641).arg(3)});
    QCOMPARE(d.w->Modo(), int(Mode::Selection));
    QCOMPARE(d.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(d.w->fieldText(Slot::Autore), u"Verdi Giuseppe"_s);
    QCOMPARE(d.entries(), 3);
    QCOMPARE(d.history(), QStringList{u"new 3"_s});
    // The next entry is a new one, with the next number.
    MessageBox::clearShown();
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
    // Found gone at once: said deleted; found gone by the next Delete: gone.
    QCOMPARE(shownTexts(), outOfReach ? QStringList{text(136)} : (QStringList{text(136), text(642)}));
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
    QVERIFY(d.shownIn(offset));
    d.typeNewEntry();
    QString error;
    QVERIFY2(cut(Cut::Ended, d.wp.db, &error), qPrintable(error));
    const auto restore = qScopeGuard([] { OffsetLingua = 0; });
    QString boxText, boxTitle;
    QVERIFY(d.confirmShowingTheBox(u"lost_connection"_s, &boxText, &boxTitle));
    QVERIFY2(boxText.startsWith(lostMessage(d.wp.db)), qPrintable(boxText));
    QCOMPARE(boxTitle, text(ProgramTitle));
    QCOMPARE(d.w->Modo(), int(Mode::Adding));
}

QTEST_MAIN(TestLostConnection)
#include "test_lost_connection.moc"
