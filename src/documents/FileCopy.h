#pragma once
#include <QString>

namespace zelvar::documents {

// Copies source over target. The copy goes to a temporary file beside the
// target and replaces it only when complete, so a failed copy leaves an old
// target as it was. The source is only read.
bool copyReplacing(const QString &source, const QString &target, QString *error = nullptr);

// Creates a new empty file; fails (and touches nothing) when one is there.
bool createEmptyFile(const QString &path);

} // namespace zelvar::documents
