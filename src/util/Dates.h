#pragma once
// Reading and showing typed dates. Every date the user types goes through
// parseUserDate, and every date shown for editing through formatUserDate,
// so the day/month/year order and the century window live in one place.

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

namespace zelvar {

// Century window for two-digit years: 00-29 -> 2000-2029, 30-99 -> 1930-1999.
// Values outside 0-99 are returned unchanged.
int windowYear(int twoDigitYear);

// The order of day, month and year in a locale's short date format.
enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };
DateOrder dateOrder(const QLocale &locale = QLocale());

// Reads a typed date: three groups of ASCII digits separated twice by the
// same character, "/", "-" or ".", in the locale's order. Day and month have
// one or two digits, the year two (windowed) or four. Anything else - blanks
// included, leading or trailing - and impossible days (31/02) give nullopt.
// Callers that want to forgive surrounding blanks trim before calling.
std::optional<QDate> parseUserDate(const QString &text, const QLocale &locale = QLocale());

// Shows a date in the locale's order with two-digit day and month and a
// four-digit year, joined by the locale's own separator when it is one that
// parseUserDate reads ("/", "-", "."), else by "/". The four-digit year makes
// formatUserDate -> parseUserDate lose nothing. An invalid date (or one before year 1) gives "".
QString formatUserDate(const QDate &date, const QLocale &locale = QLocale());

} // namespace zelvar
