// The numbering rule is the register's: two desks whose parametri.ini differ
// number one register in the same series, the rule a register holds is
// changed for every desk at once, and a rule the program does not write
// stops the numbering with nothing stored.
#include "RegisterFixture.h"
#include "engine/Database.h"
#include "engine/OwnTables.h"
#include "register/Register.h"
#include "util/Dates.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zelvar;
using engine::Database;
using engine::NumberingRule;

Q_DECLARE_METATYPE(NumberingRule)

namespace {

// One desk: a handle of its own on the register and the settings of its parametri.ini.
struct Desk {
    std::unique_ptr<Database> db;
    std::unique_ptr<engine::Recordset> rs;
    NumberingRule settings;

    bool open(const QString &path, NumberingRule rule, QString *error)
    {
        settings = rule;
        db = Database::open(path, error);
        rs = db ? db->openRecordset(u"select * from Zelvarino where Indice = -1"_s) : nullptr;
        return rs != nullptr;
    }

    // Confirm of a new entry, as the main window does it.
    NumberResult confirm(const QDate &day, const QString &eu, qint64 *number, QString *error,
                         NumberingRule *used = nullptr)
    {
        const auto store = [&](qint64 n) {
            if (rs->addNew() && rs->setValue(u"Autore"_s, u"Verdi"_s) && rs->setValue(u"Destinatario"_s, u"Ditta"_s)
                && rs->setValue(u"Data"_s, day) && rs->setValue(u"Tipo"_s, u"1"_s)
                && rs->setValue(u"EntrataUscita"_s, eu) && rs->setValue(u"Zelvarino"_s, n)
                && rs->setValue(u"Fax"_s, false) && rs->update())
                return true;
            rs->cancelUpdate();
            return false;
        };
        return numberAndStore(*db, formatUserDate(day), eu, settings.perAnno, settings.inOut, store, number, error,
                              used);
    }
};

std::optional<NumberingRule> ruleOf(Database &db)
{
    std::optional<NumberingRule> rule;
    return engine::readNumberingRule(db, &rule) ? rule : std::nullopt;
}

// Any number stored twice in one series of the rule, as "series/number".
QString doubledNumber(Database &db, const NumberingRule &rule)
{
    std::vector<QVariantList> rows;
    if (!db.querySql(uR"(SELECT "Data", "EntrataUscita", "Zelvarino" FROM "Zelvarino")"_s, {}, &rows))
        return u"unreadable"_s;
    QSet<QString> seen;
    for (const QVariantList &r : rows) {
        const QString key = (rule.perAnno ? r[0].toString().left(4) : QString()) + u'/'
            + (rule.inOut ? r[1].toString() : QString()) + u'/' + r[2].toString();
        if (seen.contains(key))
            return key;
        seen.insert(key);
    }
    return {};
}

} // namespace

class TestNumberingRule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_made = 0;

    QString newRegister()
    {
        QString error;
        const QString path = testing::registerLocation(m_dir.filePath(u"r%1.mdb"_s.arg(++m_made)), &error);
        if (!path.isEmpty() && testing::createRegister(path, &error))
            return path;
        qWarning("register not made: %s", qPrintable(error));
        return {};
    }

    // Two desks numbering in one series on a new register, where a has
    // stored number 1.
    bool twoDesksAfterOneEntry(Desk &a, Desk &b, QString *path)
    {
        *path = newRegister();
        QString error;
        qint64 n = 0;
        const bool ok = !path->isEmpty() && a.open(*path, {false, false}, &error) && b.open(*path, {false, false}, &error)
            && a.confirm(QDate(2026, 1, 2), u"1"_s, &n, &error) == NumberResult::Ok && n == 1;
        if (!ok)
            qWarning("two desks not ready: %s", qPrintable(error));
        return ok;
    }

private Q_SLOTS:
    // Confirms of two desks interleaved; the first desk to number gives the
    // register its rule, and the second follows it whatever its own settings.
    void desksWithDifferentSettings_data()
    {
        QTest::addColumn<NumberingRule>("first");
        QTest::addColumn<NumberingRule>("second");
        QTest::addColumn<QList<int>>("expected"); // entries: out 2026, in 2026, in 2027, out 2027 by turns
        QTest::newRow("one series, then per year and direction")
            << NumberingRule{false, false} << NumberingRule{true, true} << QList<int>{1, 2, 3, 4};
        QTest::newRow("per year and direction, then one series")
            << NumberingRule{true, true} << NumberingRule{false, false} << QList<int>{1, 1, 1, 1};
        QTest::newRow("per direction, then per year")
            << NumberingRule{false, true} << NumberingRule{true, false} << QList<int>{1, 1, 2, 2};
        QTest::newRow("per year, then per direction")
            << NumberingRule{true, false} << NumberingRule{false, true} << QList<int>{1, 2, 1, 2};
    }

    void desksWithDifferentSettings()
    {
        QFETCH(NumberingRule, first);
        QFETCH(NumberingRule, second);
        QFETCH(QList<int>, expected);
        const QString path = newRegister();
        QVERIFY(!path.isEmpty());
        QString error;
        Desk desks[2];
        QVERIFY2(desks[0].open(path, first, &error) && desks[1].open(path, second, &error), qPrintable(error));
        const std::pair<QDate, QString> entries[] = {{QDate(2026, 3, 1), u"2"_s},
                                                     {QDate(2026, 4, 1), u"1"_s},
                                                     {QDate(2027, 5, 1), u"1"_s},
                                                     {QDate(2027, 6, 1), u"2"_s}};
        QList<int> numbers;
        for (int i = 0; i < 4; ++i) {
            qint64 n = 0;
            NumberingRule used;
            QCOMPARE(desks[i % 2].confirm(entries[i].first, entries[i].second, &n, &error, &used), NumberResult::Ok);
            QCOMPARE(used, first);
            numbers << int(n);
        }
        QCOMPARE(numbers, expected);
        QCOMPARE(ruleOf(*desks[1].db), std::optional<NumberingRule>(first));
        QCOMPARE(doubledNumber(*desks[0].db, first), QString());
    }

    // A rule changed at one desk holds at once for the other, whose own
    // settings never said so.
    void changedForEveryDesk()
    {
        QString path, error;
        Desk a, b;
        QVERIFY(twoDesksAfterOneEntry(a, b, &path));
        qint64 n = 0;
        QVERIFY2(engine::storeNumberingRule(*b.db, {false, true}, &error), qPrintable(error));
        QCOMPARE(ruleOf(*a.db), std::optional<NumberingRule>(NumberingRule{false, true}));
        QCOMPARE(a.confirm(QDate(2026, 1, 3), u"2"_s, &n, &error), NumberResult::Ok);
        QCOMPARE(n, qint64(1)); // the outgoing series begins
        QCOMPARE(a.confirm(QDate(2026, 1, 4), u"1"_s, &n, &error), NumberResult::Ok);
        QCOMPARE(n, qint64(2));
        // Outside a transaction the number is read by the same rule.
        QCOMPARE(ProssimoZelvarino(*b.db, formatUserDate(QDate(2026, 1, 5)), u"2"_s, false, false, &n, &error),
                 NumberResult::Ok);
        QCOMPARE(n, qint64(2));
    }

    // A value in the register's rule that the program never writes is not
    // guessed at: the Confirm fails, nothing is stored and the value stays.
    void foreignRuleRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("another word") << QVariant(u"yearly"_s);
        QTest::newRow("capitals") << QVariant(u"SINGLE"_s);
        QTest::newRow("blank after") << QVariant(u"per_year "_s);
        QTest::newRow("empty") << QVariant(u""_s);
        QTest::newRow("null") << QVariant();
        QTest::newRow("a number") << QVariant(qint64(1));
    }

    void foreignRuleRefused()
    {
        QFETCH(QVariant, value);
        const QString path = newRegister();
        QVERIFY(!path.isEmpty());
        QString error;
        Desk a;
        QVERIFY2(a.open(path, {true, true}, &error), qPrintable(error));
        QVERIFY2(a.db->executeSql(u"INSERT INTO zelvar_meta(key, value) VALUES ('numbering', ?)"_s, {value}),
                 qPrintable(a.db->lastError()));
        qint64 n = 0;
        QCOMPARE(a.confirm(QDate(2026, 1, 2), u"1"_s, &n, &error), NumberResult::BadRule);
        QVERIFY(!a.db->inTransaction());
        QCOMPARE(testing::entryCount(path), 0);
        QCOMPARE(ProssimoZelvarino(*a.db, formatUserDate(QDate(2026, 1, 2)), u"1"_s, true, true, &n, &error),
                 NumberResult::BadRule);
        std::vector<QVariantList> rows;
        QVERIFY(a.db->querySql(u"SELECT value FROM zelvar_meta WHERE key = 'numbering'"_s, {}, &rows));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().value(0).toString(), value.toString());
    }

    // A change of the rule waits for a desk that is numbering, and a desk
    // numbering while a change is open follows the changed rule once it is
    // committed: no Confirm numbers under a rule that is no longer the
    // register's.
    void changeAndNumberingExcludeEachOther()
    {
        QString path, error;
        Desk a, b;
        QVERIFY(twoDesksAfterOneEntry(a, b, &path));

        // A numbers (the rule held until it commits): B's change cannot go through meanwhile.
        QVERIFY(a.db->beginWholeWrite());
        NumberingRule held;
        QVERIFY2(engine::takeNumberingRule(*a.db, {true, true}, &held, &error), qPrintable(error));
        QCOMPARE(held, (NumberingRule{false, false}));
        b.db->setBusyTimeoutMs(300);
        QVERIFY(!engine::storeNumberingRule(*b.db, {false, true}, &error));
        QVERIFY(a.db->commit());
        QVERIFY2(engine::storeNumberingRule(*b.db, {false, true}, &error), qPrintable(error));

        // B changes the rule back to one series and keeps its transaction
        // open; A confirms meanwhile from a thread and must wait, then number
        // by the changed rule (2 in the one series, not 1 for outgoing).
        b.db->setBusyTimeoutMs(5000);
        QVERIFY(b.db->beginWrite());
        QVERIFY2(engine::storeNumberingRule(*b.db, {false, false}, &error), qPrintable(error));
        NumberResult r = NumberResult::QueryFailed;
        qint64 got = 0;
        NumberingRule used;
        std::unique_ptr<QThread> confirming(QThread::create([&] {
            Desk c;
            QString e;
            if (c.open(path, {false, true}, &e))
                r = c.confirm(QDate(2026, 1, 3), u"2"_s, &got, &e, &used);
        }));
        confirming->start();
        QVERIFY(!confirming->wait(500)); // waiting for B
        QVERIFY(b.db->commit());
        QVERIFY(confirming->wait(10000));
        QCOMPARE(r, NumberResult::Ok);
        QCOMPARE(used, (NumberingRule{false, false}));
        QCOMPARE(got, qint64(2));
    }
};

QTEST_GUILESS_MAIN(TestNumberingRule)
#include "test_numbering_rule.moc"
