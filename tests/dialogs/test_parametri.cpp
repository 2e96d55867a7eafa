// General-parameters dialog and parametri.ini.
#include "ModalDialogs.h"
#include "dialogs/Parametri.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace zelvar;
using zelvar::testing::whenModalOpens;
using platform::MessageBox;

namespace {

// Runs the Parametri dialog against a parametri.ini in a temporary directory and checks the boxes,
// the bytes left on disk, the values handed to the setter callback and the recorded messages. A
// typical test writes the file, builds the dialog with a Switches recorder, loads it through
// Prepara or Avvia, then clicks the real child widgets by object name. init and cleanup renew the
// directory around each data row. This constant stands for a file that does not exist, both as
// input to writeIni and as result of readIni.
const QByteArray kMissing = "<missing>";

// Looks the widget up by object name at any depth below w. A missing name or a wrong type ends the
// whole run through qFatal, so callers use the result without a null check.
template <typename T> T *child(QWidget *w, const char *name)
{
    auto *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("child %s missing", name);
    return c;
}

// Records what the dialog hands to its callback. The counter is needed because a call with two
// false values would otherwise look the same as no call.
struct Switches {
    int calls = 0;
    bool perAnno = false;
    bool inOut = false;
    // The lambda keeps a pointer to this object, so a Switches has to stay in place and outlive
    // the dialog; the tests get this by declaring it before the dialog.
    Parametri::ImpostaSwitches setter()
    {
        return [this](bool a, bool b) {
            ++calls;
            perAnno = a;
            inOut = b;
        };
    }
};

} // namespace

class TestParametri : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void reading_data();
    void reading();
    void confirm_data();
    void confirm();
    void closeChangesNothing_data();
    void closeChangesNothing();
    void writeFailure_data();
    void writeFailure();
    void avviaRunsModally();
    void captions_data();
    void captions();

private:
    QString iniPath() const { return m_dir->filePath(QStringLiteral("parametri.ini")); }
    void writeIni(const QByteArray &content);
    QByteArray readIni() const;

    QTemporaryDir *m_dir = nullptr;
};

void TestParametri::initTestCase() { MessageBox::setTestMode(true); }

void TestParametri::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // Offset 0 selects the Italian texts; writeFailure and captions change it and leave it to this
    // line to set it back.
    OffsetLingua = 0;
    MessageBox::clearShown();
}

void TestParametri::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

void TestParametri::writeIni(const QByteArray &content)
{
    if (content == kMissing)
        return;
    QFile f(iniPath());
    // Opened without the Text flag, so CR LF and LF reach the disk exactly as the row gives them.
    // The file is closed when f goes out of scope, before the dialog reads it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray TestParametri::readIni() const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::ReadOnly))
        return kMissing;
    return f.readAll();
}

void TestParametri::reading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("chk1");
    QTest::addColumn<bool>("chk2");

    QTest::newRow("both true") << QByteArray("True\r\nTrue\r\n") << true << true;
    QTest::newRow("blanks around True") << QByteArray("  True\r\nTrue  \r\n") << true << true;
    QTest::newRow("lower case") << QByteArray("true\r\ntrue\r\n") << false << false;
    QTest::newRow("capitals") << QByteArray("TRUE\r\nTRUE\r\n") << false << false;
    QTest::newRow("mixed") << QByteArray("False\r\nTrue\r\n") << false << true;
    // With fewer than two lines neither value counts: the first box stays clear although its line
    // says True.
    QTest::newRow("single line") << QByteArray("True\r\n") << false << false;
    QTest::newRow("empty file") << QByteArray("") << false << false;
    QTest::newRow("missing file") << kMissing << false << false;
    QTest::newRow("third line ignored") << QByteArray("True\r\nFalse\r\nTrue\r\n") << true << false;
    QTest::newRow("LF line ends") << QByteArray("True\nTrue\n") << true << true;
    QTest::newRow("last line unterminated") << QByteArray("False\r\nTrue") << false << true;
    QTest::newRow("tab is not a blank") << QByteArray("\tTrue\r\nTrue\r\n") << false << true;
    QTest::newRow("other word") << QByteArray("Vero\r\n1\r\n") << false << false;
}

void TestParametri::reading()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, chk1);
    QFETCH(bool, chk2);
    writeIni(content);

    Switches sw;
    Parametri dlg(nullptr, sw.setter());
    dlg.Prepara(m_dir->path());
    QCOMPARE(child<QCheckBox>(&dlg, "chk1")->isChecked(), chk1);
    QCOMPARE(child<QCheckBox>(&dlg, "chk2")->isChecked(), chk2);
    QCOMPARE(readIni(), content); // reading never touches the file
    QCOMPARE(sw.calls, 0);
    QVERIFY(MessageBox::shown().isEmpty());
}

// In these rows confirming writes the file anew from the two boxes: two lines, True or False, each
// ended by CR LF, whatever the old file held.
void TestParametri::confirm_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("toggle"); // boxes clicked before confirming
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("perAnno");
    QTest::addColumn<bool>("inOut");

    QTest::newRow("both unchecked") << QByteArray("False\r\nFalse\r\n") << "" << QByteArray("False\r\nFalse\r\n") << false << false;
    // The lone True is read as two clear boxes, so confirming without a click turns it into False.
    QTest::newRow("single line rewritten whole") << QByteArray("True\r\n") << "" << QByteArray("False\r\nFalse\r\n") << false << false;
    QTest::newRow("missing file created") << kMissing << "chk2" << QByteArray("False\r\nTrue\r\n") << false << true;
    QTest::newRow("third line dropped") << QByteArray("True\r\nFalse\r\nTrue\r\n") << "" << QByteArray("True\r\nFalse\r\n") << true << false;
    QTest::newRow("blanks written bare") << QByteArray("  True\nTrue  \n") << "" << QByteArray("True\r\nTrue\r\n") << true << true;
    QTest::newRow("both switched off") << QByteArray("True\r\nTrue\r\n") << "chk1,chk2" << QByteArray("False\r\nFalse\r\n") << false << false;
    QTest::newRow("first switched on") << QByteArray("False\r\nTrue\r\n") << "chk1" << QByteArray("True\r\nTrue\r\n") << true << true;
}

void TestParametri::confirm()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, toggle);
    QFETCH(QByteArray, after);
    QFETCH(bool, perAnno);
    QFETCH(bool, inOut);
    writeIni(before);

    Switches sw;
    Parametri dlg(nullptr, sw.setter());
    dlg.Prepara(m_dir->path());
    // The dialog has to be visible first, or the isVisible check at the end would pass without
    // anything having closed it.
    dlg.show();
    // SkipEmptyParts matters for rows with no toggle: an empty string would otherwise give one
    // empty name to look up. "chk1,chk2" gives two clicks.
    for (const QString &box : toggle.split(u',', Qt::SkipEmptyParts))
        child<QCheckBox>(&dlg, box.toLatin1().constData())->click();
    child<QPushButton>(&dlg, "cmdConferma")->click();

    QCOMPARE(readIni(), after);
    QCOMPARE(sw.calls, 1);
    // chk1 arrives as the first callback argument and chk2 as the second: the missing-file row
    // clicks only chk2 and expects false, true.
    QCOMPARE(sw.perAnno, perAnno);
    QCOMPARE(sw.inOut, inOut);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestParametri::closeChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cmdAnnulla") << "cmdAnnulla";
    QTest::newRow("mnuFileFine") << "mnuFileFine";
    QTest::newRow("close box") << "close";
}

void TestParametri::closeChangesNothing()
{
    QFETCH(QString, how);
    // A save would show in these bytes: it would drop the blanks and the third line and change the
    // lower-case word. The boxes load as set and clear.
    const QByteArray before("  True\r\nfalse\r\nextra\r\n");
    writeIni(before);

    Switches sw;
    Parametri dlg(nullptr, sw.setter());
    dlg.Prepara(m_dir->path());
    dlg.show();
    child<QCheckBox>(&dlg, "chk1")->click();
    child<QCheckBox>(&dlg, "chk2")->click();
    if (how == QLatin1String("cmdAnnulla"))
        child<QPushButton>(&dlg, "cmdAnnulla")->click();
    else if (how == QLatin1String("mnuFileFine"))
        child<QAction>(&dlg, "mnuFileFine")->trigger();
    else
        dlg.close();

    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(readIni(), before);
    QCOMPARE(sw.calls, 0);
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestParametri::writeFailure_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("how"); // what stands in the way of writing
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");

    const QString it = QStringLiteral("Attenzione non è stato possibile memorizzare le variazioni apportate ai parametri di funzionamento!");
    const QString en = QStringLiteral("I can't write data in the archive!");
    QTest::newRow("missing directory") << 0 << "missing" << it << "Gestione Zelvarino";
    QTest::newRow("file name taken by a folder") << 0 << "folder" << it << "Gestione Zelvarino";
    QTest::newRow("missing directory, English") << 1000 << "missing" << en << "Zelvar Management";
}

void TestParametri::writeFailure()
{
    QFETCH(int, offset);
    QFETCH(QString, how);
    QFETCH(QString, message);
    QFETCH(QString, title);
    OffsetLingua = qint16(offset);

    QString dir = m_dir->path();
    // Two obstacles: a directory that was never created, or a folder that already occupies the
    // name parametri.ini, which cannot be opened as a file for writing.
    if (how == QLatin1String("missing"))
        dir = m_dir->filePath(QStringLiteral("gone"));
    else
        QVERIFY(QDir(dir).mkdir(QStringLiteral("parametri.ini")));

    Switches sw;
    Parametri dlg(nullptr, sw.setter());
    // Neither obstacle gives readable lines, so both boxes start clear and the click on chk1
    // yields true, false.
    dlg.Prepara(dir);
    dlg.show();
    child<QCheckBox>(&dlg, "chk1")->click();
    child<QPushButton>(&dlg, "cmdConferma")->click();

    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, message);
    QCOMPARE(MessageBox::lastShown().title, title);
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::Ok);
    // The switches already hold the new values; the dialog closes all the same.
    QCOMPARE(sw.calls, 1);
    QVERIFY(sw.perAnno);
    QVERIFY(!sw.inOut);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!QFileInfo(QDir(dir).filePath(QStringLiteral("parametri.ini"))).isFile());
}

void TestParametri::avviaRunsModally()
{
    writeIni("True\r\nFalse\r\n");
    Switches sw;
    // Each start value is the opposite of what is expected, so the checks below fail if the
    // callback never ran.
    bool chk1Seen = false, chk2Seen = true, modal = false;
    // Registered before Avvia, because the click on cmdConferma that ends the dialog comes from
    // this callback and nothing after Avvia would close it.
    const auto run = whenModalOpens<Parametri>([&](Parametri *w) {
        modal = w->isModal();
        chk1Seen = child<QCheckBox>(w, "chk1")->isChecked();
        chk2Seen = child<QCheckBox>(w, "chk2")->isChecked();
        child<QCheckBox>(w, "chk2")->click();
        child<QPushButton>(w, "cmdConferma")->click();
    });
    Parametri dlg(nullptr, sw.setter());
    dlg.Avvia(m_dir->path());

    QVERIFY(run->finished);
    QVERIFY(modal);
    QVERIFY(chk1Seen);
    QVERIFY(!chk2Seen);
    QCOMPARE(dlg.directory(), m_dir->path());
    QCOMPARE(readIni(), QByteArray("True\r\nTrue\r\n"));
    QCOMPARE(sw.calls, 1);
    QVERIFY(sw.perAnno && sw.inOut);
}

void TestParametri::captions_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("texts"); // title, chk1, chk2, cmdConferma, cmdAnnulla, mnuFile, mnuFileFine
    QTest::newRow("Italian") << 0
        << QStringList{u"Impostazione parametri"_s, u"Iniziare una nuova numerazione ogni anno"_s,
                       u"Differenziare la numerazione per ingresso ed uscita"_s, u"Conferma"_s, u"Annulla"_s, u"File"_s, u"Fine"_s};
    QTest::newRow("English") << 1000
        << QStringList{u"Parameters set up"_s, u"Begin a new numbering every year"_s,
                       u"Differentiate numbering of incoming and outgoing mail"_s, u"OK"_s, u"Cancel"_s, u"File"_s, u"Close"_s};
}

void TestParametri::captions()
{
    QFETCH(int, offset);
    QFETCH(QStringList, texts);
    OffsetLingua = qint16(offset);
    // No Prepara and no show: the captions are already set by the constructor. The callback may be
    // empty since nothing is confirmed here.
    Parametri dlg(nullptr, {});
    const QStringList actual{dlg.windowTitle(),
                             child<QCheckBox>(&dlg, "chk1")->text(),
                             child<QCheckBox>(&dlg, "chk2")->text(),
                             child<QPushButton>(&dlg, "cmdConferma")->text(),
                             child<QPushButton>(&dlg, "cmdAnnulla")->text(),
                             child<QMenu>(&dlg, "mnuFile")->title(),
                             child<QAction>(&dlg, "mnuFileFine")->text()};
    QCOMPARE(actual, texts);

    // The texts follow the offset again when the routine is run after a change.
    OffsetLingua = qint16(1000 - offset);
    // 1000 - offset switches to the other language, 0 to 1000 and 1000 to 0, and this call loads
    // its texts into the existing dialog.
    dlg.SettaLinguaFormParametri();
    QVERIFY(dlg.windowTitle() != texts.first());
}

QTEST_MAIN(TestParametri)
#include "test_parametri.moc"
