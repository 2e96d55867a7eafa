#pragma once
// Progress of long work done in steps on the GUI thread (a large document
// stored or read): a modal progress dialog with Cancel that shows once the
// work lasts, and keeps the windows painted between steps. Modal, so that
// nothing else reaches the register while the work holds it.
#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace zelvar::platform {

class WorkProgress
{
public:
    WorkProgress(QWidget *parent, const QString &label);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // done of total (total -1: not known); false once Cancel was pressed.
    bool step(qint64 done, qint64 total);
    bool cancelled() const { return m_cancelled; }

    // Test seam: Cancel pressed once a step reaches this many bytes (-1: never).
    static void setCancelAtForTests(qint64 bytes);

private:
    QWidget *m_parent;
    QString m_label;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_since;
    bool m_cancelled = false;
};

} // namespace zelvar::platform
