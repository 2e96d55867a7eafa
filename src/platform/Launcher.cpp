/*
 * Turns a configured command and a document path into a detached process. The command is split,
 * its first piece names the program, and the document goes after the fixed arguments. The start is
 * recorded before the program is looked up, so failed starts are listed too, and a dry run
 * succeeds even when no such program exists.
 */
#include "platform/Launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace zelvar::platform {

namespace {
bool g_dryRun = false;
QList<Launcher::Started> g_started;
} // namespace

QString Launcher::findProgram(const QString &program)
{
    if (program.contains(u'/')) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    // "." or an empty entry would start a program of that name from
    // whatever folder is current: only absolute entries are searched.
    const QString path = qEnvironmentVariable("PATH");
    // With PATH "/usr/bin::.:tools" only /usr/bin is searched; the first executable match wins.
    for (const QString &dir : path.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QFileInfo fi(QDir(dir).filePath(program));
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return {};
}

QStringList Launcher::split(const QString &command)
{
    return QProcess::splitCommand(command);
}

bool Launcher::startDetached(const QString &command, const QString &documentPath, QString *error)
{
    QStringList args = split(command);
    if (args.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty command");
        return false;
    }
    // What remains in args are the fixed arguments: viewer -n "a b" leaves "-n" and "a b".
    const QString program = args.takeFirst();
    // Absolute, the document can never be read as an option ("-x.doc").
    args << QFileInfo(documentPath).absoluteFilePath();
    g_started.append({program, args});
    if (g_dryRun)
        return true;
    const QString found = findProgram(program);
    if (found.isEmpty()) {
        if (error)
            *error = QStringLiteral("program not found: ") + program;
        return false;
    }
    QProcess p;
    p.setProgram(found);
    p.setArguments(args);
    // The child outlives this call, so it must not read from the program's own standard input.
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!p.startDetached(&pid)) {
        if (error)
            *error = p.errorString();
        return false;
    }
    return true;
}

void Launcher::setDryRun(bool on) { g_dryRun = on; }
QList<Launcher::Started> Launcher::started() { return g_started; }
void Launcher::clearStarted() { g_started.clear(); }

} // namespace zelvar::platform
