// Start-up of the main window, its modes and field coupling, and the menu
// commands that create and select a register file.

#include "MainWindowFixture.h"

#include <QStyle>
#include <QTimer>

#include "dialogs/Parametri.h"
#include "dialogs/frmInformazioniSu.h"
#include "printing/Elenchi.h"

using namespace zelvar;
using namespace zelvar::testing;

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstStartTakesCurrentDirectory();
    void firstStartInWindowsDirectoryRefuses();
    void missingWorkDirectoryDeletesSection();
    void neverChosenLanguageAsksInEnglish();
    void databaseIniOutcomes_data();
    void databaseIniOutcomes();
    void notADatabaseIsLeftUntouched();
    void oldLayoutIsUpgraded();
    void parametriIniRules_data();
    void parametriIniRules();
    void fieldCoupling();
    void leavingAFieldInIdleMode();
    void languageChangeAppliesAtOnce();
    void createDatabase();
    void createDatabaseRefusals();
    void selectDatabase();
    void helpFollowsLanguage();
    void captionsFitInBothLanguages();
    void menusOpenTheirWindows();
};

void TestStartup::firstStartTakesCurrentDirectory()
{
    Workplace wp;
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("0"));
    QDir::setCurrent(wp.work);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QString()), QDir::toNativeSeparators(QDir(wp.work).absolutePath()));
    QCOMPARE(QDir::currentPath(), QDir(wp.work).absolutePath());
    // No database.ini yet: message 17, the window stays in idle mode.
    QCOMPARE(MessageBox::lastShown().text, rawText(17));
    QCOMPARE(w.Modo(), 0);
    QCOMPARE(buttonStates(&w), QStringLiteral("11000"));
}

void TestStartup::firstStartInWindowsDirectoryRefuses()
{
    Workplace wp;
    const QString sys = wp.root.path() + QStringLiteral("/WinDows/System32");
    QDir().mkpath(sys);
    QDir::setCurrent(sys);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Terminate);
    QCOMPARE(MessageBox::lastShown().text, rawText(107));
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QStringLiteral("unset")), QStringLiteral("unset"));
    QVERIFY(!w.isVisible());
}

void TestStartup::missingWorkDirectoryDeletesSection()
{
    Workplace wp;
    settings::writeSetting(QStringLiteral("Directory"), wp.root.path() + QStringLiteral("/moved"));
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("1000"));
    {
        frmZelvarino w;
        QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Terminate);
        QCOMPARE(MessageBox::lastShown().text, rawText(108));
    }
    QCOMPARE(settings::readSetting(QStringLiteral("Directory"), QStringLiteral("gone")), QStringLiteral("gone"));
    QCOMPARE(settings::readSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("MAI")), QStringLiteral("MAI"));

    // The next start is a first start again and asks for the language.
    const auto asked = whenModalOpens<frmSelezionaLingua>([](frmSelezionaLingua *d) {
        QCOMPARE(OffsetLingua, qint16(1000));
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    QDir::setCurrent(wp.work);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(asked->finished);
    QCOMPARE(OffsetLingua, qint16(1000));
    QCOMPARE(settings::readSetting(QStringLiteral("LinguaCorrente"), QString()), QStringLiteral("1000"));
}

void TestStartup::neverChosenLanguageAsksInEnglish()
{
    Workplace wp;
    wp.configure();
    settings::writeSetting(QStringLiteral("LinguaCorrente"), QStringLiteral("MAI"));
    QString titleSeen;
    const auto asked = whenModalOpens<frmSelezionaLingua>([&titleSeen](frmSelezionaLingua *d) {
        titleSeen = d->windowTitle();
        d->reject(); // the close box: nothing stored
    });
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(asked->finished);
    QCOMPARE(titleSeen, rawText(1300));
    QCOMPARE(OffsetLingua, qint16(0)); // still not chosen: Italian
    QCOMPARE(w.windowTitle(), rawText(102));
}

void TestStartup::databaseIniOutcomes_data()
{
    QTest::addColumn<QString>("content");      // database.ini content; "-" = no file
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("message");          // expected last message id, 0 = none
    QTest::addColumn<bool>("terminates");

    QTest::newRow("missing") << "-" << "" << 17 << false;
    QTest::newRow("missing with fax") << "-" << "fax.tif" << 17 << true;
    QTest::newRow("empty file") << "" << "" << 17 << false;
    QTest::newRow("several lines, first used") << "@DB@\r\nother.mdb\r\n" << "" << 0 << false;
    QTest::newRow("LF only") << "@DB@\n" << "" << 0 << false;
    QTest::newRow("path gone") << "@DIR@/nothere.mdb\r\n" << "" << 106 << false;
    QTest::newRow("path gone with fax") << "@DIR@/nothere.mdb\r\n" << "fax.tif" << 106 << false;
    QTest::newRow("no register table") << "@EMPTY@\r\n" << "" << 103 << false;
}

void TestStartup::databaseIniOutcomes()
{
    QFETCH(QString, content);
    QFETCH(QString, commandLine);
    QFETCH(int, message);
    QFETCH(bool, terminates);
    Workplace wp;
    wp.configure();
    // A path with blanks is read back unchanged.
    const QString db = wp.work + QStringLiteral("/con spazi/registro ufficio.mdb");
    QDir().mkpath(wp.work + QStringLiteral("/con spazi"));
    Workplace::createRegister(db);
    const QString empty = wp.work + QStringLiteral("/vuoto.mdb");
    engine::Database::create(empty, QString());
    QFile::remove(wp.work + QStringLiteral("/database.ini"));
    if (content != QLatin1String("-")) {
        QFile f(wp.work + QStringLiteral("/database.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString(content).replace(QStringLiteral("@DB@"), db).replace(QStringLiteral("@DIR@"), wp.work)
                    .replace(QStringLiteral("@EMPTY@"), empty).toUtf8());
    }
    const QByteArray before = [&] {
        QFile f(wp.work + QStringLiteral("/database.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("-");
    }();
    frmZelvarino w;
    const auto r = w.Avvia(commandLine);
    QCOMPARE(r == frmZelvarino::Startup::Terminate, terminates);
    if (message)
        QCOMPARE(MessageBox::lastShown().text, rawText(message));
    else
        QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::lastShown().text));
    if (content.startsWith(QLatin1String("@DB@")))
        QCOMPARE(NomeDatabase, db);
    const QByteArray after = [&] {
        QFile f(wp.work + QStringLiteral("/database.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("-");
    }();
    QCOMPARE(after, before);
    if (!terminates)
        QCOMPARE(w.Modo(), 0);
}

void TestStartup::notADatabaseIsLeftUntouched()
{
    Workplace wp;
    wp.configure();
    const QString fake = wp.work + QStringLiteral("/lettera.mdb");
    QFile f(fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray bytes = "Standard Jet DB - this is not ours\r\n";
    f.write(bytes);
    f.close();
    settings::writeDatabaseIni(wp.work, fake);
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QCOMPARE(MessageBox::lastShown().text, rawText(106));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TestStartup::oldLayoutIsUpgraded()
{
    Workplace wp;
    wp.configure();
    {
        auto d = engine::Database::open(wp.db);
        QVERIFY(d->deleteTable(QStringLiteral("Zelvarino")));
        engine::TableDef t;
        t.name = QStringLiteral("Zelvarino");
        using engine::FieldType;
        t.fields = {{QStringLiteral("Autore"), FieldType::Text, 30, true, false, 0},
                    {QStringLiteral("Destinatario"), FieldType::Text, 60, true, false, 0},
                    {QStringLiteral("Data"), FieldType::Date, 0, true, false, 0},
                    {QStringLiteral("Note"), FieldType::Memo, 0, false, true, 0},
                    {QStringLiteral("Tipo"), FieldType::Text, 1, true, false, 0},
                    {QStringLiteral("EntrataUscita"), FieldType::Text, 1, true, false, 0},
                    {QStringLiteral("Zelvarino"), FieldType::Long, 0, false, false, 0},
                    {QStringLiteral("Indice"), FieldType::Long, 0, false, false, engine::AutoIncrField},
                    {QStringLiteral("Fax"), FieldType::Boolean, 0, true, false, 0}};
        QVERIFY(d->createTable(t));
        auto rs = d->openRecordset(QStringLiteral("Zelvarino"));
        rs->addNew();
        rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
        rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Bianchi"));
        rs->setValue(QStringLiteral("Data"), QDate(1997, 5, 2));
        rs->setValue(QStringLiteral("Note"), QStringLiteral("vecchia nota"));
        rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("2"));
        rs->setValue(QStringLiteral("Zelvarino"), 1);
        rs->setValue(QStringLiteral("Fax"), false);
        QVERIFY(rs->update());
    }
    frmZelvarino w;
    QCOMPARE(w.Avvia(QString()), frmZelvarino::Startup::Ready);
    QVERIFY(MessageBox::shown().isEmpty());
    auto d = engine::Database::open(wp.db);
    const auto def = d->tableDef(QStringLiteral("Zelvarino"));
    QVERIFY(def->field(QStringLiteral("Note"), Qt::CaseSensitive) == nullptr);
    QVERIFY(def->field(QStringLiteral("Descrizione"), Qt::CaseSensitive));
    QVERIFY(def->field(QStringLiteral("AppoggioPerStampaNote"), Qt::CaseSensitive));
    auto rs = d->openRecordset(QStringLiteral("select * from Zelvarino"));
    QCOMPARE(rs->value(QStringLiteral("Descrizione")).toString(), QStringLiteral("vecchia nota"));
}

void TestStartup::parametriIniRules_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" = no file
    QTest::addColumn<bool>("message95");
    QTest::addColumn<bool>("perAnno");
    QTest::addColumn<bool>("inOut");
    QTest::newRow("missing") << QByteArray("-") << true << false << false;
    QTest::newRow("one line") << QByteArray("True\r\n") << true << false << false;
    QTest::newRow("lower case") << QByteArray("true\r\nTrue\r\n") << false << false << true;
    QTest::newRow("blanks around") << QByteArray("  True\r\nTrue  \r\n") << false << true << true;
    QTest::newRow("capitals") << QByteArray("TRUE\r\nFalse\r\n") << false << false << false;
}

void TestStartup::parametriIniRules()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, message95);
    QFETCH(bool, perAnno);
    QFETCH(bool, inOut);
    Workplace wp;
    wp.configure();
    QFile::remove(wp.work + QStringLiteral("/parametri.ini"));
    if (content != "-") {
        QFile f(wp.work + QStringLiteral("/parametri.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    frmZelvarino w;
    w.Avvia(QString());
    const bool saw95 = !MessageBox::shown().isEmpty() && MessageBox::shown().first().text == rawText(95)
        && MessageBox::shown().first().title == rawText(96);
    QCOMPARE(saw95, message95);
    QCOMPARE(w.ZelvarinoPerAnno(), perAnno);
    QCOMPARE(w.ZelvarinoInOut(), inOut);
}

void TestStartup::fieldCoupling()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    w.setFieldText(5, QStringLiteral("7"));
    QCOMPARE(w.fieldText(5), QStringLiteral("3"));
    QVERIFY(child<QRadioButton>(&w, "optAltro")->isChecked());
    w.setFieldText(5, QStringLiteral("2"));
    QVERIFY(child<QRadioButton>(&w, "optFor")->isChecked());

    w.setFieldText(6, QStringLiteral("1"));
    QVERIFY(child<QRadioButton>(&w, "optIn")->isChecked());
    QCOMPARE(child<QLabel>(&w, "lblDesMit")->text(), rawText(36));
    QCOMPARE(child<QLabel>(&w, "lblAutore")->text(), rawText(35));
    child<QRadioButton>(&w, "optOut")->click();
    QCOMPARE(w.fieldText(6), QStringLiteral("2"));
    QCOMPARE(child<QLabel>(&w, "lblDesMit")->text(), rawText(37));
    QCOMPARE(child<QLabel>(&w, "lblAutore")->text(), rawText(34));
    child<QRadioButton>(&w, "optCli")->click();
    QCOMPARE(w.fieldText(5), QStringLiteral("1"));

    auto *apri = button(&w, "cmdApri");
    QVERIFY(!apri->isEnabled());
    w.setFieldText(4, QStringLiteral("12"));
    QVERIFY(apri->isEnabled());
    w.setFieldText(4, QString());
    QVERIFY(!apri->isEnabled());

    // A description the program puts in is shown whole (typing stops at
    // 10000 characters, see test_modetable); author and addressee keep 30 and 60.
    w.setFieldText(3, QString(10050, u'x'));
    QCOMPARE(w.fieldText(3).size(), 10050);
    w.setFieldText(0, QString(40, u'a'));
    QCOMPARE(w.fieldText(0).size(), 30);
    w.setFieldText(1, QString(70, u'b'));
    QCOMPARE(w.fieldText(1).size(), 60);
}

void TestStartup::leavingAFieldInIdleMode()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.txtfields(0)->setFocus();
    QTRY_VERIFY(w.txtfields(0)->hasFocus());
    w.setFieldText(0, QStringLiteral("Rossi"));
    MessageBox::clearShown();
    w.txtfields(2)->setFocus();
    QCOMPARE(MessageBox::lastShown().text, rawText(118));
    QCOMPARE(MessageBox::lastShown().title, rawText(96));
    QCOMPARE(w.fieldText(0), QString());
    QTRY_VERIFY(w.txtfields(1)->hasFocus());

    // Blanks only count as empty.
    MessageBox::clearShown();
    w.setFieldText(1, QStringLiteral("   "));
    w.txtfields(0)->setFocus();
    QVERIFY(MessageBox::shown().isEmpty());

    // A line break in the description is typed text, not a blank.
    w.txtfields(3)->setFocus();
    QTRY_VERIFY(w.txtfields(3)->hasFocus());
    w.setFieldText(3, QStringLiteral("\n"));
    MessageBox::clearShown();
    w.txtfields(2)->setFocus();
    QCOMPARE(MessageBox::lastShown().text, rawText(118));
    QCOMPARE(w.fieldText(3), QString());
}

void TestStartup::languageChangeAppliesAtOnce()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    QCOMPARE(button(&w, "cmdConferma")->text(), rawText(63));
    OffsetLingua = 1000;
    w.SettaLinguaFormPrincipale();
    QCOMPARE(w.windowTitle(), rawText(1031));
    QCOMPARE(button(&w, "cmdConferma")->text(), QStringLiteral("O.K."));
    QCOMPARE(child<QLabel>(&w, "lblLabels_4")->text(), QStringLiteral("Reference number:"));
    QList<QAction *> actions = w.findChildren<QAction *>(QStringLiteral("mnuLingua"));
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("&Language Setup"));
    OffsetLingua = 0;
}

void TestStartup::createDatabase()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    const QString target = wp.work + QStringLiteral("/archivio");
    platform::CommonDialog::queueChoice(target);
    w.mnuCrea_Click();
    const auto asked = platform::CommonDialog::asked().last();
    QVERIFY(asked.save);
    QCOMPARE(asked.title, rawText(115));
    QCOMPARE(asked.filter, rawText(116));
    QCOMPARE(NomeDatabase, target + QStringLiteral(".mdb"));
    QString ini;
    QVERIFY(settings::readDatabaseIni(wp.work, &ini));
    QCOMPARE(ini, target + QStringLiteral(".mdb"));
    QCOMPARE(w.Data1()->databaseName(), NomeDatabase);
    auto d = engine::Database::open(NomeDatabase);
    QVERIFY(d);
    const auto def = d->tableDef(QStringLiteral("Zelvarino"));
    QVERIFY(def);
    QCOMPARE(def->fields.size(), 10);
    QCOMPARE(entryCount(NomeDatabase), 0);
}

void TestStartup::createDatabaseRefusals()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    const QString inUse = NomeDatabase;

    // The database in use: 802, nothing changes.
    platform::CommonDialog::queueChoice(inUse);
    w.mnuCrea_Click();
    QCOMPARE(MessageBox::lastShown().text, rawText(802));
    QCOMPARE(NomeDatabase, inUse);

    // Another file: 800 path 801; No leaves it untouched.
    const QString other = wp.work + QStringLiteral("/altro.txt");
    const QString completed = wp.work + QStringLiteral("/altro.mdb");
    QFile f(completed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    MessageBox::setNextAnswer(MessageBox::AnswerNo);
    platform::CommonDialog::queueChoice(other);
    w.mnuCrea_Click();
    QCOMPARE(MessageBox::lastShown().text, rawText(800) + u' ' + completed + u' ' + rawText(801));
    QCOMPARE(MessageBox::lastShown().buttons, MessageBox::YesNo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
    f.close();
    QCOMPARE(NomeDatabase, inUse);

    // Yes replaces it with a new register.
    MessageBox::setNextAnswer(MessageBox::AnswerYes);
    platform::CommonDialog::queueChoice(other);
    w.mnuCrea_Click();
    QCOMPARE(NomeDatabase, completed);
    QCOMPARE(entryCount(completed), 0);

    // A cancel and the bare pattern stop without a change.
    platform::CommonDialog::queueCancel();
    w.mnuCrea_Click();
    platform::CommonDialog::queueChoice(QStringLiteral("*.mdb"));
    w.mnuCrea_Click();
    QCOMPARE(NomeDatabase, completed);
}

void TestStartup::selectDatabase()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    const QString chosen = wp.work + QStringLiteral("/qualunque.mdb");
    platform::CommonDialog::queueChoice(chosen);
    w.mnuSeleziona_Click();
    QCOMPARE(platform::CommonDialog::asked().last().title, rawText(117));
    QVERIFY(!platform::CommonDialog::asked().last().save);
    QCOMPARE(NomeDatabase, chosen);
    QString ini;
    QVERIFY(settings::readDatabaseIni(wp.work, &ini));
    QCOMPARE(ini, chosen);
    QCOMPARE(w.Modo(), 0);
    platform::CommonDialog::queueCancel();
    w.mnuSeleziona_Click();
    QCOMPARE(NomeDatabase, chosen);
}

void TestStartup::helpFollowsLanguage()
{
    Workplace wp;
    wp.configure();
    frmZelvarino w;
    w.Avvia(QString());
    w.mnuHelp_Click();
    OffsetLingua = 1000;
    w.mnuHelp_Click();
    OffsetLingua = 0;
    QCOMPARE(platform::HelpViewer::opened(), QStringList({QStringLiteral("zelv_ita.hlp"), QStringLiteral("zelv_eng.hlp")}));
}

// Every caption fits its control in both languages; with ZELVAR_SHOTS set
// the window is also saved as a picture there.
void TestStartup::captionsFitInBothLanguages()
{
    Workplace wp;
    wp.configure();
    Workplace::addRow(wp.db, QStringLiteral("Rossi Mario"), QDate(2026, 3, 2), QStringLiteral("1"), 41,
                      QStringLiteral("2"), true, QStringLiteral("Studio Bianchi & Associati"));
    Workplace::addRow(wp.db, QStringLiteral("Verdi Anna"), QDate(2026, 3, 3), QStringLiteral("2"), 17);
    for (const qint16 offset : {qint16(0), qint16(1000)}) {
        OffsetLingua = offset;
        settings::writeSetting(QStringLiteral("LinguaCorrente"), QString::number(offset));
        frmZelvarino w;
        w.Avvia(QString());
        button(&w, "cmdRicerca")->click();
        button(&w, "cmdConferma")->click();
        QCOMPARE(w.Modo(), 9);
        const QRect area = w.centralWidget()->rect();
        for (QWidget *c : w.centralWidget()->findChildren<QWidget *>()) {
            if (!c->isVisibleTo(&w) || c->parentWidget() != w.centralWidget())
                continue;
            QVERIFY2(area.contains(c->geometry()), qPrintable(c->objectName()));
        }
        for (QAbstractButton *b : w.centralWidget()->findChildren<QAbstractButton *>()) {
            if (!b->isVisibleTo(&w) || b->text().isEmpty())
                continue;
            const int need = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&'));
            const QStyle *st = b->style();
            int indicator = 8; // a push button's frame
            if (qobject_cast<QRadioButton *>(b))
                indicator = st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
                    + st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
            else if (qobject_cast<QCheckBox *>(b))
                indicator = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b)
                    + st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
            const int room = b->width() - indicator;
            QVERIFY2(need <= room, qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                                  .arg(b->objectName(), b->text()).arg(need).arg(room)));
        }
        for (QLabel *l : w.centralWidget()->findChildren<QLabel *>()) {
            if (!l->isVisibleTo(&w) || l->wordWrap() || l->text().isEmpty())
                continue;
            const int need = l->fontMetrics().horizontalAdvance(l->text());
            QVERIFY2(need <= l->width(), qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                                        .arg(l->objectName(), l->text()).arg(need).arg(l->width())));
        }
        const QString shots = qEnvironmentVariable("ZELVAR_SHOTS");
        if (!shots.isEmpty())
            w.grab().save(shots + QStringLiteral("/main_%1.png").arg(offset == 0 ? "it" : "en"));
    }
    OffsetLingua = 0;
}

// The menu commands reach their windows with the values in use.
void TestStartup::menusOpenTheirWindows()
{
    Workplace wp;
    wp.configure(true, false);
    frmZelvarino w;
    w.Avvia(QString());
    // A database selected after start-up is the one the print dialog gets.
    const QString other = wp.work + QStringLiteral("/altro.mdb");
    Workplace::createRegister(other);
    platform::CommonDialog::queueChoice(other);
    w.mnuSeleziona_Click();
    w.mnuStampaElenchi_Click();
    Elenchi *e = Elenchi::existing();
    QVERIFY(e);
    QVERIFY(e->isVisible());
    QCOMPARE(e->databaseName(), other);
    w.mnuStampaElenchi_Click();
    QCOMPARE(Elenchi::existing(), e); // one instance
    e->close();

    w.mnuVideoscrittura_Click();
    QWidgetList settingsDialog;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("frmImpostaVideoscrittura") && t->isVisible())
            settingsDialog << t;
    QCOMPARE(settingsDialog.size(), 1);
    QVERIFY(!settingsDialog.first()->isModal());
    settingsDialog.first()->close();

    // The parameters dialog sets the switches of this window.
    const auto parametri = whenModalOpens<Parametri>([](Parametri *d) {
        d->findChild<QCheckBox *>(QStringLiteral("chk2"))->setChecked(true);
        d->findChild<QPushButton *>(QStringLiteral("cmdConferma"))->click();
    });
    w.mnuFileImpostaParametri_Click();
    QVERIFY(parametri->finished);
    QVERIFY(w.ZelvarinoPerAnno());
    QVERIFY(w.ZelvarinoInOut());
    bool perAnno = false, inOut = false;
    QVERIFY(settings::readParametriIni(wp.work, &perAnno, &inOut));
    QVERIFY(perAnno && inOut);

    QString aboutText;
    const auto about = whenModalOpens<frmInformazioniSu>([&aboutText](frmInformazioniSu *d) {
        aboutText = d->findChild<QLabel *>(QStringLiteral("lblInformazioni"))->text();
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    w.mnuInfo_Click();
    QVERIFY(about->finished);
    QVERIFY2(aboutText.endsWith(rawText(865) + u' ' + other), qPrintable(aboutText));
    QCOMPARE(w.Modo(), 0);
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
