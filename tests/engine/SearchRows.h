#pragma once
// What the search suites compare: the keys a query of the register's
// language finds through the engine.
#include "engine/Database.h"

#include <QDebug>
#include <QRandomGenerator>

#include <iterator>
#include <set>

namespace zelvar::testing {

// The keys of "select * from Zelvarino where <where>"; {-1} when it fails.
inline std::set<qint64> engineRows(engine::Database &db, const QString &where)
{
    std::set<qint64> out;
    auto rs = db.openRecordset(QStringLiteral("select * from Zelvarino where ") + where);
    if (!rs) {
        qWarning() << where << db.lastError();
        return {qint64(-1)};
    }
    for (int i = 0; i < rs->recordCount(); ++i) {
        rs->setAbsolutePosition(i);
        out.insert(rs->currentKey());
    }
    return out;
}

// One to maxPieces pieces (UTF-8) drawn at random and joined.
template<size_t N>
QString randomPieces(QRandomGenerator &rng, const char *const (&pieces)[N], int maxPieces)
{
    QString s;
    const int n = 1 + int(rng.bounded(quint32(maxPieces)));
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf8(pieces[rng.bounded(quint32(N))]);
    return s;
}

} // namespace zelvar::testing
