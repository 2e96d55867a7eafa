// Confirms register entries into one file the way the main window does
// (number taken again under the write lock, then stored), for the
// concurrency and crash tests. Each entry reported done is logged and
// flushed only after its transaction committed.
//
// zelvar_worker <register> <count> <perAnno 0|1> <inOut 0|1> <worker id> [log file]
//   the register is a file or a server address; on a server a failed entry
//   is tried again for a minute, long enough for the server to restart.
// zelvar_worker --hold <db> <milliseconds> <immediate|exclusive>
//   holds a write lock on the file, as another program would, printing
//   "locked" once it has it.
// zelvar_worker --insert <db> <busy milliseconds>
//   another desk's write: one entry inserted and committed; exit code 0
//   once committed, 8 when the file stayed locked.

#include "engine/Database.h"
#include "register/Register.h"
#include "util/Dates.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <cstdio>
#include <sqlite3.h>

using namespace zelvar;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 5 && a.at(1) == QLatin1String("--hold")) {
        sqlite3 *h = nullptr;
        if (sqlite3_open(a.at(2).toUtf8().constData(), &h) != SQLITE_OK)
            return 6;
        sqlite3_busy_timeout(h, 10000);
        const QByteArray begin = a.at(4) == QLatin1String("exclusive") ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
        if (sqlite3_exec(h, begin.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return 7;
        std::printf("locked\n");
        std::fflush(stdout);
        QThread::msleep(a.at(3).toULong());
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        return 0;
    }
    if (a.size() == 4 && a.at(1) == QLatin1String("--insert")) {
        sqlite3 *h = nullptr;
        if (sqlite3_open(a.at(2).toUtf8().constData(), &h) != SQLITE_OK)
            return 6;
        sqlite3_busy_timeout(h, a.at(3).toInt());
        const int rc = sqlite3_exec(h,
                                    "INSERT INTO \"Zelvarino\" (\"Autore\", \"Destinatario\", \"Data\", \"Tipo\", "
                                    "\"EntrataUscita\", \"Zelvarino\", \"Fax\") "
                                    "VALUES ('altra scrivania', 'x', '1999-01-01', '1', '1', 1, 0)",
                                    nullptr, nullptr, nullptr);
        sqlite3_close(h);
        return rc == SQLITE_OK ? 0 : 8;
    }
    if (a.size() < 6) {
        std::fprintf(stderr, "usage: zelvar_worker db count perAnno inOut id [log]\n");
        return 2;
    }
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const QString path = a.at(1);
    const int count = a.at(2).toInt();
    const bool perAnno = a.at(3) == QLatin1String("1");
    const bool inOut = a.at(4) == QLatin1String("1");
    const QString id = a.at(5);
    QFile log;
    if (a.size() > 6) {
        log.setFileName(a.at(6));
        if (!log.open(QIODevice::Append | QIODevice::Unbuffered))
            return 3;
    }
    QString error;
    auto db = engine::Database::open(path, &error);
    // A desk started while its server restarts tries again, as its user would.
    QElapsedTimer opening;
    opening.start();
    while (!db && engine::Database::isServerLocation(path) && opening.elapsed() < 60000) {
        QThread::msleep(100);
        db = engine::Database::open(path, &error);
    }
    if (!db) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 4;
    }
    const QString nothing = QStringLiteral("select * from Zelvarino where Indice = -1");
    auto rs = db->openRecordset(nothing);
    // The server may go down between the open and the first statement.
    while (!rs && engine::Database::isConnectionFailure(db->lastError()) && opening.elapsed() < 60000) {
        QThread::msleep(100);
        rs = db->openRecordset(nothing);
    }
    if (!rs) {
        std::fprintf(stderr, "recordset: %s\n", qPrintable(db->lastError()));
        return 5;
    }
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QDate date(2025 + (i % 2), 1 + (i % 12), 1 + (i % 28));
        const QString eu = (i % 3 == 0) ? QStringLiteral("1") : QStringLiteral("2");
        const QString autore = QStringLiteral("W") + id + u'-' + QString::number(i);
        qint64 number = 0;
        NumberResult r = StoreFailed;
        QElapsedTimer trying;
        trying.start();
        for (int attempt = 0; attempt < 50 || (db->features().testFlag(engine::Database::Feature::SeriesLocks) && trying.elapsed() < 60000); ++attempt) {
            r = numberAndStore(*db, formatUserDate(date), eu, perAnno, inOut,
                               [&](qint64 n) {
                                   if (!rs->addNew())
                                       return false;
                                   rs->setValue(QStringLiteral("Autore"), autore);
                                   rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Stress"));
                                   rs->setValue(QStringLiteral("Data"), date);
                                   rs->setValue(QStringLiteral("Tipo"), QStringLiteral("3"));
                                   rs->setValue(QStringLiteral("EntrataUscita"), eu);
                                   rs->setValue(QStringLiteral("Zelvarino"), n);
                                   rs->setValue(QStringLiteral("Fax"), false);
                                   if (rs->update())
                                       return true;
                                   rs->cancelUpdate();
                                   return false;
                               },
                               &number, &error);
            if (r == NumberResult::Ok)
                break;
            QThread::msleep(attempt < 50 ? 5 : 50);
        }
        if (r != NumberResult::Ok) {
            ++failures;
            std::fprintf(stderr, "entry %d failed: %s\n", i, qPrintable(error));
            continue;
        }
        if (log.isOpen()) {
            const QByteArray line = (autore + u' ' + QString::number(number) + u'\n').toUtf8();
            log.write(line);
        }
    }
    return failures == 0 ? 0 : 1;
}
