#include "platform/Launcher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zelvar::platform {

namespace {
bool g_dryRun = false;
QList<Launcher::Started> g_started;
} // namespace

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
    const QString program = args.takeFirst();
    args << documentPath;
    g_started.append({program, args});
    if (g_dryRun)
        return true;
    const bool hasPath = program.contains(u'/') || program.contains(u'\\');
    if ((hasPath && !QFileInfo(program).isExecutable())
        || (!hasPath && QStandardPaths::findExecutable(program).isEmpty())) {
        if (error)
            *error = QStringLiteral("program not found: ") + program;
        return false;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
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
