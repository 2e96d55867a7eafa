// The register file opened or made: checked before anything of ours
// touches it, and set up as every file connection is.
#include "engine/sqlite/SqliteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <atomic>

namespace zelvar::engine::detail {

namespace {

// Supplies the number in each connection's name. Qt keeps connections in one registry by name, and
// adding a name twice replaces the earlier connection, so two stores must not draw the same
// number; the atomic keeps that true across threads.
std::atomic<int> connectionCounter{0};

// Reads four bytes, highest first, the order in which SQLite stores the numbers of its file
// header: 00 01 00 02 gives 65538. Each byte goes through quint8 first, because a plain char may
// be signed and 0xFF would then spread ones over the higher bytes. The caller makes sure that at +
// 3 lies inside h.
quint32 be32(const QByteArray &h, int at)
{
    return (quint32(quint8(h[at])) << 24) | (quint32(quint8(h[at + 1])) << 16)
        | (quint32(quint8(h[at + 2])) << 8) | quint32(quint8(h[at + 3]));
}

// Reads the first bytes of the file only: a file that is not ours is
// refused before SQLite could write anything into it.
bool probeFile(const QString &path, QString *error)
{
    const QFileInfo fi(path);
    if (!fi.exists()) {
        *error = QStringLiteral("File not found: ") + path;
        return false;
    }
    if (!fi.isFile()) {
        *error = QStringLiteral("Not a file: ") + path;
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the file ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    const qint64 size = f.size();
    // 100 bytes is the whole header of an SQLite file; the fields tested below lie inside it.
    const QByteArray h = f.read(100);
    const QString notOurs = QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path;
    if (size == 0) {
        *error = QStringLiteral("The file is empty, not a Zelvar database: ") + path;
        return false;
    }
    // The explicit length 16 takes in the zero byte that ends the signature. The length test must
    // come before the be32() calls, the highest of which reads bytes 92 to 95.
    if (h.size() < 100 || !h.startsWith(QByteArrayView("SQLite format 3\0", 16))) {
        *error = notOurs;
        return false;
    }
    if (be32(h, 68) != ApplicationId) {
        *error = QStringLiteral("The file is a database of another program, not a Zelvar database: ") + path;
        return false;
    }
    // The page size is two bytes, highest first: 10 00 is 4096. The largest size, 65536, does not
    // fit into them and is stored as 1.
    qint64 pageSize = (quint8(h[16]) << 8) | quint8(h[17]);
    if (pageSize == 1)
        pageSize = 65536;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, 5000 & 4999 is not.
    // The file must also be a whole number of pages; 10000 bytes at 4096 leave 1808 over and are
    // refused.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0) {
        *error = notOurs;
        return false;
    }
    // The page count at offset 28 counts only while the change counter (24) equals the "valid for"
    // number (92); a writer that does not keep the count leaves the two different. Only a file
    // shorter than its count is refused: 10 pages of 4096 need at least 40960 bytes.
    const quint32 pages = be32(h, 28);
    if (pages != 0 && be32(h, 24) == be32(h, 92) && size < qint64(pages) * pageSize) {
        *error = notOurs;
        return false;
    }
    return true;
}

} // namespace

// Opens the connection; mode "rw" (never creates) or "rwc".
std::unique_ptr<SqliteStore> SqliteStore::connect(const QString &path, const char *mode, QString *error)
{
    std::unique_ptr<SqliteStore> p(new SqliteStore);
    p->connectionName = QStringLiteral("zelvar_engine_%1").arg(++connectionCounter);
    p->path = path;
    p->qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), p->connectionName);
    if (!p->qdb.isValid()) {
        *error = QStringLiteral("The SQLite driver of Qt (QSQLITE) is not available.");
        // The member lets go of the connection before its name is removed; Qt warns of a
        // connection still in use otherwise.
        p->qdb = QSqlDatabase();
        QSqlDatabase::removeDatabase(p->connectionName);
        return nullptr;
    }
    // A URI with mode=rw keeps SQLite from creating a file that vanished
    // since it was checked.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
        + QStringLiteral("?mode=") + QLatin1StringView(mode);
    // The path is fully encoded, so a "?" or "#" in a folder name stays part of the path and does
    // not start the query that carries the mode.
    p->qdb.setDatabaseName(uri);
    p->qdb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(p->busyMs));
    if (!p->qdb.open()) {
        *error = QStringLiteral("Cannot open the database ") + path + QStringLiteral(": ")
            + p->qdb.lastError().text();
        // h is still null here, so close() skips the rollback and the kept statements and takes
        // down the Qt connection.
        p->close();
        return nullptr;
    }
    const QVariant hv = p->qdb.driver()->handle();
    // The variant holds a pointer, and constData() points to that pointer. Its type name is
    // checked before the cast, and the pointer itself before anyone uses it.
    if (!hv.isValid() || qstrcmp(hv.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(hv.constData())) {
        *error = QStringLiteral("The SQLite driver gave no usable handle.");
        p->close();
        return nullptr;
    }
    // Borrowed, not owned: the Qt driver closes the handle when close() closes qdb.
    p->h = *static_cast<sqlite3 *const *>(hv.constData());
    sqlite3_busy_timeout(p->h, p->busyMs);
    // Functions and collations belong to one connection and are not kept in the file, so each
    // connection registers them again before statements that name them can be prepared.
    if (!configureConnection(p->h, &p->watchdog, error) || !registerTextFunctions(p->h, error)) {
        p->close();
        return nullptr;
    }
    return p;
}

// Goes from the raw bytes to the objects, then to the catalogue, and changes the journal mode
// last, so a file refused on the way has not been switched. A failure gives null and a text in
// error; locale may already be set by then, as it is filled while the catalogue is read.
std::unique_ptr<SqliteStore> SqliteStore::open(const QString &path, QString *locale, QString *error,
                                               FileProblem *problem)
{
    QString err;
    const auto failed = [&](const QString &e) -> std::unique_ptr<SqliteStore> {
        *error = e;
        return nullptr;
    };
    if (!probeFile(path, &err))
        return failed(err);
    std::unique_ptr<SqliteStore> p = connect(path, "rw", &err);
    if (!p)
        return failed(err);

    // Only the objects the program makes, before anything of ours reads or
    // writes the file.
    {
        FileProblem found;
        if (!checkFileObjects(p->h, &found, &err)) {
            p->close();
            // Without a kind there is no particular problem to hand over: problem stays as it was,
            // and the text of the check goes into the message.
            if (found.kind == FileProblem::Kind::None)
                return failed(QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path
                              + QStringLiteral(" (") + err + u')');
            if (problem)
                *problem = found;
            return failed(describeProblem(found) + QStringLiteral(" (") + path + u')');
        }
    }
    // Our catalogue must be there before anything else touches the file.
    {
        Statement st(p->h, QStringLiteral("SELECT key, value FROM zelvar_meta"));
        if (!st.ok()) {
            // The low byte is the primary result code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5,
            // SQLITE_BUSY. A file that is merely locked is thus not reported as damaged.
            const int rc = st.rc() & 0xFF;
            const QString e = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                ? describe(st.rc(), p->h)
                : QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path
                    + QStringLiteral(" (") + sqliteText(p->h) + u')';
            p->close();
            return failed(e);
        }
        // Stays 0 when the format row is missing, and toInt() gives 0 for text that is no number;
        // both are refused below as less than 1.
        int format = 0;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            const QString key = readColumn(st.get(), 0, FieldType::Text).toString();
            const QString value = readColumn(st.get(), 1, FieldType::Text).toString();
            if (key == u"format")
                format = value.toInt();
            else if (key == u"locale")
                *locale = value;
        }
        if (rc != SQLITE_DONE || format < 1 || format > FormatVersion) {
            const QString e = rc != SQLITE_DONE ? describe(rc, p->h)
                : format > FormatVersion ? QStringLiteral("The database was written by a newer Zelvar: ") + path
                                         : QStringLiteral("The file is not a Zelvar database or it is damaged: ") + path;
            // The statement belongs to the connection and must be gone before that closes. The
            // message was built before, while the handle could still be asked.
            st.finalize();
            p->close();
            return failed(e);
        }
    }
    // Rollback journal only: the file may live on a shared folder.
    {
        Statement st(p->h, QStringLiteral("PRAGMA journal_mode"));
        if (st.ok() && st.step() == SQLITE_ROW) {
            const QString mode = readColumn(st.get(), 0, FieldType::Text).toString();
            if (mode.compare(u"wal", Qt::CaseInsensitive) == 0) {
                // SQLite does not leave write-ahead logging while a statement is still reading on
                // the connection.
                st.finalize();
                sqlite3_exec(p->h, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
                // Commits to a write-ahead log leave the change counter alone:
                // the trigram index's seal says nothing about them.
                sqlite3_exec(p->h, "DELETE FROM zelvar_meta WHERE key = 'substring_seal'", nullptr, nullptr, nullptr);
            }
        }
    }
    return p;
}

std::unique_ptr<SqliteStore> SqliteStore::create(const QString &path, const QString &locale, QString *error)
{
    const auto failed = [&](const QString &e) -> std::unique_ptr<SqliteStore> {
        *error = e;
        return nullptr;
    };
    const QFileInfo fi(path);
    if (fi.exists())
        return failed(QStringLiteral("The file already exists: ") + path);
    if (!fi.absoluteDir().exists())
        return failed(QStringLiteral("The folder does not exist: ") + fi.absolutePath());
    QString err;
    std::unique_ptr<SqliteStore> p = connect(path, "rwc", &err);
    if (!p)
        return failed(err);
    const bool ok = p->exec("PRAGMA application_id = 1514490966") // ApplicationId
        && p->exec("PRAGMA journal_mode = DELETE")
        && p->write([&] {
               // COLLATE NOCASE makes names that differ only in case one name: with a table
               // "orders" listed, UNIQUE refuses "Orders", and the key of zelvar_fields does the
               // same for the fields of one table.
               return p->exec("CREATE TABLE zelvar_meta(key TEXT PRIMARY KEY, value TEXT)")
                   && p->exec("CREATE TABLE zelvar_tables(name TEXT NOT NULL UNIQUE COLLATE NOCASE, "
                              "primary_key TEXT NOT NULL DEFAULT '')")
                   && p->exec("CREATE TABLE zelvar_fields(table_name TEXT NOT NULL COLLATE NOCASE, "
                              "name TEXT NOT NULL COLLATE NOCASE, ord INTEGER NOT NULL, type INTEGER NOT NULL, "
                              "size INTEGER NOT NULL DEFAULT 0, required INTEGER NOT NULL DEFAULT 0, "
                              "allow_zero_length INTEGER NOT NULL DEFAULT 0, attributes INTEGER NOT NULL DEFAULT 0, "
                              "PRIMARY KEY(table_name, name))")
                   && p->run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES "
                                            "('application', 'Zelvar'), ('format', ?), ('locale', ?)"),
                             {QString::number(FormatVersion), locale});
           });
    static_assert(ApplicationId == 1514490966u);
    if (!ok) {
        // The message is copied before close(), and the files are removed after it, since Windows
        // does not delete an open file. "-journal" is the rollback journal an unfinished
        // transaction can leave beside the database.
        const QString e = QStringLiteral("Cannot create the database ") + path + QStringLiteral(": ") + p->lastError;
        p->close();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        return failed(e);
    }
    return p;
}

} // namespace zelvar::engine::detail
