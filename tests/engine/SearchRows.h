#pragma once
// What the search suites compare: the keys a query of the register's
// language finds through the engine.
#include "engine/Database.h"

#include <QDebug>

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

} // namespace zelvar::testing
