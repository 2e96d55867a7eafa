#include "engine/RowCanonical.h"

#include <QDateTime>
#include <QStringEncoder>

#include <charconv>
#include <cstring>

namespace zelvar::engine {

namespace {

// Written through a small buffer: a copy to a server puts every row of the
// register in this form, and Qt's number and date texts cost an allocation each.
struct Chars {
    char buf[40];
    char *at = buf;
    void put(char c) { *at++ = c; }
    void number(long long n) { at = std::to_chars(at, buf + sizeof buf, n).ptr; }
    void digits(int n, int width)
    {
        for (int i = width - 1; i >= 0; --i, n /= 10)
            at[i] = char('0' + n % 10);
        at += width;
    }
    void date(const QDate &d)
    {
        digits(d.year(), 4);
        put('-');
        digits(d.month(), 2);
        put('-');
        digits(d.day(), 2);
    }
    void appendTo(QByteArray *out) const { out->append(buf, at - buf); }
};

// Years of four digits, as Qt's ISO texts write them; others go through Qt.
bool plainYear(const QDate &d)
{
    return d.year() >= 1 && d.year() <= 9999;
}

void appendCanonical(QByteArray *out, const Field &f, const QVariant &v, QByteArray *text)
{
    Chars c;
    // A Yes/No has no null: it is No until set (as the engine stores it).
    if (f.type == FieldType::Boolean) {
        out->append(v.toBool() ? "B1" : "B0", 2);
        return;
    }
    if (!v.isValid() || v.isNull()) {
        out->append("N", 1);
        return;
    }
    switch (f.type) {
    case FieldType::Boolean: break;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        c.put('I');
        c.number(v.toLongLong());
        c.appendTo(out);
        return;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: out->append('F').append(QByteArray::number(v.toDouble(), 'g', 17)); return;
    case FieldType::Date:
        // A date alone and the same date at midnight are one value.
        if (v.typeId() == QMetaType::QDate) {
            const QDate d = v.toDate();
            if (plainYear(d)) {
                c.put('D');
                c.date(d);
                c.appendTo(out);
            } else {
                out->append('D').append(d.toString(Qt::ISODate).toLatin1());
            }
            return;
        }
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            if (!plainYear(d)) {
                if (t == QTime(0, 0))
                    out->append('D').append(d.toString(Qt::ISODate).toLatin1());
                else
                    out->append('T').append(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1());
                return;
            }
            c.put(t == QTime(0, 0) ? 'D' : 'T');
            c.date(d);
            if (t != QTime(0, 0)) {
                c.put('T');
                c.digits(t.hour(), 2);
                c.put(':');
                c.digits(t.minute(), 2);
                c.put(':');
                c.digits(t.second(), 2);
                c.put('.');
                c.digits(t.msec(), 3);
            }
            c.appendTo(out);
            return;
        }
        break;
    case FieldType::Text:
    case FieldType::Memo: break;
    }
    // The text's UTF-8 through a buffer kept from value to value.
    const QString kept = v.typeId() == QMetaType::QString ? QString() : v.toString();
    const QString &s = v.typeId() == QMetaType::QString ? *static_cast<const QString *>(v.constData()) : kept;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    text->resize(utf8.requiredSpace(s.size()));
    text->truncate(utf8.appendToBuffer(text->data(), s) - text->constData());
    // A lone surrogate: the form stays Qt's own, which the server never gives back.
    if (utf8.hasError())
        *text = s.toUtf8();
    c.put('S');
    c.number(text->size());
    c.put(':');
    c.appendTo(out);
    out->append(*text);
}

} // namespace

void appendCanonicalRow(QByteArray *out, const TableDef &def, const QVariantList &row)
{
    QByteArray text;
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        appendCanonical(out, def.fields.at(i), row.value(i), &text);
        out->append("\x1f", 1);
    }
    out->append("\x1e", 1);
}

QString pgCopyColumns(const TableDef &def, const QStringList &names)
{
    QStringList cols;
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        switch (def.fields.at(i).type) {
        case FieldType::Currency:
        case FieldType::Single:
        case FieldType::Double: return {};
        case FieldType::Text:
        case FieldType::Memo: cols << QStringLiteral("CAST(%1 AS pg_catalog.text)").arg(names.at(i)); break;
        default: cols << names.at(i); break;
        }
    }
    return cols.join(u',');
}

namespace {

// One value of COPY's text form back to its bytes.
void unescapeCopy(QByteArray *out, QByteArrayView v)
{
    out->clear();
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char ch = v[i];
        if (ch != '\\' || i + 1 == v.size()) {
            out->append(ch);
            continue;
        }
        switch (const char e = v[++i]) {
        case 'b': out->append('\b'); break;
        case 'f': out->append('\f'); break;
        case 'n': out->append('\n'); break;
        case 'r': out->append('\r'); break;
        case 't': out->append('\t'); break;
        case 'v': out->append('\v'); break;
        default: out->append(e); break;
        }
    }
}

// A timestamp as the server writes it in the ISO style ("2026-01-03
// 10:00:00[.ffffff]"), in the canonical form: a date alone when the time is
// exactly midnight, else to the millisecond. Anything else (a year past
// 9999, before Christ) gets a form no value of a file has.
void appendCopyTimestamp(QByteArray *out, QByteArrayView v)
{
    const bool plain = v.size() >= 19 && v[4] == '-' && v[10] == ' ' && (v.size() == 19 || v[19] == '.');
    if (!plain) {
        out->append('X').append(v);
        return;
    }
    if (v.size() == 19 && v.sliced(11) == "00:00:00") {
        out->append("D", 1).append(v.first(10));
        return;
    }
    char ms[3] = {'0', '0', '0'};
    for (qsizetype i = 20; i < v.size() && i < 23; ++i)
        ms[i - 20] = v[i];
    char time[24];
    time[0] = 'T';
    std::memcpy(time + 1, v.data(), 10);
    time[11] = 'T';
    std::memcpy(time + 12, v.data() + 11, 8);
    time[20] = '.';
    std::memcpy(time + 21, ms, 3);
    out->append(time, 24);
}

} // namespace

bool appendCanonicalFromCopy(QByteArray *out, const TableDef &def, QByteArrayView line, QByteArray *scratch)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        if (from > line.size())
            return false;
        qsizetype end = line.indexOf('\t', from);
        if (end < 0)
            end = line.size();
        if ((end == line.size()) != (i + 1 == def.fields.size()))
            return false;
        const QByteArrayView v = line.sliced(from, end - from);
        from = end + 1;
        const FieldType type = def.fields.at(i).type;
        const bool null = v == "\\N";
        if (type == FieldType::Boolean) {
            // A null Yes/No is No, as above.
            out->append(!null && v == "t" ? "B1" : "B0", 2);
        } else if (null) {
            out->append("N", 1);
        } else if (type == FieldType::Date) {
            appendCopyTimestamp(out, v);
        } else if (type == FieldType::Text || type == FieldType::Memo) {
            // Most texts hold no escape.
            QByteArrayView bytes = v;
            if (v.contains('\\')) {
                unescapeCopy(scratch, v);
                bytes = *scratch;
            }
            char size[24];
            size[0] = 'S';
            char *at = std::to_chars(size + 1, size + sizeof size - 1, bytes.size()).ptr;
            *at++ = ':';
            out->append(size, at - size).append(bytes);
        } else {
            out->append("I", 1).append(v);
        }
        out->append("\x1f", 1);
    }
    out->append("\x1e", 1);
    return true;
}

} // namespace zelvar::engine
