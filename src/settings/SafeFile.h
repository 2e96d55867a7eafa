#pragma once
// Files written so that "done" means "on disk": the bytes go to a new
// temporary file beside the target, are flushed to the disk and their size
// checked, and only then take the target's name. A failure leaves an old
// target as it was and removes the temporary file.

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace zelvar::settings {

enum class SafeWrite {
    Done,
    Failed,        // *error says why (a full disk, no permission...)
    TargetIsLink,  // the target is a symbolic link: never followed, never replaced
    TargetAppeared // a new target: a file of that name appeared meanwhile
};

// Replaces path (or creates it) with data. A symbolic link at path has the
// file it points to replaced; a dangling one is refused.
SafeWrite writeFileSafely(const QString &path, const QByteArray &data, QString *error = nullptr);

// The same for output too large to hold in memory: fill writes it to the
// device it is given, and returns false (with *why) to give up, which
// leaves no file behind and an old target as it was.
using SafeFill = std::function<bool(QIODevice *out, QString *why)>;
SafeWrite writeFileSafely(const QString &path, const SafeFill &fill, QString *error = nullptr);

// Copies source to target. replace = false: the target must not exist and
// is created exclusively (a file or link that appears meanwhile is left
// alone); replace = true: an existing regular file is replaced. A copy
// counts as done only when its size on disk matches the source.
SafeWrite copyFileSafely(const QString &source, const QString &target, bool replace, QString *error = nullptr);

} // namespace zelvar::settings
