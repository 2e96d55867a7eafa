#pragma once
// Starts the user's programs (word processor, fax viewer) detached and
// without a shell: the configured command is split into program and fixed
// arguments, the document path (made absolute) is one more argument.

#include <QList>
#include <QString>
#include <QStringList>

namespace zelvar::platform {

class Launcher
{
public:
    // False when the command is empty or the program cannot be started;
    // *error then says why.
    static bool startDetached(const QString &command, const QString &documentPath,
                              QString *error = nullptr);

    // The program a command names, as an absolute path: a name with a
    // slash as it stands, a bare name from the absolute entries of PATH.
    // Empty when there is no such executable file.
    static QString findProgram(const QString &program);

    // Splits a command the way startDetached does.
    static QStringList split(const QString &command);

    struct Started {
        QString program;
        QStringList arguments;
    };
    // Test seam: record every start; with dry run nothing is started.
    static void setDryRun(bool on);
    static QList<Started> started();
    static void clearStarted();
};

} // namespace zelvar::platform
