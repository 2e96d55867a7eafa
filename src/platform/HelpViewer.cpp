/*
 * Picks the help file for a language offset and shows it in a single window that later calls
 * refill and bring to the front. Each request is recorded before the file is looked up, so names
 * that are not found are listed too.
 */
#include "platform/HelpViewer.h"

#include "platform/DataFiles.h"
#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

namespace zelvar::platform {

namespace {
bool g_testMode = false;
QStringList g_opened;
// Becomes null by itself when the closed window is deleted, so the next call builds a new one.
QPointer<HelpWindow> g_window;
} // namespace

QString HelpViewer::fileForOffset(int offset)
{
    if (offset == 0)
        return QStringLiteral("zelv_ita.hlp");
    if (offset == 1000 || offset == 2000)
        return QStringLiteral("zelv_eng.hlp");
    return {};
}

bool HelpViewer::showContents(QWidget *parent, const QString &bareName)
{
    g_opened.append(bareName);
    const QString path = findDataFile(bareName);
    if (path.isEmpty()) {
        MessageBox::show(parent, text(147) + u' ' + bareName, text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Exclamation);
        return false;
    }
    // Comes after the lookup, so a missing file still gives its message and false in test mode.
    if (g_testMode)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        MessageBox::show(parent, text(147) + u' ' + path, text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Exclamation);
        return false;
    }
    if (!g_window) {
        g_window = new HelpWindow(nullptr);
        g_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_window->showPage(QString::fromUtf8(f.readAll()));
    g_window->setWindowTitle(text(858));
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return true;
}

void HelpViewer::setTestMode(bool on) { g_testMode = on; }
QStringList HelpViewer::opened() { return g_opened; }
void HelpViewer::clearOpened() { g_opened.clear(); }

} // namespace zelvar::platform
