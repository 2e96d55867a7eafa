#pragma once
// SANE's own test backend as the only scanner: a private SANE_CONFIG_DIR
// whose dll.conf names "test", so that scans make pages without hardware
// and without the machine's scanners. Set before each SANE session.
#include <QDir>
#include <QFile>
#include <QString>

namespace zelvar::testing {

// withDevice false: a dll.conf naming no backend, a machine without scanners.
inline bool useSaneTestDevice(const QString &dir, bool withDevice = true)
{
    QDir().mkpath(dir);
    QFile dll(dir + QStringLiteral("/dll.conf"));
    QFile conf(dir + QStringLiteral("/test.conf"));
    if (!dll.open(QIODevice::WriteOnly | QIODevice::Truncate) || !conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    dll.write(withDevice ? "test\n" : "# no backends\n");
    // Two devices; pages 80 x 100 mm, drawn as a grid rather than black.
    conf.write("number_of_devices 2\ntest-picture \"Grid\"\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
    return qputenv("SANE_CONFIG_DIR", dir.toLocal8Bit());
}

} // namespace zelvar::testing
