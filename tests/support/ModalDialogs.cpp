/*
 * Turns the application loop once; the queued timer ends it.
 */
#include "ModalDialogs.h"

namespace zelvar::testing {

void runApplicationLoopOnce()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace zelvar::testing
