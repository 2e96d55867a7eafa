#include "util/Checks.h"

#include "util/Dates.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace zelvar {

namespace {

bool isTimeSeparator(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'-':
    case u'+':
        return true;
    default:
        return false;
    }
}

// A plain decimal number (optional sign, digits, optional point and digits),
// surrounding blanks allowed; no exponent, no group separators.
std::optional<double> plainNumber(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+) *$"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = trimBlanks(s).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

bool SoloCifre(const QString &testo)
{
    for (QChar c : testo)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool VerificaData(const QString &testo)
{
    QString copia = testo;
    const qsizetype n = copia.size();
    if (n != 6 && n != 8 && n != 10)
        return false;
    // Only the characters at positions 2 and 5 tell the two eight-character forms apart:
    // "01022024" has digits there and becomes "01/02/2024", while "01/02/24" goes on as it is. Ten
    // characters are never rearranged.
    if (n == 6) {
        // ddmmyy whatever the characters: dd/mm/yy
        copia = copia.mid(0, 2) + u'/' + copia.mid(2, 2) + u'/' + copia.mid(4, 2);
    } else if (n == 8 && SoloCifre(copia.mid(2, 1)) && SoloCifre(copia.mid(5, 1))) {
        // ddmmyyyy: dd/mm/yyyy
        copia = copia.mid(0, 2) + u'/' + copia.mid(2, 2) + u'/' + copia.mid(4, 4);
    }
    return parseUserDate(copia).has_value();
}

QList<DateForm> acceptedDateForms(QChar day, QChar month, QChar year, const QDate &example)
{
    // Every way of writing the example in the user's order, with or
    // without separators, with a short or a long year, kept when the check
    // takes it: the list says what the check does, whatever it does.
    QList<DateForm> out;
    for (const bool separated : {false, true})
        for (const bool longYear : {false, true}) {
            const QString d = QString(2, day), m = QString(2, month), y = QString(longYear ? 4 : 2, year);
            const QString ed = QStringLiteral("%1").arg(example.day(), 2, 10, QChar(u'0'));
            const QString em = QStringLiteral("%1").arg(example.month(), 2, 10, QChar(u'0'));
            const QString ey = longYear ? QString::number(example.year())
                                        : QStringLiteral("%1").arg(example.year() % 100, 2, 10, QChar(u'0'));
            QStringList pattern, written;
            switch (dateOrder()) {
            case DateOrder::DayMonthYear: pattern = {d, m, y}; written = {ed, em, ey}; break;
            case DateOrder::MonthDayYear: pattern = {m, d, y}; written = {em, ed, ey}; break;
            case DateOrder::YearMonthDay: pattern = {y, m, d}; written = {ey, em, ed}; break;
            }
            const QString sep = separated ? QStringLiteral("/") : QString();
            const DateForm f{pattern.join(sep), written.join(sep)};
            if (VerificaData(f.example))
                out << f;
        }
    return out;
}

bool VerificaOra(QString &testo)
{
    testo = trimBlanks(testo);
    const QString ora = testo;
    if (ora.isEmpty() || ora.size() > 5)
        return false;

    if (ora.size() <= 2) {
        // Any plain number counts ("+9", "9."), but only whole hours 0-24 pass.
        const std::optional<double> v = plainNumber(ora);
        if (!v || *v != std::floor(*v) || *v < 0 || *v > 24)
            return false;
        testo = twoDigits(static_cast<int>(*v)) + QStringLiteral(":00");
        return true;
    }

    // Only the first separator splits the text, and everything before it must be a digit. A
    // separator at either end leaves one part empty, so ":30" and "9:" are refused.
    qsizetype sep = -1;
    for (qsizetype i = 0; i < ora.size(); ++i) {
        const QChar c = ora.at(i);
        if (isTimeSeparator(c)) {
            sep = i;
            break;
        }
        if (c < u'0' || c > u'9')
            return false;
    }
    if (sep <= 0 || sep == ora.size() - 1)
        return false;

    const int ore = ora.left(sep).toInt();
    if (ore < 0 || ore > 24)
        return false;

    // The minutes may carry a sign or a point of their own: "9:+5" becomes "09:05". In "8:2.5" the
    // half goes to the even 2, giving "08:02", and "8:1.5" gives the same. The range is tested
    // after rounding, so "8:59.5" would be too long to get here, but "8:60" fails.
    const std::optional<double> m = plainNumber(ora.mid(sep + 1));
    if (!m)
        return false;
    // The old conversion rounded halves to even; so does nearbyint.
    const double minuti = std::nearbyint(*m);
    if (minuti < 0 || minuti > 59)
        return false;

    testo = twoDigits(ore) + u':' + twoDigits(static_cast<int>(minuti));
    return true;
}

} // namespace zelvar
