// A whole table opened by name reads its keys only when a move needs them;
// seen from outside it behaves as the same rows opened by a query, which
// reads them at once.
#include "Backends.h"

using namespace Qt::StringLiterals;

using namespace enginetest;

namespace {

// Snapshot of everything these tests can see of a recordset. The defaulted comparison covers every
// field, so a lazy set that agrees on the row but not on its count or position still fails.
struct State {
    int count, position;
    qint64 key;
    bool bof, eof, current;
    QVariant autore;
    bool operator==(const State &) const = default;
};

State state(Recordset &rs)
{
    // Braces evaluate from left to right, so both sets get the same calls in the same order.
    // Autore is read only when there is a current row; otherwise an invalid QVariant stands in for
    // it and compares equal on both sides.
    return {rs.recordCount(), rs.absolutePosition(), rs.currentKey(), rs.bof(), rs.eof(), rs.hasCurrent(),
            rs.hasCurrent() ? rs.value(QStringLiteral("Autore")) : QVariant()};
}

QString describe(const State &s)
{
    // The author's text goes in last, so a percent sign in it cannot be taken for the marker of a
    // later argument.
    return QStringLiteral("count %1 pos %2 key %3 bof %4 eof %5 current %6 %7")
        .arg(s.count)
        .arg(s.position)
        .arg(s.key)
        .arg(s.bof)
        .arg(s.eof)
        .arg(s.current)
        .arg(s.autore.toString());
}

bool add(Recordset &rs, const QString &autore)
{
    // Only the author varies between added rows; the fourth value is a null, not an empty text.
    Row r{autore, QStringLiteral("Dest"), QDate(2001, 2, 3), QVariant(), QStringLiteral("1"), QStringLiteral("2"), 9, false};
    return addRow(rs, r);
}

} // namespace

class TestTableSet : public QObject
{
    Q_OBJECT
    Registers m_registers;

private Q_SLOTS:
    // Both sets get the same steps, some of them interleaved with another
    // handle's writes; after each step they must look the same.
    void behavesAsTheQueryOfTheWholeTable_data()
    {
        // Each step is a word that the test below interprets. "position N" carries its argument
        // after the blank.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("add, last, count") << QStringList{u"add"_s, u"last"_s, u"first"_s, u"next"_s, u"previous"_s};
        QTest::newRow("last before counting") << QStringList{u"last"_s, u"previous"_s, u"next"_s, u"next"_s, u"first"_s};
        QTest::newRow("two adds, then browse") << QStringList{u"add"_s, u"add"_s, u"previous"_s, u"previous"_s, u"last"_s, u"next"_s};
        QTest::newRow("others add, we add") << QStringList{u"other-add"_s, u"add"_s, u"last"_s, u"first"_s, u"position 6"_s};
        QTest::newRow("edit the first, remove it") << QStringList{u"edit"_s, u"remove"_s, u"next"_s, u"first"_s};
        QTest::newRow("add, then edit and reload") << QStringList{u"add"_s, u"edit"_s, u"reload"_s, u"position 0"_s};
        QTest::newRow("past the end and back") << QStringList{u"last"_s, u"next"_s, u"next"_s, u"previous"_s, u"add"_s, u"last"_s};
    }

    void behavesAsTheQueryOfTheWholeTable()
    {
        QFETCH(QStringList, steps);
        QString lazyPath, eagerPath;
        // Two separate files, so that a write through one set cannot show up in the other. The
        // paths are kept because "other-add" opens the same file a second time.
        auto lazyDb = m_registers.sample(QStringLiteral("lazy.mdb"), &lazyPath);
        auto eagerDb = m_registers.sample(QStringLiteral("eager.mdb"), &eagerPath);
        QVERIFY(lazyDb && eagerDb);
        auto lazy = lazyDb->openRecordset(QStringLiteral("Zelvarino"));
        auto eager = eagerDb->openRecordset(QStringLiteral("select * from Zelvarino"));
        QVERIFY(lazy && eager);
        // Compared before any step, so that a difference at opening is not blamed on the first
        // move.
        QCOMPARE(describe(state(*lazy)), describe(state(*eager)));
        int n = 0;
        for (const QString &step : std::as_const(steps)) {
            // Both sets finish a step before n grows, so they write identical texts: in "add, then
            // edit and reload" both get "Nuovo 0" and then "Cambiato 1".
            for (auto [rs, path] : {std::pair{lazy.get(), lazyPath}, std::pair{eager.get(), eagerPath}}) {
                if (step == u"add") {
                    QVERIFY(add(*rs, QStringLiteral("Nuovo %1").arg(n)));
                } else if (step == u"last") {
                    rs->moveLast();
                } else if (step == u"first") {
                    rs->moveFirst();
                } else if (step == u"next") {
                    rs->moveNext();
                } else if (step == u"previous") {
                    rs->movePrevious();
                } else if (step.startsWith(u"position ")) {
                    // "position " has nine characters, so mid(9) of "position 6" leaves "6".
                    rs->setAbsolutePosition(step.mid(9).toInt());
                } else if (step == u"edit") {
                    QVERIFY(rs->edit());
                    QVERIFY(rs->setValue(QStringLiteral("Autore"), QStringLiteral("Cambiato %1").arg(n)));
                    QVERIFY(rs->update());
                } else if (step == u"reload") {
                    rs->reload();
                } else if (step == u"remove") {
                    QVERIFY(rs->remove());
                } else if (step == u"other-add") {
                    // The second handle lives only in this branch: it has written and closed
                    // before the two states are compared.
                    auto other = Database::open(path);
                    QVERIFY(other);
                    auto ors = other->openRecordset(QStringLiteral("Zelvarino"));
                    QVERIFY(ors && add(*ors, QStringLiteral("Altrui")));
                }
            }
            ++n;
            // The results of the moves are not checked, since stepping past an end is a valid step
            // here; the comparison of the states judges them.
            QVERIFY2(state(*lazy) == state(*eager),
                     qPrintable(step + QStringLiteral(": ") + describe(state(*lazy)) + QStringLiteral(" / ")
                                + describe(state(*eager))));
        }
    }

    void emptyTable()
    {
        auto db = m_registers.empty(QStringLiteral("e.mdb"));
        QVERIFY(db);
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        QVERIFY(rs);
        QVERIFY(rs->bof() && rs->eof());
        // The count is read while it is 0, so the 1 expected after the add shows that an earlier
        // count does not stick.
        QCOMPARE(rs->recordCount(), 0);
        QVERIFY(add(*rs, QStringLiteral("Primo")));
        QCOMPARE(rs->recordCount(), 1);
        QCOMPARE(rs->absolutePosition(), 0);
        QVERIFY(rs->moveFirst());
        QCOMPARE(rs->value(QStringLiteral("Autore")).toString(), QStringLiteral("Primo"));
    }
};

QTEST_GUILESS_MAIN(TestTableSet)
#include "test_tableset.moc"
