#pragma once
// Whole-file reads and writes, and what a folder holds, for tests that
// compare files byte for byte or check that a command wrote nothing.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zelvar::testing {

// The bytes of the file, or "<missing>" when it cannot be read, so that a
// missing file never equals an empty one.
QByteArray readAll(const QString &path);

// Replaces the file's bytes; flushed, so that a full disk shows here and not
// later.
bool writeBytes(const QString &path, const QByteArray &bytes);

// Every file under dir, hidden ones too (relative name -> bytes).
using FolderSnapshot = QMap<QString, QByteArray>;
FolderSnapshot folderSnapshot(const QString &dir);

// Names of the files that differ (changed or removed; added ones end in
// " (new)").
QStringList changedFiles(const FolderSnapshot &before, const FolderSnapshot &after);

// n bytes from a fixed seed; without lineEnds no CR or LF among them.
QByteArray randomBytes(qsizetype n, quint32 seed, bool lineEnds = true);

} // namespace zelvar::testing
