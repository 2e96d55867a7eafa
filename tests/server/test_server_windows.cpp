// The windows of server registers: "Connect to a server register…" and
// "Copy this register to a server…" (what they write to database.ini, what
// they refuse and that a refusal changes nothing), the password dialog (asked
// when the server wants one, masked, never written anywhere), and start-up
// on a server register, reachable or not.

#include "ServerWindows.h"
#include "dialogs/frmInformazioniSu.h"
#include "engine/server/PgConnection.h"

using namespace Qt::StringLiterals;
using namespace zelvar;
using namespace zelvar::testing;

class TestServerWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void connectTakesServerRegister();
    void connectKeepsTheEntryTyped();
    void connectRefusals_data();
    void connectRefusals();
    void passwordAskedUntilAccepted();
    void passwordCancelled();
    void startupServerUnreachable_data();
    void startupServerUnreachable();
    void copyMovesRegisterToServer();
    void copyCancelledInProgress();
    void copyRefusals_data();
    void copyRefusals();
    void aboutBoxNamesServerRegister();
    void dialogsInBothLanguages_data();
    void dialogsInBothLanguages();
    void plantedTriggerRefusesConfirmAndConnect_data();
    void plantedTriggerRefusesConfirmAndConnect();
    void refusedAtOpenNamesTheObject_data();
    void refusedAtOpenNamesTheObject();
};

void TestServerWindows::init()
{
    engine::ServerPasswords::forget(qEnvironmentVariable("ZELVAR_PG_URI"));
}

void TestServerWindows::connectTakesServerRegister()
{
    Workplace wp;
    auto w = wp.startWindow();
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"connect"_s, &error), qPrintable(error));
    Typed t = typedFor(server.uri());
    t.ssl = 0;
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, t);
        button(d, "cmdConferma")->click();
        QVERIFY(!d->isVisible());
    });
    w->mnuCollegaServer_Click();
    QVERIFY(run->finished);
    QCOMPARE(shownTexts(), QStringList());
    const QString line = iniLine(wp);
    QVERIFY2(engine::RegisterLocation(line).sameRegister(engine::RegisterLocation(server.uri())), qPrintable(line));
    QVERIFY2(line.contains(u"sslmode=prefer"_s), qPrintable(line));
    QCOMPARE(NomeDatabase, line);
    QCOMPARE(w->Data1()->databaseName(), line);
    QCOMPARE(tablesOn(server), QVariantList{1});
    // The same dialog again starts from the register in use.
    const auto again = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        QCOMPARE(child<QLineEdit>(d, "txtDatabase")->text(), t.database);
        QCOMPARE(child<QLineEdit>(d, "txtPorta")->text(), t.port);
        d->reject();
    });
    w->mnuCollegaServer_Click();
    QVERIFY(again->finished);
}

void TestServerWindows::connectKeepsTheEntryTyped()
{
    // A new entry being typed on the register file survives the connection
    // and is stored in the file, which the window says.
    Workplace wp;
    auto w = wp.startWindow();
    const QString file = wp.db;
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"kept"_s, &error), qPrintable(error));
    Typed t = typedFor(server.uri());
    t.ssl = 0;
    button(w.get(), "cmdAdd")->click();
    w->setFieldText(Slot::Autore, u"Rossi"_s);
    w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, t);
        button(d, "cmdConferma")->click();
    });
    w->mnuCollegaServer_Click();
    QVERIFY(run->finished);
    QVERIFY(engine::RegisterLocation(NomeDatabase).sameRegister(engine::RegisterLocation(server.uri())));
    QCOMPARE(w->Modo(), 1);
    QCOMPARE(w->fieldText(Slot::Autore), u"Rossi"_s);
    QCOMPARE(shownTexts(), QStringList{text(501).arg(engine::RegisterLocation(file).displayName())});
    MessageBox::clearShown();
    button(w.get(), "cmdConferma")->click();
    QCOMPARE(entryCount(file), 1);
    QCOMPARE(entryCount(NomeDatabase), 0);
    QCOMPARE(shownTexts(),
             QStringList{text(500).arg(u"1"_s, engine::RegisterLocation(file).displayName(), engine::RegisterLocation(NomeDatabase).displayName())});
    // The next entry goes to the server.
    button(w.get(), "cmdAdd")->click();
    w->setFieldText(Slot::Autore, u"Verdi"_s);
    w->setFieldText(Slot::Destinatario, u"Neri"_s);
    button(w.get(), "cmdConferma")->click();
    QCOMPARE(entryCount(NomeDatabase), 1);
    QCOMPARE(entryCount(file), 1);
}

void TestServerWindows::connectRefusals_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<int>("message");
    QTest::newRow("tables of another shape") << "foreign" << 401;
    QTest::newRow("no server at that port") << "unreachable" << 401;
    QTest::newRow("no database typed") << "incomplete" << 416;
    QTest::newRow("port not a number") << "port" << 416;
}

void TestServerWindows::connectRefusals()
{
    QFETCH(QString, case_);
    QFETCH(int, message);
    Workplace wp;
    auto w = wp.startWindow();
    const QString before = iniLine(wp);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"refuse"_s, &error), qPrintable(error));
    Typed t = typedFor(server.uri());
    if (case_ == u"foreign")
        QVERIFY2(server.exec(u"CREATE TABLE zelvar_tables (nome text)"_s, &error), qPrintable(error));
    if (case_ == u"unreachable")
        t.port = u"1"_s;
    if (case_ == u"incomplete")
        t.database.clear();
    if (case_ == u"port")
        t.port = u"54x"_s;
    bool stayedOpen = false;
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, t);
        button(d, "cmdConferma")->click();
        stayedOpen = d->isVisible();
        d->reject();
    });
    w->mnuCollegaServer_Click();
    QVERIFY(run->finished);
    QVERIFY(stayedOpen);
    QCOMPARE(shownTexts().size(), 1);
    const QString shown = shownTexts().constFirst();
    if (message == 401) {
        const QString name = PgAddress::parse(server.uri())->host + u':' + t.port + u'/' + t.database;
        QVERIFY2(shown.startsWith(messageFor(401, name)), qPrintable(shown));
    } else {
        QVERIFY2(shown.startsWith(text(416)), qPrintable(shown));
    }
    QCOMPARE(iniLine(wp), before);
    QCOMPARE(NomeDatabase, before);
    if (case_ == u"foreign")
        QCOMPARE(tablesOn(server), QVariantList{0});
}

void TestServerWindows::passwordAskedUntilAccepted()
{
    Workplace wp;
    auto w = wp.startWindow();
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"password"_s, &error), qPrintable(error));
    auto env = std::make_unique<NoPasswordFromEnvironment>();
    const QString password = env->password();
    PasswordAnswer wrong{u"sbagliata"_s}, right{password};
    std::shared_ptr<ModalRun> second;
    const auto first = whenModalOpens<ServerPasswordDialog>([&](ServerPasswordDialog *d) {
        wrong.refusedShown = child<QLabel>(d, "lblRifiutata")->isVisible();
        wrong.masked = child<QLineEdit>(d, "txtPassword")->echoMode() == QLineEdit::Password;
        QVERIFY(child<QLabel>(d, "lblRichiesta")->text().contains(typedFor(server.uri()).user));
        QTest::keyClicks(child<QLineEdit>(d, "txtPassword"), wrong.password);
        second = answerPassword(&right);
        button(d, "cmdConferma")->click();
    });
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(server.uri()));
        button(d, "cmdConferma")->click();
    });
    w->mnuCollegaServer_Click();
    env.reset();
    QVERIFY(run->finished);
    QVERIFY(first->finished);
    QVERIFY(second && second->finished);
    QVERIFY(wrong.masked);
    QVERIFY(!wrong.refusedShown);
    QVERIFY(right.refusedShown);
    QCOMPARE(shownTexts(), QStringList());
    QVERIFY(engine::RegisterLocation(iniLine(wp)).sameRegister(engine::RegisterLocation(server.uri())));
    QCOMPARE(tablesOn(server), QVariantList{1});
    // Kept for the program's life, in memory only: no file of the desk holds it.
    QCOMPARE(engine::ServerPasswords::lookup(server.uri()), password);
    const FolderSnapshot files = folderSnapshot(wp.root.path());
    QVERIFY(!files.isEmpty());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QVERIFY2(!it.value().contains(password.toUtf8()), qPrintable(it.key()));
        QVERIFY2(!it.value().contains("sbagliata"), qPrintable(it.key()));
    }
    engine::ServerPasswords::forget(server.uri());
}

void TestServerWindows::passwordCancelled()
{
    Workplace wp;
    auto w = wp.startWindow();
    const QString before = iniLine(wp);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"nopassword"_s, &error), qPrintable(error));
    auto env = std::make_unique<NoPasswordFromEnvironment>();
    PasswordAnswer cancel;
    const auto asked = answerPassword(&cancel);
    bool stayedOpen = false;
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(server.uri()));
        button(d, "cmdConferma")->click();
        stayedOpen = d->isVisible();
        d->reject();
    });
    w->mnuCollegaServer_Click();
    env.reset();
    QVERIFY(run->finished);
    QVERIFY(asked->finished);
    QVERIFY(stayedOpen);
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(iniLine(wp), before);
    QCOMPARE(tablesOn(server), QVariantList{0});
    QCOMPARE(engine::ServerPasswords::lookup(server.uri()), QString());
}

void TestServerWindows::startupServerUnreachable_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("nothing at that port") << "postgresql://zelvar@127.0.0.1:1/registro" << "127.0.0.1:1/registro" << "";
    // Written by hand: the program never writes a password, and never shows one.
    QTest::newRow("password in the address") << "postgresql://zelvar:segreto@127.0.0.1:1/registro"
                                             << "postgresql://…" << "";
    // A fax to register waits too: the window stays, the fax is not taken.
    QTest::newRow("with a fax on the command line") << "postgresql://zelvar@127.0.0.1:1/registro"
                                                    << "127.0.0.1:1/registro" << "fax.tif";
}

void TestServerWindows::startupServerUnreachable()
{
    QFETCH(QString, location);
    QFETCH(QString, named);
    QFETCH(QString, commandLine);
    Workplace wp;
    wp.configure();
    QVERIFY(writeBytes(wp.work + u"/database.ini"_s, location.toUtf8() + "\r\n"));
    const QByteArray before = readAll(wp.work + u"/database.ini"_s);
    frmZelvarino w;
    QCOMPARE(w.Avvia(commandLine.isEmpty() ? QString() : wp.work + u'/' + commandLine), frmZelvarino::Startup::Ready);
    QVERIFY(!w.ArchiviazioneFax());
    QVERIFY(w.isVisible());
    QCOMPARE(shownTexts().size(), 1);
    const QString shown = shownTexts().constFirst();
    QVERIFY2(shown.startsWith(messageFor(400, named)), qPrintable(shown));
    QVERIFY(!shown.contains(u"segreto"_s));
    QCOMPARE(w.Modo(), 0);
    QCOMPARE(buttonStates(&w), u"11000"_s);
    QCOMPARE(readAll(wp.work + u"/database.ini"_s), before);
}

void TestServerWindows::copyMovesRegisterToServer()
{
    Workplace wp;
    wp.configure();
    for (int i = 1; i <= 30; ++i)
        Workplace::addRow(wp.db, u"Autore %1"_s.arg(i), QDate(2026, 1, i % 28 + 1), i % 2 ? u"1"_s : u"2"_s, i);
    const QByteArray fileBefore = readAll(wp.db);
    frmZelvarino w;
    w.Avvia(QString());
    MessageBox::clearShown();
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"copywin"_s, &error), qPrintable(error));
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        QCOMPARE(d->objectName(), u"frmCopiaServer"_s);
        fill(d, typedFor(server.uri()));
        button(d, "cmdConferma")->click();
        QVERIFY(!d->isVisible());
    });
    w.mnuCopiaServer_Click();
    QVERIFY(run->finished);
    const QString line = iniLine(wp);
    QVERIFY2(engine::RegisterLocation(line).sameRegister(engine::RegisterLocation(server.uri())), qPrintable(line));
    QCOMPARE(NomeDatabase, line);
    QCOMPARE(shownTexts(), QStringList{text(424).arg(engine::RegisterLocation(line).displayName(), u"30"_s, wp.db)});
    QCOMPARE(server.values(u"SELECT count(*) FROM \"Zelvarino\""_s), QVariantList{30});
    QCOMPARE(readAll(wp.db), fileBefore);
    // Now on the server: a second copy is refused.
    MessageBox::clearShown();
    w.mnuCopiaServer_Click();
    QCOMPARE(shownTexts(), QStringList{text(427).arg(engine::RegisterLocation(line).displayName())});
}

void TestServerWindows::copyCancelledInProgress()
{
    Workplace wp;
    wp.configure();
    {
        auto db = engine::Database::open(wp.db);
        QVERIFY(db);
        QVERIFY(addEntries(*db, QList<Entry>(6000)));
    }
    const QByteArray fileBefore = readAll(wp.db);
    frmZelvarino w;
    w.Avvia(QString());
    MessageBox::clearShown();
    const QString before = iniLine(wp);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"copycancel"_s, &error), qPrintable(error));
    std::shared_ptr<ModalRun> progress;
    QString shownLabel;
    bool stayedOpen = false;
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(server.uri()));
        progress = whenModalOpens<QProgressDialog>([&](QProgressDialog *p) {
            shownLabel = p->labelText();
            p->cancel();
        });
        button(d, "cmdConferma")->click();
        stayedOpen = d->isVisible();
        d->reject();
    });
    w.mnuCopiaServer_Click();
    QVERIFY(run->finished);
    QVERIFY(progress && progress->finished);
    QVERIFY2(shownLabel.startsWith(text(422).section(u'%', 0, 0)), qPrintable(shownLabel));
    QVERIFY(stayedOpen);
    QCOMPARE(shownTexts(), QStringList{text(426)});
    QCOMPARE(iniLine(wp), before);
    QCOMPARE(tablesOn(server), QVariantList{0});
    QCOMPARE(readAll(wp.db), fileBefore);
}

void TestServerWindows::copyRefusals_data()
{
    QTest::addColumn<QString>("case_");
    QTest::newRow("server register holds entries") << "not empty";
    QTest::newRow("no server at that port") << "unreachable";
}

void TestServerWindows::copyRefusals()
{
    QFETCH(QString, case_);
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, u"Rossi"_s, QDate(2026, 1, 2), u"1"_s, 1);
    frmZelvarino w;
    w.Avvia(QString());
    MessageBox::clearShown();
    const QString before = iniLine(wp);
    ServerDatabase server;
    QString error;
    QVERIFY2(server.create(u"copyrefuse"_s, &error), qPrintable(error));
    Typed t = typedFor(server.uri());
    QString reason;
    if (case_ == u"not empty") {
        QVERIFY2(connectServerRegister(server.uri(), &error), qPrintable(error));
        auto c = engine::PgConnection::open(server.uri(), &error);
        QVERIFY2(c, qPrintable(error));
        QVERIFY(c->insert(u"Zelvarino"_s, {{u"Autore"_s, u"Altro"_s}, {u"Destinatario"_s, u"Ditta"_s},
                                           {u"Data"_s, QDate(2026, 3, 1)}, {u"Tipo"_s, u"1"_s},
                                           {u"EntrataUscita"_s, u"1"_s}, {u"Fax"_s, false}}));
        reason = text(429);
    } else {
        t.port = u"1"_s;
    }
    bool stayedOpen = false;
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, t);
        button(d, "cmdConferma")->click();
        stayedOpen = d->isVisible();
        d->reject();
    });
    w.mnuCopiaServer_Click();
    QVERIFY(run->finished);
    QVERIFY(stayedOpen);
    QCOMPARE(shownTexts().size(), 1);
    const QString name = t.host + u':' + t.port + u'/' + t.database;
    QVERIFY2(shownTexts().constFirst().startsWith(messageFor(425, name) + reason),
             qPrintable(shownTexts().constFirst()));
    QCOMPARE(iniLine(wp), before);
    QCOMPARE(NomeDatabase, before);
    if (case_ == u"not empty")
        QCOMPARE(server.values(u"SELECT count(*) FROM \"Zelvarino\""_s), QVariantList{1});
}

void TestServerWindows::aboutBoxNamesServerRegister()
{
    NomeDatabase = u"postgresql://segreteria@server.ufficio:5433/registro?sslmode=require"_s;
    const auto restore = qScopeGuard([] { NomeDatabase.clear(); });
    const QString about = frmInformazioniSu::testoInformazioni();
    QVERIFY2(about.endsWith(text(865) + u" server.ufficio:5433/registro"_s), qPrintable(about));
}

void TestServerWindows::dialogsInBothLanguages_data()
{
    languageRows();
}

void TestServerWindows::dialogsInBothLanguages()
{
    QFETCH(int, offset);
    OffsetLingua = qint16(offset);
    const auto restore = qScopeGuard([] { OffsetLingua = 0; });
    const QString lang = offset == 0 ? u"it"_s : u"en"_s;
    const QString location = u"postgresql://segreteria@server.ufficio:5432/registro_protocollo"_s;
    {
        ServerRegisterDialog connect(nullptr, ServerRegisterDialog::Purpose::Connect);
        connect.setLocation(engine::RegisterLocation(location));
        connect.show();
        QVERIFY(QTest::qWaitForWindowExposed(&connect));
        QCOMPARE(connect.windowTitle(), text(404));
        QCOMPARE(button(&connect, "cmdConferma")->text(), text(415));
        QCOMPARE(child<QLineEdit>(&connect, "txtServer")->text(), u"server.ufficio"_s);
        // Every field carries its label's name for a screen reader.
        for (const char *label : {"lblServer", "lblPorta", "lblDatabase", "lblUtente", "lblSsl"})
            QVERIFY2(child<QLabel>(&connect, label)->buddy(), label);
        QCOMPARE(layoutProblems(&connect, u"server_connect_"_s + lang).join(u'\n'), QString());
    }
    {
        ServerRegisterDialog copy(nullptr, ServerRegisterDialog::Purpose::Copy);
        copy.setSource(u"/home/segreteria/Zelvar/registro protocollo 2026.mdb"_s);
        copy.show();
        QVERIFY(QTest::qWaitForWindowExposed(&copy));
        QCOMPARE(copy.windowTitle(), text(405));
        QCOMPARE(child<QLabel>(&copy, "lblFile")->text(), text(390) + u" /home/segreteria/Zelvar/registro protocollo 2026.mdb"_s);
        QCOMPARE(layoutProblems(&copy, u"server_copy_"_s + lang).join(u'\n'), QString());
    }
    for (const bool refused : {false, true}) {
        ServerPasswordDialog pw(nullptr, engine::RegisterLocation(location), refused);
        pw.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pw));
        QCOMPARE(pw.windowTitle(), text(418));
        QCOMPARE(child<QLabel>(&pw, "lblRichiesta")->text(), text(419).arg(u"segreteria"_s, u"server.ufficio:5432/registro_protocollo"_s));
        QCOMPARE(child<QLabel>(&pw, "lblRifiutata")->isVisible(), refused);
        QTest::keyClicks(child<QLineEdit>(&pw, "txtPassword"), u"visibile?"_s);
        QCOMPARE(layoutProblems(&pw, u"server_password_%1_%2"_s.arg(refused ? u"refused"_s : u"first"_s, lang)).join(u'\n'),
                 QString());
    }
    // A user name in database.ini is outside input: shown as text, never as markup.
    ServerPasswordDialog marked(nullptr, engine::RegisterLocation(u"postgresql://%3Cb%3Eanna%3C%2Fb%3E@server.ufficio/registro"_s), false);
    QCOMPARE(child<QLabel>(&marked, "lblRichiesta")->textFormat(), Qt::PlainText);
    QVERIFY(child<QLabel>(&marked, "lblRichiesta")->text().contains(u"<b>anna</b>"_s));
    // The menu entries, in the File menu.
    Workplace wp;
    wp.configure(false, false, QString::number(offset));
    frmZelvarino w;
    w.Avvia(QString());
    QCOMPARE(OffsetLingua, qint16(offset));
    auto *file = w.findChild<QMenu *>(u"mnuFile"_s);
    QVERIFY(file);
    QStringList entries;
    for (const QAction *a : file->actions())
        if (a->objectName() == u"mnuCollegaServer" || a->objectName() == u"mnuCopiaServer")
            entries << a->text();
    QCOMPARE(entries, (QStringList{text(402), text(403)}));
}

// A desk in the language of offset on a new server register holding one entry.
static bool deskOnServer(Workplace &wp, ServerDatabase &server, const QString &tag, int offset, QString *error)
{
    wp.configure(false, false, QString::number(offset));
    if (!server.create(tag, error))
        return false;
    wp.db = server.uri();
    Workplace::createRegister(wp.db);
    settings::writeDatabaseIni(wp.work, wp.db);
    Workplace::addRow(wp.db, u"Bianchi"_s, QDate(2026, 1, 10), u"1"_s, 1);
    return true;
}

// A trigger put on the register while the window is open: Confirm says so,
// naming it, in the window's language, stores nothing and keeps the entry;
// Connect to that register refuses it the same way.
void TestServerWindows::plantedTriggerRefusesConfirmAndConnect_data()
{
    languageRows();
}

void TestServerWindows::plantedTriggerRefusesConfirmAndConnect()
{
    QFETCH(int, offset);
    OffsetLingua = qint16(offset);
    const auto restore = qScopeGuard([] { OffsetLingua = 0; });
    Workplace wp;
    ServerDatabase server;
    QString error;
    QVERIFY2(deskOnServer(wp, server, u"planted"_s, offset, &error), qPrintable(error));
    frmZelvarino w;
    w.Avvia(QString());
    MessageBox::clearShown();
    button(&w, "cmdAdd")->click();
    QTest::keyClicks(w.txtfields(Slot::Autore), u"Verdi"_s);
    QTest::keyClicks(w.txtfields(Slot::Destinatario), u"Ditta"_s);
    QVERIFY2(serverExec(wp.db, u"CREATE FUNCTION public.one() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$BEGIN NEW.\"Zelvarino\" := 1; RETURN NEW; END$$; "
                               "CREATE TRIGGER t_one BEFORE INSERT ON \"Zelvarino\" FOR EACH ROW "
                               "EXECUTE FUNCTION public.one()"_s, &error),
             qPrintable(error));
    button(&w, "cmdConferma")->click();
    engine::FileProblem planted;
    planted.kind = engine::FileProblem::Kind::Trigger;
    planted.object = u"Zelvarino"_s;
    planted.column = u"t_one"_s;
    const QString refused = fileProblemMessage(wp.db, planted);
    QVERIFY2(refused.contains(u"t_one"_s), qPrintable(refused));
    QCOMPARE(shownTexts(), QStringList{refused});
    QCOMPARE(serverValues(wp.db, u"SELECT count(*) FROM \"Zelvarino\""_s), QVariantList{qint64(1)});
    QCOMPARE(w.fieldText(Slot::Autore), u"Verdi"_s);

    // Connect, through its dialog.
    MessageBox::clearShown();
    const auto run = whenModalOpens<ServerRegisterDialog>([&](ServerRegisterDialog *d) {
        fill(d, typedFor(wp.db));
        button(d, "cmdConferma")->click();
        d->reject();
    });
    w.mnuCollegaServer_Click();
    QVERIFY(run->finished);
    QCOMPARE(shownTexts().size(), 1);
    QVERIFY2(shownTexts().constFirst().startsWith(messageFor(401, engine::RegisterLocation(wp.db).displayName()))
                 && shownTexts().constFirst().contains(fileProblemReason(planted)),
             qPrintable(shownTexts().constFirst()));
}

// A register the check refuses before the window opens it: start-up and a
// search each say what was found, naming it, as the register file's check
// would, never the engine's text or a generic word.
void TestServerWindows::refusedAtOpenNamesTheObject_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("plant");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("column");
    const QString trigger = u"CREATE FUNCTION public.one() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$BEGIN NEW.\"Zelvarino\" := 1; RETURN NEW; END$$; "
                            "CREATE TRIGGER t_one BEFORE INSERT ON \"Zelvarino\" FOR EACH ROW "
                            "EXECUTE FUNCTION public.one()"_s;
    const QString unknown = u"UPDATE zelvar_fields SET type = 99 WHERE name = 'Autore'"_s;
    for (const int offset : {0, 1000}) {
        const char *language = offset ? "English" : "Italian";
        QTest::addRow("a trigger, %s", language)
            << offset << trigger << int(engine::FileProblem::Kind::Trigger) << u"t_one"_s;
        QTest::addRow("type code 99, %s", language)
            << offset << unknown << int(engine::FileProblem::Kind::UnknownFieldType) << u"Autore"_s;
    }
}

void TestServerWindows::refusedAtOpenNamesTheObject()
{
    QFETCH(int, offset);
    QFETCH(QString, plant);
    QFETCH(int, kind);
    QFETCH(QString, column);
    OffsetLingua = qint16(offset);
    const auto restore = qScopeGuard([] { OffsetLingua = 0; });
    Workplace wp;
    ServerDatabase server;
    QString error;
    QVERIFY2(deskOnServer(wp, server, u"refused"_s, offset, &error), qPrintable(error));
    QVERIFY2(serverExec(wp.db, plant, &error), qPrintable(error));
    MessageBox::clearShown();
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QCOMPARE(OffsetLingua, qint16(offset));
    engine::FileProblem planted;
    planted.kind = engine::FileProblem::Kind(kind);
    planted.object = u"Zelvarino"_s;
    planted.column = column;
    const QString refused = fileProblemMessage(wp.db, planted);
    QVERIFY2(refused.contains(column) && refused.contains(engine::RegisterLocation(wp.db).displayName()), qPrintable(refused));
    QCOMPARE(shownTexts(), QStringList{refused});
    QCOMPARE(w.Modo(), 0);

    MessageBox::clearShown();
    button(&w, "cmdRicerca")->click();
    QTest::keyClicks(w.txtfields(Slot::Autore), u"Bianchi"_s);
    button(&w, "cmdConferma")->click();
    QCOMPARE(shownTexts(), QStringList{refused});
    QCOMPARE(w.fieldText(Slot::Autore), u"Bianchi"_s);
    QCOMPARE(serverValues(wp.db, u"SELECT count(*) FROM \"Zelvarino\""_s), QVariantList{qint64(1)});
}

QTEST_MAIN(TestServerWindows)
#include "test_server_windows.moc"
