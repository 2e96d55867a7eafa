#pragma once
// Conversion between the values the program hands the engine and the form
// they are stored in: dates as ISO text, Yes/No as 0/1, integers as qint64.

#include "engine/Database.h"

#include <QStringView>

namespace zelvar::engine::detail {

// The stored form of a value for a field (null stays QVariant()); false and
// an error text naming the field when the field cannot take the value.
// Size, zero length and required are checked by checkStored().
bool toStorage(const Field &f, const QVariant &in, QVariant *out, QString *error);

// Size, zero length and required of an already converted value.
bool checkStored(const Field &f, const QVariant &stored, QString *error);

// "yyyy-MM-dd", or "yyyy-MM-dd HH:mm:ss" when there is a time of day.
QString isoDate(QDate d);
QString isoDateTime(const QDateTime &dt);

// Reads the stored date form back: QDate, or QDateTime when a time is present;
// an invalid QVariant when the text is not one.
QVariant parseStoredDate(QStringView s);

// True for every integer type a QVariant may carry.
bool isIntegerVariant(const QVariant &v);

// Characters as the user counts them (a surrogate pair is one).
qsizetype characterCount(QStringView s);

// True when comparing the text ignoring case could differ from a plain
// comparison: anything but ASCII digits, blanks and punctuation.
bool mayNeedCaseFolding(QStringView s);

} // namespace zelvar::engine::detail
