/*
 * Reads and writes text values in one group of an INI file, building a fresh QSettings object for
 * each call. Both functions that change the store end with sync(), which pushes the change towards
 * the file at once.
 */
#include "settings/SettingsStore.h"

#include <QSettings>

namespace zelvar::settings {

namespace {
QString g_testDir;

// A non-empty g_testDir wins over the per-user location; setting it back to the empty text
// restores that location.
QSettings store()
{
    if (!g_testDir.isEmpty())
        return QSettings(g_testDir + QStringLiteral("/Zelvarino.ini"), QSettings::IniFormat);
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelvarino"),
                     QStringLiteral("Zelvarino"));
}

const QString kSection = QStringLiteral("Parametri");
} // namespace

QString readSetting(const QString &value, const QString &defaultValue)
{
    QSettings s = store();
    s.beginGroup(kSection);
    return s.value(value, defaultValue).toString();
}

void writeSetting(const QString &value, const QString &content)
{
    QSettings s = store();
    s.beginGroup(kSection);
    s.setValue(value, content);
    s.endGroup();
    s.sync();
}

void deleteSection()
{
    QSettings s = store();
    s.remove(kSection);
    s.sync();
}

void setStoreDirForTests(const QString &dir) { g_testDir = dir; }

} // namespace zelvar::settings
