/*
 * Feeds typed dates, numbers and times to the input checks and compares the verdicts, and for
 * times also the rewritten text, with tables of expected results. A slot ending in _data fills the
 * rows, then the slot of the same name without the suffix runs once for each row and fetches the
 * columns by name. The default QLocale is state shared by the whole run: it is set to Italian
 * before the first test, changed for each row of acceptedDateForms and then set back. The
 * VerificaData rows count on it, while parseUserDate and the round trip pass a locale of their
 * own.
 */
#include <QtTest>

#include "util/Checks.h"
#include "util/Dates.h"

using namespace zelvar;
using namespace Qt::StringLiterals;

// Qt Test finds the tests through the meta-object: private slots run in the order they are
// declared, apart from initTestCase and the _data slots, which it calls at their own moments.
class TestChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // VerificaData is given no locale, so the order of day and month comes from the default one.
    // Without this line a row such as 251297 would depend on the settings of the machine running
    // the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }

    // The forms a refused date's message names are those the check takes,
    // in the locale's order: eight digits are no year-first form.
    void acceptedDateForms_data()
    {
        // The names and types of the columns must match the QFETCH lines in the test itself; a
        // plain literal such as "it_IT" is stored as a QString.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QStringList>("examples");
        // The letters are the ones the test passes in: g for day, m for month, a for year. 31
        // January is a telling example, since 31 can't be a month and a swapped order shows at
        // once.
        QTest::newRow("it") << "it_IT" << QStringList{u"ggmmaa"_s, u"ggmmaaaa"_s, u"gg/mm/aa"_s, u"gg/mm/aaaa"_s}
                            << QStringList{u"310126"_s, u"31012026"_s, u"31/01/26"_s, u"31/01/2026"_s};
        QTest::newRow("us") << "en_US" << QStringList{u"mmggaa"_s, u"mmggaaaa"_s, u"mm/gg/aa"_s, u"mm/gg/aaaa"_s}
                            << QStringList{u"013126"_s, u"01312026"_s, u"01/31/26"_s, u"01/31/2026"_s};
        // Three forms are expected here, not four, and comparing the whole lists also catches an
        // extra one. The long form has its separators after the fourth and seventh characters,
        // 2026/01/31, instead of after the second and fifth.
        QTest::newRow("year first") << "sv_SE" << QStringList{u"aammgg"_s, u"aa/mm/gg"_s, u"aaaa/mm/gg"_s}
                                    << QStringList{u"260131"_s, u"26/01/31"_s, u"2026/01/31"_s};
    }
    void acceptedDateForms()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, examples);
        // Must come before the calls below, as neither acceptedDateForms nor VerificaData receives
        // a locale.
        QLocale::setDefault(QLocale(locale));
        QStringList gotPatterns, gotExamples;
        // The zelvar:: prefix is needed because this slot has the same name and would hide the
        // function; parseUserDate is qualified below for the same reason.
        for (const DateForm &f : zelvar::acceptedDateForms(u'g', u'm', u'a', QDate(2026, 1, 31))) {
            gotPatterns << f.pattern;
            gotExamples << f.example;
            // Ties the two functions together: an example offered to the user has to pass the
            // check that refused the date.
            QVERIFY2(VerificaData(f.example), qPrintable(f.example));
        }
        // Set back ahead of the two comparisons, because a failing QCOMPARE returns from the
        // function at once and later tests would run under this row's locale.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        QCOMPARE(gotPatterns, patterns);
        QCOMPARE(gotExamples, examples);
    }

    // Two-digit years split at 30: 0 to 29 belong to the 2000s and 30 to 99 to the 1900s, so 29
    // gives 2029 and 30 gives 1930. A number that already has its century, like 1997, comes back
    // unchanged.
    void windowing_data()
    {
        QTest::addColumn<int>("two");
        QTest::addColumn<int>("year");
        QTest::newRow("00") << 0 << 2000;
        QTest::newRow("29") << 29 << 2029;
        QTest::newRow("30") << 30 << 1930;
        QTest::newRow("97") << 97 << 1997;
        QTest::newRow("99") << 99 << 1999;
        QTest::newRow("outside stays") << 1997 << 1997;
    }
    void windowing()
    {
        QFETCH(int, two);
        QFETCH(int, year);
        QCOMPARE(windowYear(two), year);
    }

    void parseUserDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected"); // invalid = rejected

        const QString it = QStringLiteral("it_IT"), gb = QStringLiteral("en_GB"),
                      us = QStringLiteral("en_US"), de = QStringLiteral("de_DE");
        QTest::newRow("it d/m/yy") << it << "25/12/97" << QDate(1997, 12, 25);
        QTest::newRow("it d/m/yyyy") << it << "25/12/1997" << QDate(1997, 12, 25);
        QTest::newRow("it single digits") << it << "1/2/03" << QDate(2003, 2, 1);
        QTest::newRow("it dashes") << it << "25-12-1997" << QDate(1997, 12, 25);
        QTest::newRow("it dots") << it << "25.12.29" << QDate(2029, 12, 25);
        // The two-digit 30 goes through the window and becomes 1930, while the four-digit 2030 in
        // the next row is taken as written.
        QTest::newRow("it window 30") << it << "01/01/30" << QDate(1930, 1, 1);
        QTest::newRow("it 4-digit 2030") << it << "01/01/2030" << QDate(2030, 1, 1);
        // The same text is read twice: 3 April under en_GB here, 4 March under en_US in the next
        // row.
        QTest::newRow("gb d/m") << gb << "03/04/2001" << QDate(2001, 4, 3);
        QTest::newRow("us m/d") << us << "03/04/2001" << QDate(2001, 3, 4);
        QTest::newRow("us m/d yy") << us << "12/25/97" << QDate(1997, 12, 25);
        // 25 is no month, and the parser must refuse it instead of swapping day and month to make
        // a date.
        QTest::newRow("us day 25 as month") << us << "25/12/97" << QDate();
        QTest::newRow("de d.m") << de << "03.04.01" << QDate(2001, 4, 3);
        QTest::newRow("31 Feb") << it << "31/02/97" << QDate();
        // 2000 is divisible by 400 and so a leap year; 1900, in the next row, is divisible by 100
        // only and has no 29 February.
        QTest::newRow("29 Feb leap") << it << "29/02/2000" << QDate(2000, 2, 29);
        QTest::newRow("29 Feb not leap") << it << "29/02/1900" << QDate();
        QTest::newRow("month 13") << it << "01/13/97" << QDate();
        QTest::newRow("day 0") << it << "00/12/97" << QDate();
        // Slash, dash and dot are all taken under the Italian locale, but the same one must stand
        // in both places, with exactly three parts around them and no empty part.
        QTest::newRow("doubled separators") << it << "1//1//97" << QDate();
        QTest::newRow("mixed separators") << it << "25/12-97" << QDate();
        QTest::newRow("two parts") << it << "25/12" << QDate();
        QTest::newRow("four parts") << it << "25/12/97/1" << QDate();
        QTest::newRow("three-digit year") << it << "25/12/997" << QDate();
        QTest::newRow("three-digit day") << it << "025/12/97" << QDate();
        QTest::newRow("leading blank") << it << " 25/12/97" << QDate();
        QTest::newRow("trailing blank") << it << "25/12/97 " << QDate();
        QTest::newRow("inner blank") << it << "25/ 12/97" << QDate();
        QTest::newRow("letters") << it << "ab/cd/ef" << QDate();
        QTest::newRow("sign") << it << "+1/12/97" << QDate();
        // These are the digits 2 and 5 in Arabic script, which QChar::isDigit() accepts; only 0 to
        // 9 may pass.
        QTest::newRow("arabic-indic digits") << it << QString::fromUtf8("\u0662\u0665/12/97") << QDate();
        QTest::newRow("empty") << it << "" << QDate();
        // Separators are required here, although the same six digits pass VerificaData in its
        // ddmmyy row.
        QTest::newRow("no separator") << it << "251297" << QDate();
    }
    void parseUserDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const std::optional<QDate> got = zelvar::parseUserDate(text, QLocale(locale));
        if (!expected.isValid()) {
            // An invalid date in the row stands for a refusal, so the optional must be empty; if
            // it isn't, the message shows the date that came back.
            QVERIFY2(!got.has_value(), qPrintable(got ? got->toString(Qt::ISODate) : QString()));
        } else {
            QVERIFY(got.has_value());
            QCOMPARE(*got, expected);
        }
    }

    void formatRoundTrip_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("shown");
        QTest::newRow("it") << "it_IT" << QDate(1997, 12, 5) << "05/12/1997";
        QTest::newRow("gb") << "en_GB" << QDate(2031, 1, 9) << "09/01/2031";
        QTest::newRow("us") << "en_US" << QDate(1930, 7, 4) << "07/04/1930";
        QTest::newRow("de") << "de_DE" << QDate(2029, 12, 31) << "31.12.2029";
        QTest::newRow("iso-like locale") << "ja_JP" << QDate(1905, 3, 2) << "1905/03/02";
        // Shows why the year is written with four digits: as 01/06/50 it would be read back
        // through the window as 1950.
        QTest::newRow("old century kept") << "it_IT" << QDate(1850, 6, 1) << "01/06/1850";
    }
    void formatRoundTrip()
    {
        QFETCH(QString, locale);
        QFETCH(QDate, date);
        QFETCH(QString, shown);
        const QLocale loc(locale);
        QCOMPARE(formatUserDate(date, loc), shown);
        const std::optional<QDate> back = zelvar::parseUserDate(shown, loc);
        QVERIFY(back.has_value());
        QCOMPARE(*back, date);
    }
    // QDate() is not a valid date. Its empty text is refused by parseUserDate, so such a date has
    // no round trip.
    void formatInvalidIsEmpty() { QCOMPARE(formatUserDate(QDate()), QString()); }

    void soloCifre_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Empty text passes, since it holds nothing but digits; a caller that needs a number has
        // to test for emptiness itself.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("digits") << "0123456789" << true;
        QTest::newRow("12a") << "12a" << false;
        QTest::newRow("leading blank") << " 12" << false;
        QTest::newRow("trailing blank") << "12 " << false;
        QTest::newRow("sign") << "-12" << false;
        QTest::newRow("decimal point") << "1.2" << false;
        // QChar::isNumber() is true for this character and for the one in the next row, so a check
        // built on it would let both through.
        QTest::newRow("superscript two") << QString::fromUtf8("1\u00b2") << false;
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0663") << false;
    }
    void soloCifre()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // The copy proves that the check leaves its argument alone; verificaData does the same,
        // while VerificaOra is expected to rewrite its text.
        const QString before = text;
        QCOMPARE(SoloCifre(text), ok);
        QCOMPARE(text, before);
    }

    void verificaData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // The length decides the form: six characters are ddmmyy, eight are ddmmyyyy or dd/mm/yy,
        // ten are dd/mm/yyyy. Other lengths are refused, even for a readable date like 1/12/97.
        QTest::newRow("ddmmyy") << "251297" << true;
        QTest::newRow("ddmmyyyy") << "25121997" << true;
        QTest::newRow("dd/mm/yy") << "25/12/97" << true;
        QTest::newRow("dd/mm/yyyy") << "25/12/1997" << true;
        QTest::newRow("dd-mm-yy") << "25-12-97" << true;
        QTest::newRow("dd.mm.yyyy") << "25.12.1997" << true;
        QTest::newRow("ddmmyy 2000s") << "010105" << true;
        // Six characters are taken as ddmmyy and get a separator after the second and the fourth,
        // so 1/ 1/ 97 turns into 1//1//97, which parseUserDate refuses.
        QTest::newRow("six chars 1/1/97 -> 1//1//97") << "1/1/97" << false;
        QTest::newRow("six chars with separators") << "1.1.97" << false;
        QTest::newRow("310297") << "310297" << false;
        QTest::newRow("31021997") << "31021997" << false;
        // Year 00 is windowed to 2000, a leap year; read as 1900 the date would not exist.
        QTest::newRow("290200 leap") << "290200" << true;
        QTest::newRow("5 chars 12/97") << "12/97" << false;
        QTest::newRow("7 chars 1/12/97") << "1/12/97" << false;
        QTest::newRow("9 chars 1/12/1997") << "1/12/1997" << false;
        QTest::newRow("empty") << "" << false;
        // The blank brings seven characters to eight and puts the slashes in the right places, so
        // the row shows that nothing is trimmed before counting.
        QTest::newRow("8 chars blank counts") << " 1/12/97" << false;
        QTest::newRow("8 chars other at 3 and 6") << "2512/997" << false;
        QTest::newRow("10 chars blank in year") << "25/12/ 997" << false;
        QTest::newRow("six letters") << "abcdef" << false;
        QTest::newRow("month 13") << "251397" << false;
        QTest::newRow("day 00") << "001297" << false;
        QTest::newRow("ddmmyyyy with a letter") << "2512199a" << false;
    }
    void verificaData()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const QString before = text;
        QCOMPARE(VerificaData(text), ok);
        QCOMPARE(text, before);
    }

    void verificaOra_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("after");
        // Up to two characters are an hour alone, and the minutes are filled in as 00. On success
        // the text becomes hh:mm; on failure it only loses its outer blanks.
        QTest::newRow("9") << "9" << true << "09:00";
        QTest::newRow("05") << "05" << true << "05:00";
        QTest::newRow("0") << "0" << true << "00:00";
        QTest::newRow("12") << "12" << true << "12:00";
        // Hour 24 is accepted, also with minutes as in 24:59 below; 25 is the first one refused.
        QTest::newRow("24") << "24" << true << "24:00";
        QTest::newRow("25") << "25" << false << "25";
        QTest::newRow("hour not a number") << "a" << false << "a";
        QTest::newRow("hour -1") << "-1" << false << "-1";
        QTest::newRow("9.30") << "9.30" << true << "09:30";
        QTest::newRow("9,30") << "9,30" << true << "09:30";
        QTest::newRow("9-30") << "9-30" << true << "09:30";
        QTest::newRow("9+30") << "9+30" << true << "09:30";
        QTest::newRow("9;30") << "9;30" << true << "09:30";
        QTest::newRow("9 30") << "9 30" << true << "09:30";
        QTest::newRow("9:30") << "9:30" << true << "09:30";
        QTest::newRow("12:5") << "12:5" << true << "12:05";
        QTest::newRow("8:15 in blanks") << "  8:15  " << true << "08:15";
        QTest::newRow("24:59") << "24:59" << true << "24:59";
        QTest::newRow("0:0") << "0:0" << true << "00:00";
        // After the colon the point is a decimal point, not a separator as in 9.30: 4.6 minutes
        // round to 5.
        QTest::newRow("minutes rounded") << "9:4.6" << true << "09:05";
        QTest::newRow("1230 no separator") << "1230" << false << "1230";
        QTest::newRow("12: separator last") << "12:" << false << "12:";
        QTest::newRow(":30 no hour") << ":30" << false << ":30";
        QTest::newRow("12:60") << "12:60" << false << "12:60";
        QTest::newRow("25:00") << "25:00" << false << "25:00";
        QTest::newRow("1a:30") << "1a:30" << false << "1a:30";
        QTest::newRow("minutes not a number") << "9:3a" << false << "9:3a";
        QTest::newRow("negative minutes") << "9:-5" << false << "9:-5";
        QTest::newRow("123:45 too long") << "123:45" << false << "123:45";
        // The length is judged after trimming: 123:45 still has six characters, one more than
        // 24:59, and the trimmed text stays behind.
        QTest::newRow("too long after trim keeps trim") << " 123:45 " << false << "123:45";
        QTest::newRow("blanks only") << "   " << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("failure keeps trim") << " 25 " << false << "25";
    }
    void verificaOra()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, after);
        // The call must come first, since it changes text in place and the next line compares what
        // it left.
        QCOMPARE(VerificaOra(text), ok);
        QCOMPARE(text, after);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChecks)
#include "test_checks.moc"
