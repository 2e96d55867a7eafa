// The main window writes nothing the user did not confirm: every transition
// of the mode table, from every mode, with and without edits typed before it,
// checked against the register files; the register number never typed; a
// long description kept whole; the keyboard way to O.K.; the program ending
// with its last window.

#include "MainWindowFixture.h"
#include "ModalDialogs.h"

#include "documents/Videoscrittura.h"
#include "documents/frmImpostaVideoscrittura.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

enum class Step {
    Add, Search, Confirm, Abort, Delete, Next, First, LeaveField, SelectOther, Close, Exit, Type
};

const QList<QPair<const char *, Step>> kEvents = {
    {"Add", Step::Add},         {"Search", Step::Search},     {"Confirm", Step::Confirm},
    {"Abort", Step::Abort},     {"Delete", Step::Delete},     {"Next", Step::Next},
    {"First", Step::First},     {"LeaveField", Step::LeaveField}, {"SelectOther", Step::SelectOther},
    {"Close", Step::Close},     {"Exit", Step::Exit},
};

// The ways into each mode of the table, as steps from a fresh start.
const QList<QPair<const char *, QList<Step>>> kStates = {
    {"idle", {}},
    {"idle after an aborted add to a selection",
     {Step::Search, Step::Confirm, Step::Add, Step::Type, Step::Abort}},
    {"idle after abort of a search", {Step::Search, Step::Type, Step::Abort}},
    {"adding", {Step::Add}},
    {"adding to a selection", {Step::Search, Step::Confirm, Step::Add}},
    {"searching", {Step::Search}},
    {"browsing", {Step::Search, Step::Confirm}},
    {"browsing a new entry", {Step::Add, Step::Type, Step::Confirm}},
    {"editing", {Step::Search, Step::Confirm, Step::Type}},
    {"editing after its confirm", {Step::Search, Step::Confirm, Step::Type, Step::Confirm}},
};

// Every row of a register file, every field, in key order.
QStringList snapshot(const QString &path)
{
    auto d = engine::Database::open(path);
    if (!d)
        return {QStringLiteral("<cannot open>")};
    auto rs = d->openRecordset(QStringLiteral("select * from Zelvarino order by Indice"),
                               engine::RecordsetType::Snapshot);
    if (!rs)
        return {QStringLiteral("<cannot read>")};
    QStringList rows;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (const engine::Field &f : rs->tableDef().fields)
            values << f.name + u'=' + rs->value(f.name).toString();
        rows << values.join(u'|');
    }
    return rows;
}

bool typeable(QWidget *w)
{
    auto *e = qobject_cast<QLineEdit *>(w);
    return w->isEnabled() && e && !e->isReadOnly();
}

QAbstractButton *navButton(frmZelvarino &w, const char *name)
{
    return w.Data1()->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

struct Window {
    Workplace wp;
    QString other; // a second register file, for the select command
    std::unique_ptr<frmZelvarino> w;
    Window()
    {
        wp.configure();
        for (int i = 1; i <= 3; ++i)
            Workplace::addRow(wp.db, QStringLiteral("Autore %1").arg(i), QDate(2026, 1, i),
                              QStringLiteral("2"), i);
        other = wp.root.path() + QStringLiteral("/altro.mdb");
        Workplace::createRegister(other);
        Workplace::addRow(other, QStringLiteral("Altro"), QDate(2026, 2, 1), QStringLiteral("1"), 1);
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        MessageBox::clearShown();
    }
    bool activate()
    {
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    QPushButton *b(const char *name) { return button(w.get(), name); }

    // What a user does; a disabled control does not react.
    void run(Step s)
    {
        switch (s) {
        case Step::Add: b("cmdAdd")->click(); break;
        case Step::Search: b("cmdRicerca")->click(); break;
        case Step::Confirm: b("cmdConferma")->click(); break;
        case Step::Abort: b("cmdAnnulla")->click(); break;
        case Step::Delete: b("cmdDelete")->click(); break; // the question is answered OK
        case Step::Next: navButton(*w, "navNext")->click(); break;
        case Step::First: navButton(*w, "navFirst")->click(); break;
        case Step::LeaveField:
            w->txtfields(Slot::Autore)->setFocus();
            QTest::keyClicks(w->txtfields(Slot::Autore), QStringLiteral("L"));
            w->txtfields(Slot::Data)->setFocus();
            break;
        case Step::SelectOther:
            platform::CommonDialog::queueChoice(other);
            w->mnuSeleziona_Click();
            break;
        case Step::Close: w->close(); break;
        case Step::Exit:
            w->mnuFine_Click();
            runApplicationLoopOnce();
            break;
        case Step::Type:
            // Keys into every field a user can type in, the number included,
            // and a click on the Fax box.
            for (int i : {Slot::Autore, Slot::Destinatario, Slot::Descrizione, Slot::Zelvarino})
                if (w->txtfields(i)->isVisible() && w->txtfields(i)->isEnabled())
                    QTest::keyClicks(w->txtfields(i), QStringLiteral("7"));
            if (auto *fax = child<QCheckBox>(w.get(), "chkFax"); fax->isVisible() && fax->isEnabled())
                fax->click();
            break;
        }
    }
};

// One step, checked against both files: only Confirm and Delete may change them.
void checkedStep(Window &t, Step s, const QString &where)
{
    const QStringList before = snapshot(t.wp.db), otherBefore = snapshot(t.other);
    const int modeBefore = t.w->Modo();
    const bool editingBefore = modeBefore == 9 && t.b("cmdConferma")->isEnabled();
    t.run(s);
    const QStringList after = snapshot(t.wp.db);
    QCOMPARE(snapshot(t.other), otherBefore);
    if (s == Step::Confirm) {
        if (after != before) {
            // A stored Confirm: a new entry, or the edits of the shown one.
            QVERIFY2(modeBefore == 1 || editingBefore, qPrintable(where));
            QCOMPARE(t.w->Modo(), 9);
            QCOMPARE(after.size(), before.size() + (modeBefore == 1 ? 1 : 0));
        }
    } else if (s == Step::Delete) {
        QVERIFY2(after == before || after.size() == before.size() - 1, qPrintable(where));
    } else if ((s == Step::Next || s == Step::First) && editingBefore) {
        // Leaving an edited entry stores it past Confirm's checks (or stays).
        QCOMPARE(after.size(), before.size());
    } else {
        QVERIFY2(after == before, qPrintable(where + QStringLiteral(": a stored row changed")));
    }
    // The register number is typed only as a search criterion.
    QVERIFY2(t.w->Modo() == 2 || !typeable(t.w->txtfields(Slot::Zelvarino)), qPrintable(where));
    // Idle shows no stored entry to move through.
    if (t.w->Modo() == 0)
        QVERIFY2(!t.w->Data1()->isEnabled() && !t.w->Data1()->recordset(), qPrintable(where));
}

QPlainTextEdit *descriptionBox(frmZelvarino &w)
{
    return qobject_cast<QPlainTextEdit *>(w.txtfields(Slot::Descrizione));
}

} // namespace

class TestModeTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTransition_data();
    void everyTransition();
    void numberNeverTyped();
    void longDescriptionKeptWhole();
    void typingLimit_data();
    void typingLimit();
    void tabFromDescriptionReachesOk();
    void requiredBeforeDateForm_data();
    void requiredBeforeDateForm();
    void closingKeepsSettingsDialog();
    void exitAsksForUnsavedSettings();
    void closeBoxWhileConfirmMessageOpen();
};

void TestModeTable::everyTransition_data()
{
    QTest::addColumn<QList<Step>>("prefix");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<Step>("event");
    for (const auto &[state, prefix] : kStates)
        for (const auto &[name, event] : kEvents)
            for (bool typed : {false, true})
                QTest::addRow("%s, %s%s", state, typed ? "typed, " : "", name) << prefix << typed << event;
}

void TestModeTable::everyTransition()
{
    QFETCH(QList<Step>, prefix);
    QFETCH(bool, typed);
    QFETCH(Step, event);
    Window t;
    QVERIFY(t.activate());
    QList<Step> steps = prefix;
    if (typed)
        steps << Step::Type;
    steps << event;
    // After the event, a move shows whether anything is still waiting to be
    // written where it should not.
    if (event != Step::Close && event != Step::Exit)
        steps << Step::Next;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        checkedStep(t, steps.at(i), QStringLiteral("step %1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
    if (event == Step::Close)
        QVERIFY(!t.w->isVisible());
}

void TestModeTable::numberNeverTyped()
{
    Window t;
    QVERIFY(t.activate());
    auto *number = qobject_cast<QLineEdit *>(t.w->txtfields(Slot::Zelvarino));
    t.b("cmdRicerca")->click();
    QVERIFY(typeable(number)); // a number is a search criterion
    QTest::keyClicks(number, QStringLiteral("2"));
    t.b("cmdAnnulla")->click();
    QVERIFY(!typeable(number));
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, QStringLiteral("Rossi"));
    t.w->setFieldText(Slot::Destinatario, QStringLiteral("Bianchi"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(t.w->fieldText(Slot::Zelvarino), QStringLiteral("4"));
    QVERIFY(!typeable(number));
    // An edit of the new entry cannot give it the number of another.
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("1"));
    QTest::keyClick(number, Qt::Key_Backspace);
    QCOMPARE(number->text(), QStringLiteral("4"));
    t.w->setFieldText(Slot::Destinatario, QStringLiteral("Verdi"));
    t.b("cmdConferma")->click();
    QVERIFY(!typeable(number));
    auto db = engine::Database::open(t.wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Zelvarino = 4"));
    QCOMPARE(rs->recordCount(), 1);
    QCOMPARE(rs->value(QStringLiteral("Destinatario")).toString(), QStringLiteral("Verdi"));
}

void TestModeTable::longDescriptionKeptWhole()
{
    Window t;
    // Line ends of every kind, a tab and a Unicode separator: the box shows
    // them as plain line breaks, the stored text keeps them.
    QString text;
    while (text.size() < 12000)
        text += QStringLiteral("Riga\r\nseconda\rterza\tcolonna") + QChar(0x2028) + QStringLiteral("èé ");
    text.truncate(12000);
    {
        auto db = engine::Database::open(t.wp.db);
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Zelvarino = 1"));
        QVERIFY(rs->edit());
        QVERIFY(rs->setValue(QStringLiteral("Descrizione"), text));
        QVERIFY(rs->update());
    }
    const auto stored = [&t] {
        auto db = engine::Database::open(t.wp.db);
        auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Zelvarino = 1"));
        return rs->value(QStringLiteral("Descrizione")).toString();
    };
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->fieldText(Slot::Autore), QStringLiteral("Autore 1"));
    QVERIFY(t.w->fieldText(Slot::Descrizione).size() >= 11000); // shown, not cut at 10000

    // An edit of another field, confirmed, then one stored by a move.
    t.w->setFieldText(Slot::Autore, QStringLiteral("Cambiato"));
    t.b("cmdConferma")->click();
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(stored(), text);
    t.w->setFieldText(Slot::Destinatario, QStringLiteral("Altro"));
    navButton(*t.w, "navNext")->click();
    QCOMPARE(t.w->fieldText(Slot::Autore), QStringLiteral("Autore 2"));
    QCOMPARE(stored(), text);

    // An edit of the description stores exactly what the box holds.
    navButton(*t.w, "navFirst")->click();
    QPlainTextEdit *box = descriptionBox(*t.w);
    box->moveCursor(QTextCursor::Start);
    QTest::keyClick(box, Qt::Key_Delete);
    const QString shown = box->toPlainText();
    t.b("cmdConferma")->click();
    QCOMPARE(stored(), shown);
    QCOMPARE(stored().size(), shown.size());
}

void TestModeTable::typingLimit_data()
{
    QTest::addColumn<int>("start");    // characters in the box
    QTest::addColumn<int>("selected"); // selected at its end
    QTest::addColumn<bool>("paste");   // paste, or type key by key
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");
    QTest::newRow("typed up to the limit") << 9998 << 0 << false << "abc" << 10000;
    QTest::newRow("typed at the limit") << 10000 << 0 << false << "a" << 10000;
    QTest::newRow("typed over a selection") << 10000 << 5 << false << "abcdefg" << 10000;
    QTest::newRow("line break at the limit") << 10000 << 0 << false << "\r" << 10000;
    QTest::newRow("pasted, cut to the room") << 9990 << 0 << true << "0123456789ABCDEFGHIJ" << 10000;
    QTest::newRow("pasted over a selection") << 10000 << 10 << true << "0123456789ABCDEFGHIJ" << 10000;
    QTest::newRow("pasted with a tab") << 0 << 0 << true << "a\tb" << 3;
    QTest::newRow("longer stored text, typed") << 12000 << 0 << false << "x" << 12000;
    QTest::newRow("longer stored text, pasted") << 12000 << 0 << true << "x" << 12000;
}

void TestModeTable::typingLimit()
{
    QFETCH(int, start);
    QFETCH(int, selected);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(int, expected);
    Window t;
    t.b("cmdAdd")->click();
    QPlainTextEdit *box = descriptionBox(*t.w);
    t.w->setFieldText(Slot::Descrizione, QString(start, u'x'));
    QTextCursor c = box->textCursor();
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, selected);
    box->setTextCursor(c);
    if (paste) {
        QGuiApplication::clipboard()->setText(input);
        box->paste();
    } else {
        QTest::keyClicks(box, input);
    }
    QCOMPARE(box->toPlainText().size(), expected);
    if (input.contains(u'\t'))
        QVERIFY(box->toPlainText().contains(u'\t'));
}

void TestModeTable::tabFromDescriptionReachesOk()
{
    Window t;
    QVERIFY(t.activate());
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, QStringLiteral("Rossi"));
    t.w->setFieldText(Slot::Destinatario, QStringLiteral("Bianchi"));
    QPlainTextEdit *box = descriptionBox(*t.w);
    box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QTest::keyClicks(box, QStringLiteral("Nota"));
    QTest::keyClick(box, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), t.b("cmdConferma"));
    QCOMPARE(t.w->fieldText(Slot::Descrizione), QStringLiteral("Nota"));
    // And the entry is finished from the keyboard.
    QTest::keyClick(t.b("cmdConferma"), Qt::Key_Space);
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(entryCount(t.wp.db), 4);
}

void TestModeTable::requiredBeforeDateForm_data()
{
    QTest::addColumn<bool>("edit"); // a shown entry, or a new one
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("message");
    for (bool edit : {false, true}) {
        const char *kind = edit ? "edit" : "new";
        QTest::addRow("%s: empty", kind) << edit << "" << 125;
        QTest::addRow("%s: no such day", kind) << edit << "31/02/2026" << 127;
        QTest::addRow("%s: letters", kind) << edit << "ieri" << 127;
        QTest::addRow("%s: a blank", kind) << edit << " " << 127;
    }
}

void TestModeTable::requiredBeforeDateForm()
{
    QFETCH(bool, edit);
    QFETCH(QString, date);
    QFETCH(int, message);
    Window t;
    QVERIFY(t.activate());
    const QStringList before = snapshot(t.wp.db);
    if (edit) {
        t.b("cmdRicerca")->click();
        t.b("cmdConferma")->click();
    } else {
        t.b("cmdAdd")->click();
        t.w->setFieldText(Slot::Autore, QStringLiteral("Rossi"));
        t.w->setFieldText(Slot::Destinatario, QStringLiteral("Bianchi"));
    }
    t.w->setFieldText(Slot::Data, date);
    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::lastShown().text, rawText(message));
    QTRY_COMPARE(QApplication::focusWidget(), t.w->txtfields(Slot::Data));
    QCOMPARE(snapshot(t.wp.db), before);
    if (edit) {
        // Leaving the entry runs the same checks and stays on it.
        MessageBox::clearShown();
        navButton(*t.w, "navNext")->click();
        QCOMPARE(MessageBox::lastShown().text, rawText(message));
        QCOMPARE(t.w->fieldText(Slot::Autore), QStringLiteral("Autore 1"));
        QCOMPARE(snapshot(t.wp.db), before);
    }
}

void TestModeTable::closingKeepsSettingsDialog()
{
    Window t;
    QVERIFY(documents::writeVideoscrittura(documents::Videoscrittura()));
    t.w->mnuVideoscrittura_Click();
    QPointer<documents::frmImpostaVideoscrittura> dlg = documents::frmImpostaVideoscrittura::openDialog();
    QVERIFY(dlg && dlg->isVisible());
    auto *comando = dlg->findChild<QLineEdit *>(QStringLiteral("txtComando"));
    comando->setText(QStringLiteral("oowriter"));
    t.w->close();
    QVERIFY(!t.w->isVisible());
    QVERIFY(!t.w->ending()); // the program goes on with its last window
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(comando->text(), QStringLiteral("oowriter"));
    QVERIFY(dlg->hasUnsavedEdits());
    // Saving still works, and closing that last window ends the program.
    dlg->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    documents::Videoscrittura v;
    QVERIFY(documents::readVideoscrittura(documents::VideoscritturaLines, &v));
    QCOMPARE(v.comando, QStringLiteral("oowriter"));
    QTRY_VERIFY(!dlg);
    QTRY_VERIFY(t.w->ending());
}

void TestModeTable::exitAsksForUnsavedSettings()
{
    Window t;
    t.w->mnuVideoscrittura_Click();
    QPointer<documents::frmImpostaVideoscrittura> dlg = documents::frmImpostaVideoscrittura::openDialog();
    QVERIFY(dlg);
    // Nothing edited: Exit ends without a question.
    {
        frmZelvarino other;
        other.mnuFine_Click();
        runApplicationLoopOnce();
        QVERIFY(other.ending());
        QVERIFY(MessageBox::shown().isEmpty());
    }
    dlg->findChild<QLineEdit *>(QStringLiteral("txtMaster"))->setText(QStringLiteral("/srv/master.odt"));
    MessageBox::setNextAnswer(MessageBox::AnswerNo);
    t.w->mnuFine_Click();
    runApplicationLoopOnce();
    QCOMPARE(MessageBox::lastShown().text, rawText(330));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::YesNo);
    QVERIFY(!t.w->ending());
    QVERIFY(dlg && dlg->isVisible());
    MessageBox::setNextAnswer(MessageBox::AnswerYes);
    t.w->mnuFine_Click();
    runApplicationLoopOnce();
    QVERIFY(t.w->ending());
    delete dlg.data();
}

void TestModeTable::closeBoxWhileConfirmMessageOpen()
{
    // The close box pressed (through the accessibility bus) while Confirm's
    // message is open must not pull the record set from under Confirm.
    Window t;
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Destinatario, QStringLiteral("Bianchi"));
    MessageBox::setTestMode(false);
    const auto tried = closeUnderModal<QMessageBox>(t.w.get(), [&t] { t.w->close(); });
    t.b("cmdConferma")->click(); // message 125, then back in the entry
    MessageBox::setTestMode(true);
    QVERIFY(tried->dialogSeen);
    QVERIFY(tried->stayedOpen);
    QVERIFY(!t.w->ending());
    QCOMPARE(t.w->Modo(), 1);
    QVERIFY(t.w->Data1()->recordset());
    t.w->setFieldText(Slot::Autore, QStringLiteral("Rossi"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(entryCount(t.wp.db), 4);
}

QTEST_MAIN(TestModeTable)
#include "test_modetable.moc"
