// The wire's coding of the server register's statements: values into
// libpq's parameters, ? placeholders numbered, and the rows read back by
// the column types the server names (PgWire.h).
#include "engine/server/PgWire.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <libpq-fe.h>

#include <cmath>

namespace zelvar::engine {

namespace {

// Type codes of the server's catalogue (pg_type.oid), fixed since ever.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

// Gives the type a NULL carries in Rows::value(). It has to agree with the switch there, so that a
// column yields one type whether or not the field is filled.
QMetaType metaTypeOf(Oid type)
{
    switch (type) {
    case BoolOid: return QMetaType::fromType<bool>();
    case ByteaOid: return QMetaType::fromType<QByteArray>();
    case Int8Oid: return QMetaType::fromType<qlonglong>();
    case Int2Oid:
    case Int4Oid:
    case OidOid: return QMetaType::fromType<int>();
    case Float4Oid:
    case Float8Oid:
    case NumericOid: return QMetaType::fromType<double>();
    case DateOid: return QMetaType::fromType<QDate>();
    case TimestampOid:
    case TimestampTzOid: return QMetaType::fromType<QDateTime>();
    default: return QMetaType::fromType<QString>();
    }
}

// The server spells the values that are not finite as words, so these are matched before the text
// is parsed as a number. A numeric comes through here too and keeps only the precision of a
// double.
double serverDouble(QByteArrayView v)
{
    if (v == "NaN")
        return std::nan("");
    if (v == "Infinity")
        return HUGE_VAL;
    if (v == "-Infinity")
        return -HUGE_VAL;
    return v.toDouble();
}

// Why a text cannot travel as it is; empty when it can.
QString textProblem(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() == 0)
            return QStringLiteral("A text holds the character U+0000, which a server register cannot store.");
        if (!c.isSurrogate())
            continue;
        // A high half followed by its low half is one character, so both are stepped over: D83D
        // DE00 passes. A low half met on its own, or a high half at the end, falls through to the
        // refusal.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return QStringLiteral("A text holds a lone surrogate (U+%1), which is not a character.")
            .arg(QString::number(c.unicode(), 16).toUpper());
    }
    return {};
}

} // namespace

namespace pg {

// Without a result both fields are null, which leaves the state empty and takes the message from
// the connection.
Error resultError(pg_result *r, pg_conn *c)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char *message = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    Error e;
    e.state = QString::fromLatin1(state ? state : "");
    e.message = QString::fromUtf8(message ? message : PQerrorMessage(c));
    // An Error with both texts empty would read as no failure at all, so isValid() is made to hold
    // here.
    if (!e.isValid())
        e.message = QStringLiteral("no answer");
    return e;
}

// The pointers in values lead into the byte arrays of data, so data must stay unchanged until
// libpq has read them. After a false return out is only partly filled and must not be sent.
bool encodeParams(const QVariantList &in, Params *out, QString *error)
{
    out->data.resize(in.size());
    out->values.assign(in.size(), nullptr);
    out->lengths.assign(in.size(), 0);
    out->formats.assign(in.size(), 0);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QVariant &v = in.at(i);
        // A null variant keeps the null pointer set above, which libpq sends as SQL NULL.
        if (v.isNull())
            continue;
        QByteArray &d = out->data[i];
        switch (v.metaType().id()) {
        case QMetaType::Bool: d = v.toBool() ? "true" : "false"; break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::LongLong: d = QByteArray::number(v.toLongLong()); break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULongLong: d = QByteArray::number(v.toULongLong()); break;
        case QMetaType::Float:
        case QMetaType::Double: {
            const double x = v.toDouble();
            // The shortest digits that read back as the same double: 0.1 goes as 0.1. A float is
            // widened first, so 0.1f goes as 0.10000000149011612.
            d = std::isnan(x)   ? QByteArray("NaN")
                : std::isinf(x) ? QByteArray(x > 0 ? "Infinity" : "-Infinity")
                                : QByteArray::number(x, 'g', QLocale::FloatingPointShortest);
            break;
        }
        case QMetaType::QDate: d = v.toDate().toString(Qt::ISODate).toLatin1(); break;
        case QMetaType::QDateTime:
            d = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
            break;
        case QMetaType::QByteArray:
            // Bytes as they are: the binary form of bytea (and of a text, its UTF-8).
            d = v.toByteArray();
            // Format 1 marks the value as binary. libpq then goes by the length instead of a
            // closing zero, so the bytes may hold zeros.
            out->formats[i] = 1;
            break;
        default: {
            const QString s = v.toString();
            // Checked while still UTF-16, because toUtf8() would silently put a replacement in
            // place of a lone surrogate.
            if (const QString why = textProblem(s); !why.isEmpty()) {
                *error = why;
                return false;
            }
            d = s.toUtf8();
        }
        }
        // Never a null pointer for a value that is there (an empty text is not NULL).
        if (d.isNull())
            d = QByteArray("");
        out->values[i] = d.constData();
        out->lengths[i] = int(d.size());
    }
    return true;
}

// One pass over the UTF-8 bytes, where no byte of a longer character can pass for a quote or a
// question mark. For example, a = ? AND b = '?' AND c = ? becomes a = $1 AND b = '?' AND c = $2.
// An unclosed quote or comment runs to the end of the text.
QByteArray numbered(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    const auto identChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || (static_cast<unsigned char>(c) >= 0x80);
    };
    const qsizetype size = in.size();
    qsizetype i = 0;
    // Copies up to and with the closing quote; doubled quotes stay inside.
    const auto quoted = [&](char q, bool backslashes) {
        out += in[i++];
        while (i < size) {
            const char c = in[i];
            out += c;
            ++i;
            // In an escape string a backslash takes the next character with it, so \' does not end
            // the string.
            if (backslashes && c == '\\' && i < size) {
                out += in[i++];
                continue;
            }
            if (c == q) {
                if (i < size && in[i] == q) {
                    out += in[i++];
                    continue;
                }
                return;
            }
        }
    };
    while (i < size) {
        const char c = in[i];
        const char next = i + 1 < size ? in[i + 1] : '\0';
        if (c == '\'') {
            // The E counts as a prefix only when it is a word by itself. In LIKE'\' it ends a
            // longer word, so the backslash is plain text and the second quote closes the string.
            const bool escapes = i > 0 && (in[i - 1] == 'E' || in[i - 1] == 'e') && (i < 2 || !identChar(in[i - 2]));
            quoted('\'', escapes);
        } else if (c == '"') {
            quoted('"', false);
        } else if (c == '-' && next == '-') {
            while (i < size && in[i] != '\n')
                out += in[i++];
        } else if (c == '/' && next == '*') {
            int depth = 0;
            while (i < size) {
                if (in[i] == '/' && i + 1 < size && in[i + 1] == '*') {
                    ++depth;
                    out += "/*";
                    i += 2;
                } else if (in[i] == '*' && i + 1 < size && in[i + 1] == '/') {
                    out += "*/";
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    out += in[i++];
                }
            }
        } else if (c == '$' && (i == 0 || !identChar(in[i - 1])) && (next == '$' || (identChar(next) && !(next >= '0' && next <= '9')))) {
            // Looks for the second $ of a dollar quote's tag, as in $$ or $x$. A tag cannot start
            // with a digit, which keeps $1 out, and a $ inside a name such as a$b opens nothing.
            qsizetype end = i + 1;
            while (end < size && in[end] != '$' && identChar(in[end]))
                ++end;
            // No tag after all: only the $ is copied, and the scan goes on right behind it.
            if (end >= size || in[end] != '$') {
                out += in[i++];
                continue;
            }
            // The tag includes both its dollar signs, so inside $x$ … $x$ a lone $$ does not close
            // the body.
            const QByteArray tag = in.mid(i, end - i + 1);
            const qsizetype close = in.indexOf(tag, end + 1);
            const qsizetype stop = close < 0 ? size : close + tag.size();
            out += in.mid(i, stop - i);
            i = stop;
        } else if (c == '?') {
            out += '$';
            // Each placeholder gets a number of its own in reading order, so the values must be
            // bound in that same order.
            out += QByteArray::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool Rows::next()
{
    if (result && row + 1 < PQntuples(result.get())) {
        ++row;
        return true;
    }
    // Moves past the last row, so value() answers with an invalid variant once the rows have run
    // out.
    if (result)
        row = PQntuples(result.get());
    if (!stream || done || !stream->more(*this))
        return false;
    // more() has put a new result in place, and reading starts at its first row.
    row = 0;
    return true;
}

QVariant Rows::value(int i) const
{
    pg_result *r = result.get();
    // Outside the rows and columns the variant is invalid, unlike the typed null below that stands
    // for a NULL field.
    if (!r || row < 0 || row >= PQntuples(r) || i < 0 || i >= PQnfields(r))
        return {};
    const Oid type = PQftype(r, i);
    if (PQgetisnull(r, row, i))
        return QVariant(metaTypeOf(type));
    const char *v = PQgetvalue(r, row, i);
    const QByteArrayView text(v, PQgetlength(r, row, i));
    switch (type) {
    case BoolOid: return QVariant(text == "t");
    case Int8Oid: return QVariant(qlonglong(text.toLongLong()));
    case Int2Oid:
    case Int4Oid: return QVariant(text.toInt());
    // Read as unsigned first, since toInt() gives 0 for anything above 2147483647. The cast then
    // keeps the 32 bits: 4294967295 comes back as -1.
    case OidOid: return QVariant(int(text.toUInt()));
    case Float4Oid:
    case Float8Oid:
    case NumericOid: return QVariant(serverDouble(text));
    case DateOid: return QVariant(QDate::fromString(QString::fromLatin1(text), Qt::ISODate));
    case TimestampOid:
    case TimestampTzOid: {
        QString s = QString::fromLatin1(text);
        // The server's ISO style puts a space between date and time; 2024-05-01 10:20:30.5 is
        // parsed as 2024-05-01T10:20:30.5.
        s.replace(u' ', u'T');
        return QVariant(QDateTime::fromString(s, Qt::ISODateWithMs));
    }
    case ByteaOid: {
        size_t n = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
        // Copies the bytes, since libpq allocated the buffer and it is released on the next line.
        QByteArray b(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return QVariant(b);
    }
    default: return QVariant(QString::fromUtf8(text));
    }
}

int Rows::numRowsAffected() const
{
    // libpq gives an empty text for a command without a row count, which reads as 0.
    return result ? QByteArrayView(PQcmdTuples(result.get())).toInt() : 0;
}

int Rows::columnCount() const
{
    return result ? PQnfields(result.get()) : 0;
}

} // namespace pg

} // namespace zelvar::engine
