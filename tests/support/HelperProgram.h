#pragma once
// How the small helper programs of the tests begin and fail: each is
// "program <register file> <one more word>", opens the file with the
// engine, and says on stderr why it stops. Header only: the helpers link the
// core library alone.

#include "engine/Database.h"

#include <QStringList>

#include <cstdio>
#include <memory>

namespace zelvar::testing {

// Writes why on stderr and gives the helpers' failure exit code, 1.
inline int helperFailed(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

// The register named first on a command line of three words; nullptr with
// *exitCode 2 for another command line, 1 (said) when it cannot be opened.
inline std::unique_ptr<engine::Database> openHelperRegister(const QStringList &args, int *exitCode)
{
    if (args.size() != 3) {
        *exitCode = 2;
        return nullptr;
    }
    QString error;
    std::unique_ptr<engine::Database> db = engine::Database::open(args.at(1), &error);
    if (!db)
        *exitCode = helperFailed(error);
    return db;
}

} // namespace zelvar::testing
