#pragma once
// The help viewer.
#include <QStringList>

class QWidget;

namespace zelvar::platform {

// Shows a help file (HTML stored under its old ".hlp" name) at its contents
// page. The file is looked up by bare name in the working directory, then in
// the installed data folder; found nowhere, text 147 names it.
class HelpViewer
{
public:
    static bool showContents(QWidget *parent, const QString &bareName);
    // The help file of the current language; empty for any other offset.
    static QString fileForOffset(int offset);

    // Test seam: the files asked for, and no window is shown.
    static void setTestMode(bool on);
    static QStringList opened();
    static void clearOpened();
};

} // namespace zelvar::platform
