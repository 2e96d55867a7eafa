/*
 * Reads, writes and generates raw bytes without text translation, and lists what changed in a
 * folder between two snapshots of it.
 */
#include "Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

namespace zelvar::testing {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure too, and by then the old content is already gone.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

FolderSnapshot folderSnapshot(const QString &dir)
{
    FolderSnapshot out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(dir).relativeFilePath(p), readAll(p));
    }
    return out;
}

QStringList changedFiles(const FolderSnapshot &before, const FolderSnapshot &after)
{
    QStringList out;
    // With a=1, b=2 before and a=1, b=3, c=4 after, this loop lists b and the next one "c (new)".
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()) || after.value(it.key()) != it.value())
            out << it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            out << it.key() + QStringLiteral(" (new)");
    return out;
}

QByteArray randomBytes(qsizetype n, quint32 seed, bool lineEnds)
{
    QRandomGenerator g(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        // A replaced line end has used its draw, so for one seed both settings of lineEnds agree
        // at the other positions.
        char c = char(g.bounded(256));
        if (!lineEnds && (c == '\r' || c == '\n'))
            c = 'x';
        b[i] = c;
    }
    return b;
}

} // namespace zelvar::testing
