/*
 * Keeps the office's name as one trimmed line in the given directory, through the line helpers of
 * TextFile.
 */
#include "settings/OfficeName.h"

#include "settings/TextFile.h"

namespace zelvar::settings {

namespace {
const QString FileName = QStringLiteral("ufficio.ini");
}

QString readOfficeName(const QString &dir)
{
    QStringList lines;
    if (!readLines(joinPath(dir, FileName), 1, &lines))
        return {};
    // Index 0 exists because readLines was asked for one line.
    return lines.at(0).trimmed();
}

bool writeOfficeName(const QString &dir, const QString &name, QString *error)
{
    return writeLines(joinPath(dir, FileName), {name.trimmed()}, error);
}

} // namespace zelvar::settings
