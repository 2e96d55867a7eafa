// The word-processing and fax settings dialog.
#include <QtTest>

#include "Files.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "ModalDialogs.h"
#include "Shots.h"
#include "documents/Videoscrittura.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "platform/CommonDialog.h"
#include "platform/HelpViewer.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Forms.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::documents;
using platform::CommonDialog;
using platform::MessageBox;

using zelvar::testing::layoutProblems;
using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

namespace {
// Opens the settings dialog on a seven-line file in a temporary working directory and checks what
// it shows, edits and writes back. A test case starts from the stored bytes that init() writes,
// opens the dialog through Mostra(), drives it by widget name and compares either the fields or
// the file. Message boxes, file dialogs and the help viewer run in test mode, so their calls are
// recorded and answers are queued before a click. The dialog deletes itself after closing, which
// the tests observe through a QPointer that turns null. The global working directory and language
// offset must be set before the dialog is opened.
const char *const kFields[] = {"txtComando", "txtDirectory", "txtSuffisso", "txtMaster",
                               "txtAperturaFax", "txtDirectoryFax", "txtSuffissoFax"};
// One line per entry of kFields, in the same order, each ended by CR LF. The third line ".doc"
// therefore belongs to txtSuffisso and the fourth, "/srv/master.doc", to txtMaster.
const QByteArray kSeven = "wp /n\r\n/srv/testi\r\n.doc\r\n/srv/master.doc\r\nviewer\r\n/srv/fax\r\n.tif\r\n";
} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Turns null by itself when the dialog is destroyed. The tests use that to see a close take
    // effect, and cleanup() can delete it whether or not the dialog has already gone.
    QPointer<frmImpostaVideoscrittura> m_dlg;

    // Looks the field up by object name, so renaming a widget in the dialog breaks the tests at
    // run time, not at compile time. An unknown name gives null, which the callers do not expect.
    QLineEdit *field(const char *name) const { return m_dlg->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(const char *name) const { return m_dlg->findChild<QPushButton *>(QLatin1String(name)); }
    // Joins the fields in kFields order, which is also the line order of the file, so a result can
    // be compared directly with the lines written.
    QStringList fieldTexts() const
    {
        QStringList out;
        for (const char *n : kFields)
            out << field(n)->text();
        return out;
    }
    // Keeps a pointer to the dialog Mostra() returns and hands it back. While a dialog is still
    // open this is the same one again, as oneDialogAtATime() shows.
    frmImpostaVideoscrittura *open()
    {
        m_dlg = frmImpostaVideoscrittura::Mostra(nullptr);
        return m_dlg;
    }
    // Real keyboard focus needs an active window, so tests that move focus or read the focus
    // widget call this first. It gives false if the window does not become active within the wait.
    bool activate()
    {
        m_dlg->activateWindow();
        return QTest::qWaitForWindowActive(m_dlg);
    }

private Q_SLOTS:
    // Test mode is set once for the whole run. closingWhileItsFileDialogOpen() switches it off for
    // the file dialogs and has to switch it back on for the tests after it.
    void initTestCase()
    {
        MessageBox::setTestMode(true);
        CommonDialog::setTestMode(true);
        platform::HelpViewer::setTestMode(true);
        OffsetLingua = 0;
    }

    // Runs before each test row. A new directory and a freshly written file keep one row's saves
    // from reaching the next.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // Comes before the write below, because videoscritturaPath() follows the working
        // directory.
        DirectoryLavoro = m_tmp->path();
        QVERIFY(writeBytes(videoscritturaPath(), kSeven));
        MessageBox::clearShown();
        CommonDialog::clearAsked();
    }

    // Deletes a dialog that a test left open, also after a failed check. Without this Mostra()
    // would hand the old one to the next test, with its old edits and language.
    void cleanup()
    {
        delete m_dlg;
        OffsetLingua = 0;
    }

    void loadsSevenLinesAsStored()
    {
        // Leading, doubled and trailing blanks, an empty second line and a trailing slash would
        // each show up if loading trimmed or normalised anything.
        QVERIFY(writeBytes(videoscritturaPath(), " wp  /n \r\n\r\n.doc\r\n/srv/my master.doc\r\nviewer\r\n/srv/fax/\r\n.tif\r\n"));
        open();
        QCOMPARE(fieldTexts(), QStringList({u" wp  /n "_s, u""_s, u".doc"_s, u"/srv/my master.doc"_s, u"viewer"_s, u"/srv/fax/"_s, u".tif"_s}));
        QVERIFY(m_dlg->isVisible());
        // The dialog is shown without blocking, so open() returns at once and the test can go on
        // working with it.
        QVERIFY(!m_dlg->isModal());
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Six lines is the nearest miss to a complete file. The expected result is seven empty fields,
    // not six filled ones: a short file is taken as a whole or not at all.
    void shortOrMissingFileOpensEmpty_data()
    {
        QTest::addColumn<int>("lines"); // -1: no file
        QTest::newRow("six lines") << 6;
        QTest::newRow("one line") << 1;
        QTest::newRow("no file") << -1;
    }
    void shortOrMissingFileOpensEmpty()
    {
        QFETCH(int, lines);
        // init() has already written a complete file, so it must go first. The row with -1 then
        // simply leaves it missing.
        QVERIFY(QFile::remove(videoscritturaPath()));
        if (lines >= 0) {
            QByteArray bytes;
            for (int i = 0; i < lines; ++i)
                bytes += "value\r\n";
            QVERIFY(writeBytes(videoscritturaPath(), bytes));
        }
        open();
        QCOMPARE(fieldTexts(), QStringList({u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}));
        QVERIFY(MessageBox::shown().isEmpty());
        // Saving then writes a complete file.
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
        // Seven empty lines, two bytes each. The suffix lines stay empty too, because no suffix
        // field lost the focus and so no dot was added.
        QCOMPARE(readAll(videoscritturaPath()), QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
    }

    // The offset selects the language of the string table: 0 for Italian, 1000 for English.
    // shots() uses the same rows.
    void texts_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("Italian") << 0;
        QTest::newRow("English") << 1000;
    }
    void texts()
    {
        QFETCH(int, offset);
        // Set before open(), since the captions are checked as they stand once the dialog is
        // shown.
        OffsetLingua = qint16(offset);
        open();
        QCOMPARE(m_dlg->windowTitle(), text(201));
        // Label3 and Label4 take their numbers crosswise, 205 and 204. Label4 names the suffix and
        // stands above Label3, which names the master text.
        const QList<QPair<const char *, int>> labels{{"Label1", 202}, {"Label2", 203}, {"Label3", 205}, {"Label4", 204},
                                                     {"Label5", 206}, {"Label6", 207}, {"Label7", 208}};
        for (const auto &[name, id] : labels) {
            auto *label = m_dlg->findChild<QLabel *>(QLatin1String(name));
            QCOMPARE(label->text(), text(id));
            // Whole caption visible in its label, clear of its field, in
            // the font of the others and of the fields.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
            // The buddy is the field the label belongs to, so this check depends on the pairs that
            // layoutFromTheTwipsTable() verifies.
            QVERIFY2(label->geometry().right() < label->buddy()->x(), name);
            QCOMPARE(label->font().pointSizeF(), field("txtComando")->font().pointSizeF());
        }
        for (const char *b : {"cmdSfoglia", "cmdSfoglia2", "cmdSfoglia3"})
            QCOMPARE(button(b)->text(), text(220));
        QCOMPARE(button("cmdOK")->text(), text(221));
        QCOMPARE(button("cmdHelp")->text(), text(858));
        // A literal text per language. The checks above compare text() with itself and would still
        // pass if the offset were ignored; these would not.
        if (offset == 0)
            QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Impostazione Videoscrittura ed archiviazione fax"));
        else
            QCOMPARE(button("cmdOK")->text(), QStringLiteral("Exit"));
    }

    // Compares each control with a table of positions in twips, so a control that moves by a
    // single pixel fails.
    void layoutFromTheTwipsTable()
    {
        open();
        // Left, top, width, height in twips; 15 twips are one pixel.
        const QList<std::tuple<const char *, int, int, int, int>> table{
            {"Label1", 120, 240, 2295, 255},       {"txtComando", 2520, 240, 3852, 288},
            {"cmdSfoglia", 6480, 240, 1092, 252},  {"Label2", 120, 600, 2295, 255},
            {"txtDirectory", 2520, 600, 3852, 288}, {"Label4", 120, 960, 2295, 255},
            {"txtSuffisso", 2520, 960, 1215, 285}, {"Label3", 120, 1320, 2055, 255},
            {"txtMaster", 2520, 1320, 3852, 288},  {"cmdSfoglia2", 6480, 1320, 1092, 252},
            {"Label5", 120, 2040, 2295, 255},      {"txtAperturaFax", 2520, 2040, 3852, 288},
            {"cmdSfoglia3", 6480, 2040, 1092, 252}, {"Label6", 120, 2400, 2175, 255},
            {"txtDirectoryFax", 2520, 2400, 3852, 288}, {"Label7", 120, 2760, 2055, 255},
            {"txtSuffissoFax", 2520, 2760, 1215, 285}, {"cmdHelp", 3960, 2880, 1695, 615},
            {"cmdOK", 5760, 2880, 1815, 615}};
        // Rounds to the nearest pixel: 3852 twips are 256.8 and become 257, 288 are 19.2 and
        // become 19. The dialog has to round the same way for the exact comparisons to hold.
        const auto px = [](int twips) { return qRound(twips / 15.0); };
        for (const auto &[name, l, t, w, h] : table) {
            auto *widget = m_dlg->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(widget, name);
            // A label whose caption needs it may reach as far as its field.
            auto *label = qobject_cast<QLabel *>(widget);
            // Only a label may be wider than its table entry, and only to the right: left, top and
            // height must still match.
            if (label && widget->width() > px(w)) {
                // Cuts the surplus width off before comparing. A Label1 of 160 pixels against 153
                // in the table is narrowed by 7 and must then equal the table's rectangle.
                QCOMPARE(widget->geometry().adjusted(0, 0, px(w) - widget->width(), 0), QRect(px(l), px(t), px(w), px(h)));
                // Label1 starts at pixel 8 and its field at 168, so its right edge may be 167 at
                // most, which is a width of 160.
                QVERIFY2(widget->geometry().right() < label->buddy()->x(), name);
                continue;
            }
            QCOMPARE(widget->geometry(), QRect(px(l), px(t), px(w), px(h)));
        }
        // 508 by 241 pixels. Minimum and maximum equal to the size are what fix the frame.
        QCOMPARE(m_dlg->size(), QSize(px(7620), px(3615)));
        // A fixed dialog frame, like the other dialogs: the layout does not follow a resize.
        QCOMPARE(m_dlg->minimumSize(), QSize(px(7620), px(3615)));
        QCOMPARE(m_dlg->maximumSize(), QSize(px(7620), px(3615)));
        // Every field is named by its label.
        const QList<QPair<const char *, const char *>> buddies{
            {"Label1", "txtComando"}, {"Label2", "txtDirectory"}, {"Label3", "txtMaster"}, {"Label4", "txtSuffisso"},
            {"Label5", "txtAperturaFax"}, {"Label6", "txtDirectoryFax"}, {"Label7", "txtSuffissoFax"}};
        for (const auto &[label, buddy] : buddies)
            QCOMPARE(m_dlg->findChild<QLabel *>(QLatin1String(label))->buddy(), field(buddy));
    }

    // The focus order is not the visual order: cmdOK comes fourth, before the master text, and
    // cmdHelp is last.
    void tabOrder()
    {
        open();
        QVERIFY(activate());
        // Focus arrives through the event loop after activation, so the check is repeated until it
        // holds or times out.
        QTRY_COMPARE(QApplication::focusWidget(), field("txtComando")); // first in the order
        const QStringList expected{u"txtComando"_s, u"txtDirectory"_s, u"cmdSfoglia"_s, u"cmdOK"_s, u"txtMaster"_s, u"txtSuffisso"_s,
                                   u"cmdSfoglia2"_s, u"cmdSfoglia3"_s, u"txtAperturaFax"_s, u"txtDirectoryFax"_s,
                                   u"txtSuffissoFax"_s, u"cmdHelp"_s};
        QStringList chain;
        QWidget *w = field("txtComando");
        // Follows Qt's circular focus chain from the first field, noting one name per round. The
        // inner loop steps over widgets that take no focus and over names outside the list, such
        // as the labels.
        for (int i = 0; i < expected.size(); ++i) {
            chain << w->objectName();
            do
                w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus || !expected.contains(w->objectName()));
        }
        QCOMPARE(chain, expected);
        // After twelve steps the walk is back where it began, so the twelve controls form one
        // closed ring without a repeat.
        QCOMPARE(w->objectName(), QStringLiteral("txtComando"));
    }

    // Both suffix fields follow the same rule: a text that does not begin with a dot gets one in
    // front. An empty text becomes "." and " tif" becomes ". tif", because blanks are not trimmed
    // first.
    void suffixGainsLeadingDot_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        for (const char *f : {"txtSuffisso", "txtSuffissoFax"}) {
            QTest::addRow("%s: doc", f) << f << "doc" << ".doc";
            QTest::addRow("%s: .doc unchanged", f) << f << ".doc" << ".doc";
            QTest::addRow("%s: empty", f) << f << "" << ".";
            QTest::addRow("%s: blank first", f) << f << " tif" << ". tif";
        }
    }
    void suffixGainsLeadingDot()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        open();
        QVERIFY(activate());
        // The temporary Latin-1 copy lives until the end of this statement, which is long enough
        // for the lookup by name.
        QLineEdit *suffix = field(fieldName.toLatin1().constData());
        suffix->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(suffix->hasFocus());
        suffix->clear();
        QTest::keyClicks(suffix, typed);
        // While the focus is still in the field the text is as typed; the dot must not appear
        // between keystrokes.
        QCOMPARE(suffix->text(), typed);
        // Moving the focus to another field is what adds the dot.
        field("txtComando")->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field("txtComando")->hasFocus());
        QCOMPARE(suffix->text(), expected);
    }

    // Switching to another window also takes the focus from the field, but the user has not
    // finished with it, so the text must stay as it is.
    void suffixUnchangedWhenTheWindowLosesFocus()
    {
        open();
        QLineEdit *suffix = field("txtSuffisso");
        suffix->setText(QStringLiteral("doc"));
        // sendEvent() delivers at once, so an event on the stack is enough and no real window
        // switch is needed. The two events differ only in their reason, which must therefore
        // decide whether the dot is added.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(suffix, &away);
        QCOMPARE(suffix->text(), QStringLiteral("doc"));
        QFocusEvent moved(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(suffix, &moved);
        QCOMPARE(suffix->text(), QStringLiteral(".doc"));
    }

    // Covers trailing blanks, a blank inside a path, an emptied field and a suffix without a dot;
    // each must reach the file unchanged.
    void okSavesFieldsAsTheyStandAndCloses()
    {
        open();
        field("txtComando")->setText(QStringLiteral("/usr/bin/wp --switch  "));
        field("txtDirectory")->setText(QStringLiteral("/srv/te sti/"));
        field("txtMaster")->setText(QString());
        // setText() moves no focus, so the dot rule does not run and "tif" is saved as it stands.
        // Saving adds no dot of its own.
        field("txtSuffissoFax")->setText(QStringLiteral("tif"));
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
        QCOMPARE(readAll(videoscritturaPath()),
                 QByteArray("/usr/bin/wp --switch  \r\n/srv/te sti/\r\n.doc\r\n\r\nviewer\r\n/srv/fax\r\ntif\r\n"));
        QVERIFY(MessageBox::shown().isEmpty());
        // The dialog is destroyed later by the event loop, not within the click, hence the
        // repeated check.
        QTRY_VERIFY(m_dlg.isNull());
        // Read afresh when opened again.
        open();
        QCOMPARE(field("txtComando")->text(), QStringLiteral("/usr/bin/wp --switch  "));
    }

    // Closing by the window's own button drops the edits without a question: close() succeeds, the
    // file keeps its bytes, and a new dialog shows the stored command again.
    void closeBoxWritesNothing()
    {
        open();
        for (const char *n : kFields)
            field(n)->setText(QStringLiteral("edited"));
        QVERIFY(m_dlg->close());
        QCOMPARE(readAll(videoscritturaPath()), kSeven);
        QTRY_VERIFY(m_dlg.isNull());
        open();
        QCOMPARE(field("txtComando")->text(), QStringLiteral("wp /n"));
    }

    // A Qt dialog normally rejects and hides on Escape. Here the key must leave the window, the
    // edit and the file as they were.
    void escapeNeitherClosesNorSaves()
    {
        open();
        QVERIFY(activate());
        field("txtComando")->setText(QStringLiteral("edited"));
        field("txtComando")->setFocus();
        QTest::keyClick(field("txtComando"), Qt::Key_Escape);
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(field("txtComando")->text(), QStringLiteral("edited"));
        QCOMPARE(readAll(videoscritturaPath()), kSeven);
    }

    void saveFailureKeepsTheDialogAndTheEdits()
    {
        open();
        field("txtComando")->setText(QStringLiteral("edited wp"));
        // The working directory disappears while the dialog is open.
        const QString gone = m_tmp->filePath(QStringLiteral("moved away"));
        // This directory was never created, so the path to save to lies in a folder that does not
        // exist and writing fails.
        DirectoryLavoro = gone;
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
        QCOMPARE(MessageBox::shown().size(), 1);
        // The message ends with the path of the file that could not be written, worked out from
        // the changed working directory.
        QCOMPARE(MessageBox::shown().at(0).text, text(150) + u' ' + videoscritturaPath());
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        // Gives events already queued by the click a turn, so the checks below see the dialog
        // after them.
        QCoreApplication::processEvents();
        QVERIFY(!m_dlg.isNull());
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(field("txtComando")->text(), QStringLiteral("edited wp"));
        // Once the cause is gone, the same edits are saved.
        QVERIFY(QDir().mkpath(gone));
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
        // Still one message, the one from the failed attempt: the second save succeeded silently.
        QCOMPARE(MessageBox::shown().size(), 1);
        QVERIFY(readAll(videoscritturaPath()).startsWith("edited wp\r\n"));
        QTRY_VERIFY(m_dlg.isNull());
    }

    // The two program buttons behave alike and differ in the field they fill and the title they
    // show.
    void browseForPrograms_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("titleId");
        QTest::newRow("word processor") << "cmdSfoglia" << "txtComando" << 31;
        QTest::newRow("fax viewer") << "cmdSfoglia3" << "txtAperturaFax" << 120;
    }
    void browseForPrograms()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, fieldName);
        QFETCH(int, titleId);
        open();
        QLineEdit *f = field(fieldName.toLatin1().constData());
        QPushButton *b = button(buttonName.toLatin1().constData());
        f->setText(QStringLiteral("/usr/bin/old --with-arguments"));

        // Answers are queued before the click, because the file dialog asks for one during the
        // click. A cancel must leave the field alone.
        CommonDialog::queueCancel();
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f->text(), QStringLiteral("/usr/bin/old --with-arguments"));
        QCOMPARE(CommonDialog::asked().size(), 1);
        QCOMPARE(CommonDialog::asked().at(0).title, text(titleId));
        QCOMPARE(CommonDialog::asked().at(0).filter, text(119));
        // The current command is not offered as the starting file name; it may carry arguments and
        // so need not be a path.
        QCOMPARE(CommonDialog::asked().at(0).fileName, QString());
        QVERIFY(!CommonDialog::asked().at(0).save);

        // A choice that is only the filter pattern means nothing was picked, and it is treated
        // like a cancel.
        CommonDialog::queueChoice(QStringLiteral("*.exe"));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f->text(), QStringLiteral("/usr/bin/old --with-arguments"));

        // The chosen program replaces the whole command, arguments included.
        CommonDialog::queueChoice(QStringLiteral("/usr/bin/newwp"));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f->text(), QStringLiteral("/usr/bin/newwp"));

        // A path with blanks stays one program when the command is split.
        const QString spaced = QStringLiteral("/opt/My Office/bin/w\"p");
        CommonDialog::queueChoice(spaced);
        QTest::mouseClick(b, Qt::LeftButton);
        // The chosen path holds blanks and a quotation mark, so the field must contain it quoted
        // in a way that split() undoes. The line after this repeats it with an argument appended.
        QCOMPARE(platform::Launcher::split(f->text()), QStringList({spaced}));
        QCOMPARE(platform::Launcher::split(f->text() + QStringLiteral(" /tmp/a")), QStringList({spaced, QStringLiteral("/tmp/a")}));
        // Cancel, bare pattern, plain path and path with blanks: one question per click.
        QCOMPARE(CommonDialog::asked().size(), 4);
    }

    // The filter for the master text is built from the suffix field as it stands at the click,
    // saved or not: ".doc" gives "-|*.doc".
    void browseForMasterText()
    {
        open();
        field("txtSuffisso")->setText(QStringLiteral(".doc"));
        // No title of its own: the dialog shows the last one set on it.
        CommonDialog::queueCancel();
        QTest::mouseClick(button("cmdSfoglia2"), Qt::LeftButton);
        QCOMPARE(CommonDialog::asked().last().title, QString());
        QCOMPARE(CommonDialog::asked().last().filter, QStringLiteral("-|*.doc"));
        QCOMPARE(field("txtMaster")->text(), QStringLiteral("/srv/master.doc"));

        // A cancelled search for the fax viewer still leaves its title behind, and the next search
        // for the master text shows that title.
        CommonDialog::queueCancel();
        QTest::mouseClick(button("cmdSfoglia3"), Qt::LeftButton);
        CommonDialog::queueChoice(QStringLiteral("/srv/new master.doc"));
        QTest::mouseClick(button("cmdSfoglia2"), Qt::LeftButton);
        QCOMPARE(CommonDialog::asked().last().title, text(120));
        QCOMPARE(field("txtMaster")->text(), QStringLiteral("/srv/new master.doc"));

        // Empty suffix: every file is listed; the bare filter is no choice.
        field("txtSuffisso")->clear();
        CommonDialog::queueChoice(QStringLiteral("/srv/any"));
        QTest::mouseClick(button("cmdSfoglia2"), Qt::LeftButton);
        QCOMPARE(CommonDialog::asked().last().filter, QString());
        QCOMPARE(field("txtMaster")->text(), QStringLiteral("/srv/any"));
        field("txtSuffisso")->setText(QStringLiteral(".odt"));
        // This choice equals the filter built from ".odt", so it counts as no choice and the
        // earlier path stays.
        CommonDialog::queueChoice(QStringLiteral("-|*.odt"));
        QTest::mouseClick(button("cmdSfoglia2"), Qt::LeftButton);
        QCOMPARE(field("txtMaster")->text(), QStringLiteral("/srv/any"));
        // Browsing saves nothing.
        QCOMPARE(readAll(videoscritturaPath()), kSeven);
    }

    void helpOpensTheLanguageFile_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("file");
        QTest::newRow("Italian") << 0 << "zelv_ita.hlp";
        QTest::newRow("English") << 1000 << "zelv_eng.hlp";
    }
    void helpOpensTheLanguageFile()
    {
        QFETCH(int, offset);
        QFETCH(QString, file);
        OffsetLingua = qint16(offset);
        open();
        // init() does not clear the list of opened help files, so entries from an earlier row have
        // to be dropped here.
        platform::HelpViewer::clearOpened();
        QTest::mouseClick(button("cmdHelp"), Qt::LeftButton);
        QCOMPARE(platform::HelpViewer::opened(), QStringList({file}));
        QVERIFY(m_dlg->isVisible());
    }

    void closingWhileItsFileDialogOpen()
    {
        // A close that reaches the dialog while its own file dialog runs (the
        // accessibility bus is not stopped by modality) must not delete it
        // under that file dialog; the edits stay.
        open();
        field("txtMaster")->setText(QStringLiteral("/srv/altro.doc"));
        // In test mode no real file dialog runs, and the close has to arrive while one does.
        CommonDialog::setTestMode(false);
        // Prepared before the click, since the click does not return while the file dialog is
        // open. The callback tries to close the settings dialog in the meantime.
        const auto tried = zelvar::testing::closeUnderModal<QFileDialog>(m_dlg, [this] { m_dlg->close(); });
        button("cmdSfoglia")->click(); // returns when the file dialog has closed
        // Restored before the first check, because a failing check leaves the function and the
        // next tests would meet a real file dialog.
        CommonDialog::setTestMode(true);
        QVERIFY(tried->dialogSeen);
        QVERIFY(tried->stayedOpen);
        // Carries out pending deletions now. Had the close scheduled one, the pointer below would
        // be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_dlg);
        QCOMPARE(field("txtMaster")->text(), QStringLiteral("/srv/altro.doc"));
        QVERIFY(m_dlg->hasUnsavedEdits());
        // With no file dialog in the way, the same call closes and deletes the dialog despite its
        // edits.
        m_dlg->close();
        QTRY_VERIFY(!m_dlg);
    }

    // A second call to Mostra() must return the dialog already open and must not load the file
    // again over what was typed.
    void oneDialogAtATime()
    {
        frmImpostaVideoscrittura *first = open();
        field("txtComando")->setText(QStringLiteral("typed, not saved"));
        QCOMPARE(frmImpostaVideoscrittura::Mostra(nullptr), first);
        QCOMPARE(field("txtComando")->text(), QStringLiteral("typed, not saved"));
    }

    void centredOnTheScreen()
    {
        // 7620 x 3615 twips on a screen of 9600 x 7200.
        setScreenSizeTwipsForTests(QSize(9600, 7200));
        open();
        // Put back before the comparison, since a failure there would leave the test screen size
        // in force for later tests.
        setScreenSizeTwipsForTests(std::nullopt);
        // Half the spare room on each side: 990 twips from the left and 1792.5 from the top.
        // Dividing by 2.0 keeps the half until the conversion to pixels.
        QCOMPARE(m_dlg->pos(), QPoint(twipsToPixels((9600 - 7620) / 2.0), twipsToPixels((7200 - 3615) / 2.0)));
    }

    // The dialog as shown in both languages: every control inside it, every
    // caption whole and painted. The pictures go to $ZELVAR_SHOTS_DIR when
    // it is set, to look at.
    void shots_data() { texts_data(); }
    void shots()
    {
        QFETCH(int, offset);
        OffsetLingua = qint16(offset);
        open();
        const QString shot = QStringLiteral("frmImpostaVideoscrittura_%1").arg(offset == 0 ? u"it"_s : u"en"_s);
        // The problems are joined into one text and compared with an empty one, so a failure
        // prints them in full.
        QCOMPARE(layoutProblems(m_dlg, shot).join(u'\n'), QString());
    }
};

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSettingsDialog)
#include "test_documents_settings_dialog.moc"
