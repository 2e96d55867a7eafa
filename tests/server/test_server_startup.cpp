// The main window on a server register that the engine opens: the password
// asked at start-up when the server wants one (Cancel leaves the window
// idle), an entry typed at this desk stored on the server with its number,
// also right after Connect, and numbering that goes on from the numbers a
// copied file had.

#include "ServerWindows.h"

using namespace Qt::StringLiterals;
using namespace zelvar;
using namespace zelvar::testing;

class TestServerStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startupAsksForPassword();
    void startupOnServerRegister();
    void connectedRegisterTakesEntries();
    void copiedRegisterGoesOnNumbering();
};

void TestServerStartup::startupAsksForPassword()
{
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"startpw"_s, &error), qPrintable(error));
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    Workplace wp;
    wp.configure();
    QVERIFY(settings::writeDatabaseIni(wp.work, server.uri()));
    const NoPasswordFromEnvironment env;
    {
        // Cancel: the window waits idle, as for a register that is not there.
        PasswordAnswer cancel;
        const auto asked = answerPassword(&cancel);
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
        QVERIFY(asked->finished);
        QVERIFY(cancel.masked);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(buttonStates(&w), u"11000"_s);
    }
    {
        PasswordAnswer right{env.password()};
        const auto asked = answerPassword(&right);
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
        QVERIFY(asked->finished);
        QCOMPARE(shownTexts(), QStringList());
    }
    engine::ServerPasswords::forget(server.uri());
}

void TestServerStartup::startupOnServerRegister()
{
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"startok"_s, &error), qPrintable(error));
    QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
    Workplace wp;
    wp.configure();
    QVERIFY(settings::writeDatabaseIni(wp.work, server.uri()));
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(NomeDatabase, server.uri());
    // An entry typed at this desk is stored on the server with its number.
    button(&w, "cmdAdd")->click();
    w.setFieldText(Slot::Autore, u"Rossi"_s);
    w.setFieldText(Slot::Destinatario, u"Ditta"_s);
    button(&w, "cmdConferma")->click();
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(w.Modo(), 9);
    QCOMPARE(server.values(u"SELECT \"Zelvarino\" FROM \"Zelvarino\""_s), QVariantList{1});
}

namespace {

// Add, the two names typed, Confirm: the number the entry got, -1 when it
// was not stored.
qint64 confirmEntry(frmZelvarino &w)
{
    button(&w, "cmdAdd")->click();
    w.setFieldText(Slot::Autore, u"Bianchi"_s);
    w.setFieldText(Slot::Destinatario, u"Studio Verdi"_s);
    button(&w, "cmdConferma")->click();
    return w.Modo() == 9 ? w.fieldText(Slot::Zelvarino).toLongLong() : -1;
}

} // namespace

void TestServerStartup::connectedRegisterTakesEntries()
{
    Workplace wp;
    auto w = wp.startWindow();
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"connected"_s, &error), qPrintable(error));
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(server.uri()));
        button(d, "cmdConferma")->click();
    });
    w->mnuCollegaServer_Click();
    QVERIFY(run->finished);
    QCOMPARE(confirmEntry(*w), qint64(1));
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(server.values(u"SELECT \"Autore\" FROM \"Zelvarino\""_s), QVariantList{u"Bianchi"_s});
    QCOMPARE(entryCount(wp.db), 0);
}

void TestServerStartup::copiedRegisterGoesOnNumbering()
{
    Workplace wp;
    wp.configure();
    for (int i = 1; i <= 12; ++i)
        Workplace::addRow(wp.db, u"Autore %1"_s.arg(i), QDate(2026, 1, i), u"2"_s, i * 3);
    frmZelvarino w;
    w.Avvia(QString());
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"copied"_s, &error), qPrintable(error));
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(server.uri()));
        button(d, "cmdConferma")->click();
    });
    w.mnuCopiaServer_Click();
    QVERIFY(run->finished);
    MessageBox::clearShown();
    QCOMPARE(confirmEntry(w), qint64(37));
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(server.values(u"SELECT count(*) FROM \"Zelvarino\""_s), QVariantList{13});
    QCOMPARE(entryCount(wp.db), 12);
}

QTEST_MAIN(TestServerStartup)
#include "test_server_startup.moc"
