#include <QtTest>
#include "resources/Strings.h"

class TestStrings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offsetSelectsLanguage()
    {
        zelvar::OffsetLingua = 0;
        QCOMPARE(zelvar::text(31), QStringLiteral("Gestione Zelvarino"));
        zelvar::OffsetLingua = 1000;
        QCOMPARE(zelvar::text(31), QStringLiteral("Zelvar Management"));
        zelvar::OffsetLingua = 0;
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "test_strings.moc"
