// Test helper: holds the write lock of a register file for a while, as
// another program instance in the middle of a write would.
// Usage: zelvar_lockholder <file> <milliseconds>
#include "engine/Database.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QString error;
    auto db = zelvar::engine::Database::open(args[1], &error);
    if (!db || !db->beginWrite()
        || !db->execute(QStringLiteral("update Zelvarino set AppoggioPerStampaNote = \"altro processo\""))) {
        std::fprintf(stderr, "%s\n", qPrintable(db ? db->lastError() : error));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(args[2].toULong());
    if (!db->commit()) {
        std::fprintf(stderr, "%s\n", qPrintable(db->lastError()));
        return 1;
    }
    std::printf("released\n");
    return 0;
}
