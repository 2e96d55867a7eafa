/*
 * Repeats a step until it succeeds or the user stops asking for another try.
 */
#include "platform/RetryStep.h"

#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"

namespace zelvar::platform {

bool runWithRetry(QWidget *parent, const QString &message, const std::function<bool()> &step)
{
    for (;;) {
        {
            // The block ends before the message, so the busy object is gone by then.
            const BusyCursor busy;
            if (step())
                return true;
        }
        if (MessageBox::show(parent, message, QString(), MessageBox::RetryCancel, MessageBox::Critical)
            != MessageBox::AnswerRetry)
            return false;
    }
}

} // namespace zelvar::platform
