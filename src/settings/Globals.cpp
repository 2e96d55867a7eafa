/*
 * Holds the program-wide values and builds native paths from the working directory's current
 * value.
 */
#include "settings/Globals.h"

#include <QDir>

namespace zelvar {

QString DirectoryLavoro;
QString NomeDatabase;
qint16 VersioneProgramma = 221;

QString inWorkDir(const QString &fileName)
{
    return QDir::toNativeSeparators(DirectoryLavoro + QLatin1Char('/') + fileName);
}

} // namespace zelvar
