/*
 * Resolves bare file names to absolute paths. The current directory wins over the installed data
 * folder, which is itself sought relative to the executable before the path fixed at build time is
 * used.
 */
#include "platform/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelvar::platform {

QString dataDir()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvar");
    if (QFileInfo(beside).isDir())
        return QDir(beside).canonicalPath();
    return QStringLiteral(ZELVAR_DATADIR);
}

QString findDataFile(const QString &bareName)
{
    const QFileInfo here(QDir::current().filePath(bareName));
    if (here.isFile())
        return here.absoluteFilePath();
    const QFileInfo installed(QDir(dataDir()).filePath(bareName));
    if (installed.isFile())
        return installed.absoluteFilePath();
    return {};
}

} // namespace zelvar::platform
