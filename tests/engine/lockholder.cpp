// Test helper: holds the write lock of a register file for a while, as
// another program instance in the middle of a write would.
// Usage: zelvar_lockholder <file> <milliseconds>
#include "HelperProgram.h"

#include <QThread>

#include <cstdio>

using zelvar::testing::helperFailed;

int main(int argc, char **argv)
{
    return zelvar::testing::runHelper(argc, argv, [](zelvar::engine::Database &db, const QStringList &args) {
        if (!db.beginWrite()
            || !db.execute(QStringLiteral("update Zelvarino set AppoggioPerStampaNote = \"altro processo\"")))
            return helperFailed(db.lastError());
        std::printf("locked\n");
        std::fflush(stdout);
        QThread::msleep(args[2].toULong());
        if (!db.commit())
            return helperFailed(db.lastError());
        std::printf("released\n");
        return 0;
    });
}
