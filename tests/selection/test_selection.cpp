// The selection as a list beside the main window, and its CSV export.
#include "../app/MainWindowFixture.h"
#include "Languages.h"
#include "Shots.h"

#include "register/Register.h"
#include "register/SelectionModel.h"
#include "app/SelectionWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

// Drives the main window and its list window over real register files, and checks the CSV export
// by reading the written bytes back. Tests with windows start from the Window fixture, act on one
// side by moving, sorting, editing or searching, and look at the other. The tests of on-demand
// reading and of the CSV format use a recordset directly, without windows. OffsetLingua and the
// queues of the message box and file dialog do not belong to a window, so what a test leaves there
// outlasts its fixture.
class TestSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listFollowsTheMainWindow();
    void newSearchOfTheSameSize();
    void selectionGoneEmptiesTheList_data();
    void selectionGoneEmptiesTheList();
    void listOpensOnTheScreen();
    void sortKeepsTheCurrentEntry_data();
    void sortKeepsTheCurrentEntry();
    void movesFollowTheNavigatorsRules();
    void listOfTheWholeTableAfterConfirm();
    void rowsAreReadOnDemand();
    void csvReadsBack_data();
    void csvReadsBack();
    void csvCancelLeavesNoHalfFile();
    void csvGuardsFormulas_data();
    void csvGuardsFormulas();
    void exportCommand();
    void qtTextsFollowTheLanguage();
};

namespace {

// A main window over a fresh register of four entries. Members are destroyed in reverse order, so
// the window goes first, while its workplace still exists; keep wp declared before w.
struct Window {
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    // Unsorted, the list shows Verdi, Bianchi, Rossi and Azzurri as rows 0 to 3, and the tests
    // count on these positions. Adding or reordering rows here changes the expected numbers
    // throughout.
    Window()
    {
        wp.configure();
        // Numbers out of name order, so that sorting shows.
        Workplace::addRow(wp.db, QStringLiteral("Verdi"), QDate(2026, 1, 10), QStringLiteral("1"), 1);
        Workplace::addRow(wp.db, QStringLiteral("Bianchi"), QDate(2026, 2, 3), QStringLiteral("2"), 2,
                          QStringLiteral("2"), true);
        Workplace::addRow(wp.db, QStringLiteral("Rossi"), QDate(2025, 12, 30), QStringLiteral("1"), 3,
                          QStringLiteral("3"));
        Workplace::addRow(wp.db, QStringLiteral("Azzurri"), QDate(2026, 1, 5), QStringLiteral("2"), 4);
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        // Drops whatever was shown during start-up, so that a test sees only the messages its own
        // steps cause.
        MessageBox::clearShown();
    }
    // Search with empty criteria: every entry, the main window browsing.
    void searchAll()
    {
        button(w.get(), "cmdRicerca")->click();
        button(w.get(), "cmdConferma")->click();
        // A failed QCOMPARE returns from this helper only: the failure is recorded, but the
        // calling test runs on.
        QCOMPARE(w->Modo(), 9);
    }
    // Triggers the menu action as a user would, then looks the window up by object name among the
    // main window's children. The result is null if no list was made, and a second call gives the
    // same window.
    SelectionWindow *openList()
    {
        QAction *a = w->findChild<QAction *>(QStringLiteral("mnuElencoSelezione"));
        a->trigger();
        return w->findChild<SelectionWindow *>(QStringLiteral("SelectionWindow"));
    }
};

// Many entries in one transaction.
void addRows(const QString &path, int n)
{
    auto db = engine::Database::open(path);
    QVERIFY(db);
    QList<Entry> entries;
    for (int i = 1; i <= n; ++i) {
        Entry e;
        // Padded to four digits so that names sort as the numbers do: 1 gives "Autore 0001", 1000
        // gives "Autore 1000".
        e.autore = QStringLiteral("Autore %1").arg(i, 4, 10, QLatin1Char('0'));
        e.data = QDate(2026, 1, 1);
        e.numero = i;
        entries << e;
    }
    QString error;
    QVERIFY2(addEntries(*db, entries, &error), qPrintable(error));
}

// Gives the text on display, in the current language. The row is counted in the list's present
// order, so after sorting the same number can mean another entry.
QString cell(const SelectionWindow *list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// Gives -1 when no row or more than one is selected, so comparing with a row number also proves
// that the selection is single. Only rows selected across all columns count.
int selectedRow(const SelectionWindow *list)
{
    const QModelIndexList rows = list->grdSelezione()->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// RFC 4180, read independently of the writer: quoted fields with doubled
// quotes and line breaks, records ended by CR LF.
QList<QStringList> parseCsv(const QByteArray &bytes)
{
    QString s = QString::fromUtf8(bytes);
    // A byte order mark left in place would become part of the first header field. The test is
    // conditional because the decoded text may already be without it.
    if (s.startsWith(QChar(0xFEFF)))
        s.remove(0, 1);
    QList<QStringList> records;
    QStringList rec;
    QString field;
    // wasQuoted stays set after the closing quote until the field ends. A further quote is then
    // kept as plain text, even if the field is still empty, and so shows up as a difference in the
    // comparison.
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            // The doubled quote has to be tried before the single one, which ends the quoted part.
            // The field "a""b" is read as a"b, with the extra step skipping the second quote of
            // the pair.
            if (c == u'"' && i + 1 < s.size() && s[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == u',') {
            rec << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
            // The pair ends both the field and the record. The LF is skipped below; otherwise it
            // would begin the first field of the next record.
            rec << field;
            records << rec;
            rec.clear();
            field.clear();
            wasQuoted = false;
            ++i;
        } else {
            field += c; // a bare LF or CR outside quotes would show up here
        }
    }
    // Keeps a last record that lacks its CR LF. After a proper ending both are empty, and no blank
    // record is added to the count.
    if (!field.isEmpty() || !rec.isEmpty())
        records << (rec << field);
    return records;
}

} // namespace

// One continuous walk: each step starts from the entry on which the step before left the two
// windows.
void TestSelection::listFollowsTheMainWindow()
{
    Window win;
    win.searchAll();
    SelectionWindow *list = win.openList();
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 4);
    QCOMPARE(cell(list, 0, SelectionModel::Autore), QStringLiteral("Verdi"));
    // Row 1 is Bianchi, entered with direction 2 and type 2. The list shows these codes as the
    // texts 389 and 49, not as the stored digits.
    QCOMPARE(cell(list, 1, SelectionModel::Direzione), text(389));
    QCOMPARE(cell(list, 1, SelectionModel::Tipo), text(49));
    QCOMPARE(list->model()->index(1, SelectionModel::Fax).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(cell(list, 2, SelectionModel::Data), formatUserDate(QDate(2025, 12, 30)));
    QCOMPARE(selectedRow(list), 0);

    // The navigator moves: the list follows.
    win.w->Data1()->moveNext();
    QCOMPARE(selectedRow(list), 1);
    win.w->Data1()->moveLast();
    QCOMPARE(selectedRow(list), 3);

    // A double-click moves the main window to that entry; so does Enter.
    const QModelIndex third = list->model()->index(2, SelectionModel::Autore);
    // visualRect() is given in viewport coordinates, so the mouse events below go to the viewport
    // and not to the table itself.
    const QRect r = list->grdSelezione()->visualRect(third);
    QTest::mouseClick(list->grdSelezione()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Azzurri")); // a click only selects
    QTest::mouseDClick(list->grdSelezione()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Rossi"));
    QCOMPARE(win.w->Data1()->recordset()->absolutePosition(), 2);
    // Puts the list's cursor on Verdi for the Enter key. The deletion further down relies on the
    // main window standing there.
    list->grdSelezione()->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list->grdSelezione(), Qt::Key_Return);
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Verdi"));
    QCOMPARE(selectedRow(list), 0);

    // The list is read-only.
    QCOMPARE(list->grdSelezione()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!(list->model()->flags(third) & Qt::ItemIsEditable));

    // An entry deleted in the main window leaves the list.
    MessageBox::queueAnswers({MessageBox::AnswerOk});
    // The question is asked during the click, so its answer has to be queued beforehand. Verdi
    // goes, and Bianchi moves up from row 1 to row 0 and becomes the current entry.
    button(win.w.get(), "cmdDelete")->click();
    QCOMPARE(list->model()->rowCount(), 3);
    QCOMPARE(cell(list, 0, SelectionModel::Autore), QStringLiteral("Bianchi"));
    QCOMPARE(selectedRow(list), 0);

    // One window per main window; both languages.
    QCOMPARE(win.openList(), list);
    QCOMPARE(list->windowTitle(), QStringLiteral("Elenco della selezione"));
    OffsetLingua = 1000;
    // Carries the new language on to the open list as well: title, column headers and the cells
    // that show a code as text.
    win.w->SettaLinguaFormPrincipale();
    QCOMPARE(list->windowTitle(), QStringLiteral("Selection as a list"));
    QCOMPARE(list->model()->headerData(SelectionModel::Destinatario, Qt::Horizontal).toString(),
             QStringLiteral("Addressee / Sender"));
    QCOMPARE(cell(list, 0, SelectionModel::Direzione), QStringLiteral("Outgoing"));
    saveShot(list, QStringLiteral("selection_en"));
    // The offset is global and would outlast this window, so Italian is set again before the test
    // ends.
    OffsetLingua = 0;
    win.w->SettaLinguaFormPrincipale();
    saveShot(list, QStringLiteral("selection_it"));
}

void TestSelection::newSearchOfTheSameSize()
{
    // A new selection as large as the old one is still another selection.
    Window win;
    SelectionWindow *list = win.openList();
    QCOMPARE(list->model()->rowCount(), 0); // nothing selected yet
    // Each search finds one entry, so the row count stays at 1 from round to round. A list that
    // refreshed only on a change of count would still show Verdi in the second.
    for (const QString &who : {QStringLiteral("Verdi"), QStringLiteral("Rossi"), QStringLiteral("Bianchi")}) {
        button(win.w.get(), "cmdRicerca")->click();
        win.w->setFieldText(0, who);
        button(win.w.get(), "cmdConferma")->click();
        QCOMPARE(win.w->Modo(), 9);
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(cell(list, 0, SelectionModel::Autore), who);
        QCOMPARE(selectedRow(list), 0);
    }
}

void TestSelection::selectionGoneEmptiesTheList_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("another register selected") << QStringLiteral("select");
    QTest::newRow("search aborted") << QStringLiteral("abort");
}

void TestSelection::selectionGoneEmptiesTheList()
{
    // The list shows the main window's selection: once the main window has
    // none, the entries of the file or search it left are not shown as if
    // they still were.
    QFETCH(QString, step);
    Window win;
    win.searchAll();
    SelectionWindow *list = win.openList();
    QCOMPARE(list->model()->rowCount(), 4);
    if (step == u"select") {
        const QString other = win.wp.work + QStringLiteral("/altro.mdb");
        Workplace::createRegister(other);
        Workplace::addRow(other, QStringLiteral("Gialli"), QDate(2026, 3, 1), QStringLiteral("1"), 1);
        platform::CommonDialog::queueChoice(other);
        win.w->mnuSeleziona_Click();
        QCOMPARE(NomeDatabase, other);
    } else {
        // Giving up a search begun while browsing does not bring the former selection back: the
        // main window ends in mode 0 with nothing selected.
        button(win.w.get(), "cmdRicerca")->click();
        button(win.w.get(), "cmdAnnulla")->click();
    }
    QCOMPARE(win.w->Modo(), 0);
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("lblConteggio"))->text(), recordCountText(0).trimmed());
    // The next search shows the rows of the file now taken.
    win.searchAll();
    // One row is the single entry of altro.mdb; four are those of the first register, searched
    // again after the abort.
    QCOMPARE(list->model()->rowCount(), step == u"select" ? 1 : 4);
}

void TestSelection::listOpensOnTheScreen()
{
    // A main window in the middle of a small screen leaves room on neither side.
    Window win;
    win.w->show();
    const QRect screen = win.w->screen()->availableGeometry();
    // The left edge is put half a window's width to the left of the centre, which leaves about the
    // same narrow strip on both sides.
    win.w->move(screen.center() - QPoint(win.w->width() / 2, 0));
    SelectionWindow *list = win.openList();
    // Makes sure that the case is really the tight one: the list is wider than the strip to the
    // right, so simply placing it there would run off the screen.
    QVERIFY(list->width() > screen.right() - win.w->frameGeometry().right());
    QVERIFY2(list->x() >= screen.left(), qPrintable(QString::number(list->x())));
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1023, a list 400
    // wide at x = 624 ends at 1024 and just fits. One wider than the screen cannot fit and has to
    // start at the left edge.
    QVERIFY2(list->x() + list->width() <= screen.right() + 1 || list->x() == screen.left(),
             qPrintable(QString::number(list->x())));
}

void TestSelection::sortKeepsTheCurrentEntry_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("authors");
    QTest::newRow("author up") << int(SelectionModel::Autore) << int(Qt::AscendingOrder)
                               << QStringList{u"Azzurri"_s, u"Bianchi"_s, u"Rossi"_s, u"Verdi"_s};
    QTest::newRow("author down") << int(SelectionModel::Autore) << int(Qt::DescendingOrder)
                                 << QStringList{u"Verdi"_s, u"Rossi"_s, u"Bianchi"_s, u"Azzurri"_s};
    // The dates run from 30 December 2025 to 3 February 2026. Compared as day-first text,
    // 03/02/2026 would come first, so this row shows that they are sorted as dates.
    QTest::newRow("date up") << int(SelectionModel::Data) << int(Qt::AscendingOrder)
                             << QStringList{u"Rossi"_s, u"Azzurri"_s, u"Verdi"_s, u"Bianchi"_s};
    QTest::newRow("number down") << int(SelectionModel::Numero) << int(Qt::DescendingOrder)
                                 << QStringList{u"Azzurri"_s, u"Rossi"_s, u"Bianchi"_s, u"Verdi"_s};
    // Verdi and Azzurri are both added without a type of their own, Bianchi with 2 and Rossi with
    // 3. The equal pair stays in order of entry, number 1 before number 4.
    QTest::newRow("type, ties by key") << int(SelectionModel::Tipo) << int(Qt::AscendingOrder)
                                       << QStringList{u"Verdi"_s, u"Azzurri"_s, u"Bianchi"_s, u"Rossi"_s};
}

void TestSelection::sortKeepsTheCurrentEntry()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, authors);
    Window win;
    win.searchAll();
    SelectionWindow *list = win.openList();
    win.w->Data1()->moveNext(); // Bianchi
    list->grdSelezione()->sortByColumn(column, Qt::SortOrder(order));
    QStringList seen;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        seen << cell(list, r, SelectionModel::Autore);
    QCOMPARE(seen, authors);
    // The selection has to follow the entry, not the row number: with "author down" Bianchi is at
    // row 2 of the list but at position 1 in the main window.
    QCOMPARE(selectedRow(list), int(authors.indexOf(QStringLiteral("Bianchi"))));
    // The main window's own order is untouched.
    win.w->Data1()->moveNext();
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Rossi"));
    // One step forward in the main window can be a step back in the list: with "number down" the
    // selection goes from row 2 to row 1.
    QCOMPARE(selectedRow(list), int(authors.indexOf(QStringLiteral("Rossi"))));
    // A new selection keeps the chosen order.
    win.w->Data1()->refresh();
    QCOMPARE(cell(list, 0, SelectionModel::Autore), authors.first());
}

void TestSelection::movesFollowTheNavigatorsRules()
{
    Window win;
    win.searchAll();
    SelectionWindow *list = win.openList();
    // An edit typed into the shown entry is stored by the move, as the
    // navigator's own buttons store it.
    win.w->setFieldText(1, QStringLiteral("Ditta nuova"));
    // Row 3 is Azzurri, so the main window leaves Verdi with its edit pending. The check on row 0
    // then needs the stored value, not one the list had read earlier.
    list->activateRow(3);
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Azzurri"));
    QCOMPARE(cell(list, 0, SelectionModel::Destinatario), QStringLiteral("Ditta nuova"));
    // A begun entry is never left by a move.
    button(win.w.get(), "cmdAdd")->click();
    QCOMPARE(win.w->Modo(), 1);
    // The request has to leave both the mode and the unsaved record alone. The four entries on
    // disk show that the begun one was not stored on the quiet either.
    list->activateRow(0);
    QCOMPARE(win.w->Modo(), 1);
    QVERIFY(win.w->Data1()->recordset()->isAdding());
    QCOMPARE(entryCount(win.wp.db), 4);
}

// After Add and Confirm the main window stands on the whole table, which
// opens without reading its keys: the list must still show every entry.
void TestSelection::listOfTheWholeTableAfterConfirm()
{
    Window win;
    button(win.w.get(), "cmdAdd")->click();
    win.w->setFieldText(0, QStringLiteral("Neri"));
    win.w->setFieldText(1, QStringLiteral("Ditta"));
    win.w->setFieldText(3, QStringLiteral("nuova"));
    button(win.w.get(), "cmdConferma")->click();
    QCOMPARE(win.w->Modo(), 9);
    SelectionWindow *list = win.openList();
    QVERIFY(list);
    QCOMPARE(list->model()->rowCount(), 5);
    // Neri was added last, so it stands at row 4 after the four entries of the fixture, and
    // Confirm leaves the main window on it.
    QCOMPARE(selectedRow(list), 4);
    QCOMPARE(cell(list, 4, SelectionModel::Autore), QStringLiteral("Neri"));
    list->activateRow(0);
    QCOMPARE(win.w->fieldText(0), QStringLiteral("Verdi"));
}

void TestSelection::rowsAreReadOnDemand()
{
    Workplace w;
    w.configure();
    addRows(w.db, 1000);
    auto db = engine::Database::open(w.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs);
    SelectionModel model;
    // The model gets a plain pointer and rs keeps the ownership, so the recordset has to outlive
    // its use by the model. Declared after rs, the model is destroyed first.
    model.setSource(rs.get());
    QCOMPARE(model.rowCount(), 1000);
    // The set the main window stands on does not move.
    rs->setAbsolutePosition(10);
    QCOMPARE(model.index(999, SelectionModel::Autore).data().toString(), QStringLiteral("Autore 1000"));
    QCOMPARE(rs->absolutePosition(), 10);
    // A row deleted by another handle shows empty, the others stay.
    {
        auto other = db->openRecordset(QStringLiteral("Zelvarino"));
        // Positions start at 0 and the numbers at 1, so position 499 holds entry 500.
        QVERIFY(other->setAbsolutePosition(499));
        QVERIFY(other->remove());
    }
    // Has the rows looked at again without renumbering them: row 499 turns empty where entry 500
    // was, and row 500 still shows entry 501.
    model.refreshRows();
    QCOMPARE(model.index(499, SelectionModel::Autore).data().toString(), QString());
    QCOMPARE(model.index(500, SelectionModel::Autore).data().toString(), QStringLiteral("Autore 0501"));
    // A closed register empties the list rather than reading a dead handle.
    db->close();
    // The recordset object still exists after the close, so a test for a null pointer would not be
    // enough to notice that it can no longer be read.
    model.setSource(rs.get());
    QCOMPARE(model.rowCount(), 0);
}

void TestSelection::csvReadsBack_data()
{
    // Supplies the offset column that the test fetches, so the whole export is repeated for each
    // language row.
    zelvar::testing::languageRows();
}

void TestSelection::csvReadsBack()
{
    QFETCH(int, offset);
    Workplace w;
    w.configure();
    // Between them the three texts hold what a CSV writer can get wrong: quotes, commas, a CR LF
    // and a bare LF inside a field, and letters outside ASCII.
    const QString quotes = QStringLiteral("Ditta \"La Rapida\", s.r.l.");
    const QString lines = QStringLiteral("prima riga\r\nseconda, con virgola\nterza \"citata\"");
    const QString accents = QStringLiteral("Niccolò Müller — ça va");
    Workplace::addRow(w.db, accents, QDate(1999, 12, 31), QStringLiteral("1"), 7, QStringLiteral("2"), true, quotes);
    // The blanks at both ends have to survive, so the value must not be trimmed on its way to the
    // register or into the file.
    Workplace::addRow(w.db, QStringLiteral(" spazi "), QDate(2026, 3, 1), QStringLiteral("2"), 8);
    auto db = engine::Database::open(w.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs);
    // The newly opened recordset stands on its first entry, number 7, so the description goes
    // there and is expected in records[1].
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(QStringLiteral("Descrizione"), lines));
    QVERIFY2(rs->update(), qPrintable(rs->lastError()));
    const QString stored = rs->value(QStringLiteral("Descrizione")).toString();
    // Settled before the export, so that a later difference in the CSV cannot come from the
    // register having altered the line breaks.
    QCOMPARE(stored, lines);
    OffsetLingua = qint16(offset);
    const QString path = w.root.filePath(QStringLiteral("elenco.csv"));
    QString error;
    int calls = 0;
    // The callback's result tells the export whether to go on. Here ++calls > 0 counts the call
    // and answers true in one expression.
    QVERIFY2(exportSelectionCsv(*rs, path, [&](qsizetype, qsizetype) { return ++calls > 0; }, &error), qPrintable(error));
    QVERIFY(calls >= 1);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> records = parseCsv(bytes);
    QCOMPARE(records.size(), 3);
    QStringList header;
    // The header texts are numbered from 380 in column order. They are fetched after the offset is
    // set, so they are expected in the language of the export.
    for (int c = 0; c < SelectionModel::ColumnCount; ++c)
        header << text(380 + c);
    QCOMPARE(records[0], header);
    // Direction 1 and type 2 are written as the translated texts 388 and 49, while the date is in
    // ISO form and the fax flag is 1 in each language.
    QCOMPARE(records[1], (QStringList{QStringLiteral("7"), QStringLiteral("1999-12-31"), text(388), text(49), accents,
                                      quotes, QStringLiteral("1"), stored}));
    QCOMPARE(records[2].at(4), QStringLiteral(" spazi "));
    QCOMPARE(records[2].at(1), QStringLiteral("2026-03-01"));
    QVERIFY(stored.contains(u'\n'));
    // Only CR LF ends a record; the breaks inside the description are quoted.
    QCOMPARE(bytes.count("\r\n") - stored.count(QStringLiteral("\r\n")), 3);
}

void TestSelection::csvCancelLeavesNoHalfFile()
{
    Workplace w;
    w.configure();
    addRows(w.db, 2500);
    auto db = engine::Database::open(w.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    const QString path = w.root.filePath(QStringLiteral("elenco.csv"));
    // The known old content tells a target left alone from one that was emptied or partly written.
    QVERIFY(writeBytes(path, "old"));
    QString error;
    // Answers false once 2000 of the 2500 entries are done, so the export is stopped late, with
    // most of its work behind it.
    QVERIFY(!exportSelectionCsv(*rs, path, [](qsizetype done, qsizetype) { return done < 2000; }, &error));
    QVERIFY(error.isEmpty()); // a cancel, not a failure
    QCOMPARE(readAll(path), QByteArray("old"));
    // The pattern also catches a leftover temporary file whose name begins like the target's.
    QCOMPARE(QDir(w.root.path()).entryList({QStringLiteral("elenco*")}, QDir::Files), QStringList{u"elenco.csv"_s});
    // A folder that is not there fails with a reason.
    QVERIFY(!exportSelectionCsv(*rs, w.root.filePath(QStringLiteral("manca/x.csv")), {}, &error));
    QVERIFY(!error.isEmpty());
}

void TestSelection::csvGuardsFormulas_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    // An apostrophe is put before a value that starts with =, +, -, @, a tab or a carriage return,
    // because spreadsheets may take such a cell for a formula. It applies to harmless values as
    // well, such as the telephone number in the next row.
    QTest::newRow("equals") << u"=HYPERLINK(\"http://x\",\"y\")"_s << u"'=HYPERLINK(\"http://x\",\"y\")"_s;
    QTest::newRow("plus") << u"+39 06 1234"_s << u"'+39 06 1234"_s;
    QTest::newRow("minus") << u"-2+3"_s << u"'-2+3"_s;
    QTest::newRow("at") << u"@SUM(1)"_s << u"'@SUM(1)"_s;
    QTest::newRow("tab") << u"\t=1"_s << u"'\t=1"_s;
    QTest::newRow("carriage return") << u"\r=1"_s << u"'\r=1"_s;
    // From here on the values are written unchanged. Only the first character decides, and a
    // letter, a blank or an apostrophe there calls for no guard.
    QTest::newRow("inside") << u"a=b+c"_s << u"a=b+c"_s;
    QTest::newRow("after a blank") << u" =1"_s << u" =1"_s;
    QTest::newRow("apostrophe already") << u"'=1"_s << u"'=1"_s;
}

void TestSelection::csvGuardsFormulas()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    Workplace w;
    w.configure();
    // The value goes in as author and addressee here and as description through the edit below, so
    // each row of data checks three text columns at once.
    Workplace::addRow(w.db, value, QDate(2026, 3, 1), QStringLiteral("1"), 1, QStringLiteral("1"), false, value);
    auto db = engine::Database::open(w.db);
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
    QVERIFY(rs);
    QVERIFY(rs->edit());
    QVERIFY(rs->setValue(QStringLiteral("Descrizione"), value));
    QVERIFY2(rs->update(), qPrintable(rs->lastError()));
    const QString path = w.root.filePath(QStringLiteral("elenco.csv"));
    QString error;
    QVERIFY2(exportSelectionCsv(*rs, path, {}, &error), qPrintable(error));
    const QList<QStringList> records = parseCsv(readAll(path));
    QCOMPARE(records.size(), 2);
    // parseCsv has already taken off the quoting, so the apostrophe has to be inside the quoted
    // field. Placed before the opening quote, it would leave the quotes in the text and fail here.
    QCOMPARE(records[1].at(SelectionModel::Autore), written);
    QCOMPARE(records[1].at(SelectionModel::Destinatario), written);
    QCOMPARE(records[1].at(SelectionModel::Descrizione), written);
    // The entry number in column 0 is written plain, without an apostrophe.
    QCOMPARE(records[1].at(0), QStringLiteral("1"));
}

void TestSelection::exportCommand()
{
    Window win;
    win.searchAll();
    SelectionWindow *list = win.openList();
    list->grdSelezione()->sortByColumn(SelectionModel::Autore, Qt::AscendingOrder);
    // The name is chosen without an extension, and the command has to add it: the file read back
    // below is lista.csv.
    const QString path = win.wp.root.filePath(QStringLiteral("lista"));
    platform::CommonDialog::queueChoice(path);
    button(list, "cmdEsporta")->click();
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(platform::CommonDialog::toQtFilter(platform::CommonDialog::asked().last().filter), u"CSV (*.csv)"_s);
    const QList<QStringList> records = parseCsv(readAll(path + QStringLiteral(".csv")));
    // The header and the four entries.
    QCOMPARE(records.size(), 5);
    // In the list's order.
    QCOMPARE(records[1].at(SelectionModel::Autore), QStringLiteral("Azzurri"));
    QCOMPARE(records[4].at(SelectionModel::Autore), QStringLiteral("Verdi"));
    // An existing file is replaced only when the user says so.
    platform::CommonDialog::queueChoice(path + QStringLiteral(".csv"));
    MessageBox::queueAnswers({MessageBox::AnswerNo});
    // The order is reversed before the second attempt, so a file replaced in spite of the No would
    // begin with Verdi. Azzurri in the first record shows that the old one is still there.
    list->grdSelezione()->sortByColumn(SelectionModel::Autore, Qt::DescendingOrder);
    button(list, "cmdEsporta")->click();
    QCOMPARE(MessageBox::lastShown().text, text(390) + u' ' + path + QStringLiteral(".csv ") + text(391));
    QCOMPARE(parseCsv(readAll(path + QStringLiteral(".csv")))[1].at(SelectionModel::Autore), QStringLiteral("Azzurri"));
}

void TestSelection::qtTextsFollowTheLanguage()
{
    // Qt's own dialogs (file, printer, print preview) speak the program's
    // language, and switch with it.
    Window win;
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Cerca in:"));
    QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Anteprima di stampa"));
    OffsetLingua = 1000;
    win.w->SettaLinguaFormPrincipale();
    // translate() returns the source text when no translation is found, and Qt's source texts are
    // English. This therefore shows that the Italian translation no longer answers.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    // Switching back shows that the Italian texts can be put in place again, and not only removed
    // once.
    OffsetLingua = 0;
    win.w->SettaLinguaFormPrincipale();
    QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Anteprima di stampa"));
    // The menu command and its key, in both languages.
    QAction *a = win.w->findChild<QAction *>(QStringLiteral("mnuElencoSelezione"));
    QCOMPARE(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(a->text(), QStringLiteral("Elenco &della selezione"));
    QCOMPARE(win.w->findChild<QAction *>(QStringLiteral("mnuBackup"))->text(), text(395));
}

QTEST_MAIN(TestSelection)
#include "test_selection.moc"
