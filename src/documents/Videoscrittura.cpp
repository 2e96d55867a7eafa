/*
 * Maps the positional lines of videoscr.ini to named fields and back. The overloads without a path
 * use the file in the working directory and pass on to those that take one.
 */
#include "documents/Videoscrittura.h"

#include "settings/Globals.h"
#include "settings/TextFile.h"

namespace zelvar::documents {

QStringList Videoscrittura::toLines() const
{
    // The order here is the file format and must match the indexes in fromLines; swapping two
    // entries would misread existing files.
    return {comando, directory, suffisso, master, aperturaFax, directoryFax, suffissoFax};
}

Videoscrittura Videoscrittura::fromLines(const QStringList &lines)
{
    // Lets a file of four lines be read: indexes 4 to 6 give empty strings. Lines beyond the
    // seventh are ignored.
    const auto at = [&lines](int i) { return i < lines.size() ? lines.at(i) : QString(); };
    Videoscrittura v;
    v.comando = at(0);
    v.directory = at(1);
    v.suffisso = at(2);
    v.master = at(3);
    v.aperturaFax = at(4);
    v.directoryFax = at(5);
    v.suffissoFax = at(6);
    return v;
}

QString videoscritturaPath()
{
    return inWorkDir(QStringLiteral("videoscr.ini"));
}

bool readVideoscrittura(const QString &path, int neededLines, Videoscrittura *out)
{
    QStringList lines;
    if (!settings::readLines(path, neededLines, &lines))
        return false;
    if (out)
        *out = Videoscrittura::fromLines(lines);
    return true;
}

bool readVideoscrittura(int neededLines, Videoscrittura *out)
{
    return readVideoscrittura(videoscritturaPath(), neededLines, out);
}

bool writeVideoscrittura(const QString &path, const Videoscrittura &v, QString *error)
{
    return settings::writeLines(path, v.toLines(), error);
}

bool writeVideoscrittura(const Videoscrittura &v, QString *error)
{
    return writeVideoscrittura(videoscritturaPath(), v, error);
}

} // namespace zelvar::documents
