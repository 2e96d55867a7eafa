#pragma once
// One way for a window to run a data step that may fail for a while (a
// lock, a file on a network share): the busy pointer during the step, and
// on failure a critical message with Retry/Cancel.

#include <QString>

#include <functional>

class QWidget;

namespace zelvar::platform {

// Runs step until it succeeds or the user answers Cancel to message.
// True once the step succeeded.
bool runWithRetry(QWidget *parent, const QString &message, const std::function<bool()> &step);

} // namespace zelvar::platform
