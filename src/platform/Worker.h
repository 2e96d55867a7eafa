#pragma once
// Work that may block (a child process, a scanner, a large file) on a thread
// of its own, so that the window keeps repainting; the thread deletes
// itself when done. Results go back with onGui, to a window that may be
// gone by then.
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace zelvar::platform {

template <typename F>
void onWorker(F work)
{
    QThread *t = QThread::create(std::move(work));
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
}

// Runs f(window) on the GUI thread later, unless the window was deleted.
template <typename W, typename F>
void onGui(const QPointer<W> &window, F f)
{
    QMetaObject::invokeMethod(qApp, [window, f = std::move(f)]() mutable {
        if (window)
            f(window.data());
    }, Qt::QueuedConnection);
}

} // namespace zelvar::platform
