// Layout of the three dialogs against their design (15 twips = 1 pixel), tab
// order, and each as shown in both languages: every control inside its
// window, every caption whole and painted; the same for the main window in
// each of its modes and for the windows it opens. The pictures go to
// $ZELVAR_SHOTS_DIR when it is set.
#include "../app/MainWindowFixture.h"
#include "platform/OpenRegister.h"
#include "Shots.h"
#include "app/HistoryWindow.h"
#include "app/SelectionWindow.h"
#include "documents/ArchiveCheckWindow.h"
#include "printing/Elenchi.h"
#include "printing/DailyRegisterWindow.h"
#include "dialogs/Parametri.h"
#include "dialogs/frmInformazioniSu.h"
#include "dialogs/frmSelezionaLingua.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Forms.h"

#include <QDir>
#include <QLocale>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using namespace zelvar;

namespace {

// Builds the dialogs by name and checks, row by row, their geometry, their place on the screen,
// their tab order and their look in two languages. makeDialog, px and tabChain serve those tests;
// windows() instead starts the main window on a temporary register and clicks it into the mode its
// row names. Controls are found by object name, so renaming a widget means changing its rows too.
// The language and the default locale are process-wide: the tests that change them set them before
// building a window and put them back at the end.
std::unique_ptr<QDialog> makeDialog(const QString &name)
{
    // A name that matches no test below falls through to a plain Parametri, so a mistyped window
    // in a data row shows up as wrong results, not as a missing dialog.
    if (name == QLatin1String("frmSelezionaLingua"))
        return std::make_unique<frmSelezionaLingua>(nullptr, std::function<void()>{});
    if (name == QLatin1String("frmInformazioniSu"))
        return std::make_unique<frmInformazioniSu>(nullptr);
    auto p = std::make_unique<Parametri>(nullptr, Parametri::ImpostaSwitches{});
    // On a register with a numbering rule of its own, the rule is said below the buttons.
    if (name == QLatin1String("ParametriRegistro"))
        p->setRegisterRule(Parametri::RegisterRule{u"ufficio.lan:5432/registro"_s, {true, false}, {}});
    // Both variants end here, so the row with a register rule differs from the ordinary one only
    // by the rule set above.
    p->Prepara(QDir::tempPath());
    return p;
}

// The division drops any remainder, so measures should be multiples of 15: px(840, 120, 1935, 255)
// is a rectangle of 129 x 17 pixels at (56, 8).
QRect px(int l, int t, int w, int h) { return QRect(l / 15, t / 15, w / 15, h / 15); }

// Qt keeps the focus chain as a ring; one turn from first collects the named widgets that accept
// Tab. Visibility and enabled state are not looked at, and another starting widget gives the same
// names rotated.
QStringList tabChain(QWidget *first)
{
    QStringList chain;
    QWidget *w = first;
    // The condition has to come after the step: w starts out equal to first, and a test at the top
    // would end the walk with an empty chain.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty())
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    return chain;
}

} // namespace

// Qt Test pairs each test with its _data slot by name and runs it once for each row added there;
// initTestCase runs once before them.
class TestDialogShots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void layout_data();
    void layout();
    void centred_data();
    void centred();
    void tabOrder_data();
    void tabOrder();
    void shots_data();
    void shots();
    void windows_data();
    void windows();
};

void TestDialogShots::initTestCase()
{
    // Fixed values, so that whatever a dialog prints from them is the same on every machine.
    NomeDatabase = QStringLiteral("/home/ufficio/Zelvar/registro.sqlite");
    VersioneProgramma = 221;
}

void TestDialogShots::layout_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control"); // empty: the window's client area
    QTest::addColumn<QRect>("rect");

    // Rows without a control give only a size to compare, here 198 x 131 pixels; the position on
    // the screen is left to centred().
    QTest::newRow("lingua") << "frmSelezionaLingua" << "" << px(0, 0, 2970, 1965);
    QTest::newRow("Picture1") << "frmSelezionaLingua" << "Picture1" << px(120, 0, 615, 495);
    QTest::newRow("optItaliano") << "frmSelezionaLingua" << "optItaliano" << px(840, 120, 1935, 255);
    QTest::newRow("Picture2") << "frmSelezionaLingua" << "Picture2" << px(120, 480, 615, 495);
    QTest::newRow("optInglese") << "frmSelezionaLingua" << "optInglese" << px(840, 600, 1935, 255);
    QTest::newRow("Picture3") << "frmSelezionaLingua" << "Picture3" << px(120, 960, 615, 495);
    QTest::newRow("optUSA") << "frmSelezionaLingua" << "optUSA" << px(840, 960, 1935, 375);
    QTest::newRow("lingua cmdOK") << "frmSelezionaLingua" << "cmdOK" << px(600, 1560, 1575, 375);

    QTest::newRow("about") << "frmInformazioniSu" << "" << px(0, 0, 6330, 4185);
    QTest::newRow("lblInformazioni") << "frmInformazioniSu" << "lblInformazioni" << px(0, 0, 6255, 3015);
    QTest::newRow("about cmdOK") << "frmInformazioniSu" << "cmdOK" << px(2400, 3600, 1215, 495);

    // Parametri: positions are inside the client area below the menu bar.
    QTest::newRow("parametri") << "Parametri" << "client" << px(0, 0, 4140, 1500);
    // For the two check boxes the width, 225 and 265 pixels, is a minimum; layout() accepts more
    // when the caption asks for it.
    QTest::newRow("chk1") << "Parametri" << "chk1" << px(240, 120, 3375, 255);
    QTest::newRow("chk2") << "Parametri" << "chk2" << px(240, 600, 3975, 255);
    QTest::newRow("cmdConferma") << "Parametri" << "cmdConferma" << px(480, 1080, 1335, 255);
    QTest::newRow("cmdAnnulla") << "Parametri" << "cmdAnnulla" << px(2400, 1080, 1335, 255);
}

void TestDialogShots::layout()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, rect);
    auto dlg = makeDialog(window);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    if (control.isEmpty()) {
        QCOMPARE(dlg->size(), rect.size());
        return;
    }
    // The search goes through the whole tree, so it also reaches controls inside the client area;
    // their positions are relative to their parent, not to the dialog.
    auto *w = dlg->findChild<QWidget *>(control);
    QVERIFY2(w, qPrintable(control));
    if (control == QLatin1String("client")) {
        // Sits right below the menu bar and fills the rest of the window; it
        // is wider than designed only when a caption needs the room.
        auto *bar = dlg->findChild<QWidget *>(QStringLiteral("menuBar"));
        QVERIFY(bar);
        QCOMPARE(w->height(), rect.height());
        QVERIFY(w->width() >= rect.width());
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a bar 22 high at the
        // top has bottom() 21 and the client area starts at 22.
        QCOMPARE(w->y(), bar->geometry().bottom() + 1);
        QCOMPARE(dlg->size(), QSize(w->width(), bar->height() + rect.height()));
        int expected = rect.width();
        for (const auto &[box, designWidth] : {std::pair{"chk1", 225}, std::pair{"chk2", 265}}) {
            auto *c = w->findChild<QWidget *>(QLatin1String(box));
            QVERIFY(c);
            // Only a box that outgrew its design may widen the window: chk2 as designed already
            // ends at 16 + 265 = 281, past the 276 of the client area. A grown box gets its left
            // margin again on the right, so chk2 at 300 wide asks for 316 + 16 = 332.
            if (c->width() > designWidth)
                expected = qMax(expected, c->geometry().right() + 1 + c->x());
        }
        QCOMPARE(w->width(), expected);
        return;
    }
    if (control.startsWith(QLatin1String("chk"))) {
        // The check boxes keep their place and grow to the right to show their whole caption.
        QCOMPARE(w->pos(), rect.topLeft());
        QCOMPARE(w->height(), rect.height());
        QCOMPARE(w->width(), qMax(rect.width(), w->sizeHint().width()));
        return;
    }
    // Every other control has to match its design exactly, place and size.
    QCOMPARE(w->geometry(), rect);
}

void TestDialogShots::centred_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("lingua") << "frmSelezionaLingua";
    QTest::newRow("about") << "frmInformazioniSu";
    QTest::newRow("parametri") << "Parametri";
}

void TestDialogShots::centred()
{
    QFETCH(QString, window);
    // The pretended screen is 1000 x 800 pixels, the numbers used below. It is set before the
    // dialog is built, which is when the place is worked out, and cleared before the first check,
    // because a failing check returns at once and would leave it to later tests.
    setScreenSizeTwipsForTests(QSize(15000, 12000));
    auto dlg = makeDialog(window);
    setScreenSizeTwipsForTests(std::nullopt);
    const QSize s = dlg->size();
    QVERIFY(s.width() > 100 && s.height() > 100);
    // Placed at load by the window's design size, before it is shown.
    QVERIFY(qAbs(dlg->x() - (1000 - s.width()) / 2) <= 1);
    // A dialog 131 high has its exact middle at 334.5, which the integer division makes 334; the
    // one pixel of slack allows for rounding the other way.
    QVERIFY(qAbs(dlg->y() - (800 - s.height()) / 2) <= 1);
}

void TestDialogShots::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("chain");
    // Starts at the button and runs through the options from the bottom up, the reverse of their
    // places in the window.
    QTest::newRow("lingua") << u"frmSelezionaLingua"_s << QStringList{u"cmdOK"_s, u"optUSA"_s, u"optInglese"_s, u"optItaliano"_s};
    QTest::newRow("about") << u"frmInformazioniSu"_s << QStringList{u"cmdOK"_s};
    QTest::newRow("parametri") << u"Parametri"_s << QStringList{u"chk1"_s, u"chk2"_s, u"cmdConferma"_s, u"cmdAnnulla"_s};
}

void TestDialogShots::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(QStringList, chain);
    auto dlg = makeDialog(window);
    auto *first = dlg->findChild<QWidget *>(chain.first());
    QVERIFY(first);
    QCOMPARE(tabChain(first), chain);
    // The window opens with the focus on the first control of the order.
    dlg->show();
    // QApplication::focusWidget() is null while no window of the program is active, so activation
    // is awaited before the focus is compared.
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    QTRY_COMPARE(QApplication::focusWidget(), first);
}

void TestDialogShots::shots_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("offset");
    // The last name is no class of its own: makeDialog turns it into Parametri with a register
    // rule.
    for (const char *w : {"frmSelezionaLingua", "frmInformazioniSu", "Parametri", "ParametriRegistro"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 it").arg(QLatin1String(w)))) << QString::fromLatin1(w) << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1 en").arg(QLatin1String(w)))) << QString::fromLatin1(w) << 1000;
    }
}

void TestDialogShots::shots()
{
    QFETCH(QString, window);
    QFETCH(int, offset);
    // Language and locale come before makeDialog, so that captions and formats read during
    // construction are already the right ones.
    OffsetLingua = qint16(offset);
    QLocale::setDefault(QLocale(offset == 0 ? QLocale::Italian : QLocale::English,
                                offset == 0 ? QLocale::Italy : QLocale::UnitedStates));
    auto dlg = makeDialog(window);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    const QString shot = QStringLiteral("%1_%2").arg(window, offset == 0 ? QStringLiteral("it") : QStringLiteral("en"));
    // The problems are joined into one text and compared with an empty one, so a failure prints
    // them all together.
    QCOMPARE(zelvar::testing::layoutProblems(dlg.get(), shot).join(u'\n'), QString());
    OffsetLingua = 0;
    QLocale::setDefault(QLocale::system());
}

void TestDialogShots::windows_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("offset");
    // windows() reads these names by whole, prefix and suffix: "main adding incoming" first
    // presses cmdAdd, then picks optIn. "main idle" matches no branch and leaves the window as
    // started.
    for (const char *w : {"main idle", "main adding", "main adding incoming", "main fax", "main searching", "main selection",
                          "main editing incoming", "print list", "print list outgoing", "history", "archive check",
                          "selection list", "daily register"})
        for (const int offset : {0, 1000})
            QTest::addRow("%s %s", w, offset == 0 ? "it" : "en") << QString::fromLatin1(w) << offset;
}

void TestDialogShots::windows()
{
    QFETCH(QString, window);
    QFETCH(int, offset);
    testing::Workplace wp;
    // Here the language goes in through the settings, and the check after Avvia shows that the
    // program took it from there.
    wp.configure(false, false, QString::number(offset));
    // The history row asks for 41 and 2026, so this number and year must stay in step with that
    // call.
    testing::Workplace::addRow(wp.db, u"Rossi Mario"_s, QDate(2026, 3, 2), u"1"_s, 41, u"2"_s, true,
                               u"Studio Bianchi & Associati"_s);
    testing::Workplace::addRow(wp.db, u"Verdi Anna"_s, QDate(2026, 3, 3), u"2"_s, 17);
    QLocale::setDefault(QLocale(offset == 0 ? QLocale::Italian : QLocale::English,
                                offset == 0 ? QLocale::Italy : QLocale::UnitedStates));
    // The entry of a fax given on the command line, with its own instruction.
    QString fax;
    if (window == u"main fax") {
        fax = wp.root.path() + u"/arrivato.tif"_s;
        QFile f(fax);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The empty fourth value holds its place, keeping the viewer, the fax folder and its
        // suffix fifth to seventh. This has to be written before Avvia runs.
        settings::writeLines(wp.work + u"/videoscr.ini"_s, {u"writer"_s, wp.work, u".doc"_s, QString(), u"viewer"_s,
                                                            wp.root.path(), u".tif"_s});
    }
    frmZelvarino w;
    w.Avvia(fax);
    QCOMPARE(int(OffsetLingua), offset);
    // Fax filing must be on exactly when a file name was handed to Avvia.
    QCOMPARE(w.ArchiviazioneFax(), !fax.isEmpty());
    const auto press = [&w](const char *name) { testing::button(&w, name)->click(); };
    QWidget *shown = &w;
    // Declared after w and so destroyed first: a window that is a child of w leaves its parent's
    // list before w deletes its children.
    std::unique_ptr<QWidget> dialog;
    if (window.startsWith(u"main adding")) {
        press("cmdAdd");
        if (window.endsWith(u"incoming"))
            testing::child<QRadioButton>(&w, "optIn")->click();
    } else if (window == u"main searching") {
        press("cmdRicerca");
    } else if (window == u"main selection" || window == u"main editing incoming" || window == u"history"
               || window == u"selection list") {
        // These windows need found entries: confirming a search with nothing typed in leads to
        // mode 9, and history then takes its key from the current record.
        press("cmdRicerca");
        press("cmdConferma");
        QCOMPARE(w.Modo(), 9);
        if (window == u"main editing incoming")
            w.setFieldText(Slot::Descrizione, u"Nota"_s);
    }
    if (window.startsWith(u"print list")) {
        Elenchi *e = Elenchi::instance(&w);
        e->Avvia(NomeDatabase);
        if (window.endsWith(u"outgoing"))
            e->findChild<QRadioButton *>(u"opt2"_s)->click();
        shown = e;
    } else if (window == u"history") {
        auto *h = new HistoryWindow(&w, platform::OpenRegister::own(NomeDatabase));
        h->showEntry(w.Data1()->recordset()->currentKey(), 41, 2026);
        dialog.reset(h);
    } else if (window == u"archive check") {
        dialog = std::make_unique<documents::ArchiveCheckWindow>(&w, platform::OpenRegister::own(NomeDatabase));
    } else if (window == u"daily register") {
        dialog = std::make_unique<printing::DailyRegisterWindow>(&w, NomeDatabase);
    } else if (window == u"selection list") {
        shown = SelectionWindow::Mostra(&w, w.Data1());
    }
    // dialog owns only what was built here with new or make_unique; the print list and the
    // selection list come from their own static calls and are merely pointed at.
    if (dialog)
        shown = dialog.get();
    w.show();
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QString shot = QString(window).replace(u' ', u'_') + (offset == 0 ? u"_it"_s : u"_en"_s);
    QCOMPARE(testing::layoutProblems(shown, shot).join(u'\n'), QString());
    // The print list is a shared instance that does not end with this function's variables, so it
    // is closed before the next row.
    if (auto *e = Elenchi::existing())
        e->close();
    OffsetLingua = 0;
    QLocale::setDefault(QLocale::system());
}

QTEST_MAIN(TestDialogShots)
#include "test_dialog_shots.moc"
