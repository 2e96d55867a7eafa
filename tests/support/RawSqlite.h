#pragma once
// A register file seen and changed as another program would: through a
// plain SQLite connection, none of the engine's set-up.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace zelvar::testing {

inline bool rawExec(const QString &path, const QByteArray &sql, QString *error = nullptr)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return false;
    }
    char *msg = nullptr;
    const int rc = sqlite3_exec(h, sql.constData(), nullptr, nullptr, &msg);
    if (error && msg)
        *error = QString::fromUtf8(msg);
    sqlite3_free(msg);
    sqlite3_close(h);
    return rc == SQLITE_OK;
}

// Rows of the register table, -1 when they cannot be counted.
inline int rawCount(const QString &path)
{
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM Zelvarino", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}

// Overwrites part of the third page from the end: the header still looks
// right, so only reading every page finds it. False when the file is too
// small for that.
inline bool damageAPage(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 pages = f.size() / 4096;
    if (pages <= 8)
        return false;
    return f.seek((pages - 3) * 4096 + 8) && f.write(QByteArray(2000, '\x7f')) == 2000;
}

} // namespace zelvar::testing
