#pragma once
// The program-wide values set at start-up.
#include <QString>

namespace zelvar {

// Program-wide values written by the main window at start-up (OffsetLingua
// lives beside the string table, resources/Strings.h).
extern QString DirectoryLavoro;   // working directory, no trailing separator
extern QString NomeDatabase;      // full path of the register database file
extern qint16 VersioneProgramma;  // version in hundredths

// Joins a directory and a file name with the platform's separator.
QString inWorkDir(const QString &fileName);

} // namespace zelvar
