#pragma once
// How the small helper programs of the tests begin and fail: each is
// "program <register file> <one more word>", opens the file with the
// engine, and says on stderr why it stops. Header only: the helpers link the
// core library alone.

#include "engine/Database.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>

namespace zelvar::testing {

// Writes why on stderr and gives the helpers' failure exit code, 1.
inline int helperFailed(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

// The helper's whole run: body gets the register named first on a command
// line of three words, and the words; exit code 2 for another command line,
// 1 (said) when the file cannot be opened, else what body returns.
inline int runHelper(int argc, char **argv,
                     const std::function<int(engine::Database &db, const QStringList &args)> &body)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QString error;
    const std::unique_ptr<engine::Database> db = engine::Database::open(args.at(1), &error);
    if (!db)
        return helperFailed(error);
    return body(*db, args);
}

} // namespace zelvar::testing
