#pragma once
// The register the main window has open, handed to the windows and steps
// that work on it (history, archive check, backup, the register's own
// numbering rule), so that they read and write through the handle the main
// window holds rather than open the location again. The handle is asked for
// when it is needed, so that a failure to open is said where it was said
// before; it stays the main window's, valid while the window holding it is
// modal over the main window, which cannot change register meanwhile.

#include "engine/Database.h"
#include "engine/RegisterLocation.h"

#include <functional>

namespace zelvar::platform {

struct OpenRegister {
    engine::RegisterLocation location;
    // The open handle (opened first when it is not yet); nullptr with
    // *error set when it cannot be opened.
    std::function<engine::Database *(QString *error)> database;

    // A register of the caller's own, for work without the main window (a
    // test, a step of its own): opened at the first ask, again after a
    // failed one, closed with the last copy of the value.
    static OpenRegister own(const QString &location);
};

} // namespace zelvar::platform
