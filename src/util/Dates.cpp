/*
 * Converts between typed text and QDate, taking the order of day, month and year from the locale's
 * short date format. dateOrder derives that order, and parseUserDate and formatUserDate both use
 * it, so a date formatted for one locale must be read back with the same one. Reading splits the
 * text, checks each group and only then lets QDate judge the calendar.
 */
#include "util/Dates.h"

#include <QStringList>

namespace zelvar {

namespace {

// The plain comparison refuses digits of other scripts, and the empty group is refused too, so
// "1//24" is no date.
bool asciiDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QChar formatSeparator(const QLocale &locale)
{
    const QString fmt = locale.dateFormat(QLocale::ShortFormat);
    for (QChar c : fmt) {
        if (c == u'/' || c == u'-' || c == u'.')
            return c;
    }
    return u'/';
}

} // namespace

int windowYear(int twoDigitYear)
{
    if (twoDigitYear < 0 || twoDigitYear > 99)
        return twoDigitYear;
    return twoDigitYear < 30 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
}

// Only the first position of each letter counts: "M/d/yy" has M at 0 and d at 2, hence month
// first. The year leads only when it stands before both others, and a format lacking one of the
// letters falls back to day first.
DateOrder dateOrder(const QLocale &locale)
{
    const QString fmt = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = fmt.indexOf(u'd');
    const qsizetype m = fmt.indexOf(u'M');
    const qsizetype y = fmt.indexOf(u'y');
    if (d < 0 || m < 0 || y < 0)
        return DateOrder::DayMonthYear;
    if (y < m && y < d)
        return DateOrder::YearMonthDay;
    if (m < d)
        return DateOrder::MonthDayYear;
    return DateOrder::DayMonthYear;
}

std::optional<QDate> parseUserDate(const QString &text, const QLocale &locale)
{
    // The first separator found decides the split, so mixed ones fail: "1/2-24" splits at "/" into
    // two parts, not three.
    QChar sep;
    for (QChar c : text) {
        if (c == u'/' || c == u'-' || c == u'.') {
            sep = c;
            break;
        }
    }
    if (sep.isNull())
        return std::nullopt;
    const QStringList parts = text.split(sep);
    if (parts.size() != 3)
        return std::nullopt;
    for (const QString &p : parts)
        if (!asciiDigits(p))
            return std::nullopt;

    int dayIx = 0, monthIx = 1, yearIx = 2;
    switch (dateOrder(locale)) {
    case DateOrder::DayMonthYear: break;
    case DateOrder::MonthDayYear: dayIx = 1; monthIx = 0; break;
    case DateOrder::YearMonthDay: yearIx = 0; monthIx = 1; dayIx = 2; break;
    }
    const QString &dayText = parts[dayIx];
    const QString &monthText = parts[monthIx];
    const QString &yearText = parts[yearIx];
    if (dayText.size() > 2 || monthText.size() > 2)
        return std::nullopt;
    if (yearText.size() != 2 && yearText.size() != 4)
        return std::nullopt;

    int year = yearText.toInt();
    // The number of characters decides, not the value: "24" is windowed to 2024, while "0024"
    // stays the year 24. This is why formatUserDate pads the year to four digits.
    if (yearText.size() == 2)
        year = windowYear(year);
    // QDate refuses day 0, month 13 and year 0 as well as days the month does not have, leap years
    // included.
    const QDate date(year, monthText.toInt(), dayText.toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString formatUserDate(const QDate &date, const QLocale &locale)
{
    if (!date.isValid() || date.year() < 1)
        return {};
    const QString dd = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    const QString yyyy = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    const QChar s = formatSeparator(locale);
    switch (dateOrder(locale)) {
    case DateOrder::MonthDayYear: return mm + s + dd + s + yyyy;
    case DateOrder::YearMonthDay: return yyyy + s + mm + s + dd;
    case DateOrder::DayMonthYear: break;
    }
    return dd + s + mm + s + yyyy;
}

} // namespace zelvar
