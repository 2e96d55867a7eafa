#pragma once
// CSV as RFC 4180 has it: fields separated by commas, rows ended by CR LF, a
// field quoted when it holds a comma, a quote, CR or LF (quotes doubled).

#include <QString>
#include <QStringList>

namespace zelvar {

class CsvWriter
{
public:
    static QString field(const QString &value);
    // One row with its CR LF.
    static QString row(const QStringList &values);
};

} // namespace zelvar
