// Start-up of the main window (database.ini and parametri.ini as users and
// damage leave them: each gives its one message and changes no file), its
// modes and field coupling, and the menu commands that create and select a
// register file.

#include "MainWindowFixture.h"
#include "Languages.h"
#include "MenuCaptions.h"
#include "Shots.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <sqlite3.h>

#include "dialogs/Parametri.h"
#include "dialogs/frmInformazioniSu.h"
#include "printing/Elenchi.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

// Drives the real main window through its start, its idle mode and its menu commands, and compares
// what the user would see with what is left on disk. A test builds a Workplace, arranges settings
// and files in it, then starts frmZelvarino through Avvia() or startWindow(). Answers to dialogs
// are prepared beforehand: queueChoice(), setNextAnswer() and whenModalOpens() have to come before
// the call that opens the dialog. Results are read from the recorded messages, the stored settings
// and snapshots of the folder. OffsetLingua, NomeDatabase and the current directory are shared by
// the whole process, so a test that switches the language by hand sets it back to 0.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstStartTakesCurrentDirectory();
    void firstStartInWindowsDirectoryRefuses();
    void missingWorkDirectoryDeletesSection();
    void neverChosenLanguageAsksInEnglish();
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and the slot without
    // that ending runs once for each row, fetching the columns by name and type.
    void databaseIni_data();
    void databaseIni();
    void oldLayoutIsUpgraded();
    void upgradeShowsItsProgress_data();
    void upgradeShowsItsProgress();
    void upgradeCancelled_data();
    void upgradeCancelled();
    void parametriIni_data();
    void parametriIni();
    void fieldCoupling();
    void leavingAFieldInIdleMode();
    void languageChangeAppliesAtOnce();
    void createDatabase();
    void createDatabaseRefusals();
    void selectDatabase();
    void helpFollowsLanguage();
    void captionsFitInBothLanguages();
    void menusOpenTheirWindows();
    void menuCaptions_data();
    void menuCaptions();
};

// Only the language is stored and no Directory, which is what makes this a first start. With the
// language present the start has no reason to ask for it, so no dialog needs an answer here.
void TestStartup::firstStartTakesCurrentDirectory()
{
    Workplace wp;
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("0"));
    QDir::setCurrent(wp.work);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    // The same folder is expected in two spellings: the setting holds the platform's own
    // separators, while QDir::currentPath() reports forward slashes on every platform.
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QString()), QDir::toNativeSeparators(QDir(wp.work).absolutePath()));
    QCOMPARE(QDir::currentPath(), QDir(wp.work).absolutePath());
    // No database.ini yet: message 17, the window stays in idle mode.
    QCOMPARE(MessageBox::lastShown().text, rawText(17));
    QCOMPARE(w.Modo(), 0);
    QCOMPARE(buttonStates(&w), QStringLiteral("11000"));
}

// The folder is an ordinary one made below the test's root, so the refusal has to come from its
// path alone. The odd capitals in WinDows make sure that the path is compared without regard to
// case.
void TestStartup::firstStartInWindowsDirectoryRefuses()
{
    Workplace wp;
    const QString sys = wp.root.path() + QStringLiteral("/WinDows/System32");
    QDir().mkpath(sys);
    QDir::setCurrent(sys);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Terminate);
    QCOMPARE(MessageBox::lastShown().text, rawText(107));
    // The second argument is returned when a setting is absent. Reading "unset" back therefore
    // proves that the refused start stored no Directory, which a comparison with an empty text
    // would not tell from a stored empty value.
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QStringLiteral("unset")), QStringLiteral("unset"));
    QVERIFY(!w.isVisible());
}

// English is stored, yet message 108 is expected under its plain number and not as 1108: the
// missing folder is reported before the stored language takes effect.
void TestStartup::missingWorkDirectoryDeletesSection()
{
    Workplace wp;
    settings::writeSetting(QStringLiteral("Directory"), wp.root.path() + QStringLiteral("/moved"));
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("1000"));
    {
        // The inner block destroys the first window before the second start, so the two starts do
        // not share a window.
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Terminate);
        QCOMPARE(MessageBox::lastShown().text, rawText(108));
    }
    // Each read names a default of its own and gets it back, so neither value survived: the
    // language is gone together with the directory.
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QStringLiteral("gone")), QStringLiteral("gone"));
    QCOMPARE(settings::readSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("MAI")), QStringLiteral("MAI"));

    // The next start is a first start again and asks for the language.
    const auto asked = whenModalOpens<frmSelezionaLingua>([](frmSelezionaLingua *d) {
        // The question itself is put in English, offset 1000, before anything is chosen. OK is
        // pressed without touching the choice, so the 1000 found in the settings at the end is
        // what the dialog offered by itself.
        QCOMPARE(OffsetLingua, qint16(1000));
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    // With the Directory setting deleted the start takes the current directory again, so this has
    // to point at the work folder before Avvia() runs.
    QDir::setCurrent(wp.work);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(asked->finished);
    QCOMPARE(OffsetLingua, qint16(1000));
    QCOMPARE(settings::readSetting(QStringLiteral("LinguaCorrente"), QString()), QStringLiteral("1000"));
}

// MAI in place of an offset means that no language was chosen yet. The title is copied while the
// dialog is open and compared once Avvia() has returned: 1300 is text 300 in English. Closing the
// dialog brings the offset back to 0, so the main window comes up in Italian although the question
// was in English.
void TestStartup::neverChosenLanguageAsksInEnglish()
{
    Workplace wp;
    wp.configure();
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("MAI"));
    QString titleSeen;
    const auto asked = whenModalOpens<frmSelezionaLingua>([&titleSeen](frmSelezionaLingua *d) {
        titleSeen = d->windowTitle();
        d->reject(); // the close box: nothing stored
    });
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(asked->finished);
    QCOMPARE(titleSeen, rawText(1300));
    QCOMPARE(OffsetLingua, qint16(0)); // still not chosen: Italian
    QCOMPARE(w.windowTitle(), rawText(102));
}

// database.ini as the user may have it and as damage may leave it; "@DB@"
// stands for the register's path (written in Windows-1252 in the row of that
// name), "@DIR@" for the working directory, "@EMPTY@" for a file of ours
// without the register table.
void TestStartup::databaseIni_data()
{
    QTest::addColumn<QByteArray>("content"); // "-": no file
    QTest::addColumn<QString>("registerName");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("message"); // the one message shown, 0: none
    QTest::addColumn<bool>("terminates");

    // A path with blanks is read back unchanged.
    const QString blanks = QStringLiteral("con spazi/registro ufficio.mdb");
    QTest::newRow("missing") << QByteArray("-") << blanks << "" << 17 << false;
    // The fax on the command line changes the outcome only when database.ini is missing: the start
    // then ends after message 17. With a path that leads nowhere, message 106 is shown and the
    // window stays, fax or not.
    QTest::newRow("missing with fax") << QByteArray("-") << blanks << "fax.tif" << 17 << true;
    QTest::newRow("several lines, first used") << QByteArray("@DB@\r\nother.mdb\r\n") << blanks << "" << 0 << false;
    QTest::newRow("LF only") << QByteArray("@DB@\n") << blanks << "" << 0 << false;
    QTest::newRow("path gone") << QByteArray("@DIR@/nothere.mdb\r\n") << blanks << "" << 106 << false;
    QTest::newRow("path gone with fax") << QByteArray("@DIR@/nothere.mdb\r\n") << blanks << "fax.tif" << 106 << false;
    QTest::newRow("no register table") << QByteArray("@EMPTY@\r\n") << blanks << "" << 103 << false;

    // 3 << 20 is 3145728 bytes, three times the 1048576 that the reader takes, so the end of such
    // a line is never seen.
    const QByteArray mb3(3 << 20, 'A');
    const QString plain = QStringLiteral("registro.mdb");
    QTest::newRow("binary garbage") << randomBytes(4096, 1) << plain << "" << 106 << false;
    QTest::newRow("garbage without line ends") << randomBytes(4096, 2, false) << plain << "" << 106 << false;
    // The length is given because a plain literal would end at the first NUL and leave an intact
    // path. The 12 bytes are the four of @DB@, the NUL, the four of .old, the line end and the
    // literal's own closing NUL. What follows the first NUL has to count as part of the path,
    // hence 106 and not a register opened by the shortened name.
    QTest::newRow("path with NUL bytes") << QByteArray("@DB@\0.old\r\n", 12) << plain << "" << 106 << false;
    QTest::newRow("3 MB first line") << mb3 << plain << "" << 106 << false;
    QTest::newRow("3 MB second line") << QByteArray("@DB@\r\n") + mb3 << plain << "" << 0 << false;
    // Each è takes two bytes in UTF-8, C3 A8, so the second line is 6 MiB long. If byte 1048576 is
    // a C3, the first MiB would end neatly between two characters; databaseIni() then inserts one
    // x at the start of the second line, which moves the C3 to 1048575, the last byte read. The
    // half character must not spoil the reading of the à in the path on the first line.
    QTest::newRow("3 MB of accented text after it")
        << QByteArray("@DB@\r\n") + QString(3 << 20, u'è').toUtf8() << "Società.mdb" << "" << 0 << false;
    QTest::newRow("no line end") << QByteArray("@DB@") << plain << "" << 0 << false;
    // The three bytes in front are the UTF-8 byte order mark. They have to be dropped by the
    // reader, or they would become part of the path and the register would not be found.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF@DB@\r\n") << "Società.mdb" << "" << 0 << false;
    // databaseIni() recognises this row by its name and writes the path in the other encoding.
    // Under another name the row would silently turn into one more UTF-8 case.
    QTest::newRow("Windows-1252") << QByteArray("@DB@\r\n") << "Società è.mdb" << "" << 0 << false;
    QTest::newRow("only a line end") << QByteArray("\r\n") << plain << "" << 106 << false;
    // A file without a byte counts like a missing one, message 17. A lone line end already makes a
    // first line, an empty path, and gives 106.
    QTest::newRow("empty") << QByteArray() << plain << "" << 17 << false;
}

// Moves the register to the row's name, writes the row's database.ini and starts the window. The
// expected result is exactly one message or none, and a folder without a single changed file, even
// where the content was damaged.
void TestStartup::databaseIni()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, registerName);
    QFETCH(QString, commandLine);
    QFETCH(int, message);
    QFETCH(bool, terminates);

    Workplace wp;
    wp.configure();
    const QString reg = wp.work + u'/' + registerName;
    // Rows whose name is already that of the configured register skip the move, because
    // QFile::rename() fails when the target exists. The mkpath() is for names with a folder in
    // them, such as "con spazi/registro ufficio.mdb".
    if (reg != wp.db) {
        QDir().mkpath(QFileInfo(reg).path());
        QVERIFY(QFile::rename(wp.db, reg));
    }
    const QString empty = wp.work + QStringLiteral("/vuoto.mdb");
    QVERIFY(engine::Database::create(empty, QString()));
    const QString ini = settings::joinPath(wp.work, QStringLiteral("database.ini"));
    QVERIFY(QFile::remove(ini));
    if (content != "-") {
        const bool latin1 = QString::fromLatin1(QTest::currentDataTag()) == u"Windows-1252";
        // Latin-1 serves for Windows-1252 here: the two differ only in the bytes 80 to 9F, and à
        // and è are E0 and E8 in both.
        const QByteArray path = latin1 ? QDir::toNativeSeparators(reg).toLatin1() : QDir::toNativeSeparators(reg).toUtf8();
        content.replace("@DB@", path).replace("@DIR@", wp.work.toUtf8()).replace("@EMPTY@", empty.toUtf8());
        // The reader takes the first MiB: make it end inside a two-byte character.
        if (content.size() > (1 << 20) && content.at(1 << 20) == char(0xC3))
            content.insert(path.size() + 2, 'x');
        QVERIFY(writeBytes(ini, content));
    }
    // Taken after the test's own changes and before the start, so a difference found at the end
    // was made by the start.
    const auto before = folderSnapshot(wp.root.path());

    frmZelvarino w;
    QCOMPARE(w.Avvia(commandLine) == frmZelvarino::Startup::Terminate, terminates);
    QCOMPARE(shownTexts(), message ? QStringList({rawText(message)}) : QStringList());
    if (!message)
        QCOMPARE(NomeDatabase, QDir::toNativeSeparators(reg));
    if (!terminates)
        QCOMPARE(w.Modo(), 0);
    QCOMPARE(changedFiles(before, folderSnapshot(wp.root.path())), QStringList());
}

// Swaps the register table for one in the old layout, with Note and without Descrizione and
// AppoggioPerStampaNote, and stores one entry in it. The start has to convert it without a
// message, and the text kept in Note has to turn up in Descrizione. The handle is closed by the
// inner block before the window opens the same file.
void TestStartup::oldLayoutIsUpgraded()
{
    Workplace wp;
    wp.configure();
    {
        auto d = engine::Database::open(wp.db);
        QVERIFY(d->deleteTable(QStringLiteral("Zelvarino")));
        engine::TableDef t;
        t.name = QStringLiteral("Zelvarino");
        using engine::FieldType;
        t.fields = {{QStringLiteral("Autore"), FieldType::Text, 30, true, false, 0},
                    {QStringLiteral("Destinatario"), FieldType::Text, 60, true, false, 0},
                    {QStringLiteral("Data"), FieldType::Date, 0, true, false, 0},
                    {QStringLiteral("Note"), FieldType::Memo, 0, false, true, 0},
                    {QStringLiteral("Tipo"), FieldType::Text, 1, true, false, 0},
                    {QStringLiteral("EntrataUscita"), FieldType::Text, 1, true, false, 0},
                    {QStringLiteral("Zelvarino"), FieldType::Long, 0, false, false, 0},
                    {QStringLiteral("Indice"), FieldType::Long, 0, false, false, engine::AutoIncrField},
                    {QStringLiteral("Fax"), FieldType::Boolean, 0, true, false, 0}};
        QVERIFY(d->createTable(t));
        auto rs = d->openRecordset(QStringLiteral("Zelvarino"));
        // Indice is the one field not given a value: it is declared with AutoIncrField and gets
        // its number from the engine.
        rs->addNew();
        rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
        rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Bianchi"));
        rs->setValue(QStringLiteral("Data"), QDate(1997, 5, 2));
        rs->setValue(QStringLiteral("Note"), QStringLiteral("vecchia nota"));
        rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("2"));
        rs->setValue(QStringLiteral("Zelvarino"), 1);
        rs->setValue(QStringLiteral("Fax"), false);
        QVERIFY(rs->update());
    }
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(MessageBox::shown().isEmpty());
    auto d = engine::Database::open(wp.db);
    const auto def = d->tableDef(QStringLiteral("Zelvarino"));
    QVERIFY(def->field(QStringLiteral("Note"), Qt::CaseSensitive) == nullptr);
    QVERIFY(def->field(QStringLiteral("Descrizione"), Qt::CaseSensitive));
    QVERIFY(def->field(QStringLiteral("AppoggioPerStampaNote"), Qt::CaseSensitive));
    auto rs = d->openRecordset(QStringLiteral("select * from Zelvarino"));
    QCOMPARE(rs->value(QStringLiteral("Descrizione")).toString(), QStringLiteral("vecchia nota"));
}

// A start that has the trigram index to make shows the main window first,
// then the upgrade's progress, in the language in use, moving.
void TestStartup::upgradeShowsItsProgress_data()
{
    QTest::addColumn<QString>("lingua");
    QTest::newRow("Italian") << QStringLiteral("0");
    QTest::newRow("English") << QStringLiteral("1000");
}

// The upgrade runs inside Avvia(), so the test cannot look at the dialog from outside. A timer of
// 10 ms, started just before, fires whenever the upgrade lets events through and notes what the
// progress dialog shows at that moment.
void TestStartup::upgradeShowsItsProgress()
{
    QFETCH(QString, lingua);
    Workplace wp;
    wp.configure(false, false, lingua);
    {
        // Rows another program wrote: the index no longer holds them.
        auto db = engine::Database::open(wp.db);
        // Written through the bare SQLite handle, as a foreign program would do it. The recursive
        // query counts x from 1 to 150000 in a single statement, hence a single transaction. The
        // number is part of the addressee, so that the search at the end for "padova 149999"
        // matches exactly one row, and only if the finished index covers the foreign rows.
        QCOMPARE(sqlite3_exec(db->handle(),
                              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150000) "
                              "INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, Zelvarino, Fax) "
                              "SELECT 'Rossi ' || x, 'Comune di Padova ' || x, '2001-02-03', '1', '2', x, 0 FROM c",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    frmZelvarino w;
    struct Seen {
        bool windowFirst = true;
        QString label, title;
        QList<int> values;
    } seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &w, [&] {
        for (QProgressDialog *d : w.findChildren<QProgressDialog *>()) {
            // A QProgressDialog exists before it is shown, since it waits for its minimum
            // duration. Looking at it earlier would record a state that no user sees.
            if (!d->isVisible())
                continue;
            seen.windowFirst = seen.windowFirst && w.isVisible();
            seen.label = d->labelText();
            seen.title = d->windowTitle();
            // A value is noted only when it differs from the last one, so two entries in the list
            // mean that the bar really moved; the sorted check below means that it never went
            // back.
            if (seen.values.isEmpty() || seen.values.last() != d->value())
                seen.values << d->value();
            if (seen.values.size() == 2)
                saveShot(d, QStringLiteral("upgrade-progress-") + lingua);
        }
    });
    look.start(10);
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    look.stop();
    QVERIFY2(seen.values.size() >= 2, qPrintable(QStringLiteral("values seen: %1").arg(seen.values.size())));
    QVERIFY(std::is_sorted(seen.values.cbegin(), seen.values.cend()));
    QVERIFY(seen.windowFirst);
    QCOMPARE(seen.label, text(700));
    QCOMPARE(seen.title, text(ProgramTitle));
    // Without this an empty text 700 would pass the comparison of the label, as two empty strings
    // are equal.
    QVERIFY(!text(700).isEmpty());
    QVERIFY(w.findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(MessageBox::shown().isEmpty());
    auto db = engine::Database::open(wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Destinatario like \"*padova 149999*\""));
    QCOMPARE(rs->recordCount(), 1);
}

// Cancel in the upgrade's progress: the upgrade stops within a moment.
// Stopped in the speed indexes, the user is told the register works with
// slower searches until the next start, and every row is still found;
// stopped in the conversion of an old layout, the file stays as it was and
// the register is not opened.
void TestStartup::upgradeCancelled_data()
{
    QTest::addColumn<QString>("lingua");
    QTest::addColumn<bool>("oldLayout");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("rows"); // enough for the step to outlast the dialog's delay
    // The number stays 702 for English as well, because it is looked up with text(), which follows
    // the language in use. rawText() takes the number as it is and would need 1702.
    QTest::newRow("Italian") << QStringLiteral("0") << false << 702 << 150000;
    QTest::newRow("English") << QStringLiteral("1000") << false << 702 << 150000;
    QTest::newRow("old layout") << QStringLiteral("0") << true << 701 << 500000;
}

// Works like the progress test, but the timer presses Cancel as soon as the dialog is visible. The
// two cases part at the end: an interrupted conversion must leave the file identical byte for
// byte, while interrupted speed indexes must still leave every row to be found.
void TestStartup::upgradeCancelled()
{
    QFETCH(QString, lingua);
    QFETCH(bool, oldLayout);
    QFETCH(int, message);
    QFETCH(int, rows);
    Workplace wp;
    wp.configure(false, false, lingua);
    {
        auto db = engine::Database::open(wp.db);
        QVERIFY(!oldLayout || createOldLayoutZelvarino(*db));
        const QByteArray sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
            + QByteArray::number(rows)
            + ") INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, Zelvarino, Fax, "
            + (oldLayout ? "Note" : "Descrizione")
            + ") SELECT 'Rossi ' || x, 'Comune di Padova ' || x, '2001-02-03', '1', '2', x, 0, 'nota ' || x FROM c";
        QCOMPARE(sqlite3_exec(db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Read after the inner block has closed the handle, so the bytes are those of the finished
    // file with all its rows.
    const QByteArray before = readAll(wp.db);
    frmZelvarino w;
    QString cancelText;
    QElapsedTimer sinceCancel;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &w, [&] {
        for (QProgressDialog *d : w.findChildren<QProgressDialog *>()) {
            auto *cancel = d->findChild<QPushButton *>();
            // The elapsed timer doubles as a flag: it is invalid until started, so Cancel is
            // pressed once however often the look timer fires afterwards.
            if (!d->isVisible() || !cancel || sinceCancel.isValid())
                continue;
            cancelText = cancel->text();
            saveShot(d, QStringLiteral("upgrade-cancel-%1-%2").arg(lingua).arg(oldLayout));
            // Started before the click, so that the measured time covers the handling of the click
            // and everything up to the return of Avvia(), which has to stay below two seconds.
            sinceCancel.start();
            cancel->click();
        }
    });
    look.start(10);
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    look.stop();
    // This has to come before the time is read: had no dialog appeared, the timer would never have
    // been started and its elapsed time would mean nothing.
    QVERIFY2(sinceCancel.isValid(), "no progress with a Cancel was shown");
    QVERIFY2(sinceCancel.elapsed() < 2000, qPrintable(QString::number(sinceCancel.elapsed())));
    QCOMPARE(cancelText, text(5));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, text(message));
    if (oldLayout) {
        QCOMPARE(readAll(wp.db), before);
        return;
    }
    auto db = engine::Database::open(wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Destinatario like \"*padova 149999*\""));
    QCOMPARE(rs->recordCount(), 1);
}

// parametri.ini as the user may have it and as damage may leave it.
void TestStartup::parametriIni_data()
{
    // The two lines stand for perAnno and inOut, in this order. Two lines are needed, or message
    // 95 appears and both stay false, even if the first one says True. A line counts as true only
    // if it reads exactly True once the blanks around it are removed; other text is false without
    // a message.
    QTest::addColumn<QByteArray>("content"); // "-": no file
    QTest::addColumn<bool>("message95");
    QTest::addColumn<bool>("perAnno");
    QTest::addColumn<bool>("inOut");

    QTest::newRow("missing") << QByteArray("-") << true << false << false;
    QTest::newRow("one line") << QByteArray("True\r\n") << true << false << false;
    QTest::newRow("lower case") << QByteArray("true\r\nTrue\r\n") << false << false << true;
    QTest::newRow("blanks around") << QByteArray("  True\r\nTrue  \r\n") << false << true << true;
    QTest::newRow("capitals") << QByteArray("TRUE\r\nFalse\r\n") << false << false << false;

    const QByteArray blanks(3 << 20, ' ');
    QTest::newRow("binary garbage") << randomBytes(4096, 3) << false << false << false;
    QTest::newRow("garbage without line ends") << randomBytes(4096, 4, false) << true << false << false;
    // The first line alone fills the MiB that is read, so the second line is never reached and the
    // file counts as having one line: message 95. In the next row the cut falls into the blanks
    // after the second True, which are trimmed away, and both values hold.
    QTest::newRow("3 MB first line") << QByteArray("True") + blanks + "\r\nTrue\r\n" << true << false << false;
    QTest::newRow("3 MB second line") << QByteArray("True\r\nTrue") + blanks + "\r\n" << false << true << true;
    QTest::newRow("no line ends at all") << QByteArray("True") << true << false << false;
    QTest::newRow("no final line end") << QByteArray("True\r\nTrue") << false << true << true;
    QTest::newRow("bare CR line ends") << QByteArray("True\rTrue\r") << false << true << true;
    // The two UTF-8 bytes of ì are replaced by the single byte EC, which is not valid UTF-8 at
    // this place. The first line is merely not True, and the second must still be read.
    QTest::newRow("Windows-1252") << QByteArray("Sì\r\nTrue\r\n").replace("\xC3\xAC", "\xEC") << false << false << true;
    // The 13 bytes are True, the NUL and a line end, seven in all, then True and a line end, six
    // more. The NUL is not trimmed like a blank, so the first value is false.
    QTest::newRow("NUL after True") << QByteArray("True\0\r\nTrue\r\n", 13) << false << false << true;
}

void TestStartup::parametriIni()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, message95);
    QFETCH(bool, perAnno);
    QFETCH(bool, inOut);

    Workplace wp;
    wp.configure();
    const QString ini = settings::joinPath(wp.work, QStringLiteral("parametri.ini"));
    QVERIFY(QFile::remove(ini));
    if (content != "-")
        QVERIFY(writeBytes(ini, content));
    const auto before = folderSnapshot(wp.root.path());

    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QCOMPARE(shownTexts(), message95 ? QStringList({rawText(95)}) : QStringList());
    if (message95)
        QCOMPARE(MessageBox::lastShown().title, rawText(96));
    QCOMPARE(w.ZelvarinoPerAnno(), perAnno);
    QCOMPARE(w.ZelvarinoInOut(), inOut);
    QCOMPARE(changedFiles(before, folderSnapshot(wp.root.path())), QStringList());
}

// Fields 5 and 6 and their option buttons follow each other in both directions: a text set in the
// field checks a button, and a click on a button writes its digit into the field. The button
// cmdApri depends on field 4 in the same immediate way, enabled while it holds a text.
void TestStartup::fieldCoupling()
{
    Workplace wp;
    const auto w = wp.startWindow();
    // Field 5 knows 1, 2 and 3, for optCli, optFor and optAltro. The 7 lies outside and is turned
    // into 3.
    w->setFieldText(5, QStringLiteral("7"));
    QCOMPARE(w->fieldText(5), QStringLiteral("3"));
    QVERIFY(child<QRadioButton>(w.get(), "optAltro")->isChecked());
    w->setFieldText(5, QStringLiteral("2"));
    QVERIFY(child<QRadioButton>(w.get(), "optFor")->isChecked());

    // Field 6 also decides the captions of the two names: with 1 they are texts 36 and 35, with 2
    // they are 37 and 34.
    w->setFieldText(6, QStringLiteral("1"));
    QVERIFY(child<QRadioButton>(w.get(), "optIn")->isChecked());
    QCOMPARE(child<QLabel>(w.get(), "lblDesMit")->text(), rawText(36));
    QCOMPARE(child<QLabel>(w.get(), "lblAutore")->text(), rawText(35));
    child<QRadioButton>(w.get(), "optOut")->click();
    QCOMPARE(w->fieldText(6), QStringLiteral("2"));
    QCOMPARE(child<QLabel>(w.get(), "lblDesMit")->text(), rawText(37));
    QCOMPARE(child<QLabel>(w.get(), "lblAutore")->text(), rawText(34));
    child<QRadioButton>(w.get(), "optCli")->click();
    QCOMPARE(w->fieldText(5), QStringLiteral("1"));

    auto *apri = button(w.get(), "cmdApri");
    QVERIFY(!apri->isEnabled());
    w->setFieldText(4, QStringLiteral("12"));
    QVERIFY(apri->isEnabled());
    w->setFieldText(4, QString());
    QVERIFY(!apri->isEnabled());

    // A description the program puts in is shown whole (typing stops at
    // 10000 characters, see test_modetable); author and addressee keep 30 and 60.
    w->setFieldText(3, QString(10050, u'x'));
    QCOMPARE(w->fieldText(3).size(), 10050);
    w->setFieldText(0, QString(40, u'a'));
    QCOMPARE(w->fieldText(0).size(), 30);
    w->setFieldText(1, QString(70, u'b'));
    QCOMPARE(w->fieldText(1).size(), 60);
}

void TestStartup::leavingAFieldInIdleMode()
{
    Workplace wp;
    const auto w = wp.startWindow();
    w->activateWindow();
    // Qt gives the keyboard focus only within the active window. Without this wait the field would
    // not really be left and the check on leaving it would not run.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->txtfields(0)->setFocus();
    QTRY_VERIFY(w->txtfields(0)->hasFocus());
    w->setFieldText(0, QStringLiteral("Rossi"));
    MessageBox::clearShown();
    w->txtfields(2)->setFocus();
    QCOMPARE(MessageBox::lastShown().text, rawText(118));
    QCOMPARE(MessageBox::lastShown().title, rawText(96));
    QCOMPARE(w->fieldText(0), QString());
    // The focus ends in field 1, neither in the field that was left nor in field 2, which was
    // asked for. QTRY_VERIFY keeps processing events until it gets there. The next step relies on
    // it, since it leaves field 1.
    QTRY_VERIFY(w->txtfields(1)->hasFocus());

    // Blanks only count as empty.
    MessageBox::clearShown();
    w->setFieldText(1, QStringLiteral("   "));
    w->txtfields(0)->setFocus();
    QVERIFY(MessageBox::shown().isEmpty());

    // A line break in the description is typed text, not a blank.
    w->txtfields(3)->setFocus();
    QTRY_VERIFY(w->txtfields(3)->hasFocus());
    // An ordinary trim would remove a line break together with the blanks and find the field
    // empty. The message and the emptied field show that the two are told apart.
    w->setFieldText(3, QStringLiteral("\n"));
    MessageBox::clearShown();
    w->txtfields(2)->setFocus();
    QCOMPARE(MessageBox::lastShown().text, rawText(118));
    QCOMPARE(w->fieldText(3), QString());
}

// The offset is set directly, without the language dialog, so what is tested is that
// SettaLinguaFormPrincipale() alone renews title, buttons, labels and menu of a window already
// open.
void TestStartup::languageChangeAppliesAtOnce()
{
    Workplace wp;
    const auto w = wp.startWindow();
    QCOMPARE(button(w.get(), "cmdConferma")->text(), rawText(63));
    OffsetLingua = 1000;
    w->SettaLinguaFormPrincipale();
    QCOMPARE(w->windowTitle(), rawText(1031));
    QCOMPARE(button(w.get(), "cmdConferma")->text(), QStringLiteral("O.K."));
    QCOMPARE(child<QLabel>(w.get(), "lblLabels_4")->text(), QStringLiteral("Reference number:"));
    QList<QAction *> actions = w->findChildren<QAction *>(QStringLiteral("mnuLingua"));
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("&Language Setup"));
    OffsetLingua = 0;
}

// The name is chosen without an ending and .mdb is added. The new path then has to be the same in
// all places that keep it: NomeDatabase, database.ini and the navigator Data1.
void TestStartup::createDatabase()
{
    Workplace wp;
    const auto w = wp.startWindow();
    const QString target = wp.work + QStringLiteral("/archivio");
    platform::CommonDialog::queueChoice(target);
    w->mnuCrea_Click();
    const auto asked = platform::CommonDialog::asked().last();
    QVERIFY(asked.save);
    QCOMPARE(asked.title, rawText(115));
    QCOMPARE(asked.filter, rawText(116));
    QCOMPARE(NomeDatabase, target + QStringLiteral(".mdb"));
    QString ini;
    QVERIFY(settings::readDatabaseIni(wp.work, &ini));
    QCOMPARE(ini, target + QStringLiteral(".mdb"));
    QCOMPARE(w->Data1()->databaseName(), NomeDatabase);
    auto d = engine::Database::open(NomeDatabase);
    QVERIFY(d);
    const auto def = d->tableDef(QStringLiteral("Zelvarino"));
    QVERIFY(def);
    QCOMPARE(def->fields.size(), 10);
    QCOMPARE(entryCount(NomeDatabase), 0);
}

// The steps build on each other: the first two must leave NomeDatabase at the register of the
// start, the accepted replacement moves it to altro.mdb, and the last two must leave it there.
void TestStartup::createDatabaseRefusals()
{
    Workplace wp;
    const auto w = wp.startWindow();
    const QString inUse = NomeDatabase;

    // The database in use: 802, nothing changes.
    platform::CommonDialog::queueChoice(inUse);
    w->mnuCrea_Click();
    QCOMPARE(MessageBox::lastShown().text, rawText(802));
    QCOMPARE(NomeDatabase, inUse);

    // Another file: 800 path 801; No leaves it untouched.
    const QString other = wp.work + QStringLiteral("/altro.txt");
    const QString completed = wp.work + QStringLiteral("/altro.mdb");
    QFile f(completed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    MessageBox::setNextAnswer(MessageBox::AnswerNo);
    platform::CommonDialog::queueChoice(other);
    w->mnuCrea_Click();
    QCOMPARE(MessageBox::lastShown().text, rawText(800) + u' ' + completed + u' ' + rawText(801));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::YesNo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
    f.close();
    QCOMPARE(NomeDatabase, inUse);

    // Yes replaces it with a new register.
    MessageBox::setNextAnswer(MessageBox::AnswerYes);
    platform::CommonDialog::queueChoice(other);
    w->mnuCrea_Click();
    QCOMPARE(NomeDatabase, completed);
    QCOMPARE(entryCount(completed), 0);

    // A cancel and the bare pattern stop without a change.
    platform::CommonDialog::queueCancel();
    w->mnuCrea_Click();
    // The bare pattern is treated like a cancel, so no file is created under a name with an
    // asterisk.
    platform::CommonDialog::queueChoice(QStringLiteral("*.mdb"));
    w->mnuCrea_Click();
    QCOMPARE(NomeDatabase, completed);
}

// The test creates no file under the chosen name: selecting only takes over the path and writes it
// to database.ini. A cancelled dialog afterwards leaves the earlier choice in place.
void TestStartup::selectDatabase()
{
    Workplace wp;
    const auto w = wp.startWindow();
    const QString chosen = wp.work + QStringLiteral("/qualunque.mdb");
    platform::CommonDialog::queueChoice(chosen);
    w->mnuSeleziona_Click();
    QCOMPARE(platform::CommonDialog::asked().last().title, rawText(117));
    QVERIFY(!platform::CommonDialog::asked().last().save);
    QCOMPARE(NomeDatabase, chosen);
    QString ini;
    QVERIFY(settings::readDatabaseIni(wp.work, &ini));
    QCOMPARE(ini, chosen);
    QCOMPARE(w->Modo(), 0);
    platform::CommonDialog::queueCancel();
    w->mnuSeleziona_Click();
    QCOMPARE(NomeDatabase, chosen);
}

void TestStartup::helpFollowsLanguage()
{
    Workplace wp;
    const auto w = wp.startWindow();
    w->mnuHelp_Click();
    OffsetLingua = 1000;
    w->mnuHelp_Click();
    OffsetLingua = 0;
    // opened() collects the calls in order, so one comparison covers both clicks: the Italian file
    // first, then the English one after the offset has changed.
    QCOMPARE(platform::HelpViewer::opened(), QStringList({QStringLiteral("zelv_ita.hlp"), QStringLiteral("zelv_eng.hlp")}));
}

// Every caption fits its control in both languages; with ZELVAR_SHOTS set
// the window is also saved as a picture there.
void TestStartup::captionsFitInBothLanguages()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi Mario"), QDate(2026, 3, 2), QStringLiteral("1"), 41,
                      QStringLiteral("2"), true, QStringLiteral("Studio Bianchi & Associati"));
    Workplace::addRow(wp.db, QStringLiteral("Verdi Anna"), QDate(2026, 3, 3), QStringLiteral("2"), 17);
    for (const qint16 offset : {qint16(0), qint16(1000)}) {
        // The language is set in the variable and in the settings, since Avvia() works from the
        // stored value. Each round makes a new window, so no width is carried over from the other
        // language.
        OffsetLingua = offset;
        settings::writeSetting(QStringLiteral("LinguaCorrente"), QString::number(offset));
        frmZelvarino w;
        w.Avvia(QString());
        // A search without criteria finds the rows added above, so the window is measured in mode
        // 9 with its fields filled and not empty.
        button(&w, "cmdRicerca")->click();
        button(&w, "cmdConferma")->click();
        QCOMPARE(w.Modo(), 9);
        QStringList problems = layoutProblems(&w, QStringLiteral("main_%1").arg(offset == 0 ? u"it"_s : u"en"_s));
        // removeIf() returns how many entries it took out. Problems of the central widget thus
        // fail on their own, and the remaining ones are compared as one text, so a failure lists
        // them all.
        const bool cut = problems.removeIf([](const QString &p) { return p.startsWith(u"centralwidget "); }) > 0;
        QVERIFY(!cut);
        QCOMPARE(problems.join(u'\n'), QString());
    }
    OffsetLingua = 0;
}

// The menu commands reach their windows with the values in use.
void TestStartup::menusOpenTheirWindows()
{
    Workplace wp;
    wp.configure(true, false);
    frmZelvarino w;
    w.Avvia(QString());
    // A database selected after start-up is the one the print dialog gets.
    const QString other = wp.work + QStringLiteral("/altro.mdb");
    Workplace::createRegister(other);
    platform::CommonDialog::queueChoice(other);
    w.mnuSeleziona_Click();
    w.mnuStampaElenchi_Click();
    Elenchi *e = Elenchi::existing();
    QVERIFY(e);
    QVERIFY(e->isVisible());
    QCOMPARE(e->databaseName(), other);
    w.mnuStampaElenchi_Click();
    QCOMPARE(Elenchi::existing(), e); // one instance
    e->close();

    w.mnuVideoscrittura_Click();
    QWidgetList settingsDialog;
    // This window is not modal: its command returns while it is still open, so it is looked for by
    // name among the visible top-level widgets instead of through whenModalOpens().
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("frmImpostaVideoscrittura") && t->isVisible())
            settingsDialog << t;
    QCOMPARE(settingsDialog.size(), 1);
    QVERIFY(!settingsDialog.first()->isModal());
    settingsDialog.first()->close();

    // The parameters dialog sets the switches of this window.
    const auto parametri = whenModalOpens<Parametri>([](Parametri *d) {
        // Only the second switch is changed. The first is already on from configure(true, false),
        // so finding both on afterwards, in the window and in parametri.ini, shows that Confirm
        // keeps the one not touched.
        d->findChild<QCheckBox *>(QStringLiteral("chk2"))->setChecked(true);
        d->findChild<QPushButton *>(QStringLiteral("cmdConferma"))->click();
    });
    w.mnuFileImpostaParametri_Click();
    QVERIFY(parametri->finished);
    QVERIFY(w.ZelvarinoPerAnno());
    QVERIFY(w.ZelvarinoInOut());
    bool perAnno = false, inOut = false;
    QVERIFY(settings::readParametriIni(wp.work, &perAnno, &inOut));
    QVERIFY(perAnno && inOut);

    QString aboutText;
    const auto about = whenModalOpens<frmInformazioniSu>([&aboutText](frmInformazioniSu *d) {
        aboutText = d->findChild<QLabel *>(QStringLiteral("lblInformazioni"))->text();
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    w.mnuInfo_Click();
    QVERIFY(about->finished);
    // The text must end with the register selected during this test, not with the one the window
    // was started with.
    QVERIFY2(aboutText.endsWith(rawText(865) + u' ' + other), qPrintable(aboutText));
    QCOMPARE(w.Modo(), 0);
}

void TestStartup::menuCaptions_data() { zelvar::testing::languageRows(); }

// Every command reached by an access key of its own, one way of writing an
// ellipsis; the help's "?" has had no key since the first release.
void TestStartup::menuCaptions()
{
    QFETCH(int, offset);
    Workplace wp;
    wp.configure();
    OffsetLingua = qint16(offset);
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QString::number(offset));
    frmZelvarino w;
    w.Avvia(QString());
    // Text 857 is passed as the caption allowed to have no access key. The problems are joined
    // into one string, so a failure prints every faulty caption at once.
    QCOMPARE(zelvar::testing::menuCaptionProblems(w.menuBar(), {text(857)}).join(u'\n'), QString());
    OffsetLingua = 0;
}

// The class with Q_OBJECT is defined in a .cpp, so the code that moc generates for it has to be
// included here, after the definition; without it the program would not link.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
