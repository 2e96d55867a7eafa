#pragma once
// The per-user settings store.
#include <QString>

namespace zelvar::settings {

// The per-user store: application "Zelvarino", section "Parametri".
// Values: "Directory" (working directory), "LinguaCorrente" (language offset).
QString readSetting(const QString &value, const QString &defaultValue);
void writeSetting(const QString &value, const QString &content);
void deleteSection(); // removes the whole section "Parametri"

// Tests point the store at a folder of their own.
void setStoreDirForTests(const QString &dir);

} // namespace zelvar::settings
