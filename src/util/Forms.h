#pragma once
// Desktop helpers: centring a window, twips, the Windows directory.

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace zelvar {

// Layouts are designed in twips; 15 twips are one pixel at 96 dpi.
inline constexpr int TwipsPerPixel = 15;

int twipsToPixels(double twips);
double pixelsToTwips(int pixels);
QRect twipsToPixels(int left, int top, int width, int height);

// Top-left corner, in twips, that centres a window on the screen. Halves are
// kept; a window larger than the screen overhangs both edges equally.
QPointF centredTopLeftTwips(double screenW, double screenH, double winW, double winH);

// The screen's size in twips: the primary screen's available area, or the
// size set for tests.
QSize screenSizeTwips();
void setScreenSizeTwipsForTests(std::optional<QSize> size); // nullopt = the real screen

// Centres a window on the screen by its outer size as it stands now.
void CentraForm(QWidget *form);

// The Windows directory; the empty text where the system has none (every
// system that is not Windows).
QString DirectoryWindows();

} // namespace zelvar
