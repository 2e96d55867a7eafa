#pragma once
// Driving a real modal dialog from a test: the code under test opens it with
// exec(), and the action runs inside that dialog's own event loop, as a
// click that arrives while the dialog is open would.

#include <QApplication>
#include <QTimer>

#include <functional>

namespace zelvar::testing {

// Runs action once, as soon as a modal dialog of type T is open.
template <typename T>
void whenModalOpens(std::function<void(T *)> action)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start();
}

// After the program's Exit ran in a test: QCoreApplication::exit() makes every
// later modal loop return at once until the application loop has run again.
inline void runApplicationLoopOnce()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace zelvar::testing
