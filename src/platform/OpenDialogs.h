#pragma once
// A window must outlive the dialogs it owns: a dialog shown with exec() sits
// on the stack of the code that opened it, and a window that deletes itself
// on close would delete it a second time. Every modal dialog of ours is
// counted on the window it belongs to while it runs; a window that deletes
// itself on close refuses to close while its count is not zero (modality
// does not stop a click that arrives through the accessibility bus).

#include <QPointer>
#include <QWidget>

class QCloseEvent;

namespace zelvar::platform {

class OpenDialogGuard
{
public:
    explicit OpenDialogGuard(QWidget *owner);
    ~OpenDialogGuard();
    OpenDialogGuard(const OpenDialogGuard &) = delete;
    OpenDialogGuard &operator=(const OpenDialogGuard &) = delete;

    // True while a dialog owned by window (or by one of its widgets) runs.
    static bool anyOpen(const QWidget *window);
    // For the close event of such a window: true, with the event ignored,
    // while one of its dialogs runs, or a call waits for a server.
    static bool keepOpen(const QWidget *window, QCloseEvent *event);

private:
    QPointer<QWidget> m_window;
};

} // namespace zelvar::platform
