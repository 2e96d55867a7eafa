/*
 * Tests for window placement and for converting between twips and pixels, at 15 twips to the
 * pixel. The centring sum is checked first on plain numbers, then through a real widget on a
 * pretended screen of 640 x 480 px. That pretended size is shared state, so it is cleared after
 * each test.
 */
#include <QtTest>
#include <QWidget>

#include "util/Forms.h"

using namespace zelvar;

class TestForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and data row, even a failed one, so the
    // pretended screen cannot leak into realScreenSize.
    void cleanup() { setScreenSizeTwipsForTests(std::nullopt); }

    void centredTopLeft_data()
    {
        QTest::addColumn<double>("screenW");
        QTest::addColumn<double>("screenH");
        QTest::addColumn<double>("winW");
        QTest::addColumn<double>("winH");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::newRow("fits") << 9600.0 << 7200.0 << 6000.0 << 4000.0 << 1800.0 << 1600.0;
        QTest::newRow("larger than screen") << 9600.0 << 7200.0 << 9800.0 << 7400.0 << -100.0 << -100.0;
        // The sum must stay in floating point: (9600 - 6001) / 2 is 1799.5.
        QTest::newRow("odd difference keeps the half") << 9600.0 << 7200.0 << 6001.0 << 4001.0 << 1799.5 << 1599.5;
        QTest::newRow("same size") << 9600.0 << 7200.0 << 9600.0 << 7200.0 << 0.0 << 0.0;
    }
    void centredTopLeft()
    {
        QFETCH(double, screenW);
        QFETCH(double, screenH);
        QFETCH(double, winW);
        QFETCH(double, winH);
        QFETCH(double, left);
        QFETCH(double, top);
        const QPointF p = centredTopLeftTwips(screenW, screenH, winW, winH);
        QCOMPARE(p.x(), left);
        QCOMPARE(p.y(), top);
    }

    void twips()
    {
        QCOMPARE(twipsToPixels(1125, 1245, 5790, 5010), QRect(75, 83, 386, 334));
        // Rounding is to the nearest pixel: -100 / 15 is -6.67 and gives -7, 7 / 15 is 0.47 and
        // gives 0, 8 / 15 is 0.53 and gives 1.
        QCOMPARE(twipsToPixels(-100.0), -7);
        QCOMPARE(twipsToPixels(7.0), 0);
        QCOMPARE(twipsToPixels(8.0), 1);
        QCOMPARE(pixelsToTwips(400), 6000.0);
    }

    void centraFormMovesTheWindow_data()
    {
        QTest::addColumn<QSize>("windowPx");
        QTest::addColumn<QPoint>("expectedPx");
        // 9600 x 7200 twips = 640 x 480 px
        QTest::newRow("6000x4000 twips") << QSize(400, 267) << QPoint(120, 107);
        // 653 px are 9795 twips, so the left edge is (9600 - 9795) / 2 = -97.5 twips, or -6.5 px,
        // and the half rounds away from zero to -7.
        QTest::newRow("9800x7400 twips overhangs") << QSize(653, 493) << QPoint(-7, -7);
    }
    void centraFormMovesTheWindow()
    {
        QFETCH(QSize, windowPx);
        QFETCH(QPoint, expectedPx);
        setScreenSizeTwipsForTests(QSize(9600, 7200));
        QWidget w;
        w.resize(windowPx);
        CentraForm(&w);
        QCOMPARE(w.pos(), expectedPx);
    }

    void realScreenSize()
    {
        const QSize s = screenSizeTwips();
        QVERIFY(s.width() > 0 && s.height() > 0);
        QCOMPARE(s.width() % TwipsPerPixel, 0);
    }

    void directoryWindows()
    {
#ifdef Q_OS_WIN
        QVERIFY(!DirectoryWindows().isEmpty());
#else
        QCOMPARE(DirectoryWindows(), QString());
#endif
    }
};

// Widgets need a full application object, unlike the other suites' plain console main.
QTEST_MAIN(TestForms)
#include "test_forms.moc"
