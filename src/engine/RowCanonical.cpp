#include "engine/RowCanonical.h"

#include <QDateTime>
#include <QStringEncoder>

#include <charconv>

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
        out->append('N');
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
        out->append('\x1f');
    }
    out->append('\x1e');
}

QString pgCanonicalRow(const TableDef &def, const QStringList &names)
{
    QStringList parts;
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        const QString c = names.at(i);
        QString form;
        switch (def.fields.at(i).type) {
        case FieldType::Boolean: form = QStringLiteral("CASE WHEN %1 THEN 'B1' ELSE 'B0' END").arg(c); break;
        case FieldType::Byte:
        case FieldType::Integer:
        case FieldType::Long: form = QStringLiteral("'I' OPERATOR(pg_catalog.||) CAST(%1 AS pg_catalog.text)").arg(c); break;
        case FieldType::Currency:
        case FieldType::Single:
        case FieldType::Double: return {};
        // As a desk reads it: a date alone at midnight, else the time to the second.
        case FieldType::Date:
            form = QStringLiteral("CASE WHEN %1 OPERATOR(pg_catalog.=) pg_catalog.date_trunc('day', %1) "
                                  "THEN 'D' OPERATOR(pg_catalog.||) pg_catalog.to_char(%1, 'YYYY-MM-DD') "
                                  "ELSE 'T' OPERATOR(pg_catalog.||) pg_catalog.to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS') END")
                       .arg(c);
            break;
        case FieldType::Text:
        case FieldType::Memo:
            form = QStringLiteral("'S' OPERATOR(pg_catalog.||) CAST(pg_catalog.octet_length(%1) AS pg_catalog.text) "
                                  "OPERATOR(pg_catalog.||) ':' OPERATOR(pg_catalog.||) CAST(%1 AS pg_catalog.text)")
                       .arg(c);
            break;
        }
        // A null Yes/No is No, as above.
        if (def.fields.at(i).type != FieldType::Boolean)
            form = QStringLiteral("CASE WHEN %1 IS NULL THEN 'N' ELSE %2 END").arg(c, form);
        parts << form + QStringLiteral(" OPERATOR(pg_catalog.||) pg_catalog.chr(31)");
    }
    return parts.join(QStringLiteral(" OPERATOR(pg_catalog.||) "))
        + QStringLiteral(" OPERATOR(pg_catalog.||) pg_catalog.chr(30)");
}

} // namespace zelvar::engine
