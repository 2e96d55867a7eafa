#pragma once
#include <QString>
#include <QList>

namespace zelvar {

// The language offset added to every text id: 0 Italian, 1000 English.
extern qint16 OffsetLingua;

// text n = string-table entry n + OffsetLingua.
QString text(int id);

// The entry with exactly this id (no offset); empty when missing.
QString rawText(int id);
bool hasText(int id);

// Every id present in the table (for the completeness test).
QList<int> allTextIds();

} // namespace zelvar
