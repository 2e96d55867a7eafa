#include "platform/OpenDialogs.h"

#include "engine/Database.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace zelvar::platform {

namespace {
constexpr const char *kCount = "zelvarOpenDialogs";

void add(QWidget *window, int delta)
{
    if (window)
        window->setProperty(kCount, window->property(kCount).toInt() + delta);
}
} // namespace

OpenDialogGuard::OpenDialogGuard(QWidget *owner) : m_window(owner ? owner->window() : nullptr)
{
    add(m_window, 1);
}

OpenDialogGuard::~OpenDialogGuard()
{
    // The window outlives the guard: it cannot close while the count is up.
    add(m_window, -1);
}

bool OpenDialogGuard::anyOpen(const QWidget *window)
{
    // A property never set reads as 0, so such a window may close.
    return window && window->window()->property(kCount).toInt() > 0;
}

bool OpenDialogGuard::keepOpen(const QWidget *window, QCloseEvent *event)
{
    // A call waiting for the server runs on the stack too; it ends within its deadline.
    if (!anyOpen(window) && !engine::Database::waitingForServer())
        return false;
    event->ignore();
    return true;
}

} // namespace zelvar::platform
