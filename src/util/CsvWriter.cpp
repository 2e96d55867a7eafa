#include "util/CsvWriter.h"

namespace zelvar {

QString CsvWriter::field(const QString &value)
{
    const bool quote = value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n');
    if (!quote)
        return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString CsvWriter::row(const QStringList &values)
{
    QStringList out;
    out.reserve(values.size());
    for (const QString &v : values)
        out << field(v);
    return out.join(u',') + QStringLiteral("\r\n");
}

} // namespace zelvar
