#pragma once
#include <QString>
#include <QStringList>

namespace zelvar::settings {

// The small positional text files of the working directory.
// Reading accepts CR LF or LF; a file that is not valid UTF-8 (an old
// Windows-1252 one) is read as Latin-1. A line is the text up to CR or LF.
// Returns false when the file cannot be opened or has fewer than minLines.
bool readLines(const QString &path, int minLines, QStringList *lines);

// Replaces the whole file: every line followed by CR LF, UTF-8.
// Writes to a temporary file first so that a failed write leaves the old one.
bool writeLines(const QString &path, const QStringList &lines, QString *error = nullptr);

// database.ini: one line, the register database path.
bool readDatabaseIni(const QString &dir, QString *path);
bool writeDatabaseIni(const QString &dir, const QString &path);

// parametri.ini: two lines; a line means true when, trimmed, it equals
// "True" exactly. Nothing is taken from a file with fewer than two lines.
bool readParametriIni(const QString &dir, bool *perAnno, bool *inOut);
bool writeParametriIni(const QString &dir, bool perAnno, bool inOut);

QString joinPath(const QString &dir, const QString &name);

} // namespace zelvar::settings
