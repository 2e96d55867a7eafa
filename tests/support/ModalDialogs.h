#pragma once
// Driving a real modal dialog from a test: the code under test opens it with
// exec(), and the action runs inside that dialog's own event loop, as a
// click that arrives while the dialog is open would.
//
//     const auto run = whenModalOpens<Parametri>([](Parametri *d) { ...; d->accept(); });
//     window.commandThatOpensIt();
//     QVERIFY(run->finished);
//
// The wait polls instead of firing once: a single shot would run in the
// first event loop that turns, which need not be the dialog's.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace zelvar::testing {

// An action waiting for a modal dialog. Dropping it stops the wait.
struct ModalRun {
    bool opened = false;   // the dialog was found open and the action began
    bool finished = false; // the action ran to its end: a failed check inside it stops it early
    QTimer poll;
};

// Runs action once, as soon as a modal dialog of type T is the active modal
// widget. When a check inside the action fails, the dialog is closed.
template <typename T>
[[nodiscard]] std::shared_ptr<ModalRun> whenModalOpens(std::function<void(T *)> action)
{
    auto run = std::make_shared<ModalRun>();
    run->poll.setInterval(20);
    ModalRun *r = run.get(); // the connection dies with the run's timer
    QObject::connect(&r->poll, &QTimer::timeout, &r->poll, [r, action = std::move(action)] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        r->poll.stop();
        r->opened = true;
        const QPointer<T> guard(dialog);
        action(dialog);
        r->finished = !QTest::currentTestFailed();
        // A failed check must not leave the modal loop running: the test
        // then fails instead of hanging.
        if (!r->finished && guard && guard->isVisible())
            guard->close();
    });
    run->poll.start();
    return run;
}

// Runs open, code that shows a modal dialog of type T and returns once it
// has closed, with action run inside that dialog; a dialog the action left
// open is closed after it, so that open returns.
//
//     const auto run = whileModal<frmHelp>([&] { w.Avvia(...); }, [&](frmHelp *) { ... });
//     QVERIFY(run->finished);
template <typename T>
[[nodiscard]] std::shared_ptr<ModalRun> whileModal(const std::function<void()> &open, std::function<void(T *)> action)
{
    auto run = whenModalOpens<T>([action = std::move(action)](T *dialog) {
        const QPointer<T> guard(dialog);
        action(dialog);
        if (guard && guard->isVisible())
            guard->reject();
    });
    open();
    return run;
}

// What a close tried under a modal dialog found.
struct CloseUnderDialog {
    bool dialogSeen = false; // the dialog was open when the close came
    bool stayedOpen = false; // the window was still shown once the dialog's loop ran on
    std::shared_ptr<ModalRun> run;
};

// Once a modal dialog of type T is open: runs close (a close of window that
// arrives while the dialog runs, as through the accessibility bus), lets the
// dialog's loop run on (a deletion of window would happen there), notes
// whether window is still shown, and closes the dialog.
template <typename T>
std::shared_ptr<CloseUnderDialog> closeUnderModal(QWidget *window, std::function<void()> close)
{
    auto result = std::make_shared<CloseUnderDialog>();
    CloseUnderDialog *r = result.get();
    result->run = whenModalOpens<T>([r, guarded = QPointer<QWidget>(window), close = std::move(close)](T *dialog) {
        r->dialogSeen = true;
        close();
        QTest::qWait(50);
        r->stayedOpen = guarded && guarded->isVisible();
        dialog->reject();
    });
    return result;
}

// After the program's Exit ran in a test: QCoreApplication::exit() makes every
// later modal loop return at once until the application loop has run again.
void runApplicationLoopOnce();

} // namespace zelvar::testing
