// Test helper: holds the write lock of a register file for a while, as
// another program instance in the middle of a write would.
// Usage: zelvar_lockholder <file> <milliseconds>
#include "HelperProgram.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using zelvar::testing::helperFailed;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int exitCode = 0;
    const auto db = zelvar::testing::openHelperRegister(args, &exitCode);
    if (!db)
        return exitCode;
    if (!db->beginWrite()
        || !db->execute(QStringLiteral("update Zelvarino set AppoggioPerStampaNote = \"altro processo\"")))
        return helperFailed(db->lastError());
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(args[2].toULong());
    if (!db->commit())
        return helperFailed(db->lastError());
    std::printf("released\n");
    return 0;
}
