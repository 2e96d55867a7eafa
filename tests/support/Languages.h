#pragma once
// The two languages as rows of a data-driven test: column "offset" holds
// the string table offset (OffsetLingua) of each.

#include <QTest>

namespace zelvar::testing {

inline void languageRows()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("Italian") << 0;
    QTest::newRow("English") << 1000;
}

} // namespace zelvar::testing
