/*
 * Thin helpers that copy over an existing file or create an empty one.
 */
#include "documents/FileCopy.h"

#include <QFile>

namespace zelvar::documents {

bool copyReplacing(const QString &source, const QString &target, QString *error, settings::SafeWrite *outcome)
{
    const settings::SafeWrite r = settings::copyFileSafely(source, target, true, error);
    if (outcome)
        *outcome = r;
    return r == settings::SafeWrite::Done;
}

bool createEmptyFile(const QString &path)
{
    QFile f(path);
    // NewOnly checks and creates in one step, so a file appearing meanwhile is not truncated.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.close();
    return true;
}

} // namespace zelvar::documents
