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
