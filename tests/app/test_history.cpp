// The history of every change of an entry: the rows a table of operations
// through the main window leaves, what a failed Confirm leaves (nothing),
// the history read back through its window, the tables made by the upgrade.

#include "MainWindowFixture.h"
#include "platform/OpenRegister.h"
#include "Languages.h"
#include "Shots.h"

#include "printing/ReportRun.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "register/SelectionModel.h"
#include "app/HistoryWindow.h"

#include <QComboBox>
#include <QTreeWidget>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// The members are destroyed in reverse order, so the main window goes before the work folder whose
// register it has open.
struct Window {
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    // The configuration must be in place before Avvia runs. Start-up messages are then cleared, so
    // tests count only their own, and the history clock is fixed at 09:30 UTC on 15 March 2026 to
    // make the recorded times predictable.
    explicit Window(bool separateSeries = false)
    {
        wp.configure(separateSeries, separateSeries);
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        MessageBox::clearShown();
        setHistoryTimeForTests(QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC));
    }
    // The fixed time is global to the program, so it is taken back here; otherwise it would carry
    // over into the next test.
    ~Window() { setHistoryTimeForTests({}); }
    QPushButton *b(const char *name) { return button(w.get(), name); }

    // Stores an entry the way a user does, through the buttons. The number is left as the window
    // proposes it, so entries in an empty register become 1, 2 and so on. Without incoming the
    // entry is outgoing, code 2. Modo 9 is the sign that Confirm went through; if the check fails,
    // only this helper is left.
    void addEntry(const QString &autore, const QString &dest, const QString &descr = QString(), bool incoming = false)
    {
        b("cmdAdd")->click();
        if (incoming)
            child<QRadioButton>(w.get(), "optIn")->click();
        w->setFieldText(0, autore);
        w->setFieldText(1, dest);
        w->setFieldText(3, descr);
        b("cmdConferma")->click();
        QCOMPARE(w->Modo(), 9);
    }

    // Reads through a connection of its own, so it sees what has been committed and not what the
    // window still holds open. A failure is printed as a warning and the list returned as it
    // stands, which then fails the caller's count.
    QList<HistoryEvent> history(qint64 key)
    {
        auto db = engine::Database::open(wp.db);
        QList<HistoryEvent> out;
        QString error;
        if (!db || !historyOfEntry(*db, key, &out, &error))
            qWarning("%s", qPrintable(error));
        return out;
    }
    int historyRows()
    {
        auto db = engine::Database::open(wp.db);
        std::vector<QVariantList> rows;
        // -1 keeps a failed query apart from an empty history, which is a result some tests
        // expect.
        if (!db || !db->querySql(QStringLiteral("SELECT count(*) FROM ZelvarHistory"), {}, &rows))
            return -1;
        return rows.front().value(0).toInt();
    }
};

// The pointer leads into the event's own list, so the event must outlive it. Null means that the
// field was not recorded as changed.
const FieldChange *changeOf(const HistoryEvent &e, const QString &field)
{
    for (const FieldChange &c : e.changes)
        if (c.field == field)
            return &c;
    return nullptr;
}

// One line per table or index, as name|sql and sorted by name, so two states of a file can be
// compared as lists. Indexes that SQLite makes by itself have no SQL and end at the bar.
QStringList schemaOf(const QString &path)
{
    auto db = engine::Database::open(path);
    std::vector<QVariantList> rows;
    QStringList out;
    if (db && db->querySql(QStringLiteral("SELECT name, sql FROM sqlite_schema ORDER BY name"), {}, &rows))
        for (const QVariantList &r : rows)
            out << r.value(0).toString() + u'|' + r.value(1).toString();
    return out;
}

} // namespace

// Qt Test runs these slots in the order declared, and a slot ending in _data supplies the rows for
// the slot it is named after.
class TestHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newEntryRecordsItsValues();
    void editOfEachField_data();
    void editOfEachField();
    void deleteKeepsHistoryByNumberAndYear();
    void failedConfirmWritesNothing();
    void failedHistoryWriteUndoesTheChange();
    void printStagingWritesNothing();
    void windowShowsNewestFirst_data();
    void windowShowsNewestFirst();
    void upgradeMakesTablesOnce();
    void foreignTableOfOurNameRefused();
    void registerSelectedLaterGetsTheTables();
    void seriesToldApart_data();
    void seriesToldApart();
    void valuesShownAsElsewhere_data();
    void valuesShownAsElsewhere();
    void attachmentsInTheWindow();
};

void TestHistory::newEntryRecordsItsValues()
{
    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Ditta \"Alfa\""), QStringLiteral("riga 1\nriga 2"));
    // After Confirm the record set stands on the entry just stored, so this is the key its history
    // was written under.
    const qint64 key = t.w->Data1()->recordset()->currentKey();
    const QList<HistoryEvent> h = t.history(key);
    QCOMPARE(h.size(), 1);
    const HistoryEvent &e = h.first();
    QCOMPARE(e.action, HistoryEvent::Action::New);
    QCOMPARE(e.key, key);
    QCOMPARE(e.number, 1);
    QCOMPARE(e.year, 2026);
    QCOMPARE(e.direction, QStringLiteral("2"));
    QCOMPARE(e.utc, QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC));
    QVERIFY(!e.local.isEmpty());
    QCOMPARE(e.who.user, currentWorkstation().user);
    QCOMPARE(e.who.host, currentWorkstation().host);
    QVERIFY(!e.who.user.isEmpty());
    QVERIFY(!e.who.host.isEmpty());
    // The history keeps stored values, not shown ones: the date in ISO form, and type, direction
    // and fax as codes. The main window's words come in only when the history is displayed.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("Autore"), QStringLiteral("Rossi")},
        {QStringLiteral("Destinatario"), QStringLiteral("Ditta \"Alfa\"")},
        {QStringLiteral("Data"), QStringLiteral("2026-03-15")},
        {QStringLiteral("Descrizione"), QStringLiteral("riga 1\nriga 2")},
        {QStringLiteral("Tipo"), QStringLiteral("1")},
        {QStringLiteral("EntrataUscita"), QStringLiteral("2")},
        {QStringLiteral("Zelvarino"), QStringLiteral("1")},
        {QStringLiteral("Fax"), QStringLiteral("0")}};
    // The equal count rules out an extra field that the loop below, which looks only for expected
    // ones, would miss.
    QCOMPARE(e.changes.size(), expected.size());
    for (const auto &[field, value] : expected) {
        const FieldChange *c = changeOf(e, field);
        QVERIFY2(c, qPrintable(field));
        // A new entry has no earlier value at all, and null says so; an empty text would mean that
        // the field had been there and blank.
        QVERIFY(c->beforeNull);
        QVERIFY(!c->afterNull);
        QCOMPARE(c->after, value);
    }
    // The counter and the print copy are no values of the entry.
    QVERIFY(!changeOf(e, QStringLiteral("Indice")));
    QVERIFY(!changeOf(e, QStringLiteral("AppoggioPerStampaNote")));
}

// The before values are those the test itself stores first: Rossi, Bianchi, the description
// "prima", number 1, type 1, direction 2, no fax and 15 March 2026.
void TestHistory::editOfEachField_data()
{
    QTest::addColumn<int>("control"); // txtfields index, -1 = the Fax box
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("afterNull");

    QTest::newRow("author") << 0 << "Neri" << "Autore" << "Rossi" << "Neri" << false;
    QTest::newRow("addressee") << 1 << "Gamma, \"Srl\"" << "Destinatario" << "Bianchi" << "Gamma, \"Srl\"" << false;
    // Typed with the day first, 01/02/2026 is 1 February, so the history must hold 2026-02-01 and
    // not 2 January.
    QTest::newRow("date") << 2 << "01/02/2026" << "Data" << "2026-03-15" << "2026-02-01" << false;
    QTest::newRow("description") << 3 << "nuova\nnota" << "Descrizione" << "prima" << "nuova\nnota" << false;
    // An emptied description is recorded as null rather than as an empty text, the one row here
    // where afterNull is true.
    QTest::newRow("description emptied") << 3 << "" << "Descrizione" << "prima" << "" << true;
    QTest::newRow("number") << 4 << "77" << "Zelvarino" << "1" << "77" << false;
    QTest::newRow("type") << 5 << "2" << "Tipo" << "1" << "2" << false;
    QTest::newRow("direction") << 6 << "1" << "EntrataUscita" << "2" << "1" << false;
    // The typed text is not used for the box: one click turns it from 0 to 1.
    QTest::newRow("fax") << -1 << "" << "Fax" << "0" << "1" << false;
}

void TestHistory::editOfEachField()
{
    QFETCH(int, control);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, afterNull);

    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Bianchi"), QStringLiteral("prima"));
    const qint64 key = t.w->Data1()->recordset()->currentKey();
    // The clock moves from 9:30 to 10:00, so the time on the edit cannot be confused with that of
    // the creation.
    setHistoryTimeForTests(QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::UTC));
    if (control < 0)
        child<QCheckBox>(t.w.get(), "chkFax")->click();
    else
        t.w->setFieldText(control, typed);
    t.b("cmdConferma")->click();
    QVERIFY(MessageBox::shown().isEmpty());

    const QList<HistoryEvent> h = t.history(key);
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[0].action, HistoryEvent::Action::Edit); // newest first
    QCOMPARE(h[1].action, HistoryEvent::Action::New);
    QCOMPARE(h[0].utc.time(), QTime(10, 0));
    // Confirm writes the whole entry, but only the field that differs may appear in the history.
    QCOMPARE(h[0].changes.size(), 1);
    const FieldChange &c = h[0].changes.first();
    QCOMPARE(c.field, field);
    QVERIFY(!c.beforeNull);
    QCOMPARE(c.before, before);
    QCOMPARE(c.afterNull, afterNull);
    QCOMPARE(c.after, after);

    // Confirming again with nothing changed is no edit.
    t.b("cmdConferma")->click();
    QCOMPARE(t.history(key).size(), 2);
}

// Once the row is gone its key can no longer be looked up in the register, so the history must
// still be found by number and year.
void TestHistory::deleteKeepsHistoryByNumberAndYear()
{
    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    t.addEntry(QStringLiteral("Verdi"), QStringLiteral("Gialli"));
    const qint64 key = t.w->Data1()->recordset()->currentKey();
    // Set before the click, because the question is asked and answered inside it.
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    t.b("cmdDelete")->click();
    QCOMPARE(entryCount(t.wp.db), 1);

    auto db = engine::Database::open(t.wp.db);
    QList<HistoryEvent> h;
    QVERIFY(historyOfNumber(*db, 2, 2026, &h));
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[0].action, HistoryEvent::Action::Delete);
    QCOMPARE(h[0].key, key);
    QCOMPARE(h[1].action, HistoryEvent::Action::New);
    // A deletion is the mirror of a new entry: the old values are in before, and after is null.
    const FieldChange *author = changeOf(h[0], QStringLiteral("Autore"));
    QVERIFY(author);
    QCOMPARE(author->before, QStringLiteral("Verdi"));
    QVERIFY(author->afterNull);
    // Number 2 exists in 2026 only. The list still holds the two events of the previous search, so
    // finding it empty also shows that the function replaces its contents.
    QVERIFY(historyOfNumber(*db, 2, 2025, &h));
    QVERIFY(h.isEmpty());

    // Through the window, by number and year.
    HistoryWindow dlg(nullptr, platform::OpenRegister::own(t.wp.db));
    // Key -1 with number and year 0 opens the window on no entry, so the list starts empty and the
    // search fields have to fill it.
    QVERIFY(dlg.showEntry(-1, 0, 0));
    QCOMPARE(dlg.lstStoria()->topLevelItemCount(), 0);
    child<QLineEdit>(&dlg, "txtNumero")->setText(QStringLiteral("2"));
    child<QLineEdit>(&dlg, "txtAnno")->setText(QStringLiteral("2026"));
    QVERIFY(dlg.cmdCerca_Click());
    QCOMPARE(dlg.lstStoria()->topLevelItemCount(), 2);
    QVERIFY(dlg.lstStoria()->topLevelItem(0)->text(2).startsWith(rawText(362)));
}

void TestHistory::failedConfirmWritesNothing()
{
    if (onServer())
        QSKIP("another desk holds a register file's write lock; a server locks only the series");
    Window t;
    // The default applies to connections opened from then on. It is lowered just for the one that
    // Add opens, and put back at once so that the others wait as usual.
    engine::Database::setDefaultBusyTimeoutMs(100);
    t.b("cmdAdd")->click(); // opens the navigator's handle with the short timeout
    engine::Database::setDefaultBusyTimeoutMs(5000);
    t.w->setFieldText(0, QStringLiteral("Rossi"));
    t.w->setFieldText(1, QStringLiteral("Bianchi"));
    {
        // Another desk holds the write lock: the store fails.
        auto other = engine::Database::open(t.wp.db);
        // SQLite allows one writer at a time, so while this transaction is open the window's own
        // write waits 100 ms and fails.
        QVERIFY(other->beginWrite());
        t.b("cmdConferma")->click();
        QCOMPARE(MessageBox::lastShown().text, rawText(144));
        QVERIFY(other->rollback());
    }
    // Entry and history row stand or fall together: a history row without its entry would tell of
    // a change that never took place.
    QCOMPARE(entryCount(t.wp.db), 0);
    QCOMPARE(t.historyRows(), 0);

    // The entry stays open; once the lock is gone it is stored with one history row.
    t.b("cmdConferma")->click();
    QCOMPARE(entryCount(t.wp.db), 1);
    // One row and not two: the failed attempt left no trace that the successful one could add to.
    QCOMPARE(t.historyRows(), 1);
}

void TestHistory::failedHistoryWriteUndoesTheChange()
{
    if (onServer())
        QSKIP("makes the history table in SQLite's own dialect");
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2026, 1, 2), QStringLiteral("1"), 1);
    auto db = engine::Database::open(wp.db);
    // The test works without the main window, so recording is set on this connection by hand;
    // without it the edit below would not touch the history table.
    recordHistory(*db);
    // A history table that refuses the row: the edit must not stay.
    QVERIFY(db->executeSql(QStringLiteral("DROP TABLE ZelvarHistory")));
    // CHECK(0) is false for every row, so each insert fails. The columns keep the expected names,
    // so the failure comes from the row being refused and not from a column that cannot be found.
    QVERIFY(db->executeSql(QStringLiteral("CREATE TABLE ZelvarHistory(id INTEGER PRIMARY KEY, at_utc TEXT NOT NULL "
                                          "CHECK(0), at_local, user_name, host_name, action, entry_key, "
                                          "entry_number, entry_year, entry_direction, changes)")));
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs && rs->moveFirst());
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(QStringLiteral("Autore"), QStringLiteral("Neri")));
    QVERIFY(!rs->update());
    QVERIFY(!rs->remove()); // nor a delete
    // After the failed update the record set is still editing; this drops the pending value.
    rs->cancelUpdate();
    // A second connection sees only what was committed, so it proves that the author on disk is
    // still Rossi and not just that update returned false.
    auto check = engine::Database::open(wp.db);
    auto again = check->openRecordset(QStringLiteral("Zelvarino"));
    QCOMPARE(again->recordCount(), 1);
    QCOMPARE(again->value(QStringLiteral("Autore")).toString(), QStringLiteral("Rossi"));
    // A transaction left open here would keep the lock and block other desks.
    QVERIFY(!db->inTransaction());
}

void TestHistory::printStagingWritesNothing()
{
    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Bianchi"), QStringLiteral("nota"));
    QCOMPARE(t.historyRows(), 1);
    auto db = engine::Database::open(t.wp.db);
    // Recording has to be on for this connection too, otherwise an unchanged count would prove
    // nothing about the staging statement.
    recordHistory(*db);
    QVERIFY(db->execute(QString::fromLatin1(printing::ReportRun::StagingStatement)));
    // A record set that writes only the print copy is no edit either.
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs->moveFirst() && rs->edit());
    QVERIFY(rs->setValue(QStringLiteral("AppoggioPerStampaNote"), QStringLiteral("copia")));
    QVERIFY(rs->update());
    // The one row is still that of the creation. AppoggioPerStampaNote did change, but it is left
    // out when the history decides whether there was an edit.
    QCOMPARE(t.historyRows(), 1);
}

void TestHistory::windowShowsNewestFirst_data()
{
    zelvar::testing::languageRows();
}

void TestHistory::windowShowsNewestFirst()
{
    QFETCH(int, offset);
    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    t.w->setFieldText(0, QStringLiteral("Neri"));
    t.b("cmdConferma")->click();
    // The entry and its edit were stored before the language changes, so the window has to turn
    // stored codes into words when it shows them.
    OffsetLingua = qint16(offset);
    t.w->SettaLinguaFormPrincipale();
    for (const auto &[name, id] : {std::pair{"mnuCronologia", 350}, std::pair{"mnuVerificaArchivio", 351},
                                   std::pair{"mnuRegistroGiornaliero", 352}}) {
        QAction *a = t.w->findChild<QAction *>(QLatin1String(name));
        QVERIFY2(a, name);
        QCOMPARE(a->text(), text(id));
    }

    // The menu command shows the shown entry's history.
    QAction *cmd = t.w->findChild<QAction *>(QStringLiteral("mnuCronologia"));
    QCOMPARE(cmd->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    // Set up before the command runs, because trigger does not return while the modal window is
    // open. The checks run inside it, and accept at their end lets the command return.
    const auto run = whenModalOpens<HistoryWindow>([&](HistoryWindow *seen) {
        QTreeWidget *list = seen->lstStoria();
        QCOMPARE(seen->windowTitle(), text(353));
        QCOMPARE(list->headerItem()->text(0), text(354));
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->topLevelItem(0)->text(2).startsWith(text(361)));
        QVERIFY(list->topLevelItem(1)->text(2).startsWith(text(360)));
        // An event is a top row with its operation in column 2; its changes are child rows with
        // the field in column 3, the old value in 4 and the new one in 5.
        QCOMPARE(list->topLevelItem(0)->childCount(), 1);
        QTreeWidgetItem *c = list->topLevelItem(0)->child(0);
        QCOMPARE(c->text(3), SelectionModel::columnTitle(SelectionModel::Autore));
        QCOMPARE(c->text(4), QStringLiteral("Rossi"));
        QCOMPARE(c->text(5), QStringLiteral("Neri"));
        QTreeWidgetItem *created = list->topLevelItem(1);
        // A new entry with all its fields has 8 changes; the description was left empty and is not
        // listed, so 8 - 1 = 7.
        QCOMPARE(created->childCount(), 7); // no description
        // Codes read as the main window's words, in the program's language.
        QStringList shown;
        for (int i = 0; i < created->childCount(); ++i)
            shown << created->child(i)->text(3) + u'=' + created->child(i)->text(5);
        QVERIFY2(shown.contains(SelectionModel::columnTitle(SelectionModel::Direzione) + u'=' + text(389)),
                 qPrintable(shown.join(u'|')));
        QVERIFY2(shown.contains(SelectionModel::columnTitle(SelectionModel::Tipo) + u'=' + text(48)),
                 qPrintable(shown.join(u'|')));
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        saveShot(seen, QStringLiteral("HistoryWindow_%1").arg(offset));
        seen->accept();
    });
    cmd->trigger();
    // If the window had never opened, none of the checks above would have run and the test would
    // pass without them.
    QVERIFY(run->finished);
    // The language is a global of the program and goes back to Italian for the tests that follow.
    OffsetLingua = 0;
}

void TestHistory::upgradeMakesTablesOnce()
{
    Workplace wp;
    const QString path = wp.work + QStringLiteral("/vecchio.mdb");
    {
        auto db = createFile(path);
        QVERIFY(createOldLayoutZelvarino(*db));
    }
    // The old layout has no history table, so finding one later can only be the work of the
    // upgrade.
    QVERIFY(!schemaOf(path).join(u'\n').contains(QStringLiteral("ZelvarHistory")));
    QCOMPARE(checkAndUpgradeRegister(path), StartupCheck::Ok);
    const QStringList once = schemaOf(path);
    // The bar ties the name to its own statement: an index or another table that merely mentions
    // ZelvarHistory would not match.
    QVERIFY(once.join(u'\n').contains(QStringLiteral("ZelvarHistory|CREATE TABLE")));
    QVERIFY(once.join(u'\n').contains(QStringLiteral("ZelvarFingerprint|CREATE TABLE")));
    QCOMPARE(checkAndUpgradeRegister(path), StartupCheck::Ok);
    // The second check runs on a file already upgraded. Equal lists mean that it neither added nor
    // rebuilt anything.
    QCOMPARE(schemaOf(path), once);
    // The tables stay out of the program's table definitions.
    auto db = engine::Database::open(path);
    QCOMPARE(db->tableNames(), QStringList{QStringLiteral("Zelvarino")});
}

void TestHistory::foreignTableOfOurNameRefused()
{
    if (onServer())
        QSKIP("makes a foreign table in SQLite's own dialect");
    Workplace wp;
    wp.configure();
    {
        // The block closes this connection before the register is checked, so the check opens a
        // file that no one else is using.
        auto db = engine::Database::open(wp.db);
        QVERIFY(db->executeSql(QStringLiteral("DROP TABLE ZelvarHistory")));
        QVERIFY(db->executeSql(QStringLiteral("CREATE TABLE ZelvarHistory(x)")));
    }
    // The table has the right name but just one column x, so no change could be recorded in it.
    // The register is refused rather than having its table replaced.
    QCOMPARE(checkAndUpgradeRegister(wp.db), StartupCheck::Foreign);
}

void TestHistory::registerSelectedLaterGetsTheTables()
{
    Window t;
    // A register of the older program: the table only, selected without a restart.
    const QString other = t.wp.work + QStringLiteral("/altro.mdb");
    {
        auto db = createFile(other);
        // No history or fingerprint table is made here. The start-up check has already run on
        // another file, so Select itself has to see to them.
        QVERIFY(db->createTable(zelvarinoTableDef()));
    }
    platform::CommonDialog::queueChoice(other);
    t.w->mnuSeleziona_Click();
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    // Shows that the entry went into the register just selected and not into the one the window
    // started with.
    QCOMPARE(entryCount(other), 1);
    auto db = engine::Database::open(other);
    QList<HistoryEvent> h;
    QVERIFY(historyOfEntry(*db, t.w->Data1()->recordset()->currentKey(), &h));
    QCOMPARE(h.size(), 1);
}

// The operation column of each event of the list, newest first.
QStringList operations(const HistoryWindow &dlg)
{
    QStringList out;
    for (int i = 0; i < dlg.lstStoria()->topLevelItemCount(); ++i)
        out << dlg.lstStoria()->topLevelItem(i)->text(2);
    return out;
}

void TestHistory::seriesToldApart_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("it") << 0;
    QTest::newRow("en") << 1000;
}

void TestHistory::seriesToldApart()
{
    // Incoming and outgoing numbered apart: number 1 of 2026 is two entries.
    QFETCH(int, offset);
    // With separate series both directions count from 1, so number and year together no longer
    // identify an entry and the direction has to tell them apart.
    Window t(true);
    OffsetLingua = qint16(offset);
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Ditta"));
    QCOMPARE(t.w->fieldText(Slot::Zelvarino), QStringLiteral("1"));
    t.addEntry(QStringLiteral("Verdi"), QStringLiteral("Studio"), QString(), true);
    QCOMPARE(t.w->fieldText(Slot::Zelvarino), QStringLiteral("1"));
    const QString created = text(360) + QStringLiteral(" (1/2026, %1)");
    const QString in = created.arg(text(388)), out = created.arg(text(389));

    HistoryWindow dlg(nullptr, platform::OpenRegister::own(t.wp.db));
    QVERIFY(dlg.showEntry(-1, 0, 0));
    child<QLineEdit>(&dlg, "txtNumero")->setText(QStringLiteral("1"));
    child<QLineEdit>(&dlg, "txtAnno")->setText(QStringLiteral("2026"));
    auto *direction = child<QComboBox>(&dlg, "cboDirezione");
    QCOMPARE(direction->count(), 3);
    // The first choice takes both series. The clock stands still, so the two events carry the same
    // time, and the incoming one must come first because it was stored later.
    const QList<QPair<int, QStringList>> choices = {{0, {in, out}}, {1, {in}}, {2, {out}}};
    for (const auto &[choice, expected] : choices) {
        direction->setCurrentIndex(choice);
        QVERIFY(dlg.cmdCerca_Click());
        QCOMPARE(operations(dlg), expected);
    }
    QCOMPARE(direction->itemText(0), text(47));

    // Opened on the incoming entry shown, Return searches its own series.
    const auto run = whenModalOpens<HistoryWindow>([&](HistoryWindow *seen) {
        QCOMPARE(operations(*seen), QStringList{in});
        // The box carries the stored code behind the shown word, here 1 for incoming, so the
        // search does not depend on the language.
        QCOMPARE(child<QComboBox>(seen, "cboDirezione")->currentData().toString(), QStringLiteral("1"));
        auto *number = child<QLineEdit>(seen, "txtNumero");
        number->setFocus();
        // Return in the number field must keep the direction already chosen; a search over both
        // series would list two events here.
        QTest::keyClick(number, Qt::Key_Return);
        QCOMPARE(operations(*seen), QStringList{in});
        seen->accept();
    });
    t.w->mnuCronologia_Click();
    QVERIFY(run->finished);
    OffsetLingua = 0;
}

// The same two rows, Italian and English, serve this test.
void TestHistory::valuesShownAsElsewhere_data() { seriesToldApart_data(); }

void TestHistory::valuesShownAsElsewhere()
{
    QFETCH(int, offset);
    Window t;
    OffsetLingua = qint16(offset);
    // The default locale holds for the whole program and shapes the short date. It is set along
    // with the language so that dates and words change together.
    QLocale::setDefault(QLocale(offset == 0 ? QLocale::Italian : QLocale::English,
                                offset == 0 ? QLocale::Italy : QLocale::UnitedStates));
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Ditta"));
    // The date is typed in the form the locale gives, and the same function builds the expected
    // text, so the test holds whichever order of day and month applies.
    t.w->setFieldText(Slot::Data, formatUserDate(QDate(2026, 2, 1)));
    child<QCheckBox>(t.w.get(), "chkFax")->click();
    t.b("cmdConferma")->click();
    HistoryWindow dlg(nullptr, platform::OpenRegister::own(t.wp.db));
    QVERIFY(dlg.showEntry(t.w->Data1()->recordset()->currentKey(), 1, 2026));
    QTreeWidgetItem *edit = dlg.lstStoria()->topLevelItem(0);
    QStringList changes;
    for (int i = 0; i < edit->childCount(); ++i)
        changes << edit->child(i)->text(3) + u':' + edit->child(i)->text(4) + u'>' + edit->child(i)->text(5);
    // Both lists are sorted, because the order of the changes within an event is not what is
    // tested.
    changes.sort();
    QStringList expected = {
        SelectionModel::columnTitle(SelectionModel::Data) + u':' + formatUserDate(QDate(2026, 3, 15)) + u'>'
            + formatUserDate(QDate(2026, 2, 1)),
        SelectionModel::columnTitle(SelectionModel::Fax) + u':' + text(155) + u'>' + text(154)};
    expected.sort();
    QCOMPARE(changes, expected);
    // When, in the same short form.
    QVERIFY2(edit->text(0).startsWith(formatUserDate(QDate(2026, 3, 15)) + u' '), qPrintable(edit->text(0)));
    OffsetLingua = 0;
    // Put back by hand, since the fixture restores only the history clock.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

// Attachments added and removed show in the entry's history with their
// name, size and fingerprint, in both languages.
void TestHistory::attachmentsInTheWindow()
{
    Window t;
    t.addEntry(QStringLiteral("Rossi"), QStringLiteral("Ditta"));
    const qint64 key = t.w->Data1()->recordset()->currentKey();
    const QString doc = t.wp.root.path() + QStringLiteral("/lettera.pdf");
    {
        // The block closes the file, which writes out its 15 bytes before the attachment is read
        // from disk.
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 letter");
    }
    AttachmentInfo a;
    {
        auto db = engine::Database::open(t.wp.db);
        QString error;
        // Fills in the id needed for the removal just below and the SHA-256 compared further down.
        QVERIFY2(addAttachment(*db, key, doc, &a, &error), qPrintable(error));
        QVERIFY2(removeAttachment(*db, a.id, &error), qPrintable(error));
    }
    // The two events are written once and then shown in both languages, so the wording has to be
    // made when the window opens and cannot be stored with them.
    for (int offset : {0, 1000}) {
        OffsetLingua = qint16(offset);
        HistoryWindow dlg(nullptr, platform::OpenRegister::own(t.wp.db));
        QVERIFY(dlg.showEntry(key, 1, 2026));
        // "%PDF-1.4" is 8 characters, the space 1 and "letter" 6, which gives the 15 bytes shown.
        const QString shown = QStringLiteral("lettera.pdf, 15 byte, SHA-256 ") + a.sha256;
        // Newest first, so the removal, text 832, stands above the addition, text 831. The
        // creation of the entry comes third and is cut off by mid(0, 2).
        QCOMPARE(operations(dlg).mid(0, 2), (QStringList{text(832).arg(shown) + QStringLiteral(" (1/2026, %1)").arg(text(389)),
                                                         text(831).arg(shown) + QStringLiteral(" (1/2026, %1)").arg(text(389))}));
        saveShot(&dlg, QStringLiteral("HistoryWindow_attachments_%1").arg(offset));
    }
    OffsetLingua = 0;
}

QTEST_MAIN(TestHistory)
#include "test_history.moc"
