#pragma once
// Reading back a register written by concurrent workers and checking its
// series: shared by the concurrency test and the stress program.

#include "RegisterFixture.h"
#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <algorithm>

namespace zelvar::stress {

struct Row {
    QString autore;
    QDate data;
    QString eu;
    qint64 numero;
};

inline QList<Row> readRows(const QString &path)
{
    QList<Row> rows;
    auto db = engine::Database::open(path);
    if (!db)
        return rows;
    auto rs = db->openRecordset(QStringLiteral("Zelvarino"), engine::RecordsetType::Snapshot);
    if (!rs)
        return rows;
    for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        rows.append({rs->value(QStringLiteral("Autore")).toString(), rs->value(QStringLiteral("Data")).toDate(),
                     rs->value(QStringLiteral("EntrataUscita")).toString(),
                     rs->value(QStringLiteral("Zelvarino")).toLongLong()});
    return rows;
}

struct SeriesReport {
    int duplicates = 0; // numbers stored twice in one series
    int gaps = 0;       // numbers missing below a series' highest
    QString firstProblem;
};

// Each series must run 1..n without a repeat or a hole.
inline SeriesReport checkSeries(const QList<Row> &rows, bool perAnno, bool inOut)
{
    QHash<QString, QList<qint64>> series;
    for (const Row &r : rows)
        series[(perAnno ? QString::number(r.data.year()) : QString()) + u'/' + (inOut ? r.eu : QString())]
            .append(r.numero);
    SeriesReport report;
    for (auto it = series.begin(); it != series.end(); ++it) {
        QList<qint64> n = it.value();
        std::sort(n.begin(), n.end());
        for (qsizetype i = 1; i < n.size(); ++i)
            if (n.at(i) == n.at(i - 1))
                ++report.duplicates;
        const qint64 distinct = std::unique(n.begin(), n.end()) - n.begin();
        if (!n.isEmpty())
            report.gaps += int(n.at(distinct - 1) - distinct);
        if ((report.duplicates || report.gaps) && report.firstProblem.isEmpty())
            report.firstProblem = QStringLiteral("series %1").arg(it.key());
    }
    return report;
}

// A register for the workers: the file, or on the server a database made
// for it; empty (with the reason on the test log) when it cannot be made.
inline QString makeRegister(const QString &path)
{
    QString error;
    const QString location = zelvar::testing::registerLocation(path, &error);
    if (!location.isEmpty() && zelvar::testing::createRegister(location, &error))
        return location;
    qWarning("register not made: %s", qPrintable(error));
    return {};
}

inline QByteArray integrityCheck(const QString &path)
{
    QByteArray out;
    sqlite3 *h = nullptr;
    // Read-write, as the program opens it: a killed writer's journal is
    // rolled back by the next opener.
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return "cannot open";
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_exec(h, "PRAGMA integrity_check", [](void *o, int, char **v, char **) {
        *static_cast<QByteArray *>(o) += v[0] ? v[0] : "";
        return 0;
    }, &out, nullptr);
    sqlite3_close(h);
    return out;
}

} // namespace zelvar::stress
