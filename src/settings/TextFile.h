#pragma once
// The positional text files of the working directory: database.ini, parametri.ini.
#include <QString>
#include <QStringList>

namespace zelvar::settings {

// The small positional text files of the working directory.
// Reading accepts CR LF or LF; a file that is not valid UTF-8 (an old
// Windows-1252 one) is read as Latin-1. A line is the text up to CR or LF.
// Returns false when the file cannot be opened or has fewer than minLines.
bool readLines(const QString &path, int minLines, QStringList *lines);

// Replaces the whole file: every line followed by CR LF, UTF-8, flushed to
// the disk before it takes the file's name (see SafeFile.h), so a failed
// write leaves the old one. A line holding a line break or a NUL would
// shift the lines after it: such lines are refused and nothing is written.
bool writeLines(const QString &path, const QStringList &lines, QString *error = nullptr);

// A value that can be one line of a positional file.
bool fitsOnOneLine(const QString &value);

// database.ini: one line, the register database path or a server register's
// address; an address that could carry a password is refused, nothing written.
bool readDatabaseIni(const QString &dir, QString *path);
bool writeDatabaseIni(const QString &dir, const QString &path, QString *error = nullptr);

// parametri.ini: two lines; a line means true when, trimmed, it equals
// "True" exactly. Nothing is taken from a file with fewer than two lines.
bool readParametriIni(const QString &dir, bool *perAnno, bool *inOut);
bool writeParametriIni(const QString &dir, bool perAnno, bool inOut, QString *error = nullptr);

QString joinPath(const QString &dir, const QString &name);

} // namespace zelvar::settings
