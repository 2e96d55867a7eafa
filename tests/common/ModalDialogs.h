#pragma once
// Driving a real modal dialog from a test: the code under test opens it with
// exec(), and the action runs inside that dialog's own event loop, as a
// click that arrives while the dialog is open would.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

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

// What a close tried under a modal dialog found.
struct CloseUnderDialog {
    bool dialogSeen = false; // the dialog was open when the close came
    bool stayedOpen = false; // the window was still shown once the dialog's loop ran on
};

// Once a modal dialog of type T is open: runs close (a close of window that
// arrives while the dialog runs, as through the accessibility bus), lets the
// dialog's loop run on (a deletion of window would happen there), notes
// whether window is still shown, and closes the dialog.
template <typename T>
std::shared_ptr<CloseUnderDialog> closeUnderModal(QWidget *window, std::function<void()> close)
{
    auto result = std::make_shared<CloseUnderDialog>();
    whenModalOpens<T>([result, guarded = QPointer<QWidget>(window), close = std::move(close)](T *dialog) {
        result->dialogSeen = true;
        close();
        QTest::qWait(50);
        result->stayedOpen = guarded && guarded->isVisible();
        dialog->reject();
    });
    return result;
}

// After the program's Exit ran in a test: QCoreApplication::exit() makes every
// later modal loop return at once until the application loop has run again.
inline void runApplicationLoopOnce()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace zelvar::testing
