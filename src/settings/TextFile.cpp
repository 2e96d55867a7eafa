/*
 * Reads and writes small files in which a value is known only by its line position. The ini
 * functions build on readLines and writeLines: the first decodes and splits the bytes, the second
 * checks and joins the lines, then leaves the replacement of the file to writeFileSafely. Failures
 * come back as false, with a reason from the writers when the caller passes an error pointer.
 */
#include "settings/TextFile.h"

#include "engine/RegisterLocation.h"

#include "settings/SafeFile.h"
#include "util/Checks.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace zelvar::settings {

QString joinPath(const QString &dir, const QString &name)
{
    return QDir::toNativeSeparators(dir + QLatin1Char('/') + name);
}

bool readLines(const QString &path, int minLines, QStringList *lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The files hold a handful of short lines: of anything larger only the
    // first MiB is read.
    const QByteArray bytes = f.read(1 << 20);
    // A file of exactly 1 MiB is at its end here and does not count as cut.
    const bool cut = !f.atEnd();
    f.close();
    // Where the cap cuts a character in two, that character is left out, so
    // that a UTF-8 file is not taken for Latin-1 because of the cut.
    QByteArrayView text(bytes);
    if (cut) {
        qsizetype i = text.size(), tail = 0;
        // Steps back over at most three continuation bytes to reach the lead byte, which tells how
        // many should follow. If the cut leaves E2 82 of the three-byte E2 82 AC, tail is 1 where
        // 2 are needed, so both bytes go; a complete character stays.
        while (i > 0 && tail < 3 && (quint8(text[i - 1]) & 0xC0) == 0x80)
            --i, ++tail;
        const quint8 lead = i > 0 ? quint8(text[i - 1]) : 0;
        if (tail < (lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0))
            text.truncate(i - 1);
    }
    // Stateless makes an incomplete sequence at the end an error instead of holding it back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString content = utf8.decode(text);
    // Latin-1 maps each byte to one character, so the fallback takes all the bytes, including
    // those trimmed above.
    if (utf8.hasError())
        content = QString::fromLatin1(bytes);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

    // A line break ends a line and does not open a new one: "a\r\nb\r\n" gives two lines, while an
    // empty line in between is kept and holds its position.
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = content.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && content.at(end) != u'\r' && content.at(end) != u'\n')
            ++end;
        out << content.mid(start, end - start);
        if (end < n && content.at(end) == u'\r' && end + 1 < n && content.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    // On failure the caller's list is left unchanged.
    if (out.size() < minLines)
        return false;
    if (lines)
        *lines = out;
    return true;
}

// The empty value passes: it is written as an empty line and read back as one, so the lines after
// it keep their places.
bool fitsOnOneLine(const QString &value)
{
    for (QChar c : value)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    return true;
}

bool writeLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray data;
    for (const QString &l : lines) {
        if (!fitsOnOneLine(l)) {
            if (error)
                *error = QStringLiteral("a value holds a line break or a NUL character");
            return false;
        }
        data += l.toUtf8() + "\r\n";
    }
    QString why;
    switch (writeFileSafely(path, data, &why)) {
    case SafeWrite::Done:
        return true;
    case SafeWrite::TargetIsLink:
        why = QStringLiteral("the file is a symbolic link to nothing");
        break;
    case SafeWrite::TargetAppeared:
    case SafeWrite::Failed:
        break;
    }
    if (error)
        *error = why;
    return false;
}

// The line is handed over untrimmed, and *path changes only on success.
bool readDatabaseIni(const QString &dir, QString *path)
{
    QStringList lines;
    if (!readLines(joinPath(dir, QStringLiteral("database.ini")), 1, &lines))
        return false;
    *path = lines.constFirst();
    return true;
}

// Only a value that RegisterLocation takes for a server address is validated here; any other goes
// straight on to writeLines.
bool writeDatabaseIni(const QString &dir, const QString &path, QString *error)
{
    // A server address is written only in a form that cannot carry a
    // password (the engine refuses one in the user part or the parameters).
    if (const engine::RegisterLocation location(path); location.isServer() && !location.isValid()) {
        if (error)
            *error = location.error();
        return false;
    }
    return writeLines(joinPath(dir, QStringLiteral("database.ini")), {path}, error);
}

bool readParametriIni(const QString &dir, bool *perAnno, bool *inOut)
{
    QStringList lines;
    // Asking for two lines guarantees both indexes below.
    if (!readLines(joinPath(dir, QStringLiteral("parametri.ini")), 2, &lines))
        return false;
    *perAnno = trimBlanks(lines.at(0)) == QLatin1String("True");
    *inOut = trimBlanks(lines.at(1)) == QLatin1String("True");
    return true;
}

bool writeParametriIni(const QString &dir, bool perAnno, bool inOut, QString *error)
{
    const auto word = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    // The order must match readParametriIni: perAnno first, then inOut.
    return writeLines(joinPath(dir, QStringLiteral("parametri.ini")), {word(perAnno), word(inOut)}, error);
}

} // namespace zelvar::settings
