// Language dialog and the start-up language step.
#include "ModalDialogs.h"
#include "dialogs/Flags.h"
#include "dialogs/frmSelezionaLingua.h"
#include "resources/Strings.h"
#include "settings/SettingsStore.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace zelvar;
using zelvar::testing::whenModalOpens;

namespace {
const QString kValue = QStringLiteral("LinguaCorrente");
// Serves as the default for readSetting, so a value that was never stored can be told from one
// stored as an empty string. In the rows of startup() it also means that nothing is written
// beforehand.
const QString kUnset = QStringLiteral("<unset>");

// Ends the program when the option is missing: a function that returns a value cannot use QVERIFY,
// whose failure is a bare return, and the callers use the pointer unchecked.
QRadioButton *option(QWidget *dlg, const char *name)
{
    auto *o = dlg->findChild<QRadioButton *>(QLatin1String(name));
    if (!o)
        qFatal("option %s missing", name);
    return o;
}

QPushButton *okButton(QWidget *dlg)
{
    auto *b = dlg->findChild<QPushButton *>(QStringLiteral("cmdOK"));
    if (!b)
        qFatal("cmdOK missing");
    return b;
}

// Gives an empty string when no option is set. Should several be set at once, all their names
// appear, so a comparison with a single name fails.
QString checkedOption(QWidget *dlg)
{
    QStringList on;
    for (const char *n : {"optItaliano", "optInglese", "optUSA"})
        if (option(dlg, n)->isChecked())
            on << QLatin1String(n);
    return on.join(u',');
}
} // namespace

class TestLingua : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startup_data();
    void startup();
    void firstStartShowsEnglishTexts();
    void italianWhileEnglishSwitchesAtOnce();
    void englishReopensAsUsa();
    void okWithNothingSelectedKeepsOffset();
    void realModalLoop_data();
    void realModalLoop();
    void fixedCaptionsAndTabOrder();
    void flagsAreDrawn();

private:
    QTemporaryDir *m_store = nullptr;
};

// Each test and each data row gets an empty settings folder of its own, set before anything is
// read, so stored languages neither carry over nor touch the user's settings.
void TestLingua::init()
{
    m_store = new QTemporaryDir;
    QVERIFY(m_store->isValid());
    settings::setStoreDirForTests(m_store->path());
    OffsetLingua = 0;
}

// Deleting the object removes the folder from disk. The store keeps pointing at the removed path
// until the next init() sets a new one.
void TestLingua::cleanup()
{
    delete m_store;
    m_store = nullptr;
}

// stored value before start-up, how the user answers the dialog (if it opens)
// -> whether it opened, what it preselected, what is stored after, the offset.
void TestLingua::startup_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("answer"); // "ok", "close", or an option to pick before OK
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("callbacks");

    // OK without a pick accepts the preselected option. "English" and "English / USA" both store
    // 1000, so these two rows end alike.
    QTest::newRow("never chosen, OK") << kUnset << "ok" << true << "optUSA" << "1000" << 1000 << 1;
    QTest::newRow("never chosen, Italiano") << kUnset << "optItaliano" << true << "optUSA" << "0" << 0 << 1;
    QTest::newRow("never chosen, English") << kUnset << "optInglese" << true << "optUSA" << "1000" << 1000 << 1;
    // Closing the window is no choice: the stored value stays as it was, even an invalid one, the
    // offset stays 0 and the callback does not run.
    QTest::newRow("never chosen, close box") << kUnset << "close" << true << "optUSA" << kUnset << 0 << 0;
    QTest::newRow("stored 7, OK") << "7" << "ok" << true << "optUSA" << "1000" << 1000 << 1;
    QTest::newRow("stored 7, close box") << "7" << "close" << true << "optUSA" << "7" << 0 << 0;
    QTest::newRow("stored MAI, close box") << "MAI" << "close" << true << "optUSA" << "MAI" << 0 << 0;
    QTest::newRow("stored empty, Italiano") << "" << "optItaliano" << true << "optUSA" << "0" << 0 << 1;
    // The stored text must match exactly: with a leading blank, 1000 does not count as a language
    // and the dialog opens.
    QTest::newRow("stored with blank") << " 1000" << "close" << true << "optUSA" << " 1000" << 0 << 0;
    // A valid stored value is applied without the dialog and without the callback, which runs only
    // after a choice made with OK.
    QTest::newRow("stored 0") << "0" << "" << false << "" << "0" << 0 << 0;
    QTest::newRow("stored 1000") << "1000" << "" << false << "" << "1000" << 1000 << 0;
}

void TestLingua::startup()
{
    QFETCH(QString, stored);
    QFETCH(QString, answer);
    QFETCH(bool, dialogShown);
    QFETCH(QString, preselected);
    QFETCH(QString, storedAfter);
    QFETCH(int, offset);
    QFETCH(int, callbacks);

    if (stored != kUnset)
        settings::writeSetting(kValue, stored);

    QString seenPreselection;
    // The answer has to be arranged before the start-up call, which does not return while the
    // dialog is open. The handler refers to local variables, so it must run within this function.
    const auto run = whenModalOpens<frmSelezionaLingua>([&](frmSelezionaLingua *dlg) {
        seenPreselection = checkedOption(dlg);
        if (answer == QLatin1String("close")) {
            dlg->close();
            return;
        }
        if (answer != QLatin1String("ok"))
            option(dlg, answer.toLatin1().constData())->click();
        okButton(dlg)->click();
    });
    int calls = 0;
    lingua::applyStartupLanguage(nullptr, [&] { ++calls; });

    QCOMPARE(run->opened, dialogShown);
    if (dialogShown)
        QVERIFY(run->finished);
    // In the rows where no dialog opens the handler never runs, so this string is still empty, as
    // those rows expect.
    QCOMPARE(seenPreselection, preselected);
    QCOMPARE(settings::readSetting(kValue, kUnset), storedAfter);
    QCOMPARE(int(OffsetLingua), offset);
    QCOMPARE(calls, callbacks);
}

// init() leaves the offset at Italian, yet with no stored language the dialog must already open in
// English. The callback reads its caption through text(), so the new offset has to be in force
// before the callback runs.
void TestLingua::firstStartShowsEnglishTexts()
{
    QString title;
    const auto run = whenModalOpens<frmSelezionaLingua>([&](frmSelezionaLingua *dlg) {
        title = dlg->windowTitle();
        okButton(dlg)->click();
    });
    QString mainCaption;
    lingua::applyStartupLanguage(nullptr, [&] { mainCaption = text(31); });
    QVERIFY(run->finished);
    QCOMPARE(title, QStringLiteral("Language select"));
    QCOMPARE(mainCaption, QStringLiteral("Zelvar Management"));
}

void TestLingua::italianWhileEnglishSwitchesAtOnce()
{
    settings::writeSetting(kValue, QStringLiteral("1000"));
    OffsetLingua = 1000;
    // No language has the offset -1, so this value would remain if the callback were not called.
    int offsetSeen = -1;
    QString captionSeen;
    frmSelezionaLingua chooser(nullptr, [&] {
        offsetSeen = OffsetLingua;
        captionSeen = text(31);
    });
    chooser.show();
    option(&chooser, "optItaliano")->click();
    // The click does all its work before returning, with no modal loop: offset, callback, stored
    // value and closing can be checked right after it.
    okButton(&chooser)->click();

    QCOMPARE(offsetSeen, 0);
    QCOMPARE(captionSeen, QStringLiteral("Gestione Zelvarino"));
    QCOMPARE(settings::readSetting(kValue, kUnset), QStringLiteral("0"));
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.result(), int(QDialog::Accepted));

    // A new window takes title and preselection from the current offset, now 0.
    frmSelezionaLingua reopened(nullptr, {});
    QCOMPARE(reopened.windowTitle(), QStringLiteral("Selezione lingua"));
    QCOMPARE(checkedOption(&reopened), QStringLiteral("optItaliano"));
}

// Both English options lead to offset 1000, so the choice between them is not kept: a window
// opened at 1000 preselects "English / USA", even after "English" was picked.
void TestLingua::englishReopensAsUsa()
{
    {
        frmSelezionaLingua dlg(nullptr, {});
        QCOMPARE(checkedOption(&dlg), QStringLiteral("optItaliano"));
        option(&dlg, "optInglese")->click();
        okButton(&dlg)->click();
    }
    QCOMPARE(int(OffsetLingua), 1000);
    QCOMPARE(settings::readSetting(kValue, kUnset), QStringLiteral("1000"));
    frmSelezionaLingua again(nullptr, {});
    QCOMPARE(checkedOption(&again), QStringLiteral("optUSA"));
}

void TestLingua::okWithNothingSelectedKeepsOffset()
{
    // Only an offset the program never sets leaves every option clear.
    OffsetLingua = 7;
    frmSelezionaLingua dlg(nullptr, {});
    QCOMPARE(checkedOption(&dlg), QString());
    // With no option set, OK stores the offset as it stands, here 7. startup() has rows showing
    // that such a value makes the dialog open again at the next start.
    okButton(&dlg)->click();
    QCOMPARE(int(OffsetLingua), 7);
    QCOMPARE(settings::readSetting(kValue, kUnset), QStringLiteral("7"));
}

// The real exec() path, answered from inside the modal loop.
void TestLingua::realModalLoop_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<int>("offset");
    QTest::newRow("OK") << true << "1000" << 1000;
    QTest::newRow("close box") << false << kUnset << 0;
}

void TestLingua::realModalLoop()
{
    QFETCH(bool, pressOk);
    QFETCH(QString, storedAfter);
    QFETCH(int, offset);

    bool wasModal = false;
    const auto run = whenModalOpens<frmSelezionaLingua>([&](frmSelezionaLingua *w) {
        wasModal = w->isModal();
        if (pressOk)
            okButton(w)->click();
        else
            w->close();
    });
    // No callback is given, so the OK row also checks that a choice goes through with nothing to
    // call.
    lingua::applyStartupLanguage(nullptr, {});
    QVERIFY(run->finished);
    QVERIFY(wasModal);
    QCOMPARE(settings::readSetting(kValue, kUnset), storedAfter);
    QCOMPARE(int(OffsetLingua), offset);
}

void TestLingua::fixedCaptionsAndTabOrder()
{
    // Option names and the OK caption must be the same in both languages; only the window title is
    // translated.
    for (qint16 lang : {qint16(0), qint16(1000)}) {
        OffsetLingua = lang;
        frmSelezionaLingua dlg(nullptr, {});
        QCOMPARE(option(&dlg, "optItaliano")->text(), QStringLiteral("Italiano"));
        QCOMPARE(option(&dlg, "optInglese")->text(), QStringLiteral("English"));
        QCOMPARE(option(&dlg, "optUSA")->text(), QStringLiteral("English / USA"));
        QCOMPARE(okButton(&dlg)->text(), QStringLiteral("OK"));
        QCOMPARE(option(&dlg, "optUSA")->font().pointSizeF(), 9.75);

        QStringList chain;
        QWidget *w = okButton(&dlg);
        // The walk follows the focus ring from the OK button until it is back there, keeping the
        // widgets that Tab can reach.
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != okButton(&dlg));
        QCOMPARE(chain, QStringList({u"cmdOK"_s, u"optUSA"_s, u"optInglese"_s, u"optItaliano"_s}));
    }
}

void TestLingua::flagsAreDrawn()
{
    // Sample a few points of each flag: the bands and crosses that make it recognisable.
    const QImage it = flags::italianFlag().toImage();
    const QImage gb = flags::britishFlag().toImage();
    const QImage us = flags::usFlag().toImage();
    // The size is checked first, since the points sampled below are only valid in a picture of 32
    // by 32.
    for (const QImage *img : {&it, &gb, &us}) {
        QCOMPARE(img->size(), QSize(32, 32));
        QCOMPARE(qAlpha(img->pixel(16, 1)), 0); // transparent above the flag
    }
    // Each channel may differ by up to 39, so blended edges and small changes of shade pass: a
    // green of 0x92, which is 146, is accepted from 107 to 185.
    const auto isColour = [](QRgb px, int r, int g, int b) {
        return qAbs(qRed(px) - r) < 40 && qAbs(qGreen(px) - g) < 40 && qAbs(qBlue(px) - b) < 40;
    };
    QVERIFY(isColour(it.pixel(6, 16), 0x00, 0x92, 0x46));
    QVERIFY(isColour(it.pixel(16, 16), 0xF1, 0xF2, 0xF1));
    QVERIFY(isColour(it.pixel(26, 16), 0xCE, 0x2B, 0x37));

    QVERIFY(isColour(gb.pixel(16, 16), 0xC8, 0x10, 0x2E)); // centre of the cross
    QVERIFY(isColour(gb.pixel(16, 8), 0xC8, 0x10, 0x2E));  // upright of the cross
    QVERIFY(isColour(gb.pixel(11, 8), 0x01, 0x21, 0x69));  // blue field between the arms
    QVERIFY(isColour(gb.pixel(21, 24), 0x01, 0x21, 0x69));
    // The blue field has almost no red (0x01), while white and the red of the cross both have far
    // more than 150, so either part of the saltire passes.
    QVERIFY(qRed(gb.pixel(4, 8)) > 150); // on the saltire, not the blue field

    QVERIFY(isColour(us.pixel(26, 6), 0xB2, 0x22, 0x34));  // top stripe is red
    QVERIFY(isColour(us.pixel(26, 25), 0xB2, 0x22, 0x34)); // bottom stripe is red
    const QRgb canton = us.pixel(5, 10);
    // Compares the channels instead of an exact colour. A red stripe fails, with blue 52 against
    // red 178, and so does plain white, where the two are equal.
    QVERIFY(qBlue(canton) > qRed(canton) + 20);
    int lightRows = 0; // the white stripes between the red ones
    // Goes down one column to the right of the canton, from the top stripe to the bottom one. The
    // red stripes have a green value near 34, so a value above 120 marks a light row.
    for (int y = 6; y < 26; ++y)
        lightRows += qGreen(us.pixel(26, y)) > 120 ? 1 : 0;
    QVERIFY(lightRows >= 4);
}

QTEST_MAIN(TestLingua)
#include "test_lingua.moc"
