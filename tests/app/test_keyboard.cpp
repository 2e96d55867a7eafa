// The main window from the keyboard: Enter presses the focused button, and
// the navigator's keys move through a selection.

#include "MainWindowFixture.h"

#include <QAbstractButton>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Drives the main window with simulated key presses over a small register of four entries, "Autore
// 1" to "Autore 4". Each test builds its own window, makes it active, brings it to a mode through
// button clicks, then sends keys and compares the mode and the field texts. The modes seen here
// are 0 idle, 1 adding, 2 searching and 9 showing entries. The rows are added before the window
// starts, and activation has to precede any check of the focus.
struct Window : StartedWindow {
    Window()
    {
        wp.configure();
        for (int i = 1; i <= 4; ++i)
            Workplace::addRow(wp.db, u"Autore %1"_s.arg(i), QDate(2026, 1, i), u"2"_s, i);
        start();
    }
    // Qt reports a focus widget only while a window of the program is active, so tests stop here
    // on false rather than fail later on a null focus.
    bool activate()
    {
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    QPushButton *b(const char *name) { return button(w.get(), name); }
    // Every entry shown, the first one current.
    void searchAll()
    {
        // No criterion is typed between the two clicks, so the search matches all four rows.
        b("cmdRicerca")->click();
        b("cmdConferma")->click();
    }
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void navigatorKeys_data();
    void navigatorKeys();
    void navigatorKeysFollowTheBar();
    void navigatorKeysKeepAnEditUnconfirmed();
};

void TestKeyboard::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mode"); // after the press
    QTest::newRow("Add, Return") << u"cmdAdd"_s << int(Qt::Key_Return) << 1;
    QTest::newRow("Add, keypad Enter") << u"cmdAdd"_s << int(Qt::Key_Enter) << 1;
    QTest::newRow("Search, Return") << u"cmdRicerca"_s << int(Qt::Key_Return) << 2;
    QTest::newRow("Search then Confirm") << u"cmdConferma"_s << int(Qt::Key_Return) << 9;
    QTest::newRow("Search then Cancel") << u"cmdAnnulla"_s << int(Qt::Key_Enter) << 0;
    // -1 is no mode: it marks the row whose press must close the window.
    QTest::newRow("Close, Return") << u"cmdClose"_s << int(Qt::Key_Return) << -1;
}

void TestKeyboard::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, mode);
    Window t;
    QVERIFY(t.activate());
    // Confirm and Cancel are tried from an open search, so that has to be started before the
    // button can be enabled and take the focus.
    if (button == u"cmdConferma" || button == u"cmdAnnulla")
        t.b("cmdRicerca")->click();
    auto *pressed = t.w->findChild<QPushButton *>(button);
    QVERIFY(pressed->isEnabled());
    pressed->setFocus();
    QCOMPARE(QApplication::focusWidget(), pressed);
    QTest::keyClick(pressed, Qt::Key(key));
    if (mode < 0)
        QVERIFY(!t.w->isVisible());
    else
        QCOMPARE(t.w->Modo(), mode);
}

void TestKeyboard::navigatorKeys_data()
{
    QTest::addColumn<QString>("focus"); // the control holding the focus
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("shown"); // the author shown afterwards
    const QList<QString> focuses = {u"cmdAdd"_s, u"txtfields_0"_s, u"txtfields_2"_s};
    for (const QString &focus : focuses) {
        const QByteArray f = focus.toLatin1();
        QTest::addRow("%s: next", f.constData()) << focus << QList<int>{Qt::Key_PageDown} << u"Autore 2"_s;
        // From Autore 1 the keys go to 2, then 3, then back to 2.
        QTest::addRow("%s: next twice, previous", f.constData())
            << focus << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << u"Autore 2"_s;
        QTest::addRow("%s: last", f.constData()) << focus << QList<int>{Qt::Key_End} << u"Autore 4"_s;
        QTest::addRow("%s: last, first", f.constData())
            << focus << QList<int>{Qt::Key_End, Qt::Key_Home} << u"Autore 1"_s;
        // There is nothing before the first entry, so the key leaves Autore 1 shown.
        QTest::addRow("%s: previous at the first", f.constData())
            << focus << QList<int>{Qt::Key_PageUp} << u"Autore 1"_s;
    }
    // The Note box keeps Ctrl+Home and Ctrl+End for its text.
    QTest::newRow("note: next") << u"txtfields_3"_s << QList<int>{Qt::Key_PageDown} << u"Autore 2"_s;
    // The text box uses up Ctrl+End to move its own cursor, so the entry stays at Autore 1.
    QTest::newRow("note: last is its own") << u"txtfields_3"_s << QList<int>{Qt::Key_End} << u"Autore 1"_s;
}

void TestKeyboard::navigatorKeys()
{
    QFETCH(QString, focus);
    QFETCH(QList<int>, keys);
    QFETCH(QString, shown);
    Window t;
    QVERIFY(t.activate());
    t.searchAll();
    // The expected authors in the rows all count from the first entry.
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Autore 1"_s);
    auto *holder = t.w->findChild<QWidget *>(focus);
    holder->setFocus();
    // The rows hold bare keys and Ctrl is added here. The focus is asked for again at each key, so
    // a later key goes wherever the move before it left the focus.
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(t.w->fieldText(Slot::Autore), shown);
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(buttonStates(t.w.get()), u"11100"_s); // a move, not an edit
}

void TestKeyboard::navigatorKeysFollowTheBar()
{
    // No bar, no move: one entry found, and a new entry being typed.
    Window t;
    QVERIFY(t.activate());
    t.b("cmdRicerca")->click();
    // Only one of the four rows matches this author, which leaves nothing to move through and
    // hides the bar.
    t.w->setFieldText(Slot::Autore, u"Autore 3"_s);
    t.b("cmdConferma")->click();
    QVERIFY(!t.w->Data1()->isVisible());
    QTest::keyClick(t.w->txtfields(Slot::Autore), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Autore 3"_s);
    QCOMPARE(t.w->Modo(), 9);

    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Nuovo"_s);
    // The typed author and mode 1 must both survive the key, or a half-typed entry would be lost.
    QTest::keyClick(t.w->txtfields(Slot::Autore), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Nuovo"_s);
    QCOMPARE(t.w->Modo(), 1);
}

void TestKeyboard::navigatorKeysKeepAnEditUnconfirmed()
{
    // The keys move as the bar does: an edit that fails Confirm's checks stays.
    Window t;
    QVERIFY(t.activate());
    t.searchAll();
    // February has no 31st day, so the date check refuses the entry when the move tries to leave
    // it.
    t.w->setFieldText(Slot::Data, u"31/02/2026"_s);
    QTest::keyClick(t.w->txtfields(Slot::Autore), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Autore 1"_s);
    // The refused date stays as typed, for the user to correct, and is not put back to the stored
    // one.
    QCOMPARE(t.w->fieldText(Slot::Data), u"31/02/2026"_s);
    QCOMPARE(MessageBox::lastShown().text, rawText(127));
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
