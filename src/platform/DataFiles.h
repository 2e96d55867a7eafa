#pragma once
// Where the files delivered with the program are found.
#include <QString>

namespace zelvar::platform {

// Finds a file delivered with the program (help files, report templates):
// first in the current directory (the working directory), then in the
// installed data folder. Empty when found nowhere.
QString findDataFile(const QString &bareName);

// The installed data folder: <exe>/../share/zelvar when present, else the
// folder configured at build time.
QString dataDir();

} // namespace zelvar::platform
