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

} // namespace zelvar::testing
