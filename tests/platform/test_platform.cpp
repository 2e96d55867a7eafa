// The small platform layer: old-style file filters in Qt's form, and the
// queued answers of the file dialogs.

#include "ModalDialogs.h"
#include "Shots.h"
#include "platform/CommonDialog.h"
#include "platform/HelpWindow.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

#include <QtTest>

using zelvar::platform::CommonDialog;

// Qt Test calls each private slot as a test, once per row where a matching _data slot exists. Two
// tests change state that the whole process shares, the language offset and the dialog's test
// mode, and put it back on their last line, because later tests run in the same process.
class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filters_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("qt");
        QTest::newRow("one entry") << "Archivio tipo Access|*.mdb" << "Archivio tipo Access (*.mdb)";
        QTest::newRow("two entries") << "A|*.a|B|*.b;*.c" << "A (*.a);;B (*.b *.c)";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("master text") << "-|*.doc" << "- (*.doc)";
        // A description that already ends with its patterns in brackets must not get them a second
        // time: the result is "CSV (*.csv)", not "CSV (*.csv) (*.csv)". The next row holds the
        // same for several patterns, where ";" in the old form has to match blanks in the
        // description.
        QTest::newRow("description naming its pattern") << "CSV (*.csv)|*.csv" << "CSV (*.csv)";
        QTest::newRow("description naming its patterns") << "Testi (*.txt *.doc)|*.txt;*.doc" << "Testi (*.txt *.doc)";
        QTest::newRow("programs also list every file") << "Programs|*.exe" << "Programs (*.exe);;* (*)";
    }
    void filters()
    {
        QFETCH(QString, old);
        QFETCH(QString, qt);
        QCOMPARE(CommonDialog::toQtFilter(old), qt);
    }

    // The printer set-up confirms a choice; it prints nothing.
    void printerSetUpButton_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("Italian") << 0;
        QTest::newRow("English") << 1000;
    }
    void printerSetUpButton()
    {
        QFETCH(int, offset);
        zelvar::OffsetLingua = qint16(offset);
        QString caption;
        // Set up before showPrinter, which blocks while its dialog is open. The callback runs
        // inside that call, takes the caption by reference and ends the dialog with reject, which
        // is why showPrinter is expected to return false.
        const auto run = zelvar::testing::whenModalOpens<QPrintDialog>([&caption, offset](QPrintDialog *d) {
            zelvar::testing::saveShot(d, offset == 0 ? QStringLiteral("printer_setup_it") : QStringLiteral("printer_setup_en"));
            auto *buttons = d->findChild<QDialogButtonBox *>();
            QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
            caption = buttons->button(QDialogButtonBox::Ok)->text();
            d->reject();
        });
        QPrinter printer;
        CommonDialog d;
        QVERIFY(!d.showPrinter(&printer));
        QVERIFY(run->finished);
        // The first comparison ties the button to the string table in the current language; the
        // next one pins the words themselves, so a wrong table entry fails too.
        QCOMPARE(caption, zelvar::text(4));
        QCOMPARE(caption, offset == 0 ? QStringLiteral("Conferma") : QStringLiteral("OK"));
        zelvar::OffsetLingua = 0;
    }

    void titleKeptBetweenCalls()
    {
        CommonDialog::setTestMode(true);
        CommonDialog::clearAsked();
        CommonDialog d;
        d.setDialogTitle(QStringLiteral("Primo"));
        // Each show call uses up one queued answer: the choice goes to the first showOpen, the
        // cancel to the second, and showSave finds the queue empty.
        CommonDialog::queueChoice(QStringLiteral("/tmp/a.exe"));
        QVERIFY(d.showOpen());
        QCOMPARE(d.fileName(), QStringLiteral("/tmp/a.exe"));
        CommonDialog::queueCancel();
        QVERIFY(!d.showOpen());
        QVERIFY(!d.showSave()); // nothing queued in test mode: a cancel
        // Cancelled calls are recorded as well, hence three. The title was set once, before the
        // first call, and still stands in the third.
        QCOMPARE(CommonDialog::asked().size(), 3);
        QCOMPARE(CommonDialog::asked().last().title, QStringLiteral("Primo"));
        QVERIFY(CommonDialog::asked().last().save);
        CommonDialog::setTestMode(false);
    }

    // A help file's page opens at its contents, and a link to a page
    // outside stays a link: no other program is started for it.
    void helpWindowShowsThePageAtItsContents()
    {
        zelvar::platform::HelpWindow w;
        QString html = QStringLiteral("<p>Premessa</p>");
        // The filler pushes the contents heading far below the first screenful. Only then does a
        // scroll position above 0 show that the page was moved to its anchor; a short page would
        // stay at 0 either way.
        for (int i = 0; i < 200; ++i)
            html += QStringLiteral("<p>riga %1</p>").arg(i);
        html += QStringLiteral("<h1><a name=\"contents\"></a>Indice</h1><a href=\"https://example.org\">fuori</a>");
        w.showPage(html);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *browser = w.findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
        QVERIFY(browser);
        QVERIFY(!browser->openExternalLinks());
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Indice")));
        QVERIFY(browser->verticalScrollBar()->value() > 0);
        const QStringList problems = zelvar::testing::layoutProblems(&w, QStringLiteral("help_window"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
