/*
 * Places windows by working in twips and converting to pixels only at the edges. CentraForm takes
 * the screen size from screenSizeTwips, centres the outer frame within it and moves the window
 * there. A size set for tests replaces the real screen both in the measuring and in the origin.
 */
#include "util/Forms.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace zelvar {

namespace {
std::optional<QSize> &screenOverride()
{
    static std::optional<QSize> s;
    return s;
}
} // namespace

// lround takes halves away from zero, so negative positions round as the mirror image of positive
// ones.
int twipsToPixels(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel)); }

double pixelsToTwips(int pixels) { return static_cast<double>(pixels) * TwipsPerPixel; }

QRect twipsToPixels(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

// A window larger than the screen gets a negative corner: 1000 wide against 1200 gives -100.
QPointF centredTopLeftTwips(double screenW, double screenH, double winW, double winH)
{
    return QPointF((screenW - winW) / 2.0, (screenH - winH) / 2.0);
}

QSize screenSizeTwips()
{
    if (screenOverride())
        return *screenOverride();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(0, 0);
    const QSize px = screen->availableGeometry().size();
    return QSize(px.width() * TwipsPerPixel, px.height() * TwipsPerPixel);
}

void setScreenSizeTwipsForTests(std::optional<QSize> size) { screenOverride() = size; }

void CentraForm(QWidget *form)
{
    if (!form)
        return;
    const QSize screen = screenSizeTwips();
    // The frame's size includes the title bar and borders, which matches move(), since that places
    // the frame's corner.
    const QSize outer = form->frameGeometry().size();
    const QPointF topLeft = centredTopLeftTwips(screen.width(), screen.height(),
                                                pixelsToTwips(outer.width()),
                                                pixelsToTwips(outer.height()));
    // The available area need not start at 0,0 (a panel at the top or left).
    QPoint origin(0, 0);
    if (!screenOverride()) {
        if (const QScreen *s = QGuiApplication::primaryScreen())
            origin = s->availableGeometry().topLeft();
    }
    form->move(origin + QPoint(twipsToPixels(topLeft.x()), twipsToPixels(topLeft.y())));
}

QString DirectoryWindows()
{
#ifdef Q_OS_WIN
    // Gives the empty text when SystemRoot is not set.
    return QDir::toNativeSeparators(qEnvironmentVariable("SystemRoot"));
#else
    return QString();
#endif
}

} // namespace zelvar
