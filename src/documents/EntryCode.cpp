/*
 * Writes an entry's year, direction and number as one label code and reads such a code back,
 * refusing other forms.
 */
#include "documents/EntryCode.h"

#include <QRegularExpression>

namespace zelvar::documents {

QString EntryCode::text() const
{
    return QStringLiteral("ZLV-%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(QChar(direction == 2 ? u'U' : u'E'))
        .arg(number);
}

std::optional<EntryCode> EntryCode::parse(const QString &code)
{
    static const QRegularExpression form(QStringLiteral("\\AZLV-([0-9]{4})-([EU])-([1-9][0-9]{0,9})\\z"));
    const QRegularExpressionMatch m = form.match(code);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = m.captured(3).toLongLong(&ok);
    // The form lets ten digits through, so "ZLV-2024-E-3000000000" matches, yet its number is
    // above 2147483647 and is refused here instead of being cut.
    if (!ok || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    EntryCode c;
    c.year = m.captured(1).toInt();
    c.direction = m.captured(2) == QLatin1String("U") ? 2 : 1;
    c.number = qint32(number);
    return c;
}

} // namespace zelvar::documents
