#pragma once
// Checks of typed text: digits only, dates, times of day. They never fail
// and never show anything; the calling window decides what to tell the user.

#include <QDate>
#include <QList>
#include <QString>

namespace zelvar {

// Blanks off both ends, as the old Trim did: a tab is not a blank.
QString trimBlanks(const QString &s);

// True when every character is one of "0".."9"; the empty text is true.
bool SoloCifre(const QString &testo);

// Accepts ddmmyy, ddmmyyyy, dd/mm/yy and dd/mm/yyyy (any separator that
// parseUserDate reads): six characters become xx/xx/xx and eight digits
// xx/xx/xxxx, whatever they hold, and parseUserDate decides, in the user's
// date order. Works on a copy: the caller's text never changes.
bool VerificaData(const QString &testo);

// The forms of a date that VerificaData accepts in the user's date order,
// each as a pattern in the letters given for day, month and year ("ddmmyy",
// "dd/mm/yyyy") with the same example date written in it, to tell the user.
struct DateForm {
    QString pattern, example;
};
QList<DateForm> acceptedDateForms(QChar day, QChar month, QChar year, const QDate &example);

// Accepts an hour alone or hour and minutes with one of " .,:;-+" between
// them and rewrites the text as hh:mm (hours 00-24, minutes 00-59). The text
// is always trimmed of leading and trailing blanks, also when it fails.
bool VerificaOra(QString &testo);

} // namespace zelvar
