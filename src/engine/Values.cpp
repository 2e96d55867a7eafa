/*
 * Turns the loosely typed values callers pass into the one stored form of a field's type, and
 * reads stored dates back. toStorage() picks a converter by field type, and each converter fills
 * *out on success or *error on failure. checkStored() works on the converted result, so it belongs
 * after toStorage(): it judges null, zero length, length and characters that cannot be kept. The
 * functions keep no state between calls; the date writers and parseStoredDate() must agree on one
 * spelling, since each reads or writes what the other does.
 */
#include "engine/Values.h"

#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace zelvar::engine::detail {

namespace {

QString quoted(const QString &name)
{
    return u'\'' + name + u'\'';
}


bool isFloatVariant(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool isStringVariant(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QChar || id == QMetaType::QByteArray;
}

QString stringOf(const QVariant &v)
{
    // Malformed bytes turn into replacement characters here without an error, which is why
    // toText() decodes byte arrays itself.
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// Parses a number written with a dot as decimal separator.
bool parseNumber(const QString &text, double *out)
{
    bool ok = false;
    // The C locale keeps the result independent of the user's settings. Words such as "inf" and
    // "nan" parse as doubles, so the finite test below has to turn them away.
    const double d = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

// Both bounds are inclusive. False means the type has no integer bounds, and toInteger() then
// skips its range check.
bool integerRange(FieldType t, qint64 *lo, qint64 *hi)
{
    switch (t) {
    case FieldType::Byte:
        *lo = 0;
        *hi = 255;
        return true;
    case FieldType::Integer:
        *lo = -32768;
        *hi = 32767;
        return true;
    case FieldType::Long:
        *lo = std::numeric_limits<qint32>::min();
        *hi = std::numeric_limits<qint32>::max();
        return true;
    default:
        return false;
    }
}

// Brings every accepted kind of input to one qint64 and tests the field's range last, so rounding
// comes before the test: for a Byte field 255.4 becomes 255 and is stored, while 255.6 becomes 256
// and is refused.
bool toInteger(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    const auto notNumber = [&] {
        *error = QStringLiteral("Field %1 takes a whole number: %2 is not one.")
                     .arg(quoted(f.name), quoted(stringOf(in)));
        return false;
    };
    const auto outOfRange = [&](const QString &shown) {
        *error = QStringLiteral("Field %1: the number %2 is out of range.").arg(quoted(f.name), shown);
        return false;
    };
    // Whole numbers pass as they are; others are rounded as the old engine did.
    const auto fromDouble = [&](double d, qint64 *v) {
        if (!std::isfinite(d))
            return notNumber();
        // Must precede the cast, because converting a double that qint64 cannot hold is undefined.
        // In the default rounding mode nearbyint() sends halves to the even neighbour: 2.5 gives 2
        // and 3.5 gives 4.
        if (std::fabs(d) > 9.2e18)
            return outOfRange(QString::number(d));
        *v = qint64(std::nearbyint(d));
        return true;
    };

    qint64 value = 0;
    const int id = in.metaType().id();
    if (id == QMetaType::Bool) {
        // True counts as -1 in number fields, unlike the 1 that toBoolean() stores.
        value = in.toBool() ? -1 : 0;
    } else if (isIntegerVariant(in)) {
        // Past the signed maximum the conversion would wrap: 18446744073709551615 would become -1
        // and then fit a Long field.
        if (id == QMetaType::ULongLong && in.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return outOfRange(in.toString());
        value = in.toLongLong();
    } else if (isFloatVariant(in)) {
        if (!fromDouble(in.toDouble(), &value))
            return false;
    } else if (isStringVariant(in)) {
        const QString text = stringOf(in).trimmed();
        // Blank text means null, not zero; whether the field may be null is left to checkStored().
        if (text.isEmpty()) {
            *out = QVariant();
            return true;
        }
        bool ok = false;
        // Plain digits are read directly, so they stay exact. Text such as "1e3" or "12.6" fails
        // here and goes through parseNumber() and the rounding, giving 1000 and 13.
        value = text.toLongLong(&ok);
        if (!ok) {
            double d = 0;
            if (!parseNumber(text, &d))
                return notNumber();
            if (!fromDouble(d, &value))
                return false;
        }
    } else {
        return notNumber();
    }
    qint64 lo = 0, hi = 0;
    if (integerRange(f.type, &lo, &hi) && (value < lo || value > hi)) {
        *error = QStringLiteral("Field %1: the number %2 is out of range (%3 to %4).")
                     .arg(quoted(f.name))
                     .arg(value)
                     .arg(lo)
                     .arg(hi);
        return false;
    }
    *out = value;
    return true;
}

// Follows toInteger() in taking true as -1 and blank text as null, but keeps fractions.
bool toReal(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    double d = 0;
    if (in.metaType().id() == QMetaType::Bool) {
        d = in.toBool() ? -1 : 0;
    } else if (isIntegerVariant(in) || isFloatVariant(in)) {
        d = in.toDouble();
    } else if (isStringVariant(in)) {
        const QString text = stringOf(in).trimmed();
        if (text.isEmpty()) {
            *out = QVariant();
            return true;
        }
        if (!parseNumber(text, &d)) {
            *error = QStringLiteral("Field %1 takes a number: %2 is not one.")
                         .arg(quoted(f.name), quoted(text));
            return false;
        }
    } else {
        *error = QStringLiteral("Field %1 takes a number: %2 is not one.")
                     .arg(quoted(f.name), quoted(stringOf(in)));
        return false;
    }
    // A double handed in directly may be infinite or NaN, and NaN would pass both size
    // comparisons, hence the finite test first. Testing the size here also bounds the
    // multiplication below.
    if (!std::isfinite(d) || (f.type == FieldType::Single && std::fabs(d) > 3.402823e38)
        || (f.type == FieldType::Currency && std::fabs(d) > 922337203685477.0)) {
        *error = QStringLiteral("Field %1: the number %2 is out of range.")
                     .arg(quoted(f.name), QString::number(d));
        return false;
    }
    // Currency keeps four decimals: 1.23456 is scaled to 12345.6, rounded to 12346 and stored as
    // 1.2346. The result is still a double.
    if (f.type == FieldType::Currency)
        d = std::nearbyint(d * 10000.0) / 10000.0;
    *out = d;
    return true;
}

bool toBoolean(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    // A Yes/No field has no null: it is No until set.
    if (in.isNull()) {
        *out = qint64(0);
        return true;
    }
    // Any nonzero number is Yes, so -1 and 0.5 both store 1. Text is stricter: "2" matches neither
    // word list below and is refused.
    if (in.metaType().id() == QMetaType::Bool || isIntegerVariant(in) || isFloatVariant(in)) {
        *out = qint64(in.toDouble() != 0.0 ? 1 : 0);
        return true;
    }
    if (isStringVariant(in)) {
        const QString t = stringOf(in).trimmed().toLower();
        if (t.isEmpty() || t == u"false" || t == u"no" || t == u"0") {
            *out = qint64(0);
            return true;
        }
        if (t == u"true" || t == u"yes" || t == u"1" || t == u"-1") {
            *out = qint64(1);
            return true;
        }
    }
    *error = QStringLiteral("Field %1 takes Yes or No: %2 is not one.")
                 .arg(quoted(f.name), quoted(stringOf(in)));
    return false;
}

// The years a Date/Time field has always taken.
bool inRange(QDate d)
{
    return d.isValid() && d.year() >= 100 && d.year() <= 9999;
}

bool toDate(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    const int id = in.metaType().id();
    // A QDate outside the accepted years falls through to the error at the end, because it is not
    // text either.
    if (id == QMetaType::QDate && inRange(in.toDate())) {
        *out = isoDate(in.toDate());
        return true;
    }
    if (id == QMetaType::QDateTime && in.toDateTime().isValid() && inRange(in.toDateTime().date())) {
        *out = isoDateTime(in.toDateTime());
        return true;
    }
    if (isStringVariant(in)) {
        const QString text = stringOf(in).trimmed();
        if (text.isEmpty()) {
            *out = QVariant();
            return true;
        }
        // Text must already be in a spelling parseStoredDate() reads, and it is written out
        // afresh, so variants end up alike: "2024-03-05T14:30" is stored as "2024-03-05 14:30:00".
        const QVariant parsed = parseStoredDate(text);
        if (parsed.metaType().id() == QMetaType::QDate) {
            *out = isoDate(parsed.toDate());
            return true;
        }
        if (parsed.metaType().id() == QMetaType::QDateTime) {
            *out = isoDateTime(parsed.toDateTime());
            return true;
        }
    }
    *error = QStringLiteral("Field %1 takes a date: %2 is not one.")
                 .arg(quoted(f.name), quoted(stringOf(in)));
    return false;
}

QString unstorableError(const Field &f, UnstorableText why)
{
    // Any reason other than the first two gets the UTF-8 wording, so callers must pass an actual
    // problem and not None.
    const char *what = why == UnstorableText::Nul ? "a NUL character (U+0000)"
        : why == UnstorableText::LoneSurrogate    ? "half of a surrogate pair alone (U+D800 to U+DFFF)"
                                                  : "bytes that are not UTF-8";
    return QStringLiteral("Field %1 holds %2: the register cannot keep it exactly.")
        .arg(quoted(f.name), QLatin1StringView(what));
}

bool toText(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    // Bytes are taken only as UTF-8: decoding anything else would change them.
    if (in.metaType().id() == QMetaType::QByteArray) {
        // Stateless makes a sequence cut off at the end of the bytes count as an error, instead of
        // being held back for a further call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(in.toByteArray());
        if (utf8.hasError()) {
            *error = unstorableError(f, UnstorableText::InvalidUtf8);
            return false;
        }
        *out = decoded;
        return true;
    }
    // Text is not trimmed here, unlike in the number and date converters: blanks are content, and
    // an empty text stays empty rather than becoming null.
    if (isStringVariant(in)) {
        *out = stringOf(in);
        return true;
    }
    // isIntegerVariant() does not count bool, so a bool reaches the error below.
    if (isIntegerVariant(in)) {
        *out = QString::number(in.toLongLong());
        return true;
    }
    // Fifteen significant digits hide binary noise: the sum of 0.1 and 0.2 comes out as "0.3".
    if (isFloatVariant(in)) {
        *out = QString::number(in.toDouble(), 'g', 15);
        return true;
    }
    *error = QStringLiteral("Field %1 takes text: a value of type %2 is not text.")
                 .arg(quoted(f.name), QString::fromLatin1(in.typeName()));
    return false;
}

// The caller guarantees that at + 1 is inside the text. The result is 0 to 99, or -1 when either
// character is not a digit.
int twoDigits(QStringView s, qsizetype at)
{
    const QChar a = s[at], b = s[at + 1];
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense, so only ASCII passes.
    if (!a.isDigit() || !b.isDigit() || a.unicode() > 127 || b.unicode() > 127)
        return -1;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

} // namespace

// Bool is not listed: the converters that accept it test for it separately.
bool isIntegerVariant(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

bool toStorage(const Field &f, const QVariant &in, QVariant *out, QString *error)
{
    // Comes before the null test because a null Yes/No value is stored as 0, not as null.
    if (f.type == FieldType::Boolean)
        return toBoolean(f, in, out, error);
    if (in.isNull() || !in.isValid()) {
        *out = QVariant();
        return true;
    }
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo:
        return toText(f, in, out, error);
    case FieldType::Date:
        return toDate(f, in, out, error);
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return toInteger(f, in, out, error);
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return toReal(f, in, out, error);
    // Already handled above. The switch has no default label, so a compiler that warns about
    // unhandled enum values can point out a new field type.
    case FieldType::Boolean:
        break;
    }
    *error = QStringLiteral("Field %1 has an unknown type.").arg(quoted(f.name));
    return false;
}

bool checkStored(const Field &f, const QVariant &stored, QString *error)
{
    if (stored.isNull()) {
        // A required field may still be null when it is auto-increment.
        if (f.required && !f.isAutoIncrement()) {
            *error = QStringLiteral("Field %1 is required: it cannot be empty (null).")
                         .arg(quoted(f.name));
            return false;
        }
        return true;
    }
    if (isTextType(f.type)) {
        const QString s = stored.toString();
        if (const UnstorableText why = unstorableText(s); why != UnstorableText::None) {
            *error = unstorableError(f, why);
            return false;
        }
        if (s.isEmpty() && !f.allowZeroLength) {
            *error = QStringLiteral("Field %1 cannot be a zero-length text.").arg(quoted(f.name));
            return false;
        }
        // Only Text fields are measured; a Memo has no length limit here. The count takes a
        // surrogate pair as one, so an emoji uses up one character of the maximum, not two.
        if (f.type == FieldType::Text) {
            const qsizetype n = characterCount(s);
            if (n > f.maxLength()) {
                *error = QStringLiteral("Field %1 is too long: %2 characters, at most %3.")
                             .arg(quoted(f.name))
                             .arg(n)
                             .arg(f.maxLength());
                return false;
            }
        }
    }
    return true;
}

QString isoDate(QDate d)
{
    return d.toString(u"yyyy-MM-dd");
}

// A time of 00:00:00 is written as the date alone, so a midnight value and a plain date are stored
// identically. Fractions of a second are not written.
QString isoDateTime(const QDateTime &dt)
{
    const QTime t = dt.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return isoDate(dt.date());
    return dt.toString(u"yyyy-MM-dd HH:mm:ss");
}

// Accepts 10 characters (date), 16 (hours and minutes) or 19 (with seconds). That length test
// comes first because the fixed positions read below rely on it.
QVariant parseStoredDate(QStringView s)
{
    // Hand-parsed: row reads go through here for every date shown.
    if (s.size() != 10 && s.size() != 19 && s.size() != 16)
        return {};
    if (s[4] != u'-' || s[7] != u'-')
        return {};
    // The year is read as two pairs: "1998" gives 19 and 98, joined as 19 * 100 + 98.
    const int y1 = twoDigits(s, 0), y2 = twoDigits(s, 2), m = twoDigits(s, 5), d = twoDigits(s, 8);
    if (y1 < 0 || y2 < 0 || m < 0 || d < 0)
        return {};
    const QDate date(y1 * 100 + y2, m, d);
    // Catches well-formed digits that name no day, such as 30 February.
    if (!date.isValid())
        return {};
    if (s.size() == 10)
        return date;
    if ((s[10] != u' ' && s[10] != u'T') || s[13] != u':')
        return {};
    const int hh = twoDigits(s, 11), mm = twoDigits(s, 14);
    // Stays 0 for the 16-character form, which has no seconds.
    int ss = 0;
    if (s.size() == 19) {
        if (s[16] != u':')
            return {};
        ss = twoDigits(s, 17);
    }
    if (hh < 0 || mm < 0 || ss < 0)
        return {};
    const QTime time(hh, mm, ss);
    if (!time.isValid())
        return {};
    // The counterpart of isoDateTime(): midnight written out in full reads back as a plain QDate,
    // the same as the date alone.
    if (hh == 0 && mm == 0 && ss == 0)
        return date;
    return QDateTime(date, time);
}

qsizetype characterCount(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Steps over the low half so that the pair counts once; a surrogate standing alone still
        // counts as one.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

bool mayNeedCaseFolding(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Any non-ASCII character answers true without checking whether it has case, so the answer
        // may ask for a needless folding but not miss a needed one.
        if (u > 127 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            return true;
    }
    return false;
}

} // namespace zelvar::engine::detail

namespace zelvar::engine {

// Reports the first problem met from the left, so a text with several gets a single reason.
UnstorableText unstorableText(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isNull())
            return UnstorableText::Nul;
        // A valid pair is skipped whole; otherwise its low half would be taken for a lone
        // surrogate on the next turn.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return UnstorableText::LoneSurrogate;
    }
    return UnstorableText::None;
}

} // namespace zelvar::engine
