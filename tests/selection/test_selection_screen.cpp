// Where the selection list opens and how wide it is, on an office's
// 1280 x 1024 screen: beside or under the main window rather than over it,
// its description taking the width the other columns leave.
#include "../app/MainWindowFixture.h"
#include "Shots.h"

#include "app/SelectionWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;

namespace {

struct Window : StartedWindow {
    Window()
    {
        wp.configure();
        // Fields at their longest.
        for (int n = 1; n <= 3; ++n) {
            QString error;
            QVERIFY2(addEntry(wp.db,
                              {QString(30, u'A'), QString(60, u'W'), QDate(2026, 1, n), QString(500, u'd'), u"1"_s,
                               u"1"_s, n, true},
                              &error)
                         >= 0,
                     qPrintable(error));
        }
        start();
        button(w.get(), "cmdRicerca")->click();
        button(w.get(), "cmdConferma")->click();
    }
    SelectionWindow *openList()
    {
        w->findChild<QAction *>(u"mnuElencoSelezione"_s)->trigger();
        return w->findChild<SelectionWindow *>(u"SelectionWindow"_s);
    }
};

QString rectText(const QRect &r) { return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

} // namespace

class TestSelectionScreen : public QObject
{
    Q_OBJECT
public:
    // An offscreen screen of 1280 x 1024 for the whole run.
    static void initMain();

private Q_SLOTS:
    void opensBesideNotOver();
    void descriptionTakesTheRest_data();
    void descriptionTakesTheRest();
    void placeBeside_data();
    void placeBeside();
};

void TestSelectionScreen::initMain()
{
    static QTemporaryDir dir;
    const QString config = dir.filePath(u"screen.json"_s);
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": 1280, "height": 1024,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}

void TestSelectionScreen::opensBesideNotOver()
{
    Window t;
    QCOMPARE(t.w->screen()->availableGeometry(), QRect(0, 0, 1280, 1024));
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    SelectionWindow *list = t.openList();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const QRect main = t.w->frameGeometry(), own = list->frameGeometry();
    const QString where = rectText(main) + u" / "_s + rectText(own);
    QVERIFY2(!own.intersects(main), qPrintable(where));
    QVERIFY2(QRect(0, 0, 1280, 1024).contains(own), qPrintable(where));
    // Not the main window's size: its own, and rows enough to read.
    QVERIFY2(own.width() > main.width() && list->grdSelezione()->viewport()->height() >= 150, qPrintable(where));
    saveShot(list, u"selection_1280"_s);
}

void TestSelectionScreen::descriptionTakesTheRest_data()
{
    QTest::addColumn<int>("width"); // the list's width; 0: its own
    QTest::newRow("own size") << 0;
    QTest::newRow("wider") << 1200;
}

void TestSelectionScreen::descriptionTakesTheRest()
{
    QFETCH(int, width);
    Window t;
    t.w->show();
    SelectionWindow *list = t.openList();
    if (width > 0)
        list->resize(width, list->height());
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QTableView *grid = list->grdSelezione();
    QHeaderView *header = grid->horizontalHeader();
    // Every column in view, none behind a scroll bar; the description ends
    // at the view's right edge and is readable.
    QTRY_COMPARE(header->length(), grid->viewport()->width());
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    const int description = header->sectionSize(SelectionModel::Descrizione);
    QVERIFY2(description >= grid->fontMetrics().averageCharWidth() * 30, qPrintable(QString::number(description)));
    int others = 0;
    for (int c = 0; c < SelectionModel::ColumnCount; ++c)
        if (c != SelectionModel::Descrizione)
            others += header->sectionSize(c);
    QCOMPARE(description, grid->viewport()->width() - others);
}

void TestSelectionScreen::placeBeside_data()
{
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("expected");
    // A list of 700 x 420 on a screen of 1280 x 1024.
    QTest::newRow("room on the right") << QRect(0, 100, 500, 450) << QRect(500, 100, 700, 420);
    QTest::newRow("room on the left") << QRect(780, 100, 500, 450) << QRect(80, 100, 700, 420);
    QTest::newRow("centred: under it") << QRect(385, 287, 510, 450) << QRect(385, 737, 700, 287);
    QTest::newRow("high: under it, whole") << QRect(385, 0, 510, 450) << QRect(385, 450, 700, 420);
    QTest::newRow("low: over it") << QRect(385, 574, 510, 450) << QRect(385, 154, 700, 420);
    QTest::newRow("no room: over the wider side") << QRect(385, 100, 510, 850) << QRect(580, 100, 700, 420);
}

void TestSelectionScreen::placeBeside()
{
    QFETCH(QRect, main);
    QFETCH(QRect, expected);
    const QSize frame(0, 0);
    QCOMPARE(SelectionWindow::placeBeside(main, QRect(0, 0, 1280, 1024), QSize(700, 420), frame), expected);
    // A window frame counts in the room: the same place for the client area.
    const QRect framed = SelectionWindow::placeBeside(main, QRect(0, 0, 1280, 1024), QSize(700, 400), QSize(0, 20));
    QCOMPARE(framed.topLeft(), expected.topLeft());
    QCOMPARE(framed.height(), expected.height() - 20);
}

QTEST_MAIN(TestSelectionScreen)
#include "test_selection_screen.moc"
