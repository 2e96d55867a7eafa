// The print-list dialog: layout and texts, the date check on leaving a box,
// one instance, the buttons and menu entries that start runs.

#include "MenuCaptions.h"
#include "ModalDialogs.h"
#include "PrintFixture.h"

#include "app/frmZelvarino.h"
#include "platform/CommonDialog.h"
#include "platform/MessageBox.h"
#include "printing/Elenchi.h"
#include "printing/ReportRun.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Clock.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using zelvar::Elenchi;
using zelvar::platform::CommonDialog;
using zelvar::platform::MessageBox;
using zelvar::printing::ReportRun;

namespace {

// The window's controls, found by the names the layout gives them.
QLabel *Label3(const Elenchi *e) { return e->findChild<QLabel *>(QStringLiteral("Label3")); }
// findChild matches on both type and object name and returns null when nothing fits. The tests use
// the result straight away, so these strings must stay in step with the names the dialog gives its
// controls.
QRadioButton *opt1(const Elenchi *e) { return e->findChild<QRadioButton *>(QStringLiteral("opt1")); }
QRadioButton *opt2(const Elenchi *e) { return e->findChild<QRadioButton *>(QStringLiteral("opt2")); }
QLabel *label1(const Elenchi *e) { return e->findChild<QLabel *>(QStringLiteral("label1")); }
QLineEdit *txtDaData(const Elenchi *e) { return e->findChild<QLineEdit *>(QStringLiteral("txtDaData")); }
QLabel *Label2(const Elenchi *e) { return e->findChild<QLabel *>(QStringLiteral("Label2")); }
QLineEdit *txtAData(const Elenchi *e) { return e->findChild<QLineEdit *>(QStringLiteral("txtAData")); }
QPushButton *cmdAnteprima(const Elenchi *e) { return e->findChild<QPushButton *>(QStringLiteral("cmdAnteprima")); }
QPushButton *cmdStampa(const Elenchi *e) { return e->findChild<QPushButton *>(QStringLiteral("cmdStampa")); }
QPushButton *cmdAnnulla(const Elenchi *e) { return e->findChild<QPushButton *>(QStringLiteral("cmdAnnulla")); }
QMenu *mnuFile(const Elenchi *e) { return e->findChild<QMenu *>(QStringLiteral("mnuFile")); }
QAction *mnuFileImposta(const Elenchi *e) { return e->findChild<QAction *>(QStringLiteral("mnuFileImposta")); }
QAction *mnuFileEsportaPdf(const Elenchi *e) { return e->findChild<QAction *>(QStringLiteral("mnuFileEsportaPdf")); }
QAction *mnuFileFine(const Elenchi *e) { return e->findChild<QAction *>(QStringLiteral("mnuFileFine")); }

} // namespace

// QtTest calls initTestCase once, and init and cleanup around each test function and each of its
// data rows. A slot ending in _data fills the table that the slot of the same name reads with
// QFETCH.
class TestElenchi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void captions_data();
    void captions();
    void tabOrderAndBuddies();
    void oneInstance();
    void directionButtons();
    void leavingDateBox_data();
    void leavingDateBox();
    void switchingWindowIsNotLeaving();
    void buttonsRunWithTheirDestination();
    void badDateStopsTheRun_data();
    void enterPressesFocusedButton();
    void badDateStopsTheRun();
    void printerSetUp();
    void closingWhilePreviewOpen_data();
    void closingWhilePreviewOpen();
    void exportPdf();

private:
    Elenchi *openDialog();
    // Owns the directory that holds the templates, the register and the output files; resetting it
    // deletes them.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Working directory before init changed it; cleanup goes back to it.
    QString m_oldCwd;
    // The path registerLocation returned, which is used from then on in place of the one asked
    // for.
    QString m_dbPath;
};

void TestElenchi::initTestCase()
{
    // Dates typed in the tests are day first, which depends on this default. badDateStopsTheRun
    // changes it for its own rows and puts it back.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // In test mode the tests read messages back through shown() and queue the answers to the
    // common dialogs beforehand, so no run waits for a user.
    MessageBox::setTestMode(true);
    CommonDialog::setTestMode(true);
    // A fixed day keeps the results from depending on when the tests are run.
    zelvar::setTodayForTests([] { return QDate(2024, 6, 11); });
}

// Builds a complete world for each test row: its own directory, templates, register and cleared
// records. Nothing a row writes can reach the next one.
void TestElenchi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    // Needs ZELVAR_SOURCE_DIR in the environment. Without it the path starts at /src, and where no
    // such directory exists the list is empty and the loop copies nothing.
    const QString src = qEnvironmentVariable("ZELVAR_SOURCE_DIR") + QStringLiteral("/src/printing/templates/");
    for (const QString &n : QDir(src).entryList({QStringLiteral("*.rpt")}))
        QVERIFY(QFile::copy(src + n, m_dir->filePath(n)));
    QString error;
    m_dbPath = zelvar::testing::registerLocation(m_dir->filePath(QStringLiteral("registro.mdb")), &error);
    // An empty path means registerLocation failed. Skipping the creation leaves db null, so the
    // check below reports the error text already set.
    auto db = m_dbPath.isEmpty() ? nullptr : fixture::createRegister(m_dbPath, &error);
    QVERIFY2(db, qPrintable(error));
    // One incoming record in January 1999 and one outgoing in February.
    // buttonsRunWithTheirDestination counts on exactly one outgoing row from 1 February, so a
    // further record here can change its result.
    QVERIFY2(fixture::addItems(*db,
                               {{QDate(1999, 1, 5), QStringLiteral("1"), QStringLiteral("Rossi"), QStringLiteral("Ditta Uno"),
                                 QStringLiteral("in arrivo"), 1},
                                {QDate(1999, 2, 5), QStringLiteral("2"), QStringLiteral("Bianchi"),
                                 QStringLiteral("Ditta Due"), QStringLiteral("in partenza"), 1}},
                               &error),
             qPrintable(error));
    zelvar::NomeDatabase = m_dbPath;
    // The language is an offset: 0 gives the Italian texts, 1000 the English ones.
    zelvar::OffsetLingua = 0;
    MessageBox::clearShown();
    CommonDialog::clearAsked();
    // With capture on, a run is recorded for lastRun() and a preview does not block the test.
    // Tests that need a real file or a real preview window switch it off after this point.
    ReportRun::setCaptureForTests(true);
    // An empty record lets a test take !lastRun() as proof that nothing ran.
    ReportRun::clearLastRun();
}

void TestElenchi::cleanup()
{
    // A test that failed half way leaves its dialog open, and instance() would hand that same
    // window to the next test. Closing does not remove it at once, so existing() is polled while
    // events are processed.
    if (Elenchi *e = Elenchi::existing()) {
        e->close();
        QTRY_VERIFY(!Elenchi::existing());
    }
    // Leave the directory before deleting it: some systems, Windows among them, refuse to remove
    // the current directory.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
    zelvar::OffsetLingua = 0;
}

// Returns the one dialog, new or already open, with the test register set. It waits for activation
// because QApplication::focusWidget() is null while no window of the program is active. A timeout
// only warns, so tests that do not look at the focus can still pass.
Elenchi *TestElenchi::openDialog()
{
    Elenchi *e = Elenchi::instance(nullptr);
    e->Avvia(m_dbPath);
    if (!QTest::qWaitForWindowActive(e))
        qWarning("the dialog did not become active");
    return e;
}

void TestElenchi::layout_data()
{
    QTest::addColumn<QString>("name");
    // Position and size as x, y, width, height in twips, relative to the area below the menu bar.
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Label3") << "Label3" << QRect(240, 0, 3495, 375);
    QTest::newRow("opt1") << "opt1" << QRect(360, 600, 1215, 495);
    QTest::newRow("opt2") << "opt2" << QRect(2040, 600, 1095, 495);
    QTest::newRow("label1") << "label1" << QRect(480, 1320, 1095, 255);
    QTest::newRow("txtDaData") << "txtDaData" << QRect(1680, 1320, 1215, 285);
    QTest::newRow("Label2") << "Label2" << QRect(480, 1680, 1095, 255);
    QTest::newRow("txtAData") << "txtAData" << QRect(1680, 1680, 1215, 285);
    QTest::newRow("cmdAnteprima") << "cmdAnteprima" << QRect(120, 2160, 1095, 375);
    QTest::newRow("cmdStampa") << "cmdStampa" << QRect(1320, 2160, 1095, 375);
    QTest::newRow("cmdAnnulla") << "cmdAnnulla" << QRect(2520, 2160, 1095, 375);
}

void TestElenchi::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    Elenchi *e = openDialog();
    QWidget *w = e->findChild<QWidget *>(name);
    QVERIFY(w);
    // At 96 dpi a pixel is 1440 / 96 = 15 twips. Each number in the table is a multiple of 15, so
    // the integer division loses nothing: Label3 at (240, 0, 3495, 375) becomes (16, 0, 233, 25).
    const QRect px(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    if (qobject_cast<QRadioButton *>(w)) {
        // An option may grow to the right so that its caption is not cut.
        QCOMPARE(w->pos(), px.topLeft());
        QCOMPARE(w->height(), px.height());
        QVERIFY(w->width() >= px.width());
        // opt1 must be as wide as its caption needs, or else reach to two pixels short of opt2.
        // With opt1 at 360 / 15 = 24 and opt2 at 2040 / 15 = 136, that limit is 136 - 24 - 2 = 110
        // pixels. opt2 has no neighbour to its right and is let through.
        QVERIFY(w->width() >= std::min(w->sizeHint().width(), opt2(e)->x() - px.x() - 2) || w == opt2(e));
    } else {
        QCOMPARE(w->geometry(), px);
    }
    // The client area below the menu bar is the window of the layout.
    QCOMPARE(e->centralWidget()->size(), QSize(3765 / 15, 2640 / 15));
}

void TestElenchi::captions_data()
{
    QTest::addColumn<int>("offset");
    // captions() compares this list position by position and also picks entries 9, 10 and 12 by
    // index, so a text added in the middle means changing those indexes as well.
    QTest::addColumn<QStringList>("texts"); // window, Label3, opt1, opt2, label1, Label2, buttons, menus
    QTest::newRow("Italian") << 0
                             << QStringList{u"Elenco Zelvarino"_s, u"Stampa Elenchi"_s, u"In ingresso"_s, u"In uscita"_s, u"dalla data"_s,
                                            u"alla data"_s, u"Anteprima"_s, u"Stampa"_s, u"Annulla"_s, u"File"_s, u"Imposta stampante"_s,
                                            u"Esporta &PDF…"_s, u"Fine"_s};
    QTest::newRow("English") << 1000
                             << QStringList{u"Register print"_s, u"Register print"_s, u"In"_s, u"Out"_s, u"from:"_s, u"To:"_s, u"Preview"_s,
                                            u"Print"_s, u"Cancel"_s, u"File"_s, u"Printer setup"_s, u"Export &PDF…"_s, u"Close"_s};
}

void TestElenchi::captions()
{
    QFETCH(int, offset);
    QFETCH(QStringList, texts);
    // Set before the dialog is opened, so that it is built with the texts of this language.
    zelvar::OffsetLingua = qint16(offset);
    Elenchi *e = openDialog();
    // Same order as the texts column. Comparing whole lists makes a failure report the first
    // position that differs.
    const QStringList shown = {e->windowTitle(),          Label3(e)->text(),         opt1(e)->text(),
                               opt2(e)->text(),           label1(e)->text(),         Label2(e)->text(),
                               cmdAnteprima(e)->text(),   cmdStampa(e)->text(),      cmdAnnulla(e)->text(),
                               mnuFile(e)->title(),       mnuFileImposta(e)->text(), mnuFileEsportaPdf(e)->text(),
                               mnuFileFine(e)->text()};
    QCOMPARE(shown, texts);
    QVERIFY(e->menuBar()->actions().contains(mnuFile(e)->menuAction()));
    // Object names are used here because they are the same in both languages and a separator has
    // no caption to compare.
    QStringList entries;
    for (const QAction *a : mnuFile(e)->actions())
        entries << a->objectName();
    QCOMPARE(entries, QStringList({QStringLiteral("mnuFileImposta"), QStringLiteral("mnuFileEsportaPdf"),
                                   QStringLiteral("mnuSep1"), QStringLiteral("mnuFileFine")}));
    for (const char *n : {"mnuFileImposta", "mnuSep1", "mnuFileEsportaPdf", "mnuFileFine"})
        QVERIFY2(e->findChild<QAction *>(QLatin1String(n)), n);
    QVERIFY(e->findChild<QAction *>(QStringLiteral("mnuSep1"))->isSeparator());
    // The commands of the first release had no access keys; those added since have.
    QCOMPARE(zelvar::testing::menuCaptionProblems(e->menuBar(), {texts[9], texts[10], texts[12]}).join(u'\n'),
             QString());
}

void TestElenchi::tabOrderAndBuddies()
{
    Elenchi *e = openDialog();
    // The buddy is the control that gets the focus when the label's access key is pressed.
    QCOMPARE(label1(e)->buddy(), txtDaData(e));
    QCOMPARE(Label2(e)->buddy(), txtAData(e));
    // Opened: focus on opt1, the incoming direction selected, boxes empty.
    QCOMPARE(QApplication::focusWidget(), opt1(e));
    QVERIFY(opt1(e)->isChecked());
    QVERIFY(!opt2(e)->isChecked());
    QVERIFY(txtDaData(e)->text().isEmpty() && txtAData(e)->text().isEmpty());
    QCOMPARE(e->databaseName(), m_dbPath);
    // Walks the focus chain from opt1 and notes the next six controls, which must be the tab
    // order.
    QList<QWidget *> chain;
    QWidget *w = opt1(e);
    for (int i = 0; i < 6; ++i) {
        w = w->nextInFocusChain();
        // The chain holds every widget, whether or not Tab stops there, so the labels have to be
        // stepped over.
        while (qobject_cast<QLabel *>(w))
            w = w->nextInFocusChain();
        chain << w;
    }
    QCOMPARE(chain,
             (QList<QWidget *>{opt2(e), txtDaData(e), txtAData(e), cmdAnteprima(e), cmdStampa(e), cmdAnnulla(e)}));
}

void TestElenchi::oneInstance()
{
    Elenchi *e = openDialog();
    txtDaData(e)->setText(QStringLiteral("01/01/99"));
    opt2(e)->click();
    // This file is never created: Avvia on an open dialog has to take over the name without
    // needing the register to exist.
    const QString other = m_dir->filePath(QStringLiteral("altro.mdb"));
    Elenchi *again = Elenchi::instance(nullptr);
    QCOMPARE(again, e);
    again->Avvia(other);
    QCOMPARE(e->databaseName(), other);
    // Still the same window with what the user had set.
    QCOMPARE(txtDaData(e)->text(), QStringLiteral("01/01/99"));
    QVERIFY(opt2(e)->isChecked());
    // Each top-level widget that is an Elenchi adds one, so a hidden second window would be
    // counted too.
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += qobject_cast<Elenchi *>(w) != nullptr;
    QCOMPARE(windows, 1);

    // Cancel closes and discards it; the next one starts empty.
    cmdAnnulla(e)->click();
    // From here on e points to a deleted window; the test goes on with fresh.
    QTRY_VERIFY(!Elenchi::existing());
    Elenchi *fresh = openDialog();
    QVERIFY(txtDaData(fresh)->text().isEmpty());
    QVERIFY(opt1(fresh)->isChecked());
    // The menu entry must discard the window just as the button did.
    mnuFileFine(fresh)->trigger();
    QTRY_VERIFY(!Elenchi::existing());
}

void TestElenchi::directionButtons()
{
    Elenchi *e = openDialog();
    // opt1 starts selected, so opt2 is pressed first; that way each click has to change something.
    opt2(e)->click();
    QVERIFY(opt2(e)->isChecked() && !opt1(e)->isChecked());
    opt1(e)->click();
    QVERIFY(opt1(e)->isChecked() && !opt2(e)->isChecked());
}

void TestElenchi::leavingDateBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("after");
    // Six digits are the one form that is rewritten, with slashes after day and month: 251297
    // becomes 25/12/97.
    QTest::newRow("ddmmyy rewritten") << "251297" << false << "25/12/97";
    QTest::newRow("dd/mm/yy kept") << "25/12/97" << false << "25/12/97";
    QTest::newRow("ddmmyyyy kept") << "25121997" << false << "25121997";
    QTest::newRow("dd/mm/yyyy kept") << "25/12/1997" << false << "25/12/1997";
    QTest::newRow("empty") << "" << false << "";
    // Six characters long like ddmmyy, yet it counts as an empty box and is left as typed.
    QTest::newRow("six blanks") << "      " << false << "      ";
    QTest::newRow("five characters") << "12/97" << true << "12/97";
    // The shape is right but the day does not exist. A refused text stays as typed, so no slashes
    // are put in.
    QTest::newRow("31 February") << "310297" << true << "310297";
}

void TestElenchi::leavingDateBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(QString, after);
    // Both languages run on each row. The locale stays Italian, so offset 1000 changes the message
    // texts while 25/12/97 must still be accepted day first.
    for (int offset : {0, 1000}) {
        zelvar::OffsetLingua = qint16(offset);
        MessageBox::clearShown();
        Elenchi *e = openDialog();
        for (QLineEdit *box : {txtDaData(e), txtAData(e)}) {
            // Cleared for each box, so a count of 1 below belongs to this box alone.
            MessageBox::clearShown();
            box->setFocus(Qt::TabFocusReason);
            // The box must really hold the focus, otherwise moving it away would send no focus-out
            // event and the check would not run.
            QTRY_COMPARE(QApplication::focusWidget(), box);
            box->setText(typed);
            cmdStampa(e)->setFocus(Qt::TabFocusReason); // leave the box
            QCOMPARE(box->text(), after);
            if (refused) {
                QCOMPARE(MessageBox::shown().size(), 1);
                const MessageBox::Shown s = MessageBox::lastShown();
                // Then the forms it takes (badDateStopsTheRun reads them).
                QCOMPARE(s.text.section(u'\n', 0, 0), offset ? QStringLiteral("Wrong format!") : QStringLiteral("Formato errato!"));
                QCOMPARE(s.title, offset ? QStringLiteral("ERROR") : QStringLiteral("ERRORE"));
                QCOMPARE(s.buttons, MessageBox::Ok);
                QCOMPARE(s.icon, MessageBox::NoIcon);
                QCOMPARE(QApplication::focusWidget(), box); // back in the box
                box->clear();                               // the user empties it and leaves
                cmdStampa(e)->setFocus(Qt::TabFocusReason);
                // Still the one message from before: an emptied box can be left without complaint.
                QCOMPARE(MessageBox::shown().size(), 1);
            } else {
                QVERIFY(MessageBox::shown().isEmpty());
                QCOMPARE(QApplication::focusWidget(), cmdStampa(e));
                box->clear();
            }
        }
        QVERIFY(!ReportRun::lastRun()); // leaving a box runs nothing
        // The dialog has to go before the language changes, or openDialog would return the one
        // built with the earlier texts.
        e->close();
        QTRY_VERIFY(!Elenchi::existing());
    }
}

void TestElenchi::switchingWindowIsNotLeaving()
{
    Elenchi *e = openDialog();
    txtDaData(e)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), txtDaData(e));
    // The same text leavingDateBox sees refused, so only the reason of the event can account for
    // the silence.
    txtDaData(e)->setText(QStringLiteral("12/97"));
    // Sent by hand with the reason Qt gives when another window becomes active, which spares the
    // test from needing a second window.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(txtDaData(e), &away);
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestElenchi::buttonsRunWithTheirDestination()
{
    Elenchi *e = openDialog();
    opt2(e)->click();
    // The upper box stays empty, so the formula expected below has a lower limit only.
    txtDaData(e)->setText(QStringLiteral("01/02/1999"));
    cmdAnteprima(e)->click();
    const std::optional<zelvar::printing::RunRecord> preview = ReportRun::lastRun();
    QVERIFY(preview);
    // Destinations are numbers: 0 is the preview, 1 the printer and, in exportPdf, 2 the PDF file.
    QCOMPARE(preview->destination, 0);
    QCOMPARE(preview->templateName, QStringLiteral("ElencoUs.rpt"));
    // 01/02/1999 is read day first, as 1 February, and written as year, month, day. The leading
    // blank is part of the expected text.
    QCOMPARE(preview->formula, QStringLiteral(" {Zelvarino.data} >= date(1999,2,1)"));
    // Only the February record is outgoing and not earlier than 1 February.
    QCOMPARE(preview->rows.size(), size_t(1));
    cmdStampa(e)->click();
    const std::optional<zelvar::printing::RunRecord> print = ReportRun::lastRun();
    // The same settings must give the same report; only the destination may differ between the two
    // buttons.
    QCOMPARE(print->destination, 1);
    QCOMPARE(print->formula, preview->formula);
    QCOMPARE(print->templateName, preview->templateName);
    QCOMPARE(print->rows, preview->rows);
    QVERIFY(MessageBox::shown().isEmpty());
    // The contents stay across runs.
    QCOMPARE(txtDaData(e)->text(), QStringLiteral("01/02/1999"));
    QVERIFY(opt2(e)->isChecked());
}

void TestElenchi::enterPressesFocusedButton()
{
    Elenchi *e = openDialog();
    txtDaData(e)->setText(QStringLiteral("01/02/1999"));
    // Key_Return is the main Enter key and Key_Enter the one on the keypad; between them the two
    // buttons cover both.
    const QList<QPair<QPushButton *, Qt::Key>> presses = {{cmdAnteprima(e), Qt::Key_Return}, {cmdStampa(e), Qt::Key_Enter}};
    for (const auto &[button, key] : presses) {
        // Without this the second key press could pass on the record left by the first.
        ReportRun::clearLastRun();
        button->setFocus();
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, key);
        const std::optional<zelvar::printing::RunRecord> run = ReportRun::lastRun();
        QVERIFY2(run, qPrintable(button->objectName()));
        QCOMPARE(run->destination, button == cmdAnteprima(e) ? 0 : 1);
    }
    cmdAnnulla(e)->setFocus();
    QTest::keyClick(cmdAnnulla(e), Qt::Key_Return);
    QTRY_VERIFY(!Elenchi::existing());
}

void TestElenchi::badDateStopsTheRun_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message");
    // Order and letters of the forms follow the language. Both examples show the same day, 31
    // January 2026: 31/01/26 here and 01/31/26 in the English row.
    QTest::newRow("Italian") << 0 << "it_IT"
                             << u"Formato errato!\nScrivere la data in una di queste forme: ggmmaa, ggmmaaaa, gg/mm/aa, "
                                "gg/mm/aaaa (per esempio 31/01/26)."_s;
    QTest::newRow("English") << 1000 << "en_US"
                             << u"Wrong format!\nType the date in one of these forms: mmddyy, mmddyyyy, mm/dd/yy, "
                                "mm/dd/yyyy (for example 01/31/26)."_s;
}

void TestElenchi::badDateStopsTheRun()
{
    QFETCH(int, offset);
    QFETCH(QString, locale);
    QFETCH(QString, message);
    // Language and locale are changed together and before the dialog opens, because the expected
    // message depends on the row's pair of them.
    zelvar::OffsetLingua = qint16(offset);
    QLocale::setDefault(QLocale(locale));
    Elenchi *e = openDialog();
    // A one-digit month is none of the forms: the message names them.
    for (const char *typed : {"31/1/26", "1/12/97"}) {
        MessageBox::clearShown();
        // The text is set without the focus ever entering the box, so the refusal comes from the
        // button's own check and not from the one on leaving.
        txtAData(e)->setText(QString::fromLatin1(typed));
        cmdAnteprima(e)->click();
        QVERIFY(!ReportRun::lastRun());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, message);
        // The focus is taken to the box at fault, though the user pressed a button.
        QCOMPARE(QApplication::focusWidget(), txtAData(e));
    }
    // initTestCase sets the locale only once and cleanup resets only the language, so the tests
    // that follow rely on this line.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    zelvar::OffsetLingua = 0;
}

void TestElenchi::printerSetUp()
{
    Elenchi *e = openDialog();
    // The answer is queued first, because triggering the entry asks for it at once.
    CommonDialog::queueCancel();
    mnuFileImposta(e)->trigger();
    QCOMPARE(CommonDialog::asked().size(), 1);
    QVERIFY(!e->chosenPrinter()); // a cancelled set-up changes nothing and says nothing
    QVERIFY(MessageBox::shown().isEmpty());

    CommonDialog::queueChoice(QString());
    mnuFileImposta(e)->trigger();
    QPrinter *printer = e->chosenPrinter();
    QVERIFY(printer);
    // The next print run goes to the printer chosen there.
    const QString out = m_dir->filePath(QStringLiteral("stampante.pdf"));
    // The pointer is the dialog's own printer, so settings made here hold for its next run.
    // Printing to a file needs no real device and leaves something to check.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(out);
    // A captured run would write no file, and the size check below needs one.
    ReportRun::setCaptureForTests(false);
    cmdStampa(e)->click();
    QVERIFY(MessageBox::shown().isEmpty());
    QVERIFY(QFileInfo(out).size() > 0);
    // Written as PDF, yet still a print run: the destination tells which command was used, not the
    // format.
    QCOMPARE(ReportRun::lastRun()->destination, 1);

    // The choice outlives the window: a window opened again prints there.
    e->close();
    QTRY_VERIFY(!Elenchi::existing());
    // Removed so that the size check at the end can only be met by the second run.
    QVERIFY(QFile::remove(out));
    e = openDialog();
    // The very same object, so closing the window must not delete it and the new window must pick
    // it up.
    QCOMPARE(e->chosenPrinter(), printer);
    cmdStampa(e)->click();
    QVERIFY(MessageBox::shown().isEmpty());
    QVERIFY(QFileInfo(out).size() > 0);
}

void TestElenchi::closingWhilePreviewOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its Cancel") << "cancel";
    QTest::newRow("its close box") << "close";
    QTest::newRow("its Exit entry") << "exit entry";
    QTest::newRow("the program's Exit") << "program exit";
}

void TestElenchi::closingWhilePreviewOpen()
{
    // Modality does not stop a press that comes through the accessibility
    // bus: the window must not be deleted under the preview it owns.
    QFETCH(QString, how);
    // The dialog gets a main window as parent here, since one of the ways to close goes through
    // that window's own exit.
    zelvar::frmZelvarino main;
    Elenchi *e = Elenchi::instance(&main);
    e->Avvia(m_dbPath);
    // Turns null when the window is deleted, so the checks below can look without touching freed
    // memory.
    QPointer<Elenchi> window = e;
    ReportRun::setCaptureForTests(false);
    // Prepared before the preview is opened, because the click that opens it does not return until
    // it has closed. The function given here acts while the preview is up, and the result records
    // what was seen.
    const auto tried = zelvar::testing::closeUnderModal<QPrintPreviewDialog>(e, [&] {
        if (how == QLatin1String("cancel"))
            cmdAnnulla(e)->click();
        else if (how == QLatin1String("close"))
            e->close();
        else if (how == QLatin1String("exit entry"))
            mnuFileFine(e)->trigger();
        else
            main.mnuFine_Click();
    });
    cmdAnteprima(e)->click(); // returns when the preview has closed
    if (how == QLatin1String("program exit"))
        zelvar::testing::runApplicationLoopOnce();
    QVERIFY(tried->dialogSeen);
    // Whichever way was tried, the window must still exist when the click handler returns to it.
    QVERIFY(window);
    if (how != QLatin1String("program exit"))
        QVERIFY(tried->stayedOpen);
    // Carries out deletions that were only put off. The window may vanish here, hence the test of
    // the pointer before closing it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without a dialog open it closes as always.
    if (window)
        window->close();
    QTRY_VERIFY(!Elenchi::existing());
}

void TestElenchi::exportPdf()
{
    Elenchi *e = openDialog();
    ReportRun::setCaptureForTests(false);
    // Chosen without an extension: the export has to add .pdf itself, and the file is looked for
    // under that name below.
    const QString chosen = m_dir->filePath(QStringLiteral("elenco"));
    CommonDialog::queueChoice(chosen);
    mnuFileEsportaPdf(e)->trigger();
    const QList<CommonDialog::Asked> asked = CommonDialog::asked();
    QCOMPARE(asked.size(), 1);
    // It must be a save dialog, as the file need not exist yet.
    QVERIFY(asked.first().save);
    QCOMPARE(asked.first().title, zelvar::text(293));
    QCOMPARE(asked.first().filter, zelvar::text(294));
    QVERIFY(MessageBox::shown().isEmpty());
    QFile pdf(chosen + QStringLiteral(".pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes, so this shows that a document was written and not
    // just an empty file.
    QVERIFY(pdf.read(5) == "%PDF-");
    QCOMPARE(ReportRun::lastRun()->destination, 2);

    // A cancelled save dialog runs nothing.
    ReportRun::clearLastRun();
    CommonDialog::queueCancel();
    mnuFileEsportaPdf(e)->trigger();
    QVERIFY(!ReportRun::lastRun());
    QVERIFY(MessageBox::shown().isEmpty());
}

// Supplies main() with a QApplication and runs the slots. The moc file has to be included because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestElenchi)
#include "test_elenchi.moc"
