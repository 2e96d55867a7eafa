#pragma once
// The busy mouse pointer.
#include <QApplication>
#include <QCursor>

namespace zelvar::platform {

// The busy pointer during database work; MessageBox::show restores the
// normal pointer before any message.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { restore(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
    static bool isBusy() { return QApplication::overrideCursor() != nullptr; }
    static void show() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    static void restore()
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
};

} // namespace zelvar::platform
