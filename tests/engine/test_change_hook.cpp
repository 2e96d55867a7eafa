// The change hook of record sets: what it is handed (every field, read from
// the file before and after the write), and that a refusal undoes the change
// with or without the caller's transaction, leaving the set as it was.

#include "Backends.h"

using namespace enginetest;

namespace {

// Installs a hook that records or refuses changes on a sample register, makes changes to it, and
// compares what the hook was handed with what is stored. Seen copies the parts of a RowChange the
// checks need after the callback has returned, and rowsOf flattens the whole table to one string,
// so its state can be compared even across a reopen. Record sets call the hook during update() and
// remove(), and its return value decides whether the change stands; execute() bypasses it. The
// sample registers come from the shared m_registers member.
struct Seen {
    RowChange::Kind kind;
    qint64 key;
    QVariantList before, after;
};

// Author and key of every row, as stored.
QString rowsOf(Database &db)
{
    auto r = db.openRecordset(QStringLiteral("Zelvarino"), RecordsetType::Snapshot);
    QStringList s;
    // The flag carries both the open and each move, so a set that fails to open or holds no rows
    // gives an empty string. Positions 0 and 7 are Autore and Indice: the second sample row
    // becomes "rossetti anna#2".
    for (bool ok = r && r->moveFirst(); ok; ok = r->moveNext())
        s << r->value(0).toString() + u'#' + r->value(7).toString();
    return s.join(u'|');
}

} // namespace

class TestChangeHook : public QObject
{
    Q_OBJECT
    Registers m_registers;

private Q_SLOTS:
    void handsOverTheWholeRow();
    void beforeIsTheRowAsStoredNow();
    void refusalUndoesTheChange_data();
    void refusalUndoesTheChange();
    void executeIsNotARecordSetChange();
    void theSetShowsTheRowAsStored();
};

void TestChangeHook::handsOverTheWholeRow()
{
    auto db = m_registers.sample(QStringLiteral("a.mdb"));
    QVERIFY(db);
    QList<Seen> seen;
    db->setChangeHook([&](Database &, const RowChange &c, QString *) {
        seen << Seen{c.kind, c.key, c.before, c.after};
        // A missing or wrong table definition makes the hook refuse, so the update() below fails
        // and the test notices.
        return c.table && c.table->name == QLatin1String("Zelvarino");
    });
    // Only the selected column is in the set; the hook still gets every field.
    auto rs = db->openRecordset(QStringLiteral("select Autore from Zelvarino where Indice = 2"));
    QVERIFY(rs && rs->moveFirst());
    QVERIFY(rs->edit() && rs->setValue(QStringLiteral("Autore"), QStringLiteral("Neri")) && rs->update());
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].kind, RowChange::Kind::Update);
    QCOMPARE(seen[0].key, 2);
    // Ten is the full width of the table although the set has one column. Positions follow the
    // table definition, not the select list: 0 is Autore, 2 Data, 3 Descrizione and 7 Indice.
    QCOMPARE(seen[0].before.size(), 10);
    QCOMPARE(seen[0].before[0].toString(), QStringLiteral("rossetti anna"));
    QCOMPARE(seen[0].after[0].toString(), QStringLiteral("Neri"));
    QCOMPARE(seen[0].after[3].toString(), QStringLiteral("Richiesta \"urgente\"")); // not selected, still there
    QCOMPARE(seen[0].after[2].toDate(), QDate(1998, 6, 15));

    auto all = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(addRow(*all, sampleRows().first()));
    QCOMPARE(seen.last().kind, RowChange::Kind::Insert);
    // A successful add leaves the new row current, so currentKey() is the key the store has just
    // given out.
    QCOMPARE(seen.last().key, all->currentKey());
    QVERIFY(seen.last().before.isEmpty());
    QCOMPARE(seen.last().after[7].toLongLong(), all->currentKey()); // the counter as stored
    QVERIFY(all->remove());
    QCOMPARE(seen.last().kind, RowChange::Kind::Delete);
    QVERIFY(seen.last().after.isEmpty());
    QCOMPARE(seen.last().before[0].toString(), QStringLiteral("Rossi Mario"));
}

// Two handles on one register show that "before" is read from the store at the time of the write,
// not taken from what the record set remembers.
void TestChangeHook::beforeIsTheRowAsStoredNow()
{
    QString location;
    auto db = m_registers.sample(QStringLiteral("a.mdb"), &location);
    QVERIFY(db);
    QList<Seen> seen;
    db->setChangeHook([&](Database &, const RowChange &c, QString *) {
        seen << Seen{c.kind, c.key, c.before, c.after};
        return true;
    });
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs && addRow(*rs, sampleRows().first()));
    const qint64 key = rs->currentKey();
    QCOMPARE(seen.last().after[0].toString(), QStringLiteral("Rossi Mario"));
    // Another desk changes the new row; this one's next write must not hand
    // the hook the row as its own last write left it.
    auto other = Database::open(location);
    QVERIFY(other);
    QVERIFY2(other->execute(QStringLiteral("update Zelvarino set Autore = \"Verdi\" where Indice = %1").arg(key)),
             qPrintable(other->lastError()));
    // Only Descrizione is set here, so "Verdi" can reach the hook only by reading the row again; a
    // remembered row would still say "Rossi Mario".
    QVERIFY(rs->edit() && rs->setValue(QStringLiteral("Descrizione"), QStringLiteral("altro")) && rs->update());
    QCOMPARE(seen.last().kind, RowChange::Kind::Update);
    QCOMPARE(seen.last().before[0].toString(), QStringLiteral("Verdi"));
    QCOMPARE(seen.last().after[0].toString(), QStringLiteral("Verdi"));
    QCOMPARE(seen.last().after[3].toString(), QStringLiteral("altro"));
    QVERIFY(rs->remove());
    QCOMPARE(seen.last().before[3].toString(), QStringLiteral("altro"));
}

void TestChangeHook::refusalUndoesTheChange_data()
{
    QTest::addColumn<int>("kind"); // RowChange::Kind
    QTest::addColumn<int>("transaction"); // 0 none, 1 the caller's, 2 the caller's rolled back whole
    for (const int t : {0, 1, 2}) {
        // The suffix completes the tag, so transaction 1 with an insert is named "insert in the
        // caller's transaction" and 0 leaves plain "insert".
        const char *in = t == 0 ? "" : t == 1 ? " in the caller's transaction" : " in a whole-or-nothing transaction";
        QTest::addRow("insert%s", in) << int(RowChange::Kind::Insert) << t;
        QTest::addRow("update%s", in) << int(RowChange::Kind::Update) << t;
        QTest::addRow("delete%s", in) << int(RowChange::Kind::Delete) << t;
    }
}

void TestChangeHook::refusalUndoesTheChange()
{
    QFETCH(int, kind);
    QFETCH(int, transaction);
    // Modes 1 and 2 both open a transaction ahead of the change, and a refusal must leave it open;
    // in mode 0 none may remain.
    const bool callerTransaction = transaction != 0;
    QString location;
    auto db = m_registers.sample(QStringLiteral("a.mdb"), &location);
    QVERIFY(db);
    // Taken before the hook and any transaction, this is the state the register must show again at
    // the end.
    const QString before = rowsOf(*db);
    db->setChangeHook([](Database &d, const RowChange &, QString *error) {
        // The hook's own write goes too when the change is refused.
        d.executeSql(QStringLiteral("CREATE TABLE IF NOT EXISTS mine(x INTEGER)"));
        d.executeSql(QStringLiteral("INSERT INTO mine VALUES (1)"));
        *error = QStringLiteral("no record of it");
        return false;
    });
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    // The update and the delete need a current row; the insert does not use it.
    QVERIFY(rs && rs->moveFirst());
    const int count = rs->recordCount();
    if (transaction == 1)
        QVERIFY(db->beginWrite());
    if (transaction == 2) {
        QVERIFY(db->beginWholeWrite());
        // A step that went well before the failed one goes too.
        int changed = 0;
        // execute() does not call the hook, so this step succeeds even though the hook refuses
        // everything; it gives the transaction something to lose.
        QVERIFY2(db->execute(QStringLiteral("update Zelvarino set Autore = \"gone\" where Indice = 3"), &changed),
                 qPrintable(db->lastError()));
        QCOMPARE(changed, 1);
    }
    // Starting from true means a kind that matched no case would fail the check below instead of
    // passing as a refusal.
    bool ok = true;
    switch (RowChange::Kind(kind)) {
    case RowChange::Kind::Insert: ok = addRow(*rs, sampleRows().first()); break;
    case RowChange::Kind::Update:
        ok = rs->edit() && rs->setValue(QStringLiteral("Autore"), QStringLiteral("Neri")) && rs->update();
        break;
    case RowChange::Kind::Delete: ok = rs->remove(); break;
    }
    QVERIFY(!ok);
    // The text the hook put in its error argument has to reach the caller through the record set.
    QCOMPARE(rs->lastError(), QStringLiteral("no record of it"));
    QCOMPARE(db->inTransaction(), callerTransaction);
    if (transaction == 1)
        QVERIFY(db->commit()); // the caller's transaction is still usable
    if (transaction == 2) {
        QVERIFY(!db->commit()); // nothing of a failed whole-or-nothing transaction is stored
        QVERIFY(!db->inTransaction());
    }
    // A refused insert must not have joined the set, nor a refused delete have left it.
    QCOMPARE(rs->recordCount(), count);
    rs->cancelUpdate();

    // The first handle goes before the register is opened again, so the comparison sees stored
    // data and not the state of that handle.
    db.reset();
    auto check = Database::open(location);
    QVERIFY(check);
    QCOMPARE(rowsOf(*check), before);
    std::vector<QVariantList> rows;
    // Either outcome proves the hook's write was undone: the query fails because the table is gone
    // too, or the table is there with no rows.
    QVERIFY(!check->querySql(QStringLiteral("SELECT x FROM mine"), {}, &rows) || rows.empty());
}

void TestChangeHook::executeIsNotARecordSetChange()
{
    auto db = m_registers.sample(QStringLiteral("a.mdb"));
    QVERIFY(db);
    int calls = 0;
    // The comma operator counts the call and still returns true, so the hook would accept the
    // change if it were called.
    db->setChangeHook([&](Database &, const RowChange &, QString *) { return ++calls, true; });
    int rows = 0;
    QVERIFY(db->execute(QStringLiteral("update Zelvarino set AppoggioPerStampaNote = Descrizione"), &rows));
    // Seven changed rows show the statement really wrote, so the zero calls are not the result of
    // an update that matched nothing.
    QCOMPARE(rows, 7);
    QCOMPARE(calls, 0);
}

void TestChangeHook::theSetShowsTheRowAsStored()
{
    auto db = m_registers.sample(QStringLiteral("a.mdb"));
    QVERIFY(db);
    // The hook reads this by reference, so switching it later changes what the installed hook
    // does.
    bool hookWrites = false;
    db->setChangeHook([&](Database &d, const RowChange &c, QString *) {
        return !hookWrites
            || d.executeSql(QStringLiteral("UPDATE \"Zelvarino\" SET \"Descrizione\" = ? WHERE \"Indice\" = ?"),
                            {QStringLiteral("by the hook"), c.key});
    });
    // The sample keys run from 1 to 7, so this set starts empty and holds just the rows added
    // below.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = 0"));
    QVERIFY(rs);
    // Reads the current row afresh through a second set and compares all ten fields. QVariant can
    // call values of different numeric types equal, so the types are compared as well.
    const auto sameAsRead = [&] {
        auto read = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice = %1").arg(rs->currentKey()));
        if (!read || !read->moveFirst())
            return false;
        for (int i = 0; i < 10; ++i)
            if (rs->value(i) != read->value(i) || rs->value(i).metaType() != read->value(i).metaType()) {
                qWarning() << i << rs->value(i) << read->value(i);
                return false;
            }
        return true;
    };
    // What the store makes of the values: whole seconds, an empty field, a Yes.
    QVERIFY(rs->addNew());
    rs->setValue(QStringLiteral("Autore"), QStringLiteral("Bianchi"));
    rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ufficio"));
    rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
    rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"));
    rs->setValue(QStringLiteral("Data"), QDateTime(QDate(2003, 4, 5), QTime(10, 11, 12, 700)));
    rs->setValue(QStringLiteral("Descrizione"), QVariant());
    rs->setValue(QStringLiteral("Fax"), true);
    QVERIFY2(rs->update(), qPrintable(rs->lastError()));
    QVERIFY(sameAsRead());
    QVERIFY(rs->edit() && rs->setValue(QStringLiteral("Data"), QDate(2004, 1, 2)) && rs->update());
    QVERIFY(sameAsRead());
    // The field held a date with a time before; storing a plain date must give back a QDate, not a
    // QDateTime at midnight.
    QCOMPARE(rs->value(QStringLiteral("Data")), QVariant(QDate(2004, 1, 2)));
    // A hook that writes the same row: the set shows what the row holds now.
    hookWrites = true;
    // The edit touches Autore and the hook touches Descrizione, so the set must read the row after
    // the hook has run to show both.
    QVERIFY(rs->edit() && rs->setValue(QStringLiteral("Autore"), QStringLiteral("Neri")) && rs->update());
    QCOMPARE(rs->value(QStringLiteral("Descrizione")).toString(), QStringLiteral("by the hook"));
    QVERIFY(sameAsRead());
    // Repeats the check with an insert inside an open transaction: the hook's text must show
    // before the commit and still match afterwards.
    QVERIFY(db->beginWholeWrite());
    QVERIFY2(addRow(*rs, sampleRows().first()), qPrintable(rs->lastError()));
    QCOMPARE(rs->value(QStringLiteral("Descrizione")).toString(), QStringLiteral("by the hook"));
    QVERIFY(db->commit());
    QVERIFY(sameAsRead());
}

QTEST_GUILESS_MAIN(TestChangeHook)
#include "test_change_hook.moc"
