// A fax file named on the command line: registered as an incoming fax,
// archived under its year and number, and the program ends. Also starts the
// real program once.

#include "MainWindowFixture.h"

#include "engine/OwnTables.h"

#include <QProcess>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Sets up what the fax flow needs before a window exists: the settings, the archive folder and the
// received file. Both folder names contain a space, so the paths used in these tests do too.
struct FaxPlace {
    Workplace wp;
    QString archive;
    QString fax;
    // The length is given because the text has a zero byte after "II*", where QByteArray would
    // otherwise stop. 20 covers the 19 characters written and the literal's closing zero.
    QByteArray faxBytes = QByteArray("II*\0 a received fax", 20);

    FaxPlace()
    {
        wp.configure(true, true);
        archive = wp.root.path() + QStringLiteral("/archivio fax");
        QDir().mkpath(archive);
        fax = wp.root.path() + QStringLiteral("/in arrivo/fax 0001.tif");
        QDir().mkpath(wp.root.path() + QStringLiteral("/in arrivo"));
        QFile f(fax);
        if (f.open(QIODevice::WriteOnly))
            f.write(faxBytes);
        // The file is read by position: folder and extension follow the word they belong to. The
        // group after "viewer" decides where a fax is archived and with which extension.
        settings::writeLines(wp.work + QStringLiteral("/videoscr.ini"),
                             {QStringLiteral("writer"), wp.work, QStringLiteral(".doc"), QString(),
                              QStringLiteral("viewer"), archive, QStringLiteral(".tif")});
    }
};

} // namespace

class TestFaxFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noSettingsEndsAtOnce();
    void confirmArchivesAndEnds();
    void missingSourceStillStoresTheEntry();
    void numbersByTheRegistersRule();
    void cancelAsksFirst();
    void realProgramStarts();
};

// Removes the settings file that FaxPlace has just written. The start must then report Terminate
// without showing the window, and the register stays empty.
void TestFaxFlow::noSettingsEndsAtOnce()
{
    FaxPlace p;
    QFile::remove(p.wp.work + QStringLiteral("/videoscr.ini"));
    frmZelvarino w;
    QCOMPARE(w.Avvia(p.fax), frmZelvarino::Startup::Terminate);
    QCOMPARE(MessageBox::lastShown().text, rawText(104));
    QVERIFY(!w.isVisible());
    QCOMPARE(entryCount(p.wp.db), 0);
}

void TestFaxFlow::confirmArchivesAndEnds()
{
    FaxPlace p;
    // Incoming number 6 and outgoing number 30 exist already. With numbers counted by direction,
    // the incoming fax takes 6 + 1 = 7, and a result of 31 would mean that the outgoing series was
    // counted in.
    Workplace::addRow(p.wp.db, QStringLiteral("X"), QDate(2026, 2, 1), QStringLiteral("1"), 6);
    Workplace::addRow(p.wp.db, QStringLiteral("Y"), QDate(2026, 2, 1), QStringLiteral("2"), 30);
    frmZelvarino w;
    QCOMPARE(w.Avvia(p.fax), frmZelvarino::Startup::Ready);
    QVERIFY(w.ArchiviazioneFax());
    QCOMPARE(w.Modo(), 1);
    QCOMPARE(buttonStates(&w), QStringLiteral("00011"));
    // The fixed values of an incoming fax.
    QVERIFY(child<QRadioButton>(&w, "optIn")->isChecked());
    QVERIFY(!child<QRadioButton>(&w, "optIn")->isEnabled());
    QVERIFY(!child<QRadioButton>(&w, "optOut")->isEnabled());
    QVERIFY(child<QCheckBox>(&w, "chkFax")->isChecked());
    QVERIFY(!child<QCheckBox>(&w, "chkFax")->isEnabled());
    QCOMPARE(w.fieldText(6), QStringLiteral("1"));
    QCOMPARE(w.fieldText(5), QStringLiteral("1"));
    // The year of this date becomes the first part of the archived file's name.
    QCOMPARE(w.fieldText(2), formatUserDate(QDate(2026, 3, 15)));
    QCOMPARE(child<QLabel>(&w, "lblIstruzioni")->text(), rawText(105));

    w.setFieldText(0, QStringLiteral("Segreteria"));
    w.setFieldText(1, QStringLiteral("Fornitore Srl"));
    button(&w, "cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(131) + QStringLiteral("7"));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Information);
    QVERIFY(w.ending());
    QVERIFY(!w.isVisible());
    // Year, underscore and the number filled up to five digits: 2026 and 7 give 2026_00007,
    // followed by the extension from the settings.
    QFile copy(p.archive + QStringLiteral("/2026_00007.tif"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), p.faxBytes);
    // The fax is copied and not moved, so the received file must still be there with its bytes
    // unchanged.
    QFile source(p.fax);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(source.readAll(), p.faxBytes);

    auto db = engine::Database::open(p.wp.db);
    // The author typed above occurs in none of the rows added before, so the query finds the fax
    // entry alone.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Segreteria\""));
    QCOMPARE(rs->recordCount(), 1);
    QCOMPARE(rs->value(QStringLiteral("Fax")).toBool(), true);
    QCOMPARE(rs->value(QStringLiteral("EntrataUscita")).toString(), QStringLiteral("1"));
    QCOMPARE(rs->value(QStringLiteral("Zelvarino")).toLongLong(), 7);
}

void TestFaxFlow::missingSourceStillStoresTheEntry()
{
    FaxPlace p;
    // This path is never created. The copy therefore fails, but the entry is stored all the same,
    // the message names the path, and the window still ends.
    const QString gone = p.wp.root.path() + QStringLiteral("/nessuno.tif");
    frmZelvarino w;
    w.Avvia(gone);
    w.setFieldText(0, QStringLiteral("Segreteria"));
    w.setFieldText(1, QStringLiteral("Mittente"));
    button(&w, "cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(130) + QStringLiteral(" (") + gone + QStringLiteral(")."));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Exclamation);
    QVERIFY(w.ending());
    QCOMPARE(entryCount(p.wp.db), 1);
}

// The fax takes its number in the register's series, not in the one this
// desk's parametri.ini (per year and direction) would give.
void TestFaxFlow::numbersByTheRegistersRule()
{
    FaxPlace p;
    // The same two rows as in confirmArchivesAndEnds(), where the fax gets 7. With both parts of
    // the rule switched off there is one series for both directions, and the number is 30 + 1 =
    // 31.
    Workplace::addRow(p.wp.db, QStringLiteral("X"), QDate(2026, 2, 1), QStringLiteral("1"), 6);
    Workplace::addRow(p.wp.db, QStringLiteral("Y"), QDate(2026, 2, 1), QStringLiteral("2"), 30);
    {
        // The block closes this handle before the window opens the register and reads the rule.
        auto db = engine::Database::open(p.wp.db);
        QVERIFY(db && engine::storeNumberingRule(*db, {false, false}));
    }
    frmZelvarino w;
    QCOMPARE(w.Avvia(p.fax), frmZelvarino::Startup::Ready);
    w.setFieldText(0, QStringLiteral("Segreteria"));
    w.setFieldText(1, QStringLiteral("Fornitore Srl"));
    button(&w, "cmdConferma")->click();
    QVERIFY(w.ending());
    QCOMPARE(shownTexts().filter(rawText(661)).size(), 1); // the register's rule said once
    QCOMPARE(MessageBox::lastShown().text, rawText(131) + QStringLiteral("31"));
    QVERIFY(QFile::exists(p.archive + QStringLiteral("/2026_00031.tif")));
    auto db = engine::Database::open(p.wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Segreteria\""));
    // The number has to agree in three places: the message, the archived file's name and the
    // stored row.
    QCOMPARE(rs->value(QStringLiteral("Zelvarino")).toLongLong(), 31);
}

// Goes through both answers on one window. After No, the typed text and the fixed fax values must
// still stand. After Yes, the window ends with no entry stored and nothing copied to the archive.
void TestFaxFlow::cancelAsksFirst()
{
    FaxPlace p;
    frmZelvarino w;
    w.Avvia(p.fax);
    w.setFieldText(0, QStringLiteral("Segreteria"));
    // Set before the click, because the question is asked and answered while the click is being
    // handled. The second click needs an answer of its own.
    MessageBox::setNextAnswer(MessageBox::AnswerNo);
    button(&w, "cmdAnnulla")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(124));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::YesNo);
    QVERIFY(!w.ending());
    QCOMPARE(w.Modo(), 1);
    QCOMPARE(w.fieldText(0), QStringLiteral("Segreteria"));
    QVERIFY(child<QCheckBox>(&w, "chkFax")->isChecked());
    QVERIFY(!child<QRadioButton>(&w, "optIn")->isEnabled());

    MessageBox::setNextAnswer(MessageBox::AnswerYes);
    button(&w, "cmdAnnulla")->click();
    QVERIFY(w.ending());
    QCOMPARE(entryCount(p.wp.db), 0);
    QVERIFY(QDir(p.archive).isEmpty());
}

// The real binary comes up with its window on a configured workplace and
// keeps running until it is told to stop.
void TestFaxFlow::realProgramStarts()
{
    Workplace wp;
    wp.configure();
    // The program runs as a process of its own and sees nothing of what the fixture set inside
    // this one. Its settings are therefore copied below XDG_CONFIG_HOME, which is passed in its
    // environment.
    const QString config = wp.root.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/Zelvarino"));
    QFile::copy(wp.store + QStringLiteral("/Zelvarino.ini"), config + QStringLiteral("/Zelvarino/Zelvarino.ini"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // Lets Qt create the window without a display, so the test also runs where there is no
    // desktop.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(wp.work);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(ZELVAR_BINARY), {});
    QVERIFY(p.waitForStarted());
    // waitForFinished() returns false when the time runs out, so three seconds without an end is
    // the success here.
    QVERIFY2(!p.waitForFinished(3000), "the program ended by itself");
    // On Unix this sends SIGTERM. The program then has ten seconds to go.
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
}

QTEST_MAIN(TestFaxFlow)
#include "test_faxflow.moc"
