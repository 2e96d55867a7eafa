// Numbering, entering, searching, browsing and deleting register entries
// through the main window.

#include "MainWindowFixture.h"

#include "register/Register.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// A null data, the default, leaves the date box as the form filled it, so the entry keeps its
// default day. An empty but non-null string would be typed in and blank the box.
void typeEntry(frmZelvarino &w, const QString &autore, const QString &dest, const QString &data = QString())
{
    w.setFieldText(0, autore);
    w.setFieldText(1, dest);
    if (!data.isNull())
        w.setFieldText(2, data);
}

// A started main window on its own workplace. The members are destroyed in reverse order, so the
// form goes before the workplace whose database it uses; keep wp declared first.
struct Window {
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    explicit Window(bool perAnno = false, bool inOut = false)
    {
        // The settings are written before the form is built and started, so that it starts up with
        // the numbering choice under test.
        wp.configure(perAnno, inOut);
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        // Forgets whatever starting up may have shown. Several tests check that no message, or an
        // exact list of messages, was shown, and those checks must see only their own clicks.
        MessageBox::clearShown();
    }
    QPushButton *b(const char *name) { return button(w.get(), name); }
    QString counter() { return child<QLabel>(w.get(), "lblInformaRecord")->text(); }
};

} // namespace

// Each test builds its own workplace, so no rows pass from one to the next. A slot ending in _data
// fills the table of cases for the test of the same name, which then runs once per row.
class TestRegister : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberingSeries_data();
    void numberingSeries();
    void numberingQueriesAsWritten();
    void numberPastTheLongLimit();
    void addDefaults();
    void confirmChecks();
    void confirmStoresAndCounts();
    void badDateRefusedBeforeNumbering();
    void unstorableTextsRefused_data();
    void unstorableTextsRefused();
    void cancelNewEntryStoresNothing();
    void modifyAndCancel();
    void searchForms_data();
    void searchForms();
    void searchNothingFoundRestoresCriteria();
    void searchClearsFaxBox_data();
    void searchClearsFaxBox();
    void searchNumberMustBeWhole();
    void searchOneVersusSeveral();
    void browsingStoresEditOnMove();
    void deleteRows();
    void addWhileSelectionShown();
    void moveWhileAddingKeepsTheEntry();
    void moveAfterCancelledEntryStoresNothing();
    void searchDatabaseGone();
    void searchCountText();
};

// Each case asks for the number the next entry would get: the highest in its series plus one, or 1
// for an empty series. The two flags decide which stored rows make up the series.
void TestRegister::numberingSeries_data()
{
    QTest::addColumn<bool>("perAnno");
    QTest::addColumn<bool>("inOut");
    QTest::addColumn<QString>("giorno");
    QTest::addColumn<QString>("eu");
    QTest::addColumn<qint64>("expected");

    // Stored: 1998 out 1..3, 1998 in 1..2, 1999 out 7 (dated 31/12), 2001 in 40.
    QTest::newRow("neither: one series") << false << false << "05/01/1998" << "2" << qint64(41);
    // 1998 holds 1 to 3 outgoing and 1 to 2 incoming. Without the in/out split they share one
    // series, so the highest is 3 and the answer 4.
    QTest::newRow("per year: 1998") << true << false << "05/01/1998" << "2" << qint64(4);
    // The stored 7 is dated 31 December, later than the day asked for. The whole calendar year
    // counts, not just the days up to the new entry, so the answer is 8.
    QTest::newRow("per year: back-dated 1999") << true << false << "01/01/1999" << "1" << qint64(8);
    // Guards the upper end of the year range: if the last day were left out, 1999 would look empty
    // and give 1.
    QTest::newRow("per year: 31 December counts") << true << false << "31/12/1999" << "2" << qint64(8);
    QTest::newRow("per year: empty year") << true << false << "15/06/2000" << "2" << qint64(1);
    // Incoming rows of every year are 1, 2 and 40, hence 41. The outgoing ones are 1, 2, 3 and 7,
    // hence 8 in the next case.
    QTest::newRow("in/out: incoming") << false << true << "05/01/1998" << "1" << qint64(41);
    QTest::newRow("in/out: outgoing") << false << true << "05/01/1998" << "2" << qint64(8);
    QTest::newRow("both: 1998 incoming") << true << true << "01/01/1998" << "1" << qint64(3);
    // 2001 has only an incoming row, so with both splits on its outgoing series is empty and
    // starts at 1 in spite of the stored 40.
    QTest::newRow("both: 2001 outgoing") << true << true << "01/01/2001" << "2" << qint64(1);
    // A year typed as 98 must be read as 1998 and meet the rows 1 to 3. Taken literally it would
    // find an empty year and give 1.
    QTest::newRow("two-digit year") << true << false << "5/1/98" << "2" << qint64(4);
}

// Calls the numbering function directly, without a window. The flags go in as arguments, so one
// default workplace serves every case; the rows are those listed above the cases.
void TestRegister::numberingSeries()
{
    QFETCH(bool, perAnno);
    QFETCH(bool, inOut);
    QFETCH(QString, giorno);
    QFETCH(QString, eu);
    QFETCH(qint64, expected);
    Workplace wp;
    wp.configure();
    for (int i = 1; i <= 3; ++i)
        Workplace::addRow(wp.db, QStringLiteral("A"), QDate(1998, 2, i), QStringLiteral("2"), i);
    for (int i = 1; i <= 2; ++i)
        Workplace::addRow(wp.db, QStringLiteral("B"), QDate(1998, 3, i), QStringLiteral("1"), i);
    Workplace::addRow(wp.db, QStringLiteral("C"), QDate(1999, 12, 31), QStringLiteral("2"), 7);
    Workplace::addRow(wp.db, QStringLiteral("D"), QDate(2001, 1, 1), QStringLiteral("1"), 40);
    // Opened on the same path the rows were written to, so the numbering reads them from the
    // stored table.
    auto db = engine::Database::open(wp.db);
    qint64 n = 0;
    QCOMPARE(ProssimoZelvarino(*db, giorno, eu, perAnno, inOut, &n), NumberResult::Ok);
    QCOMPARE(n, expected);
}

// Pins the exact query text for the four flag settings, then the behaviour on an empty table and
// after a deletion. Year bounds are written month first between # signs, and a value whose flag is
// off must not appear in the text.
void TestRegister::numberingQueriesAsWritten()
{
    QCOMPARE(numberingQuery(true, true, 1998, QStringLiteral("1")),
             QStringLiteral("select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and EntrataUscita = \"1\" order by zelvarino"));
    QCOMPARE(numberingQuery(true, false, 1998, QStringLiteral("1")),
             QStringLiteral("select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# order by zelvarino"));
    // The two blanks after "where" belong to the expected text when only the in/out condition is
    // present; the comparison is character by character.
    QCOMPARE(numberingQuery(false, true, 1998, QStringLiteral("2")),
             QStringLiteral("select Zelvarino from Zelvarino where  EntrataUscita = \"2\" order by zelvarino"));
    QCOMPARE(numberingQuery(false, false, 1998, QStringLiteral("2")),
             QStringLiteral("select Zelvarino from Zelvarino order by zelvarino"));

    // Empty table, and a deleted highest number comes back.
    Workplace wp;
    wp.configure();
    auto db = engine::Database::open(wp.db);
    qint64 n = 0;
    QCOMPARE(ProssimoZelvarino(*db, QStringLiteral("01/02/2003"), QStringLiteral("2"), false, false, &n), NumberResult::Ok);
    QCOMPARE(n, qint64(1));
    Workplace::addRow(wp.db, QStringLiteral("A"), QDate(2003, 2, 1), QStringLiteral("2"), 1);
    Workplace::addRow(wp.db, QStringLiteral("A"), QDate(2003, 2, 1), QStringLiteral("2"), 2);
    Workplace::addRow(wp.db, QStringLiteral("A"), QDate(2003, 2, 1), QStringLiteral("2"), 3);
    QVERIFY(db->execute(QStringLiteral("update Zelvarino set Autore = Destinatario")));
    // Row 3 is the highest number. The count is checked first because remove() acts on the current
    // row, which must be the one meant.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Zelvarino = 3"));
    QVERIFY(rs && rs->recordCount() == 1);
    QVERIFY(rs->remove());
    // Rows 1 and 2 remain, so the highest plus one is 3 again. Numbers are worked out from the
    // stored rows alone, with no counter that remembers the deleted one.
    QCOMPARE(ProssimoZelvarino(*db, QStringLiteral("01/02/2003"), QStringLiteral("2"), false, false, &n), NumberResult::Ok);
    QCOMPARE(n, qint64(3));
}

// Checks both integer limits. 32767 must be followed by 32768, while 2147483647 is the largest
// signed 32-bit value, so its successor has no place in a Long column and the result is Exhausted
// instead of a number.
void TestRegister::numberPastTheLongLimit()
{
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("A"), QDate(2026, 1, 2), QStringLiteral("2"), 32767);
    auto db = engine::Database::open(t.wp.db);
    qint64 n = 0;
    QCOMPARE(ProssimoZelvarino(*db, QStringLiteral("02/01/2026"), QStringLiteral("2"), false, false, &n), NumberResult::Ok);
    QCOMPARE(n, qint64(32768)); // no 16-bit overflow
    // Added while db is already open; the next call must see the new row, since it queries the
    // table afresh.
    Workplace::addRow(t.wp.db, QStringLiteral("A"), QDate(2026, 1, 2), QStringLiteral("2"), 2147483647);
    QCOMPARE(ProssimoZelvarino(*db, QStringLiteral("02/01/2026"), QStringLiteral("2"), false, false, &n), NumberResult::Exhausted);

    // The window refuses the entry with a clear message and stores nothing.
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(149));
    // The two rows are the ones put in above, so the refused entry added none. Modo 1 below means
    // the new entry is still open for the user.
    QCOMPARE(entryCount(t.wp.db), 2);
    QCOMPARE(t.w->Modo(), 1);
}

// State of the form just after Add: outgoing and client are preselected, the date is filled in,
// and the register number is hidden because it is not given until Confirm.
void TestRegister::addDefaults()
{
    Window t;
    t.b("cmdAdd")->click();
    QCOMPARE(t.w->Modo(), 1);
    // 00011 is the button pattern these tests expect while an entry or an edit is open. Stored
    // rows on show give 11100, and a cancelled new entry gives 11000.
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("00011"));
    QVERIFY(child<QRadioButton>(t.w.get(), "optOut")->isChecked());
    QVERIFY(child<QRadioButton>(t.w.get(), "optCli")->isChecked());
    // Slots 5 and 6 hold the stored codes behind the option buttons: "1" for client and "2" for
    // outgoing. The same codes are passed to addRow as text.
    QCOMPARE(t.w->fieldText(5), QStringLiteral("1"));
    QCOMPARE(t.w->fieldText(6), QStringLiteral("2"));
    // The expected day is fixed, so the default date must not depend on the real clock while
    // testing. confirmStoresAndCounts relies on the same day for its year series.
    QCOMPARE(t.w->fieldText(2), formatUserDate(QDate(2026, 3, 15)));
    QVERIFY(t.w->txtfields(4)->isHidden());
    QCOMPARE(child<QLabel>(t.w.get(), "lblIstruzioni")->text(), rawText(123));
}

// An empty author stops Confirm with a message, puts the cursor back in that box and leaves the
// entry open. Once the author is filled in, the same entry goes through.
void TestRegister::confirmChecks()
{
    Window t;
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QString(), QStringLiteral("Bianchi"));
    t.w->show();
    t.w->activateWindow();
    // Qt reports a focus widget only for the active window, so the focus check below means nothing
    // until the window has become active.
    QVERIFY(QTest::qWaitForWindowActive(t.w.get()));
    // Focus is first moved away from the author box. Otherwise it might already be there, and the
    // check could not tell that the refusal moved it.
    t.b("cmdConferma")->setFocus();
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(125));
    QCOMPARE(MessageBox::lastShown().title, QString());
    // Polls while events are processed, because the focus change may arrive after the click has
    // returned.
    QTRY_COMPARE(QApplication::focusWidget(), t.w->txtfields(0));
    QVERIFY(t.w->txtfields(4)->isHidden());
    QCOMPARE(t.w->Modo(), 1);
    QCOMPARE(entryCount(t.wp.db), 0);

    // An author of blanks passes the required check.
    typeEntry(*t.w, QStringLiteral("   "), QStringLiteral("Bianchi"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(entryCount(t.wp.db), 1);
}

// The plain successful path: a new entry gets its number, is stored, and the window turns to
// showing stored rows.
void TestRegister::confirmStoresAndCounts()
{
    // Both splits are on. The default entry is outgoing in 2026, so only the row numbered 11
    // counts and the new number is 12; a single series would give 31 because of the incoming 30.
    Window t(true, true);
    Workplace::addRow(t.wp.db, QStringLiteral("A"), QDate(2026, 1, 3), QStringLiteral("2"), 11);
    Workplace::addRow(t.wp.db, QStringLiteral("B"), QDate(2026, 1, 4), QStringLiteral("1"), 30);
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Rossi"), QStringLiteral("Bianchi srl"));
    t.w->setFieldText(3, QStringLiteral("Offerta"));
    t.b("cmdConferma")->click();
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(t.w->fieldText(4), QStringLiteral("12"));
    QVERIFY(!t.w->txtfields(4)->isHidden());
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("11100"));
    // Without an earlier search the count covers the whole table: two rows put in above plus the
    // new one. The caption shows that the form stands on the third.
    QCOMPARE(t.counter(), u' ' + QStringLiteral("3") + u' ' + rawText(129));
    QVERIFY(t.w->Data1()->isVisibleTo(t.w.get()));
    QCOMPARE(t.w->Data1()->caption(), QStringLiteral("Record: 3"));
    QCOMPARE(child<QLabel>(t.w.get(), "lblIstruzioni")->text(), QString());
    // Reads the row back through a separate database object, so the checks see what was stored and
    // not what the form still shows.
    auto db = engine::Database::open(t.wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Rossi\""));
    QCOMPARE(rs->recordCount(), 1);
    QCOMPARE(rs->value(QStringLiteral("Zelvarino")).toLongLong(), 12);
    QCOMPARE(rs->value(QStringLiteral("Data")).toDate(), QDate(2026, 3, 15));
    QCOMPARE(rs->value(QStringLiteral("Descrizione")).toString(), QStringLiteral("Offerta"));
    QCOMPARE(rs->value(QStringLiteral("Fax")).toBool(), false);
}

// 31 February is refused, and the empty number box shows that the date is checked before a number
// is given. A refusal therefore uses up no number.
void TestRegister::badDateRefusedBeforeNumbering()
{
    Window t;
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Rossi"), QStringLiteral("Bianchi"), QStringLiteral("31/02/2026"));
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(127));
    QCOMPARE(t.w->fieldText(4), QString());
    QCOMPARE(t.w->Modo(), 1);
    QCOMPARE(entryCount(t.wp.db), 0);
    // Corrected, the same begun entry is stored.
    t.w->setFieldText(2, QStringLiteral("28/02/2026"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(entryCount(t.wp.db), 1);
}

// Three text fields, two languages and two kinds of bad text give twelve cases. Each field carries
// its box number and the id of its caption, because the refusal must name the field.
void TestRegister::unstorableTextsRefused_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("label"); // the caption's text id
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("lingua");
    const std::tuple<int, int, const char *> fields[] = {{0, 34, "author"}, {1, 37, "addressee"}, {3, 39, "description"}};
    for (const auto &[slot, label, name] : fields)
        for (const int lingua : {0, 1000}) {
            const char *lang = lingua ? "en" : "it";
            // Text ids of the second language are those of the first plus 1000, so lingua serves
            // as the offset. 669 and 670 are the ids of the reasons expected for the two kinds of
            // text.
            QTest::addRow("%s NUL %s", name, lang) << slot << label << (u"Ros"_s + QChar(0) + u"si"_s) << 669 << lingua;
            // 0xD83D is the first half of a surrogate pair; followed by an ordinary letter it is
            // not valid UTF-16.
            QTest::addRow("%s lone surrogate %s", name, lang)
                << slot << label << (u"Ros"_s + QChar(0xD83D) + u"si"_s) << 670 << lingua;
        }
}

// Typed text the register cannot keep exactly stops Confirm, naming the
// field by its caption, before a number is taken; the entry stays open, and
// an edit of a stored entry is refused the same way.
void TestRegister::unstorableTextsRefused()
{
    QFETCH(int, slot);
    QFETCH(int, label);
    QFETCH(QString, typed);
    QFETCH(int, why);
    QFETCH(int, lingua);
    Window t;
    // The offset is a global that the form reads when it sets its texts, so it has to be set
    // before the call that follows.
    OffsetLingua = qint16(lingua);
    t.w->SettaLinguaFormPrincipale();
    t.b("cmdAdd")->click();
    typeEntry(*t.w, u"Rossi"_s, u"Bianchi"_s);
    t.w->setFieldText(slot, typed);
    t.b("cmdConferma")->click();
    // Builds the one expected message from its pattern: the caption without its last character
    // goes into the first place, the reason into the second. For the author in Italian that is
    // text 34 shortened, with text 669.
    const QString said = rawText(668 + lingua).arg(rawText(label + lingua).chopped(1), rawText(why + lingua));
    // Compares the whole list, so a second message after the refusal would fail the test too.
    QCOMPARE(shownTexts(), QStringList{said});
    QCOMPARE(t.w->Modo(), 1);
    QCOMPARE(t.w->fieldText(4), QString());
    QCOMPARE(entryCount(t.wp.db), 0);
    // Corrected, the same entry is stored; typed again into it, refused again.
    t.w->setFieldText(slot, u"Rossi"_s);
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QCOMPARE(entryCount(t.wp.db), 1);
    MessageBox::clearShown();
    // Typing into the stored entry starts an edit, and this Confirm takes the path for changed
    // rows instead of the one for new rows.
    t.w->setFieldText(slot, typed);
    t.b("cmdConferma")->click();
    QCOMPARE(shownTexts(), QStringList{said});
    auto db = engine::Database::open(t.wp.db);
    auto rs = db->openRecordset(u"Zelvarino"_s, engine::RecordsetType::Snapshot);
    // The table has a single row, so the recordset already stands on it. The field must still hold
    // the corrected text, which shows that the refused edit did not reach the table.
    QCOMPARE(rs->value(slot == 0 ? u"Autore"_s : slot == 1 ? u"Destinatario"_s : u"Descrizione"_s).toString(),
             u"Rossi"_s);
    // Put back for the tests that follow, which compare with texts at offset 0.
    OffsetLingua = 0;
}

// Cancelling a new entry asks no question and stores nothing. It returns to Modo 0 and brings back
// the number box that Add had hidden.
void TestRegister::cancelNewEntryStoresNothing()
{
    Window t;
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    t.b("cmdAnnulla")->click();
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(t.w->Modo(), 0);
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("11000"));
    QVERIFY(!t.w->txtfields(4)->isHidden());
    QCOMPARE(entryCount(t.wp.db), 0);
}

// Follows a stored entry through an edit that is cancelled, one that is refused and one that is
// stored. There is no separate command to start: typing into a shown entry is enough.
void TestRegister::modifyAndCancel()
{
    Window t;
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Rossi"), QStringLiteral("Bianchi"));
    t.b("cmdConferma")->click();
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("11100"));

    t.w->setFieldText(1, QStringLiteral("Verdi"));
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("00011"));
    // Cancel brings back the stored addressee and the browsing buttons, so the text typed just
    // before must not survive on screen.
    t.b("cmdAnnulla")->click();
    QCOMPARE(t.w->fieldText(1), QStringLiteral("Bianchi"));
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("11100"));

    t.w->setFieldText(1, QStringLiteral("Verdi"));
    t.w->setFieldText(0, QString());
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(125));
    // The same text is shown as for a new entry, but here with a title; confirmChecks expects an
    // empty one.
    QCOMPARE(MessageBox::lastShown().title, rawText(31));
    // Only the author is corrected. The addressee typed before the refusal must still be in its
    // box, since both changes are expected in the table after one Confirm.
    t.w->setFieldText(0, QStringLiteral("Neri"));
    t.b("cmdConferma")->click();
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("00011")); // stays in editing
    auto db = engine::Database::open(t.wp.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QCOMPARE(rs->value(QStringLiteral("Destinatario")).toString(), QStringLiteral("Verdi"));
    QCOMPARE(rs->value(QStringLiteral("Autore")).toString(), QStringLiteral("Neri"));
    QCOMPARE(rs->recordCount(), 1);
}

// One case per form of criterion. A field of -1 types nothing and an empty option clicks nothing,
// so the first case searches with the preset choices only. The rows themselves are put in by
// searchForms.
void TestRegister::searchForms_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("option"); // an option button to click, or ""
    QTest::addColumn<QStringList>("authors"); // expected, in table order

    QTest::newRow("nothing: all rows") << -1 << u""_s << u""_s << QStringList{u"Rossi"_s, u"rossini"_s, u"ROSSI"_s, u"Bianchi \"Bepi\""_s, u"Ösel"_s};
    QTest::newRow("prefix wildcard any case") << 0 << u"Ross*"_s << u""_s << QStringList{u"Rossi"_s, u"rossini"_s, u"ROSSI"_s};
    // Without an asterisk the whole text must be equal apart from case, so "rossini" drops out
    // although the pattern above finds it.
    QTest::newRow("equal text any case") << 0 << u"Rossi"_s << u""_s << QStringList{u"Rossi"_s, u"ROSSI"_s};
    QTest::newRow("quote in value") << 0 << u"Bianchi \"Bepi\""_s << u""_s << QStringList{u"Bianchi \"Bepi\""_s};
    // The author is stored with a capital Ö, so ignoring case has to work beyond the ASCII
    // letters.
    QTest::newRow("unicode case") << 0 << u"ösel"_s << u""_s << QStringList{u"Ösel"_s};
    // Day first: this is 2 January, the date of the second row. Read month first it would be 1
    // February and find nothing.
    QTest::newRow("date equality") << 2 << u"02/01/1999"_s << u""_s << QStringList{u"rossini"_s};
    // Only the row numbered 15 may match, not the ones numbered 1 and 5.
    QTest::newRow("register number") << 4 << u"15"_s << u""_s << QStringList{u"ROSSI"_s};
    QTest::newRow("incoming") << -1 << u""_s << u"optIn"_s << QStringList{u"rossini"_s, u"Ösel"_s};
    QTest::newRow("supplier") << -1 << u""_s << u"optFor"_s << QStringList{u"ROSSI"_s, u"Ösel"_s};
    QTest::newRow("description pattern") << 3 << u"*urgente*"_s << u""_s << QStringList{u"Bianchi \"Bepi\""_s};
}

// Runs one search through the window and compares the authors found, in order, with the expected
// list.
void TestRegister::searchForms()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, option);
    QFETCH(QStringList, authors);
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(1999, 1, 1), QStringLiteral("2"), 1);
    Workplace::addRow(t.wp.db, QStringLiteral("rossini"), QDate(1999, 1, 2), QStringLiteral("1"), 2);
    // The last argument is the client or supplier code; "2" marks a supplier. Rows without it must
    // not turn up in the supplier search.
    Workplace::addRow(t.wp.db, QStringLiteral("ROSSI"), QDate(1999, 1, 3), QStringLiteral("2"), 15, QStringLiteral("2"));
    Workplace::addRow(t.wp.db, QStringLiteral("Bianchi \"Bepi\""), QDate(1999, 1, 4), QStringLiteral("2"), 4);
    Workplace::addRow(t.wp.db, QStringLiteral("Ösel"), QDate(1999, 1, 5), QStringLiteral("1"), 5, QStringLiteral("2"));
    {
        // The inner braces end the life of this database object before the window starts to
        // search.
        auto db = engine::Database::open(t.wp.db);
        QVERIFY(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"Pratica urgente\" where Zelvarino = 4")));
    }
    t.b("cmdRicerca")->click();
    QCOMPARE(t.w->Modo(), 2);
    // These two options put no condition on the search. They must be preselected, or the cases
    // that click no option would miss rows.
    QVERIFY(child<QRadioButton>(t.w.get(), "optEntrambi")->isChecked());
    QVERIFY(child<QRadioButton>(t.w.get(), "optTutti")->isChecked());
    QVERIFY(t.w->txtfields(4)->isEnabled());
    QCOMPARE(child<QLabel>(t.w.get(), "lblIstruzioni")->text(), rawText(135));
    if (field >= 0)
        t.w->setFieldText(field, value);
    // A real click is used because setting the button by code would not emit its clicked signal.
    if (!option.isEmpty())
        child<QRadioButton>(t.w.get(), option.toLatin1().constData())->click();
    t.b("cmdConferma")->click();
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(t.w->Modo(), 9);
    QStringList found;
    // This is the form's own recordset, so walking it moves the row the window stands on. It is
    // done last, after the checks on the window.
    engine::Recordset *rs = t.w->Data1()->recordset();
    QCOMPARE(rs->recordCount(), authors.size());
    for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        found << rs->value(QStringLiteral("Autore")).toString();
    QCOMPARE(found, authors);
}

// A search without a hit stays in search mode with the typed criteria back in their boxes, so they
// can be corrected. Two date cases follow in the same open search.
void TestRegister::searchNothingFoundRestoresCriteria()
{
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(1999, 1, 1), QStringLiteral("2"), 1);
    t.b("cmdRicerca")->click();
    t.w->setFieldText(0, QStringLiteral("Verdi*"));
    t.w->setFieldText(1, QStringLiteral("Ditta"));
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(132) + QStringLiteral("\r\r") + rawText(133));
    QCOMPARE(t.w->Modo(), 2);
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Verdi*"));
    QCOMPARE(t.w->fieldText(1), QStringLiteral("Ditta"));
    QVERIFY(t.w->txtfields(4)->isEnabled());
    QVERIFY(!t.w->Data1()->isEnabled());

    // An invalid date criterion warns (97) and searches 1 January 1900.
    t.w->setFieldText(0, QString());
    t.w->setFieldText(1, QString());
    t.w->setFieldText(2, QStringLiteral("99/99/99"));
    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    // The warning comes first and the search still runs, which gives the second message: the only
    // stored row is from 1999, so 1 January 1900 finds nothing.
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown().at(0).text, rawText(97));
    QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Critical);

    // A date before the year 100, which the register cannot hold: the search
    // finds nothing, in our words, never a query's raw syntax error.
    t.w->setFieldText(2, QStringLiteral("01/01/0099"));
    MessageBox::clearShown();
    t.b("cmdConferma")->click();
    QCOMPARE(shownTexts(), QStringList{rawText(132) + QStringLiteral("\r\r") + rawText(133)});
    QCOMPARE(t.w->Modo(), 2);
}

// Two ways for a ticked entry to be on show when the next search begins.
void TestRegister::searchClearsFaxBox_data()
{
    QTest::addColumn<bool>("added"); // the ticked entry just added, or found
    QTest::newRow("after a search") << false;
    QTest::newRow("after an added entry") << true;
}

void TestRegister::searchClearsFaxBox()
{
    // The box is no criterion: a tick left from the entry shown would say
    // the search looks for faxes.
    QFETCH(bool, added);
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(2026, 1, 1), QStringLiteral("1"), 1,
                      QStringLiteral("1"), true);
    Workplace::addRow(t.wp.db, QStringLiteral("Verdi"), QDate(2026, 1, 2), QStringLiteral("1"), 2);
    auto *fax = child<QCheckBox>(t.w.get(), "chkFax");
    if (added) {
        t.b("cmdAdd")->click();
        typeEntry(*t.w, QStringLiteral("Neri"), QStringLiteral("Bianchi"));
        fax->click();
    } else {
        // With no criteria the search finds both rows and shows the first, whose fax mark is set.
        // The shared Confirm below completes either path.
        t.b("cmdRicerca")->click();
    }
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 9);
    QVERIFY(fax->isChecked());
    t.b("cmdRicerca")->click();
    QVERIFY(!fax->isChecked());
    // Nor does it come back with criteria restored after finding nothing.
    t.w->setFieldText(Slot::Autore, QStringLiteral("Nessuno"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->Modo(), 2);
    QVERIFY(!fax->isChecked());
    t.w->setFieldText(Slot::Autore, QStringLiteral("Verdi"));
    t.b("cmdConferma")->click();
    // The row found has no fax mark, so the box must be clear here because it shows the stored
    // value again.
    QCOMPARE(t.w->fieldText(Slot::Autore), QStringLiteral("Verdi"));
    QVERIFY(!fax->isChecked());
}

// The number box takes only a whole number. Other text is answered with a message quoting the
// query it would have made, and the data control keeps its earlier source.
void TestRegister::searchNumberMustBeWhole()
{
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(1999, 1, 1), QStringLiteral("2"), 1);
    t.b("cmdRicerca")->click();
    t.w->setFieldText(4, QStringLiteral("1 or 1 = 1"));
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text,
             rawText(141) + QStringLiteral("select * from Zelvarino where Zelvarino = 1 or 1 = 1 "));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
    QCOMPARE(MessageBox::lastShown().title, rawText(31));
    // As a condition, the typed text would match the stored row and lead to Modo 9. Staying in
    // Modo 2 shows that no such search took effect.
    QCOMPARE(t.w->Modo(), 2);
    QCOMPARE(t.w->Data1()->recordSource(), QStringLiteral("Zelvarino"));
}

// One hit gets its own wording and no navigator, as there is nothing to move to; several hits show
// the count and the navigator at record 1.
void TestRegister::searchOneVersusSeveral()
{
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(1999, 1, 1), QStringLiteral("2"), 1);
    Workplace::addRow(t.wp.db, QStringLiteral("Verdi"), QDate(1999, 1, 1), QStringLiteral("2"), 2);
    t.b("cmdRicerca")->click();
    t.w->setFieldText(0, QStringLiteral("Rossi"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.counter(), rawText(128));
    QVERIFY(!t.w->Data1()->isVisibleTo(t.w.get()));
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Rossi"));
    QVERIFY(!child<QRadioButton>(t.w.get(), "optEntrambi")->isVisibleTo(t.w.get()));

    t.b("cmdRicerca")->click();
    QVERIFY(!t.w->Data1()->isVisibleTo(t.w.get()));
    // Nothing is typed in this second search, yet both rows are found: starting a search must have
    // emptied the author left from the first one.
    t.b("cmdConferma")->click();
    QCOMPARE(t.counter(), QStringLiteral(" 2 ") + rawText(129));
    QVERIFY(t.w->Data1()->isVisibleTo(t.w.get()));
    QCOMPARE(t.w->Data1()->caption(), QStringLiteral("Record: 1"));
}

// Moving to another row stores a pending edit without Confirm, and then returns the buttons to
// browsing.
void TestRegister::browsingStoresEditOnMove()
{
    Window t;
    for (int i = 1; i <= 3; ++i)
        Workplace::addRow(t.wp.db, QStringLiteral("Autore %1").arg(i), QDate(2000, 1, i), QStringLiteral("2"), i);
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Autore 1"));
    t.w->setFieldText(1, QStringLiteral("Cambiato"));
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("00011"));
    auto *next = t.w->Data1()->findChild<QAbstractButton *>(QStringLiteral("navNext"));
    next->click();
    next->click();
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Autore 3"));
    QCOMPARE(t.w->Data1()->caption(), QStringLiteral("Record: 3"));
    QCOMPARE(buttonStates(t.w.get()), QStringLiteral("11100"));
    // Going back loads the row again, so the changed addressee seen here comes from the recordset
    // and not from text left in the box.
    t.w->Data1()->moveFirst();
    QCOMPARE(t.w->fieldText(1), QStringLiteral("Cambiato"));
    auto db = engine::Database::open(t.wp.db);
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Destinatario = \"Cambiato\""));
    QCOMPARE(rs->recordCount(), 1);
}

// Deletion asks first; Cancel keeps the row. After a deletion the form must stand on a row that
// still exists, or return to Modo 0 when none is left in the selection.
void TestRegister::deleteRows()
{
    Window t;
    for (int i = 1; i <= 3; ++i)
        Workplace::addRow(t.wp.db, QStringLiteral("Autore %1").arg(i), QDate(2000, 1, i), QStringLiteral("2"), i);
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    t.w->Data1()->moveLast();

    // The answer has to be set before the click, because the question is asked and answered while
    // the click is handled.
    MessageBox::setNextAnswer(MessageBox::AnswerCancel);
    t.b("cmdDelete")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(136));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::OkCancel);
    QCOMPARE(entryCount(t.wp.db), 3);

    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    t.b("cmdDelete")->click();
    QCOMPARE(entryCount(t.wp.db), 2);
    // The last row was deleted, so there is no following one and the form falls back to the row
    // before it.
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Autore 2"));
    QCOMPARE(t.counter(), QStringLiteral(" 2 ") + rawText(129));

    // The only row of a selection.
    t.b("cmdRicerca")->click();
    t.w->setFieldText(0, QStringLiteral("Autore 1"));
    t.b("cmdConferma")->click();
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
    t.b("cmdDelete")->click();
    // The counter speaks of the selection, which is now empty, while the table still holds Autore
    // 2, as the count below shows.
    QCOMPARE(t.counter(), QStringLiteral(" 0 ") + rawText(129));
    QCOMPARE(t.w->Modo(), 0);
    QCOMPARE(entryCount(t.wp.db), 1);
}

// Adds an entry while a search for one author is on show. The new row joins the selection although
// its author does not match the search.
void TestRegister::addWhileSelectionShown()
{
    Window t;
    Workplace::addRow(t.wp.db, QStringLiteral("Rossi"), QDate(2026, 1, 1), QStringLiteral("2"), 1);
    Workplace::addRow(t.wp.db, QStringLiteral("Verdi"), QDate(2026, 1, 1), QStringLiteral("2"), 2);
    t.b("cmdRicerca")->click();
    t.w->setFieldText(0, QStringLiteral("Rossi"));
    t.b("cmdConferma")->click();
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Gialli"), QStringLiteral("Ditta"));
    t.b("cmdConferma")->click();
    QCOMPARE(t.counter(), QStringLiteral(" 2 ") + rawText(129)); // the selection plus the new row
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Gialli"));
    // The number comes from the whole table, where 2 is the highest. Taken from the selection,
    // which held only number 1, it would wrongly repeat 2.
    QCOMPARE(t.w->fieldText(4), QStringLiteral("3"));
}

void TestRegister::moveWhileAddingKeepsTheEntry()
{
    // The navigator of a shown selection stays usable while a new entry is
    // open; a move must neither store the unnumbered entry nor let Confirm
    // write it over the row moved to.
    Window t;
    for (int i = 1; i <= 3; ++i)
        Workplace::addRow(t.wp.db, QStringLiteral("Autore %1").arg(i), QDate(2026, 1, i), QStringLiteral("2"), i);
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    QVERIFY(t.w->Data1()->isVisibleTo(t.w.get()));
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Gialli"), QStringLiteral("Nuova"));
    // First and then next would leave the form on the second row if the moves took effect on the
    // boxes; the typed author must still be there afterwards.
    t.w->Data1()->findChild<QAbstractButton *>(QStringLiteral("navFirst"))->click();
    t.w->Data1()->findChild<QAbstractButton *>(QStringLiteral("navNext"))->click();
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Gialli"));
    QCOMPARE(entryCount(t.wp.db), 3);
    QCOMPARE(t.w->Modo(), 1);

    t.b("cmdConferma")->click();
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    QCOMPARE(t.w->fieldText(4), QStringLiteral("4"));
    QCOMPARE(entryCount(t.wp.db), 4);
    auto db = engine::Database::open(t.wp.db);
    // Row 1 must keep both its author and its number. Together with the count of 4 this shows that
    // the new entry became a row of its own.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore = \"Autore 1\" and Zelvarino = 1"));
    QCOMPARE(rs->recordCount(), 1);
}

// Like the case before, but the entry is cancelled first. The typed texts must then be forgotten,
// so that a later move finds nothing to store.
void TestRegister::moveAfterCancelledEntryStoresNothing()
{
    Window t;
    for (int i = 1; i <= 2; ++i)
        Workplace::addRow(t.wp.db, QStringLiteral("Autore %1").arg(i), QDate(2026, 1, i), QStringLiteral("2"), i);
    t.b("cmdRicerca")->click();
    t.b("cmdConferma")->click();
    t.b("cmdAdd")->click();
    typeEntry(*t.w, QStringLiteral("Gialli"), QStringLiteral("Nuova"));
    t.b("cmdAnnulla")->click();
    QCOMPARE(t.w->Modo(), 0);
    // The navigator of the selection is still shown; moving must not write
    // the discarded texts over a stored row.
    t.w->Data1()->findChild<QAbstractButton *>(QStringLiteral("navNext"))->click();
    t.w->Data1()->findChild<QAbstractButton *>(QStringLiteral("navFirst"))->click();
    auto db = engine::Database::open(t.wp.db);
    // Both original authors must still match. Had "Gialli" been written over one of them, this
    // would give 1 while the total below stayed at 2.
    auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Autore*\""));
    QCOMPARE(rs->recordCount(), 2);
    QCOMPARE(entryCount(t.wp.db), 2);
}

// The database cannot be opened when Confirm runs the search. The message names the path, and the
// search stays open with its criterion and with the number box still usable.
void TestRegister::searchDatabaseGone()
{
    Window t;
    t.b("cmdRicerca")->click();
    // The path lies inside the workplace's own folder, where no file of that name has been made.
    const QString gone = t.wp.root.path() + QStringLiteral("/sparito.mdb");
    t.w->Data1()->setDatabaseName(gone);
    t.w->setFieldText(0, QStringLiteral("Rossi"));
    t.b("cmdConferma")->click();
    QCOMPARE(MessageBox::lastShown().text, rawText(137) + gone + rawText(138));
    QCOMPARE(MessageBox::lastShown().title, rawText(31));
    QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
    QCOMPARE(t.w->Modo(), 2);
    QCOMPARE(t.w->fieldText(0), QStringLiteral("Rossi"));
    QVERIFY(t.w->txtfields(4)->isEnabled());
}

// Only 1 has a text of its own; 0 takes the same wording as larger counts. The Italian words are
// written out here, so this test also pins the text that the other tests fetch by id.
void TestRegister::searchCountText()
{
    QCOMPARE(recordCountText(1), rawText(128));
    QCOMPARE(recordCountText(12), QStringLiteral(" 12 record selezionati"));
    QCOMPARE(recordCountText(0), QStringLiteral(" 0 record selezionati"));
}

// Makes the main function with the application object that widgets need, and runs the slots in the
// order declared. As the Q_OBJECT class is defined in a source file, its generated moc code must
// be included after it.
QTEST_MAIN(TestRegister)
#include "test_register.moc"
