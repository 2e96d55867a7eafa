#pragma once
// videoscr.ini: seven positional lines in the working directory, no keys.
// Read afresh at every use, nothing cached; lines are used exactly as stored.

#include <QString>
#include <QStringList>

namespace zelvar::documents {

inline constexpr int VideoscritturaLines = 7;

struct Videoscrittura {
    QString comando;       // 1 word-processing command
    QString directory;     // 2 directory of the letter texts
    QString suffisso;      // 3 suffix of the letter texts, leading "."
    QString master;        // 4 master text copied into a new letter
    QString aperturaFax;   // 5 fax viewer command
    QString directoryFax;  // 6 directory of the archived faxes
    QString suffissoFax;   // 7 suffix of the archived faxes

    QStringList toLines() const;
    static Videoscrittura fromLines(const QStringList &lines); // missing lines stay empty
};

// DirectoryLavoro + separator + "videoscr.ini".
QString videoscritturaPath();

// Reads the file; false when it cannot be read or has fewer than neededLines
// lines (the settings then count as not set and *out is left alone).
bool readVideoscrittura(int neededLines, Videoscrittura *out);
bool readVideoscrittura(const QString &path, int neededLines, Videoscrittura *out);

// Replaces the whole file with exactly seven lines.
bool writeVideoscrittura(const Videoscrittura &v, QString *error = nullptr);
bool writeVideoscrittura(const QString &path, const Videoscrittura &v, QString *error = nullptr);

} // namespace zelvar::documents
