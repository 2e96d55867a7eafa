// What checking a register before use costs on a large file.
//
//   bench_filecheck [--rows N] [--dir DIR] [--runs R]
//
// Makes (or reuses, in DIR) a register of N rows (default 1,000,000) and
// prints, best and median of R runs (default 3), with the file in the page
// cache:
//  - opening it through the engine (connection set-up and the check of the
//    file's objects) against a raw sqlite3_open_v2 that reads the schema;
//  - the quick_check a register chosen through the menu gets, through the
//    engine against PRAGMA quick_check on a raw connection.
#include "BenchArgs.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

using namespace zelvar;
using zelvar::bench::timeBoth;

namespace {

bool rawOpenAndReadSchema(const QByteArray &path)
{
    sqlite3 *h = nullptr;
    bool ok = sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

bool rawQuickCheck(const QByteArray &path)
{
    sqlite3 *h = nullptr;
    bool ok = sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, "PRAGMA quick_check(1)", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW
        && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bench::BenchArgs args(app.arguments());
    const qint64 rows = args.number(QStringLiteral("--rows"), 1000000);
    const int runs = args.runs(3);
    const QString dir = args.text(QStringLiteral("--dir"), QDir::tempPath());
    const QString path = QDir(dir).filePath(QStringLiteral("zelvar-bench-%1.mdb").arg(rows));
    if (!QFileInfo::exists(path)) {
        std::printf("generating %lld rows into %s...\n", rows, qPrintable(path));
        bench::RegisterGeneratorOptions o;
        o.rows = rows;
        QString error;
        if (!bench::generateRegister(path, o, &error)) {
            std::fprintf(stderr, "cannot generate: %s\n", qPrintable(error));
            return 1;
        }
    }
    const QByteArray raw = QFile::encodeName(path);
    std::printf("register: %s, %lld rows, %.1f MiB\n", qPrintable(path), rows,
                double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    // Into the page cache first: the figures are of the work, not the disk.
    if (!rawQuickCheck(raw)) {
        std::fprintf(stderr, "the register fails quick_check\n");
        return 1;
    }

    bool ok = true;
    const auto [open, rawOpen] = timeBoth(
        runs * 5,
        [&] {
            QString error;
            auto db = engine::Database::open(path, &error);
            ok = ok && db;
        },
        [&] { ok = ok && rawOpenAndReadSchema(raw); });
    std::printf("open with the file check: best %.2f ms, median %.2f ms; raw open + schema read: best %.2f ms, "
                "median %.2f ms\n",
                open.best, open.median, rawOpen.best, rawOpen.median);

    const auto [check, rawCheck] = timeBoth(
        runs,
        [&] {
            QString message;
            ok = ok && checkChosenRegister(path, &message);
        },
        [&] { ok = ok && rawQuickCheck(raw); });
    std::printf("register chosen through the menu (open, file check, quick_check): best %.0f ms, median %.0f ms\n"
                "raw PRAGMA quick_check(1): best %.0f ms, median %.0f ms\n",
                check.best, check.median, rawCheck.best, rawCheck.median);
    if (!ok) {
        std::fprintf(stderr, "a check failed\n");
        return 1;
    }
    return 0;
}
