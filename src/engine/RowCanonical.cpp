#include "engine/RowCanonical.h"

#include <QDateTime>

namespace zelvar::engine {

namespace {

void appendCanonical(QByteArray *out, const Field &f, const QVariant &v)
{
    // A Yes/No has no null: it is No until set (as the engine stores it).
    if (f.type == FieldType::Boolean) {
        out->append(v.toBool() ? "B1" : "B0");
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
    case FieldType::Long: out->append('I').append(QByteArray::number(v.toLongLong())); return;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: out->append('F').append(QByteArray::number(v.toDouble(), 'g', 17)); return;
    case FieldType::Date:
        // A date alone and the same date at midnight are one value.
        if (v.typeId() == QMetaType::QDate) {
            out->append('D').append(v.toDate().toString(Qt::ISODate).toLatin1());
            return;
        }
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (dt.time() == QTime(0, 0))
                out->append('D').append(dt.date().toString(Qt::ISODate).toLatin1());
            else
                out->append('T').append(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1());
            return;
        }
        break;
    case FieldType::Text:
    case FieldType::Memo: break;
    }
    const QByteArray s = v.toString().toUtf8();
    out->append('S').append(QByteArray::number(s.size())).append(':').append(s);
}

} // namespace

void appendCanonicalRow(QByteArray *out, const TableDef &def, const QVariantList &row)
{
    for (qsizetype i = 0; i < def.fields.size(); ++i) {
        appendCanonical(out, def.fields.at(i), row.value(i));
        out->append('\x1f');
    }
    out->append('\x1e');
}

} // namespace zelvar::engine
