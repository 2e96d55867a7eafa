#include "documents/ArchiveName.h"

#include <QDir>

namespace zelvar::documents {

namespace {
// At least `digits` digits, zeros in front; a minus sign stays in front of them.
QString padded(qint64 n, int digits)
{
    const bool negative = n < 0;
    // Through unsigned so that the smallest value has a magnitude too.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const QString body = QString::number(magnitude).rightJustified(digits, u'0');
    return negative ? u'-' + body : body;
}
} // namespace

QString archiveName(int year, qint64 zelvarino)
{
    return padded(year, 4) + u'_' + padded(zelvarino, 5);
}

QString archiveName(const QDate &data, qint64 zelvarino)
{
    return archiveName(data.year(), zelvarino);
}

QString archivePath(const QString &directory, const QString &name, const QString &suffix)
{
    return directory + QDir::separator() + name + suffix;
}

QString archivePath(const QString &directory, const QDate &data, qint64 zelvarino,
                    const QString &suffix)
{
    return archivePath(directory, archiveName(data, zelvarino), suffix);
}

QString archiveNameOf(const QVariant &data, const QVariant &zelvarino)
{
    QString year;
    if (!data.isNull()) {
        const QDate d = data.toDate(); // a date with a time converts as well
        if (d.isValid())
            year = padded(d.year(), 4);
    }
    QString number;
    if (!zelvarino.isNull())
        number = padded(zelvarino.toLongLong(), 5);
    return year + u'_' + number;
}

} // namespace zelvar::documents
