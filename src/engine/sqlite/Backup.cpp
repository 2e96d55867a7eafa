// Database: the checked copy of an open register file.
#include "engine/sqlite/SqliteStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <filesystem>

namespace zelvar::engine::detail {

bool SqliteStore::backupTo(const QString &target)
{
    if (!h)
        return closedFail();
    const QFileInfo info(target);
    if (info.isSymLink() || info.isDir())
        return fail(QStringLiteral("Cannot write the copy to %1: it is a link or a folder.").arg(target));
    // The copy grows under a name of its own and takes the target's name
    // only once it is complete and checked.
    QTemporaryFile tmp(info.absoluteDir().filePath(info.fileName() + QStringLiteral(".XXXXXX")));
    if (!tmp.open())
        return fail(QStringLiteral("Cannot create %1: %2").arg(tmp.fileTemplate(), tmp.errorString()));
    tmp.close();
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());
    sqlite3 *dst = nullptr;
    int rc = sqlite3_open_v2(tmpName.constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    QString error;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(dst, busyMs);
        // The copy is checked on a handle as guarded as the register's own.
        sqlite3_db_config(dst, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(dst, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", h, "main");
        if (!b) {
            rc = sqlite3_errcode(dst);
        } else {
            // One step copies the file under one read lock: a consistent
            // state even while other handles write. A writer holding the
            // file makes the step busy; it is tried again for a while.
            QElapsedTimer waited;
            waited.start();
            do {
                rc = sqlite3_backup_step(b, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(20);
            } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK)
                     && waited.elapsed() < 4 * qint64(std::max(busyMs, 1000)));
            const int frc = sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE)
                rc = frc;
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            error = QStringLiteral("The copy failed: ") + QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        error = QStringLiteral("Cannot open %1: %2").arg(tmp.fileName(), QString::fromUtf8(sqlite3_errstr(rc)));
    }
    if (error.isEmpty()) {
        Statement st(dst, QStringLiteral("PRAGMA integrity_check"));
        QStringList problems;
        while (st.ok() && st.step() == SQLITE_ROW)
            problems << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)));
        if (!st.ok() || st.rc() != SQLITE_DONE)
            error = QStringLiteral("The copy cannot be checked: ") + QString::fromUtf8(sqlite3_errmsg(dst));
        else if (problems != QStringList{QStringLiteral("ok")})
            error = QStringLiteral("The copy is damaged: ") + problems.join(u' ');
    }
    if (sqlite3_close(dst) != SQLITE_OK && error.isEmpty())
        error = QStringLiteral("The copy could not be closed.");
    if (error.isEmpty()) {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(tmpName.constData()),
                                std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).constData()), ec);
        if (ec)
            error = QStringLiteral("Cannot name the copy %1: %2").arg(target, QString::fromStdString(ec.message()));
        else
            tmp.setAutoRemove(false);
    }
    return error.isEmpty() || fail(error);
}

} // namespace zelvar::engine::detail
