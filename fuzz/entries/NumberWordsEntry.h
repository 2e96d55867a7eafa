#pragma once
// Numbers in words, driven by doubles and by digit texts. Input: 8 bytes of
// a double, then the digit text (Latin-1). Whole numbers are checked both
// ways: the amount routines must spell them as the digit routines do.

#include "entries/Support.h"

#include "util/NumberWords.h"

#include <cmath>
#include <limits>

namespace zelvar::fuzz {

namespace words {

inline bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

inline void amount(double v)
{
    const QString it = NumeroInLettere(v);
    const QString en = ImportoInLettereInglese(v);
    if (std::isnan(v) || std::isinf(v) || v < 0) {
        ZF_CHECK(it.isEmpty());
        ZF_CHECK(en.isEmpty());
        return;
    }
    ZF_CHECK(!it.contains(u' '));
    if (v == std::floor(v)) {
        if (v >= 1 && v <= 999999999999.0)
            ZF_CHECK(it == InteroInLettere(QString::number(qint64(v))));
        if (v <= 2147483647.0)
            ZF_CHECK(en == InteroInLettereInglese(QString::number(qint64(v))) + QStringLiteral(" AND 00"));
    }
    if (v >= 2147483648.0)
        ZF_CHECK(en.isEmpty());
}

inline void digitText(const QString &s)
{
    const QString it = InteroInLettere(s);
    const QString en = InteroInLettereInglese(s);
    const QString group = s.left(3);
    const QString groupResults[] = {CentinaiaInLettere(group), MigliaiaInLettere(group),
                                    MilioniInLettere(group), MiliardiInLettere(group),
                                    CentinaiaInLettereInglese(group), MigliaiaInLettereInglese(group),
                                    MilioniInLettereInglese(group), MiliardiInLettereInglese(group)};
    if (!allDigits(s) || s.size() > 12) {
        ZF_CHECK(it.isEmpty());
        ZF_CHECK(en.isEmpty());
    }
    if (!allDigits(group))
        for (const QString &r : groupResults)
            ZF_CHECK(r.isEmpty());
    // A whole number without leading zeros reads the same as the amount.
    if (allDigits(s) && !s.isEmpty() && s.size() <= 12 && s.at(0) != u'0')
        ZF_CHECK(it == NumeroInLettere(double(s.toLongLong())));
    // Longer group texts are refused whole.
    ZF_CHECK(CentinaiaInLettere(s).isEmpty() || s.size() <= 3);
}

} // namespace words

inline void numberWordsEntry(const uint8_t *data, size_t size)
{
    double v = 0;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    words::amount(v);
    // The same bits as an amount of currency size, with 0 to 4 decimals.
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    static const double scale[] = {1, 10, 100, 1000, 10000};
    words::amount(double(bits % 1000000000000000ull) / scale[bits % 5]);
    words::amount(double(bits % 10000000000ull) / scale[(bits >> 8) % 5]);

    const int key = int(bits % 41) - 10;
    ZF_CHECK(UnitaInLettere(key).isEmpty() == (key < 1 || key > 19));
    ZF_CHECK(UnitaInLettereInglese(key).isEmpty() == (key < 1 || key > 19));
    ZF_CHECK(DecineInLettere(key).isEmpty() == (key < 1 || key > 9));
    ZF_CHECK(DecineInLettereInglese(key).isEmpty() == (key < 2 || key > 9));

    words::digitText(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
}

} // namespace zelvar::fuzz
