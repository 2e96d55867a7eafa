#pragma once
// The process's peak resident memory, as the kernel counts it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zelvar::bench {

// VmHWM in MB (-1 when it cannot be read).
inline double peakMemoryMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts the peak afresh from what the process holds now.
inline void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace zelvar::bench
