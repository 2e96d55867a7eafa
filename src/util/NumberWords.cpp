/*
 * Spells numbers in Italian and English by cutting a string of digits into groups of three and
 * giving each group to the function for its magnitude. The group functions split the text into
 * hundreds, tens and units, look the words up in tables and add the magnitude word. The two
 * functions that take a double first turn it into plain decimal text, then spell the whole part
 * through the same path and treat the decimals separately. Text that cannot be spelled yields an
 * empty string, and no state is kept between calls beyond the constant tables.
 */
#include "util/NumberWords.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <optional>

namespace zelvar {

namespace {

struct Digits {
    int h = 0, t = 0, u = 0;
};

// Compares with ASCII digits only, because splitGroup() subtracts '0' from each character to get
// its value. Empty text passes, and then gives no groups and no words.
bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A group of 1 to 3 digits: hundreds from a 3-character group, tens from the
// first of the last two, units from the last. An empty group is all zeros.
std::optional<Digits> splitGroup(const QString &g)
{
    if (g.size() > 3 || !allDigits(g))
        return std::nullopt;
    Digits d;
    const auto at = [&](qsizetype i) { return g.at(i).unicode() - u'0'; };
    switch (g.size()) {
    case 3: d.h = at(0); d.t = at(1); d.u = at(2); break;
    case 2: d.t = at(0); d.u = at(1); break;
    case 1: d.u = at(0); break;
    default: break;
    }
    return d;
}

bool isZero(const Digits &d) { return d.h == 0 && d.t == 0 && d.u == 0; }
// Looks at the value and not the text, so "1" and "001" both count as one.
bool isOne(const Digits &d) { return d.h == 0 && d.t == 0 && d.u == 1; }

// The tables start at 1, so n is shifted down by one. A zero digit falls outside and adds an empty
// string, which lets callers append units without testing for zero.
template<std::size_t N>
QString lookup(const std::array<const char16_t *, N> &table, int n)
{
    if (n < 1 || n > static_cast<int>(N))
        return {};
    return QString::fromUtf16(table[static_cast<std::size_t>(n - 1)]);
}

// Splits a whole number of up to 12 digits into its pieces: billions,
// millions, thousands, last group; absent leading pieces are not listed.
// More than 12 digits gives no piece at all.
QStringList magnitudeGroups(const QString &cifre)
{
    // The group count is rounded up so that the short group comes first. "1234567" has 7 digits
    // and 3 groups: with 6 digits kept back it yields "1", with 3 kept back "234", and last "567".
    const qsizetype n = cifre.size();
    qsizetype g = n / 3 + (n % 3 != 0 ? 1 : 0);
    QStringList out;
    if (g > 4)
        return out;
    QString rest = cifre;
    for (; g >= 1; --g) {
        const qsizetype keep = (g - 1) * 3;
        out.append(rest.left(rest.size() - keep));
        rest = rest.right(keep);
    }
    return out;
}

// Plain decimal notation of a value, with as many significant digits as
// the old string conversion wrote (15), without exponent or trailing zeros.
QString plainDecimal15(double v)
{
    // Qt's own formatting: printf would write the locale's decimal comma.
    const QString e = QString::number(v, 'e', 14); // d.dddddddddddddde[+-]xx
    const qsizetype ePos = e.indexOf(u'e');
    QString mant = e.left(ePos);
    mant.remove(u'.');
    // The exponent tells where the point belongs among the 15 digits of the mantissa. For 1234.5
    // it is 3, so four digits go before the point and the rest, once its zeros are cut, is "5".
    // For 0.05 it is -2, so one zero is put before the digits, giving "0.05".
    const int exp = e.mid(ePos + 1).toInt();
    QString intPart, fracPart;
    if (exp >= 0) {
        if (mant.size() <= exp + 1) {
            intPart = mant + QString(exp + 1 - mant.size(), u'0');
        } else {
            intPart = mant.left(exp + 1);
            fracPart = mant.mid(exp + 1);
        }
    } else {
        intPart = QStringLiteral("0");
        fracPart = QString(-exp - 1, u'0') + mant;
    }
    while (fracPart.endsWith(u'0'))
        fracPart.chop(1);
    return fracPart.isEmpty() ? intPart : intPart + u'.' + fracPart;
}

} // namespace

QString UnitaInLettere(int n)
{
    static const std::array<const char16_t *, 19> t{
        u"uno", u"due", u"tre", u"quattro", u"cinque", u"sei", u"sette", u"otto", u"nove",
        u"dieci", u"undici", u"dodici", u"tredici", u"quattordici", u"quindici", u"sedici",
        u"diciassette", u"diciotto", u"diciannove"};
    return lookup(t, n);
}

// From 2 up these are stems without their final vowel, because Italian drops it before uno and
// otto; CentinaiaInLettere() adds it where it is needed.
QString DecineInLettere(int n)
{
    static const std::array<const char16_t *, 9> t{
        u"dieci", u"vent", u"trent", u"quarant", u"cinquant", u"sessant", u"settant",
        u"ottant", u"novant"};
    return lookup(t, n);
}

QString UnitaInLettereInglese(int n)
{
    static const std::array<const char16_t *, 19> t{
        u"One", u"Two", u"Three", u"Four", u"Five", u"Six", u"Seven", u"Eight", u"Nine",
        u"Ten", u"Eleven", u"Twelve", u"Thirteen", u"Forteen", u"Fifteen", u"Sixteen",
        u"Seventeen", u"Eighteen", u"Nineteen"};
    return lookup(t, n);
}

QString DecineInLettereInglese(int n)
{
    // The empty first entry keeps the index equal to the tens digit. Ten to nineteen come from the
    // units table instead.
    static const std::array<const char16_t *, 9> t{
        u"", u"Twenty", u"Thirty", u"Forty", u"Fifty", u"Sixty", u"Seventy", u"Eighty",
        u"Ninety"};
    return lookup(t, n);
}

QString CentinaiaInLettere(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g)
        return {};
    const auto [h, t, u] = *g;
    QString s;
    if (h != 0) {
        // The final o of cento is dropped before ottanta: 180 gives "centottanta" and 280
        // "duecentottanta", while 108 keeps it.
        if (h == 1)
            s = t == 8 ? QStringLiteral("cent") : QStringLiteral("cento");
        else
            s = UnitaInLettere(h) + (t == 8 ? QStringLiteral("cent") : QStringLiteral("cento"));
    }
    if (t == 0) {
        s += UnitaInLettere(u);
    } else if (t == 1) {
        s += u == 0 ? QStringLiteral("dieci") : UnitaInLettere(10 + u);
    } else {
        s += DecineInLettere(t);
        const QChar vowel = t == 2 ? u'i' : u'a';
        if (u == 0)
            return s + vowel;
        // The vowel is left out before uno and otto: 21 is "ventuno" and 28 "ventotto", but 23 is
        // "ventitre" and 45 "quarantacinque".
        if (u != 1 && u != 8)
            s += vowel;
        s += UnitaInLettere(u);
    }
    return s;
}

QString MigliaiaInLettere(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g || isZero(*g))
        return {};
    // One thousand has a word of its own; other values take the plural, so 2 gives "duemila".
    if (isOne(*g))
        return QStringLiteral("mille");
    return CentinaiaInLettere(gruppo) + QStringLiteral("mila");
}

QString MilioniInLettere(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g || isZero(*g))
        return {};
    if (isOne(*g))
        return QStringLiteral("unmilione");
    return CentinaiaInLettere(gruppo) + QStringLiteral("milioni");
}

QString MiliardiInLettere(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g)
        return {};
    if (isOne(*g))
        return QStringLiteral("Unmiliardo");
    return CentinaiaInLettere(gruppo) + QStringLiteral("miliardi");
}

QString CentinaiaInLettereInglese(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g)
        return {};
    const auto [h, t, u] = *g;
    QString s;
    if (h != 0)
        s = UnitaInLettereInglese(h) + QStringLiteral(" Hundred");
    if (t != 0) {
        // The units table covers 10 to 19, so a teen finishes the group here: "415" gives "Four
        // Hundred Fifteen".
        if (t == 1)
            return s + u' ' + UnitaInLettereInglese(10 + u);
        s += u' ' + DecineInLettereInglese(t);
    }
    if (u != 0)
        s += u' ' + UnitaInLettereInglese(u);
    return s;
}

QString MigliaiaInLettereInglese(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g || isZero(*g))
        return {};
    return CentinaiaInLettereInglese(gruppo) + QStringLiteral(" Thousand");
}

QString MilioniInLettereInglese(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g || isZero(*g))
        return {};
    if (isOne(*g))
        return QStringLiteral("One million");
    return CentinaiaInLettereInglese(gruppo) + QStringLiteral(" Millions");
}

QString MiliardiInLettereInglese(const QString &gruppo)
{
    const std::optional<Digits> g = splitGroup(gruppo);
    if (!g)
        return {};
    if (isOne(*g))
        return QStringLiteral("One Billion");
    return CentinaiaInLettereInglese(gruppo) + QStringLiteral(" Billions");
}

QString InteroInLettere(const QString &cifre)
{
    if (!allDigits(cifre))
        return {};
    const QStringList groups = magnitudeGroups(cifre);
    using Fn = QString (*)(const QString &);
    // Ordered from the lowest magnitude up, while the groups come highest first, hence the
    // reversed index in the loop. For "1234567" the group "1" has index 2 and goes to the
    // millions. magnitudeGroups() returns at most four groups, so the index stays inside the
    // table.
    static const std::array<Fn, 4> byMagnitude{
        &CentinaiaInLettere, &MigliaiaInLettere, &MilioniInLettere, &MiliardiInLettere};
    QString s;
    for (qsizetype i = 0; i < groups.size(); ++i)
        s += byMagnitude[static_cast<std::size_t>(groups.size() - 1 - i)](groups.at(i));
    return s;
}

QString InteroInLettereInglese(const QString &cifre)
{
    if (!allDigits(cifre))
        return {};
    const QStringList groups = magnitudeGroups(cifre);
    using Fn = QString (*)(const QString &);
    static const std::array<Fn, 4> byMagnitude{
        &CentinaiaInLettereInglese, &MigliaiaInLettereInglese, &MilioniInLettereInglese,
        &MiliardiInLettereInglese};
    // Every piece brings its own leading blank, also an empty one.
    QString s;
    for (qsizetype i = 0; i < groups.size(); ++i)
        s += u' ' + byMagnitude[static_cast<std::size_t>(groups.size() - 1 - i)](groups.at(i));
    return s;
}

QString NumeroInLettere(double valore)
{
    // Largest four-decimal currency amount of the old platform.
    constexpr double kMaxCurrency = 922337203685477.5807;
    // The finite test is needed for NaN, which would pass both comparisons.
    if (!std::isfinite(valore) || valore < 0 || valore > kMaxCurrency)
        return {};
    // Rounding to four decimals happens before the split, so a carry reaches the whole part:
    // 0.99999 becomes "1.0000" and is spelled "uno".
    const QString fixed = QString::number(valore, 'f', 4);
    const qsizetype dot = fixed.indexOf(u'.');
    const QString whole = dot < 0 ? fixed : fixed.left(dot);
    QString frac = dot < 0 ? QString() : fixed.mid(dot + 1);
    while (frac.endsWith(u'0'))
        frac.chop(1);

    QString s = InteroInLettere(whole); // "0" spells as nothing
    if (frac.isEmpty())
        return s;
    s += u',';
    // Leading zeros are spelled one by one because InteroInLettere() drops them, and 12.05 would
    // read like 12.5. It gives "dodici,zerocinque". The loop ends before the text runs out, since
    // trailing zeros were cut and the last digit is not zero.
    while (frac.startsWith(u'0')) {
        s += QStringLiteral("zero");
        frac.remove(0, 1);
    }
    return s + InteroInLettere(frac);
}

QString ImportoInLettereInglese(double valore)
{
    if (!std::isfinite(valore) || valore < 0)
        return {};
    if (valore == 0)
        valore = 0; // -0 is the amount 0, not "-0"
    const QString plain = plainDecimal15(valore);
    const qsizetype dot = plain.indexOf(u'.');
    const QString whole = dot < 0 ? plain : plain.left(dot);
    // The length is tested first: toLongLong() returns 0 for a number too long for it, which would
    // pass the comparison.
    if (whole.size() > 10 || whole.toLongLong() > 2147483647LL)
        return {};
    QString s = InteroInLettereInglese(whole);
    if (dot < 0)
        return s + QStringLiteral(" AND 00");
    const QString decimals = plain.mid(dot + 1);
    if (decimals.count(u'0') == decimals.size())
        return s + QStringLiteral(" AND 00");
    // A single decimal is a count of tenths, so a zero is added: 12.5 ends in " AND 50", while
    // 12.05 already has "05".
    return s + QStringLiteral(" AND ") + decimals + (decimals.size() == 1 ? QStringLiteral("0") : QString());
}

} // namespace zelvar
