#pragma once
// Looking at a window as the user sees it.

#include <QString>
#include <QStringList>

class QWidget;

namespace zelvar::testing {

// What a user would find wrong in the window as shown: a control that
// leaves its parent's area, a caption cut short, a captioned control
// painted blank. Empty when there is none. The picture also goes to
// $ZELVAR_SHOTS_DIR/<shotName>.png when that is set, to look at.
QStringList layoutProblems(QWidget *window, const QString &shotName = {});

// The window's picture into $ZELVAR_SHOTS_DIR/<shotName>.png when that is
// set; nothing otherwise.
void saveShot(QWidget *window, const QString &shotName);

} // namespace zelvar::testing
