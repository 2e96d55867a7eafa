// The register's numbering rule through the main window: a desk whose
// parametri.ini disagrees numbers by the register's rule and says so once;
// the Parameters dialog shows the register's rule and changes it there.

#include "MainWindowFixture.h"

#include "dialogs/Parametri.h"
#include "engine/OwnTables.h"
#include "engine/RegisterLocation.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::testing;
using engine::NumberingRule;

namespace {

std::optional<NumberingRule> ruleOf(const QString &location)
{
    auto db = engine::Database::open(location);
    std::optional<NumberingRule> rule;
    return db && engine::readNumberingRule(*db, &rule) ? rule : std::nullopt;
}

bool giveRule(const QString &location, const NumberingRule &rule)
{
    auto db = engine::Database::open(location);
    return db && engine::storeNumberingRule(*db, rule);
}

qint64 confirmEntry(frmZelvarino &w, const QString &eu)
{
    button(&w, "cmdAdd")->click();
    w.setFieldText(0, u"Rossi"_s);
    w.setFieldText(1, u"Ditta"_s);
    if (eu == u"1")
        child<QRadioButton>(&w, "optIn")->click();
    button(&w, "cmdConferma")->click();
    return w.fieldText(4).toLongLong();
}

} // namespace

class TestRegisterRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void disagreeingDeskToldOnce_data()
    {
        QTest::addColumn<int>("lingua");
        QTest::newRow("italiano") << 0;
        QTest::newRow("English") << 1000;
    }

    // This desk would number per year and direction; the register numbers
    // its entries in one series.
    void disagreeingDeskToldOnce()
    {
        QFETCH(int, lingua);
        Workplace wp;
        wp.configure(true, true, QString::number(lingua));
        Workplace::addRow(wp.db, u"A"_s, QDate(2025, 5, 1), u"2"_s, 40);
        QVERIFY(giveRule(wp.db, {false, false}));
        frmZelvarino w;
        w.Avvia(QString());
        MessageBox::clearShown();
        QCOMPARE(confirmEntry(w, u"1"_s), qint64(41));
        const QString told = rawText(660 + lingua).arg(engine::RegisterLocation(wp.db).displayName(), rawText(661 + lingua),
                                                       rawText(664 + lingua));
        QCOMPARE(shownTexts(), QStringList{told});
        QCOMPARE(confirmEntry(w, u"2"_s), qint64(42));
        QCOMPARE(shownTexts(), QStringList{told}); // not again
        // The desk's own settings stay its own.
        QVERIFY(w.ZelvarinoPerAnno() && w.ZelvarinoInOut());
        QCOMPARE(ruleOf(wp.db), std::optional<NumberingRule>(NumberingRule{false, false}));
    }

    // The first desk that numbers a register without a rule gives it its own;
    // a desk that agrees says nothing.
    void firstNumberingGivesTheRule()
    {
        Workplace wp;
        wp.configure(false, true);
        QCOMPARE(ruleOf(wp.db), std::nullopt);
        frmZelvarino w;
        w.Avvia(QString());
        MessageBox::clearShown();
        QCOMPARE(confirmEntry(w, u"1"_s), qint64(1));
        QCOMPARE(confirmEntry(w, u"2"_s), qint64(1));
        QCOMPARE(shownTexts(), QStringList{});
        QCOMPARE(ruleOf(wp.db), std::optional<NumberingRule>(NumberingRule{false, true}));
    }

    // A rule the program never writes: no number, the entry stays open, and
    // the message names the register.
    void foreignRuleSaid()
    {
        Workplace wp;
        wp.configure();
        {
            auto db = engine::Database::open(wp.db);
            QVERIFY(db && db->executeSql(u"INSERT INTO zelvar_meta(key, value) VALUES ('numbering', 'annuale')"_s));
        }
        frmZelvarino w;
        w.Avvia(QString());
        MessageBox::clearShown();
        QCOMPARE(confirmEntry(w, u"2"_s), qint64(0));
        QCOMPARE(shownTexts(), QStringList{rawText(665).arg(engine::RegisterLocation(wp.db).displayName())});
        QCOMPARE(w.Modo(), 1);
        QCOMPARE(entryCount(wp.db), 0);
    }

    // On a register with a rule the dialog shows the register's rule, not
    // parametri.ini, and Confirm changes it for every desk as well as the file.
    void parametersShowAndChangeTheRegistersRule()
    {
        Workplace wp;
        wp.configure(false, false);
        QVERIFY(giveRule(wp.db, {true, false}));
        frmZelvarino w;
        w.Avvia(QString());
        bool shownPerAnno = false, shownInOut = true;
        QString said;
        const auto run = whenModalOpens<Parametri>([&](Parametri *d) {
            shownPerAnno = d->findChild<QCheckBox *>(u"chk1"_s)->isChecked();
            shownInOut = d->findChild<QCheckBox *>(u"chk2"_s)->isChecked();
            auto *label = d->findChild<QLabel *>(u"lblRegola"_s);
            said = label && label->isVisible() ? label->text() : QString();
            d->findChild<QCheckBox *>(u"chk2"_s)->setChecked(true);
            d->findChild<QPushButton *>(u"cmdConferma"_s)->click();
        });
        w.mnuFileImpostaParametri_Click();
        QVERIFY(run->finished);
        QVERIFY(shownPerAnno && !shownInOut);
        QCOMPARE(said, rawText(666).arg(engine::RegisterLocation(wp.db).displayName()));
        QCOMPARE(ruleOf(wp.db), std::optional<NumberingRule>(NumberingRule{true, true}));
        bool perAnno = false, inOut = false;
        QVERIFY(settings::readParametriIni(wp.work, &perAnno, &inOut));
        QVERIFY(perAnno && inOut);
        QVERIFY(w.ZelvarinoPerAnno() && w.ZelvarinoInOut());
    }

    // Another desk numbering the whole time: the change cannot wait for it
    // and says so; the register keeps its rule, the desk's file is written.
    void parametersChangeRefusedWhileADeskNumbers()
    {
        Workplace wp;
        wp.configure(false, false);
        QVERIFY(giveRule(wp.db, {false, false}));
        auto other = engine::Database::open(wp.db);
        QVERIFY(other && other->beginWholeWrite());
        NumberingRule held;
        QVERIFY(engine::takeNumberingRule(*other, {false, false}, &held));
        frmZelvarino w;
        w.Avvia(QString());
        MessageBox::clearShown();
        engine::Database::setDefaultBusyTimeoutMs(300);
        const auto run = whenModalOpens<Parametri>([&](Parametri *d) {
            d->findChild<QCheckBox *>(u"chk1"_s)->setChecked(true);
            d->findChild<QPushButton *>(u"cmdConferma"_s)->click();
        });
        w.mnuFileImpostaParametri_Click();
        engine::Database::setDefaultBusyTimeoutMs(5000);
        QVERIFY(run->finished);
        QCOMPARE(shownTexts(), QStringList{rawText(667).arg(engine::RegisterLocation(wp.db).displayName())});
        QVERIFY(other->rollback());
        QCOMPARE(ruleOf(wp.db), std::optional<NumberingRule>(NumberingRule{false, false}));
        bool perAnno = false, inOut = true;
        QVERIFY(settings::readParametriIni(wp.work, &perAnno, &inOut));
        QVERIFY(perAnno && !inOut);
    }

    // Another desk numbers the same series the whole time: Confirm's wait
    // for it ends with the program's message that the register is in use,
    // the entry still open; once the other desk is done it is stored.
    void confirmWaitingForAnotherDesk_data()
    {
        QTest::addColumn<int>("lingua");
        QTest::newRow("italiano") << 0;
        QTest::newRow("English") << 1000;
    }

    void confirmWaitingForAnotherDesk()
    {
        QFETCH(int, lingua);
        Workplace wp;
        wp.configure(false, false, QString::number(lingua));
        QVERIFY(giveRule(wp.db, {false, false}));
        engine::Database::setDefaultBusyTimeoutMs(300);
        frmZelvarino w;
        w.Avvia(QString());
        button(&w, "cmdAdd")->click(); // the navigator's handle, with the short wait
        engine::Database::setDefaultBusyTimeoutMs(5000);
        auto other = engine::Database::open(wp.db);
        NumberingRule held;
        QVERIFY(other && other->beginWholeWrite() && engine::takeNumberingRule(*other, {false, false}, &held)
                && other->lockSeries(QString(), 0));
        MessageBox::clearShown();
        w.setFieldText(0, u"Rossi"_s);
        w.setFieldText(1, u"Ditta"_s);
        button(&w, "cmdConferma")->click();
        QCOMPARE(shownTexts(), QStringList{rawText(144 + lingua)});
        QCOMPARE(w.Modo(), 1);
        QVERIFY(other->rollback());
        button(&w, "cmdConferma")->click();
        QCOMPARE(w.Modo(), 9);
        QCOMPARE(entryCount(wp.db), 1);
    }

    // A delete that the server took without deleting (a rule planted after
    // the register was opened) is said as what it is: the entry is still
    // there and still shown, not deleted by another desk nor locked.
    void deleteKeptByTheServer()
    {
        if (!testing::onServer())
            QSKIP("a register file takes no rule that could keep a deleted row");
        Workplace wp;
        wp.configure();
        Workplace::addRow(wp.db, u"A"_s, QDate(2025, 5, 1), u"2"_s, 40);
        frmZelvarino w;
        w.Avvia(QString());
        button(&w, "cmdRicerca")->click();
        w.setFieldText(0, u"A"_s);
        button(&w, "cmdConferma")->click();
        QCOMPARE(w.Modo(), 9);
        QString error;
        QVERIFY2(testing::serverExec(wp.db, uR"(CREATE RULE keep AS ON DELETE TO "Zelvarino" DO INSTEAD NOTHING)"_s, &error),
                 qPrintable(error));
        MessageBox::clearShown();
        MessageBox::setNextAnswer(MessageBox::AnswerOk);
        button(&w, "cmdDelete")->click();
        QCOMPARE(shownTexts(), (QStringList{rawText(136), rawText(676)}));
        // Counted past the engine: the register, with the rule, is refused now.
        QCOMPARE(testing::serverValues(wp.db, uR"(SELECT pg_catalog.count(*) FROM "Zelvarino")"_s), QVariantList{qint64(1)});
        QCOMPARE(w.Modo(), 9);
        QCOMPARE(w.fieldText(0), u"A"_s);
    }

    // Without a rule in the register the dialog is the desk's alone.
    void parametersWithoutARegisterRule()
    {
        Workplace wp;
        wp.configure(true, false);
        frmZelvarino w;
        w.Avvia(QString());
        bool shownPerAnno = false, labelShown = true;
        const auto run = whenModalOpens<Parametri>([&](Parametri *d) {
            shownPerAnno = d->findChild<QCheckBox *>(u"chk1"_s)->isChecked();
            labelShown = d->findChild<QLabel *>(u"lblRegola"_s)->isVisible();
            d->findChild<QCheckBox *>(u"chk2"_s)->setChecked(true);
            d->findChild<QPushButton *>(u"cmdConferma"_s)->click();
        });
        w.mnuFileImpostaParametri_Click();
        QVERIFY(run->finished);
        QVERIFY(shownPerAnno && !labelShown);
        QCOMPARE(ruleOf(wp.db), std::nullopt);
        bool perAnno = false, inOut = false;
        QVERIFY(settings::readParametriIni(wp.work, &perAnno, &inOut));
        QVERIFY(perAnno && inOut);
    }
};

QTEST_MAIN(TestRegisterRule)
#include "test_register_rule.moc"
