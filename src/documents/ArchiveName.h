#pragma once
// The one naming rule for letter texts and archived faxes: the year of the
// entry's date with at least four digits, "_", the register number with at
// least five, zeros in front (1998, 42 -> "1998_00042"). The name depends on
// year and number only, never on the row key.

#include <QDate>
#include <QString>
#include <QVariant>

namespace zelvar::documents {

QString archiveName(int year, qint64 zelvarino);
QString archiveName(const QDate &data, qint64 zelvarino);

// Directory + native separator + name + suffix, directory and suffix exactly
// as stored: a directory ending in a separator gives a doubled one, an empty
// suffix a name without extension.
QString archivePath(const QString &directory, const QString &name, const QString &suffix);
QString archivePath(const QString &directory, const QDate &data, qint64 zelvarino,
                    const QString &suffix);

// The name from a register row's values of Data and Zelvarino as the engine
// hands them over; a null value leaves its part empty.
QString archiveNameOf(const QVariant &data, const QVariant &zelvarino);

} // namespace zelvar::documents
