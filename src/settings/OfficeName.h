#pragma once
// ufficio.ini in the working directory: one line, the office's name as the
// number label prints it. Beside database.ini, so that every desk working
// from the same folder prints the same name.
#include <QString>

namespace zelvar::settings {

// Empty when the file is missing or empty.
QString readOfficeName(const QString &dir);
bool writeOfficeName(const QString &dir, const QString &name, QString *error = nullptr);

} // namespace zelvar::settings
