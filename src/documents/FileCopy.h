#pragma once
// Copies and new files for letter texts and faxes, never through a link.
#include "settings/SafeFile.h"

#include <QString>

namespace zelvar::documents {

// Copies source over target, on disk and of the source's size before it
// counts as done (see settings::copyFileSafely): an existing regular file
// is replaced, a symbolic link never, and a target that appears during the
// copy is left alone. The source is only read.
// *outcome tells a refused link or name from a failed copy.
bool copyReplacing(const QString &source, const QString &target, QString *error = nullptr,
                   settings::SafeWrite *outcome = nullptr);

// Creates a new empty file; fails (and touches nothing) when one is there.
bool createEmptyFile(const QString &path);

} // namespace zelvar::documents
