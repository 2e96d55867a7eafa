// Another register chosen (Open, Create) while something is typed in the
// main window: the typed entry stays open and is stored in the register it
// was begun in, the window says so, and the new register takes over at the
// navigator's next refresh.

#include "MainWindowFixture.h"

#include "app/HistoryWindow.h"

#include <QTreeWidget>

#include "engine/RegisterLocation.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

struct Window : StartedWindow {
    QString other;
    Window()
    {
        wp.configure();
        Workplace::addRow(wp.db, u"Primo"_s, QDate(2026, 1, 2), u"2"_s, 1);
        Workplace::addRow(wp.db, u"Secondo"_s, QDate(2026, 1, 3), u"2"_s, 2);
        other = wp.root.path() + u"/altro.mdb"_s;
        start();
    }
    QPushButton *b(const char *name) { return button(w.get(), name); }

    // The other register taken by the command named: "select" an existing
    // file with one entry, "create" a new empty one.
    void choose(const QString &command)
    {
        if (command == u"select") {
            Workplace::createRegister(other);
            Workplace::addRow(other, u"Altrove"_s, QDate(2026, 1, 5), u"2"_s, 1);
            platform::CommonDialog::queueChoice(other);
            w->mnuSeleziona_Click();
        } else {
            platform::CommonDialog::queueChoice(other);
            w->mnuCrea_Click();
        }
        QCOMPARE(NomeDatabase, other);
    }
    int otherCountBefore(const QString &command) const { return command == u"select" ? 1 : 0; }
};

// The values of a field of every entry of a register, in key order.
QStringList column(const QString &path, const QString &field)
{
    auto db = engine::Database::open(path);
    if (!db)
        return {u"<cannot open>"_s};
    auto rs = db->openRecordset(u"select * from Zelvarino order by Indice"_s, engine::RecordsetType::Snapshot);
    QStringList out;
    for (; rs && !rs->eof(); rs->moveNext())
        out << rs->value(field).toString();
    return out;
}

} // namespace

class TestRegisterChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newEntryStaysAndGoesWhereBegun_data();
    void newEntryStaysAndGoesWhereBegun();
    void editStaysAndGoesWhereShown_data();
    void editStaysAndGoesWhereShown();
    void cancelledEntryStoredNowhere();
    void criteriaSearchTheNewRegister();
    void shownSelectionIsLeft();
    void registerOfOpenEntryNotOverwritten();
    void backupTakesTheRegisterInUse_data();
    void backupTakesTheRegisterInUse();
    void historyOfTheShownEntryIsOfItsRegister_data();
    void historyOfTheShownEntryIsOfItsRegister();
};

void TestRegisterChange::newEntryStaysAndGoesWhereBegun_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("open") << u"select"_s;
    QTest::newRow("create") << u"create"_s;
}

void TestRegisterChange::newEntryStaysAndGoesWhereBegun()
{
    QFETCH(QString, command);
    Window t;
    const QString begun = t.wp.db;
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Rossi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.w->setFieldText(Slot::Descrizione, u"Lettera"_s);
    t.choose(command);
    if (QTest::currentTestFailed())
        return;
    // Nothing typed is gone, and the window says where it will go.
    QCOMPARE(t.w->Modo(), 1);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Rossi"_s);
    QCOMPARE(t.w->fieldText(Slot::Descrizione), u"Lettera"_s);
    QCOMPARE(buttonStates(t.w.get()), u"00011"_s);
    QCOMPARE(MessageBox::lastShown().text, rawText(501).arg(engine::RegisterLocation(begun).displayName()));

    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    QCOMPARE(column(begun, u"Autore"_s), QStringList({u"Primo"_s, u"Secondo"_s, u"Rossi"_s}));
    QCOMPARE(column(t.other, u"Autore"_s).size(), t.otherCountBefore(command));
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(t.w->fieldText(Slot::Zelvarino), u"3"_s);
    QCOMPARE(shownTexts(),
             QStringList({rawText(500).arg(u"3"_s, engine::RegisterLocation(begun).displayName(), engine::RegisterLocation(t.other).displayName())}));
    // Only that entry: no move through the register left, nor its Delete or
    // its documents opened as the new register's.
    QVERIFY(!t.w->Data1()->isEnabled());
    QCOMPARE(buttonStates(t.w.get()), u"11000"_s);
    QVERIFY(!button(t.w.get(), "cmdApri")->isEnabled());

    // The next Add is on the register chosen.
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Verdi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Neri"_s);
    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(column(t.other, u"Autore"_s).last(), u"Verdi"_s);
    QCOMPARE(column(begun, u"Autore"_s).size(), 3);
    QCOMPARE(buttonStates(t.w.get()), u"11100"_s);
    QVERIFY(button(t.w.get(), "cmdApri")->isEnabled());
}

void TestRegisterChange::editStaysAndGoesWhereShown_data() { newEntryStaysAndGoesWhereBegun_data(); }

void TestRegisterChange::editStaysAndGoesWhereShown()
{
    QFETCH(QString, command);
    Window t;
    const QString shown = t.wp.db;
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QVERIFY(t.w->Data1()->isEnabled());
    t.w->setFieldText(Slot::Destinatario, u"Corretto"_s);
    QCOMPARE(buttonStates(t.w.get()), u"00011"_s);
    t.choose(command);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(t.w->fieldText(Slot::Destinatario), u"Corretto"_s);
    QCOMPARE(buttonStates(t.w.get()), u"00011"_s);
    // A move would store the edit past its Confirm, into a register not in use.
    QVERIFY(!t.w->Data1()->isEnabled());
    QCOMPARE(MessageBox::lastShown().text, rawText(501).arg(engine::RegisterLocation(shown).displayName()));

    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    QCOMPARE(column(shown, u"Destinatario"_s), QStringList({u"Corretto"_s, u"Ditta"_s}));
    QCOMPARE(column(t.other, u"Destinatario"_s).size(), t.otherCountBefore(command));
    QCOMPARE(shownTexts(),
             QStringList({rawText(500).arg(u"1"_s, engine::RegisterLocation(shown).displayName(), engine::RegisterLocation(t.other).displayName())}));
    // Cancel of a further edit reloads it from its own register.
    t.w->setFieldText(Slot::Destinatario, u"Ancora"_s);
    t.b("cmdAnnulla")->click();
    QCOMPARE(t.w->fieldText(Slot::Destinatario), u"Corretto"_s);
    QCOMPARE(buttonStates(t.w.get()), u"11000"_s);
}

void TestRegisterChange::cancelledEntryStoredNowhere()
{
    Window t;
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Rossi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.choose(u"select"_s);
    t.b("cmdAnnulla")->click();
    QCOMPARE(t.w->Modo(), 0);
    QCOMPARE(column(t.wp.db, u"Autore"_s).size(), 2);
    QCOMPARE(column(t.other, u"Autore"_s).size(), 1);
    // Idle, then Add: on the register chosen.
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Gialli"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.b("cmdConferma")->click();
    QCOMPARE(column(t.other, u"Autore"_s), QStringList({u"Altrove"_s, u"Gialli"_s}));
}

void TestRegisterChange::criteriaSearchTheNewRegister()
{
    Window t;
    t.b("cmdRicerca")->click();
    t.w->setFieldText(Slot::Autore, u"Altrove"_s);
    t.choose(u"select"_s);
    QCOMPARE(t.w->Modo(), 2);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Altrove"_s);
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Altrove"_s);
    QCOMPARE(buttonStates(t.w.get()), u"11100"_s); // an entry of the register in use
}

void TestRegisterChange::shownSelectionIsLeft()
{
    // Nothing typed: the entries of the register left are not shown as if
    // they were the new one's.
    Window t;
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    t.choose(u"select"_s);
    QCOMPARE(t.w->Modo(), 0);
    QCOMPARE(t.w->fieldText(Slot::Autore), QString());
    QVERIFY(!t.w->Data1()->recordset());
    QCOMPARE(shownTexts(), QStringList());
}

void TestRegisterChange::registerOfOpenEntryNotOverwritten()
{
    Window t;
    const QString begun = t.wp.db;
    if (engine::Database::isServerLocation(begun))
        QSKIP("a server register is not a file to write over");
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Rossi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.choose(u"select"_s);
    MessageBox::clearShown();
    platform::CommonDialog::queueChoice(begun);
    t.w->mnuCrea_Click();
    QCOMPARE(shownTexts(), QStringList({rawText(802)}));
    QCOMPARE(NomeDatabase, t.other);
    t.b("cmdConferma")->click();
    QCOMPARE(column(begun, u"Autore"_s), QStringList({u"Primo"_s, u"Secondo"_s, u"Rossi"_s}));
}

void TestRegisterChange::backupTakesTheRegisterInUse_data() { newEntryStaysAndGoesWhereBegun_data(); }

// While an entry begun in the register left stays open, a window of the
// main window works on the register chosen, and leaves the entry's own
// register open for its Confirm.
void TestRegisterChange::backupTakesTheRegisterInUse()
{
    QFETCH(QString, command);
    Window t;
    if (engine::RegisterLocation(t.wp.db).isServer())
        QSKIP("a server register is backed up by the server's tools");
    const QString begun = t.wp.db;
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Rossi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.choose(command);
    if (QTest::currentTestFailed())
        return;
    for (int round = 0; round < 2; ++round) {
        const QString target = t.wp.root.path() + u"/copia%1.mdb"_s.arg(round);
        platform::CommonDialog::queueChoice(target);
        MessageBox::clearShown();
        t.w->mnuBackup_Click();
        QCOMPARE(shownTexts(), QStringList{rawText(396) + u' ' + target});
        QCOMPARE(column(target, u"Autore"_s).size(), t.otherCountBefore(command));
    }
    QCOMPARE(t.w->fieldText(Slot::Autore), u"Rossi"_s);
    t.b("cmdConferma")->click();
    QCOMPARE(column(begun, u"Autore"_s), QStringList({u"Primo"_s, u"Secondo"_s, u"Rossi"_s}));
    // Once that entry is done, the register in use is the navigator's again.
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Verdi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Neri"_s);
    t.b("cmdConferma")->click();
    const QString last = t.wp.root.path() + u"/copia_dopo.mdb"_s;
    platform::CommonDialog::queueChoice(last);
    t.w->mnuBackup_Click();
    QCOMPARE(column(last, u"Autore"_s).last(), u"Verdi"_s);
}

void TestRegisterChange::historyOfTheShownEntryIsOfItsRegister_data() { newEntryStaysAndGoesWhereBegun_data(); }

// An entry shown and being edited when another register is chosen: its
// history is read from the register it is shown from, not the one chosen.
void TestRegisterChange::historyOfTheShownEntryIsOfItsRegister()
{
    QFETCH(QString, command);
    Window t;
    t.b("cmdAdd")->click();
    t.w->setFieldText(Slot::Autore, u"Rossi"_s);
    t.w->setFieldText(Slot::Destinatario, u"Bianchi"_s);
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    t.w->setFieldText(Slot::Destinatario, u"Corretto"_s);
    t.choose(command);
    if (QTest::currentTestFailed())
        return;
    MessageBox::clearShown();
    int events = -1;
    const auto run = whenModalOpens<HistoryWindow>([&](HistoryWindow *seen) {
        events = seen->lstStoria()->topLevelItemCount();
        seen->accept();
    });
    t.w->mnuCronologia_Click();
    QVERIFY(run->finished);
    QCOMPARE(shownTexts(), QStringList());
    QCOMPARE(events, 1); // the store of Rossi's entry
    // The edit still goes where the entry is shown from.
    t.b("cmdConferma")->click();
    QCOMPARE(column(t.wp.db, u"Destinatario"_s).last(), u"Corretto"_s);
}

QTEST_MAIN(TestRegisterChange)
#include "test_register_change.moc"
