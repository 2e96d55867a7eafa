/*
 * Measures time from construction and puts up the dialog at the first step that comes 400 ms or
 * more later, so short work shows nothing. Each step then moves the bar and runs waiting events,
 * which is how a press on Cancel arrives. Once cancelled, every further step returns false at
 * once, and the caller must stop.
 */
#include "platform/WorkProgress.h"

#include "resources/Strings.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace zelvar::platform {

namespace {
constexpr int ShowAfterMs = 400;
constexpr int Scale = 1000;
qint64 g_cancelAt = -1;
} // namespace

WorkProgress::WorkProgress(QWidget *parent, const QString &label)
    : m_parent(parent), m_label(label)
{
    m_since.start();
}

WorkProgress::~WorkProgress() = default;

void WorkProgress::setCancelAtForTests(qint64 bytes) { g_cancelAt = bytes; }

bool WorkProgress::step(qint64 done, qint64 total)
{
    if (g_cancelAt >= 0 && done >= g_cancelAt)
        m_cancelled = true;
    if (m_cancelled)
        return false;
    if (!m_dialog && m_since.elapsed() >= ShowAfterMs) {
        m_dialog = std::make_unique<QProgressDialog>(m_label, text(5), 0, Scale, m_parent);
        m_dialog->setWindowTitle(text(ProgramTitle));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->show();
    }
    if (m_dialog) {
        // For example, 300 of 400 gives 300 * 1000 / 400 = 750 of 1000; more done than announced
        // stops at 1000.
        if (total > 0)
            m_dialog->setValue(int(qMin<qint64>(Scale, done * Scale / total)));
        else
            m_dialog->setMaximum(0); // a busy bar: how much is coming is not known
        QCoreApplication::processEvents();
        m_cancelled = m_dialog->wasCanceled();
    }
    return !m_cancelled;
}

} // namespace zelvar::platform
