/*
 * Drives the code search window through its own controls and checks what the user sees and what
 * the target widget receives. Avvia blocks while the window is modal, so a test usually hands over
 * two lambdas: one opens the window, the other searches, clicks and types while it is up. Results
 * are read back from the grid, the count label, the recorded messages and the target. The tests
 * share one database made in initTestCase, while the language offset and the message list are
 * global and put back by init.
 */
#include <QtTest>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "LookupFixture.h"
#include "Languages.h"
#include "ModalDialogs.h"
#include "Shots.h"
#include "lookup/ApriRicercaCodici.h"
#include "lookup/frmHelp.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Forms.h"

using namespace Qt::StringLiterals;

using namespace lookuptest;
using zelvar::lookup::DataRef;
using zelvar::lookup::frmHelp;
using zelvar::platform::MessageBox;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the rows for the slot named before that ending, which then runs once for each row. The
// framework finds initTestCase and init by name, so renaming them would drop the set-up.
class TestFrmHelp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    // Declared after m_dir and so destroyed before it: the database is let go before the temporary
    // directory and the file in it are removed.
    std::unique_ptr<Database> m_db;

    // Finds a control by object name at any depth below the window. A missing name or a control of
    // another type stops the whole run, so callers use the pointer without a null check.
    template<typename T>
    static T *child(const frmHelp &w, const char *name)
    {
        T *c = w.findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Searches as a user would, through the text field and the button. click() runs the search
    // before it returns, so the grid, label and messages can be checked straight after. An empty
    // fragment sets no condition on the text.
    static void search(frmHelp &w, const QString &fragment)
    {
        child<QLineEdit>(w, "txtRadice")->setText(fragment);
        child<QPushButton>(w, "cmdAvvia")->click();
    }
    // Reads column 1, the first field asked for, in grid order. Row 0 holds the headings, so a
    // grid without results gives an empty list. With the fields Quantita,Prezzo the list holds
    // quantities, not codes.
    static QStringList codes(const frmHelp &w)
    {
        QStringList out;
        for (int r = 1; r < w.gridRows(); ++r)
            out.append(w.gridText(r, 1));
        return out;
    }
    void avviaArticoli(frmHelp &w, QWidget *target, const std::optional<QString> &filter = std::nullopt,
                       const QString &fields = QStringLiteral("Codice,Descrizione,Prezzo"),
                       const QString &titles = QStringLiteral("Codice,Descrizione,Prezzo"))
    {
        // The nullopt before the filter is the database name: none is given, so the open database
        // behind DataRef is the one searched.
        w.Avvia(DataRef(m_db.get()), QStringLiteral("Articoli"), fields, titles, target, std::nullopt, filter);
    }

    // open shows the window modally, as callers see it; check runs while it
    // is up, and a window check left open is closed after it. True when
    // check ran through.
    static bool whileOpen(const std::function<void()> &open, const std::function<void()> &check)
    {
        // A failed QVERIFY or QCOMPARE in check leaves that lambda, not the test around it. The
        // finished flag carries the outcome out, which is why tests wrap this call in a QVERIFY of
        // their own.
        return zelvar::testing::whileModal<frmHelp>(open, [&](frmHelp *) { check(); })->finished;
    }
    bool whileArticoliOpen(frmHelp &w, QWidget *target, const std::function<void()> &check)
    {
        return whileOpen([&] { avviaArticoli(w, target); }, check);
    }

private Q_SLOTS:
    // Runs once before the tests. The order matters: the directory must exist before the database
    // is created in it, and the file before it is opened.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = createDatabase(m_dir);
        QVERIFY(!m_path.isEmpty());
        m_db = Database::open(m_path);
        QVERIFY(m_db);
        // Fixed so that expected texts such as 1,5 for a price do not depend on the locale of the
        // system.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        // In test mode a message is recorded and waits for no user, so a search that ends in one
        // returns and shown() can be examined.
        MessageBox::setTestMode(true);
        zelvar::setScreenSizeTwipsForTests(QSize(9600, 7200));
    }
    // Called before each test function and each of its data rows. Clearing the list lets a test
    // demand exactly one message; resetting the offset undoes what a language row has set.
    void init()
    {
        zelvar::OffsetLingua = 0;
        MessageBox::clearShown();
    }

    void wholeTableWithoutFragmentOrFilter()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            QVERIFY(w.isVisible());
            QVERIFY(w.isModal());
            // Keyboard focus belongs to the active window, and the last check needs hasFocus() on
            // the grid, so the window is made active first.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QVERIFY(!child<QPushButton>(w, "cmdOk")->isEnabled());
            QCOMPARE(w.gridRows(), 1); // headings only

            search(w, QString());
            QVERIFY(MessageBox::shown().isEmpty());
            QCOMPARE(codes(w), (QStringList{u"A01"_s, u"A02"_s, u"B01"_s, u"C*1"_s, u"D'1"_s, u"E01"_s}));
            QCOMPARE(w.gridCols(), 4);
            QCOMPARE(w.gridText(0, 1), QStringLiteral("Codice"));
            QCOMPARE(w.gridText(0, 3), QStringLiteral("Prezzo"));
            for (int r = 1; r <= 6; ++r)
                QCOMPARE(w.gridText(r, 0), QString::number(r));
            QCOMPARE(w.gridText(2, 2), QStringLiteral("Matita \"HB\""));
            QCOMPARE(w.gridText(6, 2), QString()); // null description: empty cell
            QCOMPARE(w.gridText(1, 3), QStringLiteral("1,5"));
            QCOMPARE(child<QLabel>(w, "lblResoconto")->text(), QStringLiteral("Selezionate  6 righe"));
            QVERIFY(child<QPushButton>(w, "cmdOk")->isEnabled());
            // The last row found becomes the current one, here row 6, so cmdOk has a row to hand
            // over without any click.
            QCOMPARE(w.gridCurrentRow(), 6);
            QTRY_VERIFY(child<QTableWidget>(w, "Griglia")->hasFocus());
        }));
    }

    void searches_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("filter"); // empty = not given
        QTest::addColumn<QStringList>("found");
        QTest::newRow("fragment in text fields, any case") << "Codice,Descrizione" << "PENNA" << ""
                                                            << QStringList{u"A01"_s};
        QTest::newRow("fragment in the code") << "Codice,Descrizione" << "01" << ""
                                              << QStringList{u"A01"_s, u"B01"_s, u"E01"_s};
        // B01 has "una penna nel memo" in its Note field, yet nothing is found: a fragment is
        // looked for in text fields, not in memo fields.
        QTest::newRow("memo field not searched") << "Codice,Note" << "penna" << "" << QStringList{};
        QTest::newRow("filter alone") << "Codice,Descrizione" << "" << "Quantita = 12"
                                      << QStringList{u"B01"_s, u"D'1"_s};
        QTest::newRow("fragment and filter") << "Codice,Descrizione" << "o" << "Quantita = 12"
                                             << QStringList{u"B01"_s, u"D'1"_s};
        QTest::newRow("fragment and filter, fewer") << "Codice,Descrizione" << "gomma" << "Quantita = 12"
                                                    << QStringList{u"B01"_s};
        // Neither field is text, so the fragment adds no condition and the six rows come back.
        // Column 1 is Quantita here, hence the numbers.
        QTest::newRow("numeric fields: fragment ignored") << "Quantita,Prezzo" << "zzz" << ""
                                                          << QStringList{u"10"_s, u"20"_s, u"12"_s, u"5"_s, u"12"_s, u"1"_s};
        QTest::newRow("numeric fields with filter") << "Quantita,Prezzo" << "zzz" << "Prezzo > 2"
                                                    << QStringList{u"12"_s, u"1"_s};
        QTest::newRow("double quote in fragment") << "Codice,Descrizione" << "\"HB\"" << ""
                                                  << QStringList{u"A02"_s};
        // The quote has to be doubled inside the string literal of the query, or it would end the
        // literal early. It is found in Matita "HB".
        QTest::newRow("lone double quote") << u"Codice,Descrizione"_s << u"\""_s << u""_s << QStringList{u"A02"_s};
        QTest::newRow("star found literally") << u"Codice,Descrizione"_s << u"*"_s << u""_s << QStringList{u"C*1"_s};
        // As a wildcard the question mark would stand for any one character and bring rows back.
        // Taken literally it matches nothing here.
        QTest::newRow("question mark literally") << "Codice,Descrizione" << "?" << "" << QStringList{};
        QTest::newRow("apostrophe") << u"Codice,Descrizione"_s << u"'"_s << u""_s << QStringList{u"D'1"_s};
        QTest::newRow("bracket literally") << "Codice,Descrizione" << "[" << "" << QStringList{};
        // The fragment is not trimmed: one blank is a condition of its own and finds the two
        // articles whose searched fields contain one.
        QTest::newRow("blank counts as text") << "Codice,Descrizione" << " " << ""
                                              << QStringList{u"A01"_s, u"A02"_s};
    }
    void searches()
    {
        QFETCH(QString, fields);
        QFETCH(QString, fragment);
        QFETCH(QString, filter);
        QFETCH(QStringList, found);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                avviaArticoli(w, &target, filter.isEmpty() ? std::nullopt : std::optional<QString>(filter), fields,
                              fields);
            },
            [&] {
                search(w, fragment);
                // Finding nothing gives a plain message without icon or title, not an error. No
                // earlier search has filled this window, so the grid has its headings alone and
                // cmdOk stays disabled.
                if (found.isEmpty()) {
                    QCOMPARE(MessageBox::shown().size(), 1);
                    QCOMPARE(MessageBox::lastShown().text, zelvar::text(878));
                    QCOMPARE(MessageBox::lastShown().icon, MessageBox::NoIcon);
                    QCOMPARE(MessageBox::lastShown().title, QString());
                    QCOMPARE(w.gridRows(), 1);
                    QVERIFY(!child<QPushButton>(w, "cmdOk")->isEnabled());
                } else {
                    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
                    QCOMPARE(codes(w), found);
                }
                QVERIFY(w.isVisible());
            }));
    }

    // A search without a match leaves the grid, the label and cmdOk as the last successful search
    // set them, so its rows can still be chosen.
    void noMatchKeepsThePreviousResult()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("Gomma"));
            QCOMPARE(codes(w), QStringList{u"B01"_s});
            const QString label = child<QLabel>(w, "lblResoconto")->text();
            search(w, QStringLiteral("nessuno"));
            QCOMPARE(MessageBox::lastShown().text, QStringLiteral("Nessun dato selezionato con le condizioni impostate"));
            QCOMPARE(codes(w), QStringList{u"B01"_s});
            QCOMPARE(child<QLabel>(w, "lblResoconto")->text(), label);
            QVERIFY(child<QPushButton>(w, "cmdOk")->isEnabled());
            QVERIFY(w.isVisible());
        }));
    }

    // A single row has a wording of its own, more rows use the plural with the number. The
    // fragment 01 occurs in A01, B01 and E01, which gives 3.
    void countLabel_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("label");
        QTest::newRow("it one") << 0 << "Gomma" << "Selezionata una sola riga";
        QTest::newRow("en one") << 1000 << "Gomma" << "One row selected";
        QTest::newRow("it three") << 0 << "01" << "Selezionate  3 righe";
        QTest::newRow("en three") << 1000 << "01" << "Selected  3 rows";
    }
    void countLabel()
    {
        QFETCH(int, offset);
        QFETCH(QString, fragment);
        QFETCH(QString, label);
        // Offset 0 gives Italian texts and 1000 English ones. It is set before the window is made,
        // and init() returns it to 0 before the next row or test.
        zelvar::OffsetLingua = qint16(offset);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, fragment);
            QCOMPARE(child<QLabel>(w, "lblResoconto")->text(), label);
        }));
    }

    void captions_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("texts"); // title, lblRadice, cmdAvvia, cmdAnnulla, cmdOk
        QTest::newRow("it") << 0 << QStringList{u"Finestra di Aiuto per ricerca Codici"_s, u"Radice:"_s, u"Avvia Ricerca"_s, u"Annulla"_s, u"O.K."_s};
        QTest::newRow("en") << 1000 << QStringList{u"Help"_s, u"Root:"_s, u"Search"_s, u"Cancel"_s, u"O.K."_s};
    }
    void captions()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, texts);
        zelvar::OffsetLingua = qint16(offset);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            QCOMPARE(w.windowTitle(), texts[0]);
            QCOMPARE(child<QLabel>(w, "lblRadice")->text(), texts[1]);
            QCOMPARE(child<QPushButton>(w, "cmdAvvia")->text(), texts[2]);
            QCOMPARE(child<QPushButton>(w, "cmdAnnulla")->text(), texts[3]);
            QCOMPARE(child<QPushButton>(w, "cmdOk")->text(), texts[4]);
            QCOMPARE(child<QLabel>(w, "lblRadice")->buddy(), child<QLineEdit>(w, "txtRadice"));
        }));
    }

    // Accepting straight after a search takes the last row found: 01 gives A01, B01 and E01, so
    // E01 is written.
    void chooseLastRowWithoutClick()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("01"));
            child<QPushButton>(w, "cmdOk")->click();
        }));
        QCOMPARE(target.text(), QStringLiteral("E01"));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void chooseClickedRow()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QString());
            auto *grid = child<QTableWidget>(w, "Griglia");
            // Model rows count from 0 below the headings, while gridCurrentRow() counts the
            // headings as row 0. The click lands on the description, but the code in column 1 is
            // what gets written.
            const QRect cell = grid->visualRect(grid->model()->index(1, 2)); // row 2: A02
            // visualRect() is in the coordinates of the viewport, where the cells are drawn, so
            // the click is sent there and not to the grid itself.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(w.gridCurrentRow(), 2);
            child<QPushButton>(w, "cmdOk")->click();
            QCOMPARE(target.text(), QStringLiteral("A02"));
        }));
    }

    void chooseByDoubleClick()
    {
        frmHelp w;
        QLabel target(QStringLiteral("prima"));
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QString());
            auto *grid = child<QTableWidget>(w, "Griglia");
            const QRect cell = grid->visualRect(grid->model()->index(2, 1)); // row 3: B01
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(target.text(), QStringLiteral("B01"));
            QVERIFY(!w.isVisible());
        }));
    }

    // Enter searches in the text field and chooses in the grid. Key_Return is the main key and
    // Key_Enter the one on the numeric keypad; the grid is tried with both.
    void enterKeys()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            auto *radice = child<QLineEdit>(w, "txtRadice");
            auto *grid = child<QTableWidget>(w, "Griglia");

            // Enter in the grid before any search chooses nothing.
            QTest::keyClick(grid, Qt::Key_Return);
            QVERIFY(w.isVisible());

            radice->setText(QStringLiteral("Matita"));
            QTest::keyClick(radice, Qt::Key_Return);
            QVERIFY(w.isVisible()); // Enter searched, it did not close the window
            QCOMPARE(codes(w), QStringList{u"A02"_s});
            QVERIFY(target.text().isEmpty());

            QTest::keyClick(grid, Qt::Key_Enter);
            QCOMPARE(target.text(), QStringLiteral("A02"));
            QVERIFY(!w.isVisible());
        }));
    }

    void labelTarget()
    {
        frmHelp w;
        QLabel target(QStringLiteral("prima"));
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("Stella"));
            child<QPushButton>(w, "cmdOk")->click();
            QCOMPARE(target.text(), QStringLiteral("C*1"));
        }));
    }

    // A QPushButton has a text too, but a choice is not written to it. The window still closes,
    // without a message, and the caption stays as it was.
    void wrongTargetReceivesNothing()
    {
        frmHelp w;
        QPushButton target(QStringLiteral("bottone"));
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("Gomma"));
            child<QPushButton>(w, "cmdOk")->click();
        }));
        QVERIFY(!w.isVisible());
        QCOMPARE(target.text(), QStringLiteral("bottone"));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // The search leaves B01 as the current row, so there is a value that could be written;
    // cancelling must drop it and report Rejected.
    void cancelWritesNothing()
    {
        frmHelp w;
        QLineEdit target(QStringLiteral("prima"));
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("Gomma"));
            child<QPushButton>(w, "cmdAnnulla")->click();
        }));
        QVERIFY(!w.isVisible());
        QCOMPARE(target.text(), QStringLiteral("prima"));
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    // An empty DataRef is refused before the window opens. Avvia is therefore called directly: it
    // returns after the message, and there is no modal window for whileOpen to act on.
    void wrongDatiShows880AndNoWindow()
    {
        frmHelp w;
        QLineEdit target;
        w.Avvia(DataRef(), QStringLiteral("Articoli"), QStringLiteral("Codice"), QStringLiteral("Codice"), &target);
        QVERIFY(!w.isVisible());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, QStringLiteral("Errore, chiamata errata alla funzione di aiuto con un oggetto errato. Impossibile continuare"));
        QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
        QCOMPARE(MessageBox::lastShown().title, QString());
    }

    // Avvia accepts a Navigator that has neither an open database nor a name. The lack of a
    // database comes up at the search, as message 879, and the window stays open with its
    // headings.
    void noDatabaseNoName879()
    {
        Navigator nav; // no database open, no name
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(&nav), QStringLiteral("Articoli"), QStringLiteral("Codice"), QStringLiteral("Codice"),
                        &target);
            },
            [&] {
                search(w, QString());
                QCOMPARE(MessageBox::shown().size(), 1);
                QCOMPARE(MessageBox::lastShown().text, zelvar::text(879));
                QCOMPARE(MessageBox::lastShown().icon, MessageBox::Critical);
                QCOMPARE(MessageBox::lastShown().title, QString());
                QVERIFY(w.isVisible());
                QCOMPARE(w.gridRows(), 1);
            }));
    }

    // With just a name to go by, each search opens the database and closes it again. The handle
    // count is checked after both searches, so a leftover from either would show.
    void opensByNameAndClosesAfterTheSearch()
    {
        Navigator nav;
        nav.name = m_path; // a navigator whose database is not open
        // m_db is open on the same file, so the count to return to is measured here and not taken
        // to be zero.
        const int before = openHandlesOn(m_path);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(&nav), QStringLiteral("Articoli"), QStringLiteral("Codice"), QStringLiteral("Codice"),
                        &target);
            },
            [&] {
                search(w, QStringLiteral("A0"));
                QCOMPARE(codes(w), (QStringList{u"A01"_s, u"A02"_s}));
                QCOMPARE(openHandlesOn(m_path), before);
                search(w, QStringLiteral("B"));
                QCOMPARE(codes(w), QStringList{u"B01"_s});
                QCOMPARE(openHandlesOn(m_path), before);
            }));
    }

    // The name passed to Avvia wins over the one in the Navigator. That one points to a file
    // nothing here creates, so finding E01 without a message shows that m_path was opened.
    void nameReplacesTheOneOfDati()
    {
        Navigator nav;
        nav.name = QDir(m_dir.path()).filePath(QStringLiteral("missing.zdb"));
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(&nav), QStringLiteral("Articoli"), QStringLiteral("Codice"), QStringLiteral("Codice"),
                        &target, m_path);
            },
            [&] {
                search(w, QStringLiteral("E"));
                QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
                QCOMPARE(codes(w), QStringList{u"E01"_s});
            }));
    }

    // One window is opened twice. The first Avvia brings m_path through the Navigator and is
    // cancelled without a search, so the name must be remembered from the call alone.
    void databaseNameKeptForTheNextAvvia()
    {
        Navigator nav;
        nav.name = m_path;
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(&nav), QStringLiteral("Articoli"), QStringLiteral("Codice"), QStringLiteral("Codice"),
                        &target);
            },
            [&] { child<QPushButton>(w, "cmdAnnulla")->click(); }));

        // A closed database object brings no name: the old one is used.
        std::unique_ptr<Database> closed = Database::open(m_path);
        QVERIFY(closed);
        // A second object on the file is closed in place of m_db, which the other tests need open.
        closed->close();
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(closed.get()), QStringLiteral("Articoli"), QStringLiteral("Codice"),
                        QStringLiteral("Codice"), &target);
            },
            [&] {
                QCOMPARE(w.gridRows(), 1); // loaded afresh
                QVERIFY(child<QLineEdit>(w, "txtRadice")->text().isEmpty());
                search(w, QStringLiteral("D"));
                QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
                QCOMPARE(codes(w), QStringList{u"D'1"_s});
            }));
    }

    void closedWhileItsMessageOpen()
    {
        // The window of ApriRicercaCodici deletes itself on close; a close
        // that reaches it while its own message runs must wait.
        auto *w = new frmHelp;
        // Deletion on close needs a window made with new; one on the stack would be destroyed
        // twice.
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmHelp> window = w;
        QLineEdit target;
        // Kept in a variable so that test mode is set again below before a failed QVERIFY can
        // leave the function.
        const bool ran = whileOpen(
            [&] { avviaArticoli(*w, &target); },
            [&] {
                // A real QMessageBox is needed, with its own event loop, so that the close request
                // can arrive while the search is still inside the message.
                MessageBox::setTestMode(false);
                // Prepared before the search, because search() does not return until the message
                // is gone. After that, tried tells whether the box appeared and the window stayed
                // open.
                const auto tried = zelvar::testing::closeUnderModal<QMessageBox>(w, [w] { w->close(); });
                search(*w, QStringLiteral("nessun codice così"));
                MessageBox::setTestMode(true);
                QVERIFY(tried->dialogSeen);
                QVERIFY(tried->stayedOpen);
                QCOMPARE(MessageBox::lastShown().text, zelvar::text(878));
                QVERIFY(window);
                window->close();
            });
        MessageBox::setTestMode(true);
        QVERIFY(ran);
        // Qt carries out WA_DeleteOnClose through deleteLater(), so the event loop has to run
        // before the pointer turns null.
        QTRY_VERIFY(!window);
    }

    void failingQueryShowsMessageAndStaysOpen_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("filter");
        QTest::newRow("invalid filter") << "Articoli" << "Codice" << "Prezzo >";
        QTest::newRow("missing field") << "Articoli" << "Codice,Manca" << "";
        QTest::newRow("missing table") << "Mancante" << "Codice" << "";
        QTest::newRow("fewer fields than titles") << "Articoli" << "Codice" << "";
    }
    // A query error is reported in one critical message and leaves the window open for another
    // try. No rows were loaded, so cmdOk stays disabled.
    void failingQueryShowsMessageAndStaysOpen()
    {
        QFETCH(QString, table);
        QFETCH(QString, fields);
        QFETCH(QString, filter);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] {
                w.Avvia(DataRef(m_db.get()), table, fields, QStringLiteral("Uno,Due"), &target, std::nullopt,
                    filter.isEmpty() ? std::nullopt : std::optional<QString>(filter));
            },
            [&] {
                search(w, QStringLiteral("A"));
                QCOMPARE(MessageBox::shown().size(), 1);
                const MessageBox::Shown m = MessageBox::lastShown();
                QVERIFY2(m.text.startsWith(QStringLiteral("Impossibile eseguire la ricerca: ")), qPrintable(m.text));
                QVERIFY(m.text.size() > QStringLiteral("Impossibile eseguire la ricerca: ").size());
                QCOMPARE(m.icon, MessageBox::Critical);
                QVERIFY(w.isVisible());
                QVERIFY(!child<QPushButton>(w, "cmdOk")->isEnabled());
                // The window still works.
                QVERIFY(m_db->isOpen());
            }));
    }

    // At 15 twips a pixel the widths are rounded: 578 / 15 is about 38.5 and gives 39, 5198 / 15
    // is about 346.5 and gives 347, 1733 / 15 is about 115.5 and gives 116.
    void columnWidthsInTheGrid_data()
    {
        QTest::addColumn<QString>("titles");
        QTest::addColumn<QList<int>>("pixels");
        // grid of 5775 twips: 578 / 5198 and 578 / 1733 x 3 twips
        QTest::newRow("one heading") << "Codice" << QList<int>{39, 347};
        QTest::newRow("three headings") << "Codice,Descrizione,Prezzo" << QList<int>{39, 116, 116, 116};
    }
    // Both rows ask for the same three fields and differ in the titles: the number of titles sets
    // the number of columns, before the search and after it.
    void columnWidthsInTheGrid()
    {
        QFETCH(QString, titles);
        QFETCH(QList<int>, pixels);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileOpen(
            [&] { avviaArticoli(w, &target, std::nullopt, QStringLiteral("Codice,Descrizione,Prezzo"), titles); },
            [&] {
                auto *grid = child<QTableWidget>(w, "Griglia");
                QCOMPARE(grid->columnCount(), pixels.size());
                for (int j = 0; j < pixels.size(); ++j)
                    QCOMPARE(grid->columnWidth(j), pixels.at(j));
                search(w, QString());
                QCOMPARE(w.gridCols(), pixels.size());
            }));
    }

    // Ten pieces are kept and the eleventh, Prezzo, is dropped. With column 0 that makes 11
    // columns, and column 10 holds the tenth piece, a repeated Codice, which is B01 for this row.
    void moreThanTenPiecesKeepTen()
    {
        frmHelp w;
        QLineEdit target;
        const QString eleven = QStringLiteral("Codice,Descrizione,Prezzo,Quantita,Note,Consegna,Codice,Codice,Codice,Codice,Prezzo");
        QVERIFY(whileOpen(
            [&] { avviaArticoli(w, &target, std::nullopt, eleven, eleven); },
            [&] {
                QCOMPARE(w.titleCount(), 10);
                QCOMPARE(w.gridCols(), 11);
                search(w, QStringLiteral("Gomma"));
                QCOMPARE(w.gridText(1, 5), QStringLiteral("una penna nel memo"));
                QCOMPARE(w.gridText(1, 6), QStringLiteral("04/03/2001"));
                QCOMPARE(w.gridText(1, 10), QStringLiteral("B01"));
            }));
    }

    void resizeRuleAndTinyWindow()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            w.resize(600, 450);
            // The rule works on the outer size, frame included.
            const double W = w.frameGeometry().width() * 15.0, H = w.frameGeometry().height() * 15.0;
            // Without a frame, 600 pixels are 9000 twips: the grid is then 9000 - 240 = 8760 twips
            // or 584 pixels wide, and cmdOk (9000 - 300) / 2 = 4350 twips or 290 pixels. The
            // offsets agree with the layout rows in test_lookup_rules.cpp.
            QCOMPARE(child<QTableWidget>(w, "Griglia")->width(), zelvar::twipsToPixels(W - 240));
            QCOMPARE(child<QTableWidget>(w, "Griglia")->height(), zelvar::twipsToPixels(H - 2136));
            QCOMPARE(child<QPushButton>(w, "cmdOk")->y(), zelvar::twipsToPixels(H - 1060));
            QCOMPARE(child<QPushButton>(w, "cmdOk")->width(), zelvar::twipsToPixels((W - 300) / 2));
            QCOMPARE(child<QPushButton>(w, "cmdAvvia")->x(), zelvar::twipsToPixels(W - 1572));
            QCOMPARE(child<QLineEdit>(w, "txtRadice")->width(), zelvar::twipsToPixels(W - 2640));

            // Qt holds a resize to the minimum size, so this gives the smallest window allowed.
            // The controls must still have a size there and lie inside it.
            w.resize(1, 1);
            QVERIFY(w.width() >= w.minimumWidth() && w.height() >= w.minimumHeight());
            for (const char *name : {"Griglia", "cmdOk", "cmdAnnulla", "cmdAvvia", "txtRadice"}) {
                const QWidget *c = child<QWidget>(w, name);
                QVERIFY2(c->width() > 0 && c->height() > 0, name);
                QVERIFY2(w.rect().contains(c->geometry()), name);
            }
        }));
    }

    // Half the space left over, in twips, is (9600 - 5790) / 2 = 1905 and (7200 - 5010) / 2 =
    // 1095. At 15 twips a pixel that is 127 and 73.
    void centredOnTheScreen()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            // 9600 x 7200 twips screen, 5790 x 5010 twips window
            QCOMPARE(w.pos(), QPoint(127, 73));
        }));
    }

    void tabOrder()
    {
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            QStringList chain;
            QWidget *first = child<QLineEdit>(w, "txtRadice");
            QWidget *c = first;
            do {
                // The focus chain is a ring that can also hold widgets where Tab does not stop,
                // unnamed ones and those of other windows; these are left out.
                if ((c->focusPolicy() & Qt::TabFocus) && !c->objectName().isEmpty() && c->window() == &w)
                    chain << c->objectName();
                c = c->nextInFocusChain();
            } while (c != first);
            QCOMPARE(chain, (QStringList{u"txtRadice"_s, u"cmdAvvia"_s, u"cmdOk"_s, u"cmdAnnulla"_s, u"Griglia"_s}));
        }));
    }

    // The window after a search as shown: every control inside it, every
    // caption whole and painted. The pictures go to $ZELVAR_SHOTS_DIR when
    // it is set, to look at.
    void shots_data()
    {
        zelvar::testing::languageRows();
    }
    void shots()
    {
        QFETCH(int, offset);
        zelvar::OffsetLingua = qint16(offset);
        frmHelp w;
        QLineEdit target;
        QVERIFY(whileArticoliOpen(w, &target, [&] {
            search(w, QStringLiteral("a"));
            const QStringList problems =
                zelvar::testing::layoutProblems(&w, QStringLiteral("frmHelp_%1").arg(offset ? u"en"_s : u"it"_s));
            QCOMPARE(problems.join(u'\n'), QString());
        }));
    }

    // The handler is set up before the call, because avviaArticoli does not return until the
    // window is closed. By then the choice has been written and finished can be read.
    void blockingAvviaReturnsAfterTheChoice()
    {
        QLineEdit target;
        frmHelp w;
        const auto run = zelvar::testing::whenModalOpens<frmHelp>([&](frmHelp *shown) {
            QCOMPARE(shown, &w);
            search(w, QStringLiteral("Penna"));
            child<QPushButton>(w, "cmdOk")->click();
        });
        avviaArticoli(w, &target);
        QVERIFY(run->finished);
        QCOMPARE(target.text(), QStringLiteral("A01"));
        QVERIFY(!w.isVisible());
    }

    // ApriRicercaCodici makes its own window, so the test gets it from the handler's argument. A
    // table and field names are passed, yet the window opens without titles, and a search ends in
    // message 879.
    void apriRicercaCodiciOpensEmpty()
    {
        QPointer<frmHelp> guard;
        const auto run = zelvar::testing::whileModal<frmHelp>(
            [&] {
                zelvar::lookup::ApriRicercaCodici(DataRef(m_db.get()), QStringLiteral("Articoli"),
                                                  QStringLiteral("Codice"), QStringLiteral("Descrizione"),
                                                  QStringLiteral("A01"));
            },
            [&](frmHelp *w) {
                guard = w;
                QVERIFY(w->isModal());
                QCOMPARE(w->titleCount(), 0);
                QCOMPARE(w->gridCols(), 1); // column 0 alone
                QVERIFY(!child<QPushButton>(*w, "cmdOk")->isEnabled());
                search(*w, QString());
                QCOMPARE(MessageBox::lastShown().text, zelvar::text(879));
                child<QPushButton>(*w, "cmdAnnulla")->click();
            });
        QVERIFY(run->finished);
        QTRY_VERIFY(guard.isNull()); // discarded when closed
    }

    void blockingApriRicercaCodici()
    {
        // Filled inside the handler, because the window deletes itself on close. The start value 0
        // differs from the expected 1, so a handler that did not run cannot pass.
        int cols = 0;
        const auto run = zelvar::testing::whenModalOpens<frmHelp>([&](frmHelp *w) {
            cols = w->gridCols();
            child<QPushButton>(*w, "cmdAnnulla")->click();
        });
        zelvar::lookup::ApriRicercaCodici(DataRef(), {}, {}, {}, {});
        QVERIFY(run->finished);
        QCOMPARE(cols, 1);
    }
};

// Widgets need a QApplication, which this macro creates. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TestFrmHelp)
#include "test_frmhelp.moc"
