// Begins attaching a file to an entry and stops halfway, saying so on its
// output, until it is killed: what a crash in the middle leaves.
//   zelvar_attachkiller <register location> <entry key> <file>
#include "engine/Database.h"
#include "register/Attachments.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    QString error;
    auto db = zelvar::engine::Database::open(args[1], &error);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    bool told = false;
    zelvar::addAttachment(*db, args[2].toLongLong(), args[3], nullptr, &error, [&](qint64, qint64) {
        if (!told) {
            std::printf("halfway\n");
            std::fflush(stdout);
            told = true;
        }
        for (;;)
            QThread::sleep(1);
        return true;
    });
    return 3;
}
