// The import window in both languages: the tables of the file, a mapping
// chosen in its lists, the preview as the rows will be stored, the import
// into a new register file and its report; pictures of each step.

#include "Files.h"
#include "ImportFixture.h"
#include "Languages.h"
#include "Shots.h"
#include "app/AccessImportDialog.h"
#include "platform/CommonDialog.h"
#include "platform/MessageBox.h"
#include "util/Dates.h"
#include "resources/Strings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <QTimer>
#include <QApplication>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Finds the list by object name, so "Autore" means cboCampoAutore, and the item by its whole text,
// case included. An item that isn't there gives index -1, and the failure then shows the field's
// name.
void choose(AccessImportDialog &w, const char *field, const QString &item)
{
    auto *c = w.findChild<QComboBox *>(QStringLiteral("cboCampo") + QString::fromLatin1(field));
    QVERIFY(c);
    const int i = c->findText(item);
    QVERIFY2(i >= 0, field);
    c->setCurrentIndex(i);
    // setCurrentIndex() alone doesn't send activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    Q_EMIT c->activated(i);
}

// Runs the import of the window, handing each report window to onReport
// while it is open.
void importWithReports(AccessImportDialog &w, const std::function<void(QDialog *)> &onReport)
{
    QTimer poll;
    poll.setInterval(20);
    // importNow() returns only after its modal reports are closed, so the caller can't act on them
    // itself. The timer goes on firing in the event loop of the open dialog and reaches it from
    // there.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (d && d->objectName() == u"frmRapportoImportazione" && d->isVisible() && !d->property("seen").toBool()) {
            // Marked before the callback runs: a later tick, even one inside onReport, then skips
            // this dialog. The mark belongs to the dialog object, so the next report, a new
            // object, is still handed over.
            d->setProperty("seen", true);
            onReport(d);
        }
    });
    poll.start();
    w.importNow();
}

// The tests share one temporary folder, deleted with this object, so each run writes under file
// names of its own. window() runs once for each language row, typedValuesAndSavedReport() once,
// with the language offset at 0.
class TestImportWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        platform::MessageBox::setTestMode(true);
        platform::CommonDialog::setTestMode(true);
    }

    // Runs after each test function and each data row, so a language set by window() doesn't leak
    // into the next test, even when a check fails halfway.
    void cleanup() { OffsetLingua = 0; }

    void window_data() { languageRows(); }

    void window()
    {
        QFETCH(int, offset);
        OffsetLingua = qint16(offset);
        QVERIFY(text(550).contains(u'&'));
        const QString target = m_dir.filePath(QStringLiteral("imported%1.mdb").arg(offset));
        AccessImportDialog w(nullptr, accessFile(QStringLiteral("jet4-test.mdb")), QString(), false, false);
        w.setReaderOptions(importOptions().reader);
        QVERIFY(w.loadTables());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *list = w.findChild<QListWidget *>(QStringLiteral("lstTabelle"));
        QVERIFY(list);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Table1 (2)"));
        list->setCurrentRow(0);
        choose(w, "Autore", QStringLiteral("A"));
        choose(w, "Destinatario", QStringLiteral("B"));
        choose(w, "Data", QStringLiteral("G"));
        choose(w, "Zelvarino", QStringLiteral("E"));
        choose(w, "Fax", QStringLiteral("I"));
        // Tipo and EntrataUscita get a fixed number for every row instead of a column of the
        // table.
        choose(w, "Tipo", text(557).arg(1));
        choose(w, "EntrataUscita", text(557).arg(2));
        auto *preview = w.findChild<QTableWidget *>(QStringLiteral("tblAnteprima"));
        QVERIFY(preview);
        QCOMPARE(preview->rowCount(), 2);
        QCOMPARE(preview->item(0, 0)->text(), QStringLiteral("abcdefg"));
        QCOMPARE(preview->item(0, 2)->text(), QStringLiteral("21/09/1974"));
        QCOMPARE(preview->item(0, 6)->text(), QStringLiteral("333333333"));
        // Columns 0 to 7 follow the order of the eight field lists; column 8, after them, tells
        // what is wrong with the row.
        QCOMPARE(preview->item(1, 8)->text(), text(565).arg(0)); // the row whose number is 0
        QVERIFY(w.findChild<QPushButton *>(QStringLiteral("cmdImporta"))->isEnabled());
        // Tab goes from the list of tables through the fields, top down, to the preview.
        QStringList order;
        // The focus chain is a ring, so the cap of 20 names ends the walk if the preview is never
        // met. Only direct children of the window that take Tab count, which leaves out inner
        // parts such as a combo box's line edit.
        for (QWidget *f = list->nextInFocusChain(); f && f != preview && order.size() < 20; f = f->nextInFocusChain())
            if ((f->focusPolicy() & Qt::TabFocus) && f->parentWidget() == &w)
                order << f->objectName();
        QCOMPARE(order, QStringList({QStringLiteral("cboCampoAutore"), QStringLiteral("cboCampoDestinatario"), QStringLiteral("cboCampoData"),
                                     QStringLiteral("cboCampoDescrizione"), QStringLiteral("cboCampoTipo"), QStringLiteral("cboCampoEntrataUscita"),
                                     QStringLiteral("cboCampoZelvarino"), QStringLiteral("cboCampoFax")}));
        const QStringList problems = layoutProblems(&w, QStringLiteral("import-mapping-%1").arg(offset));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        // Into a new file: the refused row is reported, the other goes in.
        QVERIFY(w.findChild<QRadioButton *>(QStringLiteral("optNuovoRegistro"))->isChecked());
        // Queued before the import starts, because the file name is asked for while importNow() is
        // running.
        platform::CommonDialog::queueChoice(target);
        // The two reports in turn: rows refused (Import the others), then done.
        QStringList reports;
        importWithReports(w, [&](QDialog *d) {
            reports << d->findChild<QPlainTextEdit *>()->toPlainText();
            saveShot(d, QStringLiteral("import-report%1-%2").arg(reports.size()).arg(offset));
            // Only the report of refused rows has this button; clicking it goes on with the good
            // rows and leads to the second report, which is just closed.
            if (auto *others = d->findChild<QPushButton *>(QStringLiteral("cmdImportaAltre")))
                others->click();
            else
                d->reject();
        });
        QCOMPARE(reports.size(), 2);
        // The report counts rows from 1: preview row 1, with number 0, is row 2 here.
        QVERIFY2(reports[0].contains(text(589).arg(2).arg(text(565).arg(0))), qPrintable(reports[0]));
        QVERIFY(reports[1].contains(text(586).arg(1)));
        QCOMPARE(registerEntries(target).size(), 1);
        // Column 5 is EntrataUscita, chosen above as 2.
        QCOMPARE(registerEntries(target)[0][5], QStringLiteral("2"));
    }

    // Values typed in for every row, for a table without such columns; the
    // report saved as a text file.
    void typedValuesAndSavedReport()
    {
        const QString target = m_dir.filePath(QStringLiteral("typed.mdb"));
        const QString saved = m_dir.filePath(QStringLiteral("report.txt"));
        AccessImportDialog w(nullptr, accessFile(QStringLiteral("jet4-with-password.mdb")), QString(), false, false);
        w.setReaderOptions(importOptions().reader);
        QVERIFY(w.loadTables());
        w.show();
        choose(w, "Zelvarino", QStringLiteral("ID"));
        choose(w, "Autore", QStringLiteral("Data"));
        choose(w, "Tipo", text(557).arg(3));
        choose(w, "EntrataUscita", text(557).arg(1));
        for (const auto &[field, value] : {std::pair{"Destinatario", QStringLiteral("Ditta Rossi")},
                                           std::pair{"Data", formatUserDate(QDate(2001, 2, 3))}}) {
            auto *c = w.findChild<QComboBox *>(QStringLiteral("cboCampo") + QString::fromLatin1(field));
            c->setEditText(value);
            // setEditText() doesn't send editingFinished(), which normally comes with Return or
            // loss of focus, so it is sent here for the window to take the typed value.
            Q_EMIT c->lineEdit()->editingFinished();
        }
        auto *preview = w.findChild<QTableWidget *>(QStringLiteral("tblAnteprima"));
        QCOMPARE(preview->rowCount(), 3);
        QCOMPARE(preview->item(2, 1)->text(), QStringLiteral("Ditta Rossi"));
        // Day and month differ, so a swap would show: 3 February 2001 reads 03/02/2001 here and
        // 2001-02-03 in the register.
        QCOMPARE(preview->item(2, 2)->text(), QStringLiteral("03/02/2001"));
        platform::CommonDialog::queueChoice(target);
        // Choices are used in the order queued: first the new register, then the text file asked
        // for by cmdSalvaRapporto.
        platform::CommonDialog::queueChoice(saved);
        importWithReports(w, [](QDialog *d) {
            d->findChild<QPushButton *>(QStringLiteral("cmdSalvaRapporto"))->click();
            d->reject();
        });
        QCOMPARE(registerEntries(target).size(), 3);
        QCOMPARE(registerEntries(target)[2][1], QStringLiteral("Ditta Rossi"));
        QCOMPARE(registerEntries(target)[2][2], QStringLiteral("2001-02-03"));
        const QByteArray report = readAll(saved);
        // Compared as bytes, which also pins the saved file to UTF-8 and CR LF line ends.
        QVERIFY2(report.contains(QByteArray(text(586).arg(3).toUtf8() + "\r\n")), report.constData());
    }
};

} // namespace

// Supplies a main() with the QApplication that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestImportWindow)
#include "test_import_window.moc"
