// About box: the information text and the window.
#include "dialogs/frmInformazioniSu.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace zelvar;

class TestInformazioni : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void text_data();
    void text();
    void noDatabase();
    void version_data();
    void version();
    void windowShowsTextAndCloses_data();
    void windowShowsTextAndCloses();
    void builtAfreshAtEveryOpening();
};

// Runs before each test function and each data row, so a test that sets none of these globals
// starts in Italian, at version 2.21 and with no database name.
void TestInformazioni::init()
{
    OffsetLingua = 0;
    VersioneProgramma = 221;
    NomeDatabase.clear();
}

// Qt Test calls this after a failed row too, so a locale changed by a test does not reach the next
// one.
void TestInformazioni::cleanup()
{
    QLocale::setDefault(QLocale::system());
    OffsetLingua = 0;
}

// The four rows cross language and locale: the offset picks the words and the default locale picks
// the decimal separator, independently of each other. English texts under an Italian locale
// therefore still read 2,21.
void TestInformazioni::text_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("versionLine");
    QTest::addColumn<QString>("databaseLine");

    QTest::newRow("Italian, Italian separator") << 0 << "it_IT"
        << "Gestione Zelvarino. Versione 2,21  (32 bit - Windows 95 / NT)"
        << "Attuale database in uso: /dati/registro 2024.sqlite";
    QTest::newRow("Italian, English separator") << 0 << "en_US"
        << "Gestione Zelvarino. Versione 2.21  (32 bit - Windows 95 / NT)"
        << "Attuale database in uso: /dati/registro 2024.sqlite";
    QTest::newRow("English, English separator") << 1000 << "en_US"
        << "Zelvar Management. Version 2.21  (32 bit - Windows 95 / NT)"
        << "Current database is: /dati/registro 2024.sqlite";
    QTest::newRow("English, Italian separator") << 1000 << "it_IT"
        << "Zelvar Management. Version 2,21  (32 bit - Windows 95 / NT)"
        << "Current database is: /dati/registro 2024.sqlite";
}

void TestInformazioni::text()
{
    QFETCH(int, offset);
    QFETCH(QString, locale);
    QFETCH(QString, versionLine);
    QFETCH(QString, databaseLine);

    OffsetLingua = qint16(offset);
    QLocale::setDefault(QLocale(locale));
    NomeDatabase = QStringLiteral("/dati/registro 2024.sqlite");

    // The supplier lines are ours to word; the rest is fixed.
    QString contact;
    for (int id : {860, 861, 862, 863, 859}) {
        // The expected text is built from the same string table as the real one, so a missing
        // string would be empty on both sides and pass unnoticed without this check.
        QVERIFY2(!rawText(id + offset).isEmpty(), qPrintable(QString::number(id + offset)));
        contact += rawText(id + offset) + u'\r';
    }
    // Each contact line already ends in a carriage return, so the one added here makes a blank
    // line before the version; the double return makes another before the database.
    const QString expected = contact + u'\r' + versionLine + QStringLiteral("\r\r") + databaseLine;
    QCOMPARE(frmInformazioniSu::testoInformazioni(), expected);
}

// init() has cleared the database name, so the last line must keep its label with the trailing
// blank and nothing after it.
void TestInformazioni::noDatabase()
{
    for (qint16 lang : {qint16(0), qint16(1000)}) {
        OffsetLingua = lang;
        const QString t = frmInformazioniSu::testoInformazioni();
        const QString last = lang == 0 ? QStringLiteral("\r\rAttuale database in uso: ")
                                       : QStringLiteral("\r\rCurrent database is: ");
        QVERIFY2(t.endsWith(last), qPrintable(t));
    }
}

void TestInformazioni::version_data()
{
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("italian");
    QTest::newRow("221") << 221 << "2.21" << "2,21";
    QTest::newRow("200") << 200 << "2.00" << "2,00";
    QTest::newRow("205") << 205 << "2.05" << "2,05";
    // No zero is written before the separator below one, yet two decimals are kept: 7 gives .07
    // and 0 gives .00.
    QTest::newRow("below one") << 7 << ".07" << ",07";
    QTest::newRow("zero") << 0 << ".00" << ",00";
    QTest::newRow("three integer digits") << 12345 << "123.45" << "123,45";
}

// The same number is formatted under two default locales while the language offset stays 0, which
// shows that the separator follows the locale in force at the call.
void TestInformazioni::version()
{
    QFETCH(int, hundredths);
    QFETCH(QString, english);
    QFETCH(QString, italian);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(frmInformazioniSu::formatVersione(hundredths), english);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QCOMPARE(frmInformazioniSu::formatVersione(hundredths), italian);
}

void TestInformazioni::windowShowsTextAndCloses_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("title");
    QTest::newRow("Italian") << 0 << "Informazioni su";
    QTest::newRow("English") << 1000 << "About";
}

void TestInformazioni::windowShowsTextAndCloses()
{
    QFETCH(int, offset);
    QFETCH(QString, title);
    OffsetLingua = qint16(offset);
    // A path that looks like markup is shown as it stands.
    NomeDatabase = QStringLiteral("/tmp/<b>reg</b>.sqlite");

    frmInformazioniSu dlg;
    QCOMPARE(dlg.windowTitle(), title);
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    auto *lbl = dlg.findChild<QLabel *>(QStringLiteral("lblInformazioni"));
    QVERIFY(ok && lbl);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // The information text separates its lines with carriage returns; the label must hold line
    // feeds in their place.
    QCOMPARE(lbl->text(), frmInformazioniSu::testoInformazioni().replace(u'\r', u'\n'));
    QCOMPARE(lbl->textFormat(), Qt::PlainText);
    QVERIFY(lbl->wordWrap());

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    ok->click();
    QVERIFY(!dlg.isVisible());
    // The window is opened with show() and not exec(), so the outcome of the click is read from
    // result().
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

// The text is taken from the global at construction. The first box is gone before the name
// changes, so the second shows the new path only if it composes its own text.
void TestInformazioni::builtAfreshAtEveryOpening()
{
    NomeDatabase = QStringLiteral("/a/primo.sqlite");
    {
        frmInformazioniSu first;
        QVERIFY(first.findChild<QLabel *>(QStringLiteral("lblInformazioni"))->text().endsWith(u"/a/primo.sqlite"));
    }
    NomeDatabase = QStringLiteral("/b/secondo.sqlite");
    frmInformazioniSu second;
    QVERIFY(second.findChild<QLabel *>(QStringLiteral("lblInformazioni"))->text()
                .endsWith(QStringLiteral("in uso: /b/secondo.sqlite")));
}

QTEST_MAIN(TestInformazioni)
#include "test_informazioni.moc"
