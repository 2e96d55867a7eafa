/*
 * Compares numbers spelled out in Italian and English with expected texts, from whole amounts down
 * to the groups of three digits and the word tables they are built from. Rows come from _data
 * slots, and the English rows are run twice: once under the current C numeric locale and once
 * under one with a decimal comma, which must give the same words. That second run changes
 * process-wide state and has to restore it. The group functions share a single test, where a
 * letter in each row picks the function to call.
 */
#include <QtTest>

#include "util/NumberWords.h"

#include <clocale>
#include <limits>
#include <string>

using namespace zelvar;

namespace {
// Readable expectations for texts whose blanks matter: "_" stands for a blank.
QString blanks(const char *withUnderscores)
{
    // Turns each underscore into a blank, so a doubled or leading one can be seen and counted in
    // the rows; blanks typed as such stay as they are.
    return QString::fromUtf8(withUnderscores).replace(u'_', u' ');
}
} // namespace

class TestNumberWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void italian_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("words");
        // Zero has no word: the text is empty, and 0.75 below accordingly starts with the comma.
        QTest::newRow("0") << 0.0 << "";
        QTest::newRow("7") << 7.0 << "sette";
        QTest::newRow("10") << 10.0 << "dieci";
        QTest::newRow("16") << 16.0 << "sedici";
        QTest::newRow("19") << 19.0 << "diciannove";
        QTest::newRow("20") << 20.0 << "venti";
        // The tens lose their last vowel before uno and otto: venti and uno give ventuno, venti
        // and otto ventotto, while ventidue keeps it.
        QTest::newRow("21") << 21.0 << "ventuno";
        QTest::newRow("28") << 28.0 << "ventotto";
        QTest::newRow("22") << 22.0 << "ventidue";
        QTest::newRow("33") << 33.0 << "trentatre";
        QTest::newRow("40") << 40.0 << "quaranta";
        QTest::newRow("88") << 88.0 << "ottantotto";
        QTest::newRow("99") << 99.0 << "novantanove";
        QTest::newRow("100") << 100.0 << "cento";
        QTest::newRow("101") << 101.0 << "centouno";
        QTest::newRow("110") << 110.0 << "centodieci";
        QTest::newRow("111") << 111.0 << "centoundici";
        QTest::newRow("120") << 120.0 << "centoventi";
        // Cento drops its o before ottanta, but keeps it in centouno and centoundici above.
        QTest::newRow("180") << 180.0 << "centottanta";
        QTest::newRow("188") << 188.0 << "centottantotto";
        QTest::newRow("280") << 280.0 << "duecentottanta";
        QTest::newRow("999") << 999.0 << "novecentonovantanove";
        // One thousand is mille, without a count; from two on the count is followed by mila, as in
        // duemila.
        QTest::newRow("1000") << 1000.0 << "mille";
        QTest::newRow("1001") << 1001.0 << "milleuno";
        QTest::newRow("2000") << 2000.0 << "duemila";
        QTest::newRow("2500") << 2500.0 << "duemilacinquecento";
        QTest::newRow("21000") << 21000.0 << "ventunomila";
        QTest::newRow("100000") << 100000.0 << "centomila";
        QTest::newRow("1000000") << 1000000.0 << "unmilione";
        QTest::newRow("2500000") << 2500000.0 << "duemilionicinquecentomila";
        QTest::newRow("1001000") << 1001000.0 << "unmilionemille";
        // The capital U is part of the expected text, since QCOMPARE is case-sensitive; unmilione
        // has a small one.
        QTest::newRow("1000000000") << 1000000000.0 << "Unmiliardo";
        QTest::newRow("3000000000") << 3000000000.0 << "tremiliardi";
        QTest::newRow("1000001001") << 1000001001.0 << "Unmiliardomilleuno";
        // The largest whole number with words: twelve digits, four groups of 999.
        QTest::newRow("999999999999") << 999999999999.0
            << "novecentonovantanovemiliardinovecentonovantanovemilioni"
               "novecentonovantanovemilanovecentonovantanove";
        QTest::newRow("12.5") << 12.5 << "dodici,cinque";
        // Each zero right after the comma is spoken, then the rest is read as one number: .05
        // gives zerocinque and .2345 duemilatrecentoquarantacinque. Zeros at the end are dropped,
        // so 12.5 ends in cinque.
        QTest::newRow("12.05") << 12.05 << "dodici,zerocinque";
        QTest::newRow("0.75") << 0.75 << ",settantacinque";
        QTest::newRow("1.0001") << 1.0001 << "uno,zerozerozerouno";
        QTest::newRow("1.2345") << 1.2345 << "uno,duemilatrecentoquarantacinque";
        QTest::newRow("rounded to 4 places") << 3.00004 << "tre";
        // Rounding to four places comes before the split at the comma, so 3.99996 becomes 4.0000
        // and the carry reaches the whole part.
        QTest::newRow("rounded up to 4 places") << 3.99996 << "quattro";
        QTest::newRow("13 digits: no whole words") << 1000000000000.0 << "";
        // With thirteen digits only the whole part is left out; the decimals are still spelled.
        QTest::newRow("13 digits keeps decimals") << 1000000000000.5 << ",cinque";
        QTest::newRow("negative") << -5.0 << "";
        QTest::newRow("beyond currency") << 1e15 << "";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "";
    }
    void italian()
    {
        QFETCH(double, value);
        QFETCH(QString, words);
        QCOMPARE(NumeroInLettere(value), words);
    }

    void english_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("words");
        // One blank opens the text, and a group without hundreds brings another of its own, hence
        // two before Twelve in the next row and one here. The decimals follow AND as figures, at
        // least two of them.
        QTest::newRow("123") << 123.0 << blanks("_One Hundred Twenty Three AND 00");
        QTest::newRow("12.75") << 12.75 << blanks("__Twelve AND 75");
        QTest::newRow("7.5") << 7.5 << blanks("__Seven AND 50");
        QTest::newRow("14") << 14.0 << blanks("__Forteen AND 00");
        QTest::newRow("1500") << 1500.0 << blanks("__One Thousand Five Hundred AND 00");
        QTest::newRow("0.5") << 0.5 << blanks("__AND 50");
        QTest::newRow("0") << 0.0 << blanks("__AND 00");
        // An empty group still leaves its blank: one for the missing units plus the one before AND
        // makes two here, three after millions and four after billions.
        QTest::newRow("1000") << 1000.0 << blanks("__One Thousand__AND 00");
        QTest::newRow("2000000") << 2000000.0 << blanks("__Two Millions___AND 00");
        QTest::newRow("1000000") << 1000000.0 << blanks("_One million___AND 00");
        QTest::newRow("1000000000") << 1000000000.0 << blanks("_One Billion____AND 00");
        // The largest signed 32-bit number, in groups 2, 147, 483 and 647; one more, further down,
        // gives empty text.
        QTest::newRow("2147483647") << 2147483647.0
            << blanks("__Two Billions_One Hundred Forty Seven Millions_Four Hundred Eighty Three"
                      " Thousand_Six Hundred Forty Seven AND 00");
        QTest::newRow("10") << 10.0 << blanks("__Ten AND 00");
        QTest::newRow("20") << 20.0 << blanks("__Twenty AND 00");
        QTest::newRow("105") << 105.0 << blanks("_One Hundred Five AND 00");
        QTest::newRow("3 decimals kept") << 1.125 << blanks("__One AND 125");
        // The sum is stored as 0.30000000000000004; at 15 significant digits it is 0.3, filled up
        // to 30.
        QTest::newRow("15 significant digits") << 0.1 + 0.2 << blanks("__AND 30");
        QTest::newRow("beyond 32 bits") << 2147483648.0 << "";
        QTest::newRow("negative") << -1.0 << "";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "";
    }
    void english()
    {
        QFETCH(double, value);
        QFETCH(QString, words);
        QCOMPARE(ImportoInLettereInglese(value), words);
    }

    // An Italian office's machine writes numbers with a decimal comma.
    void englishUnderADecimalComma_data() { english_data(); }
    // Uses the rows of english_data again: a conversion that wrote 12.75 as 12,75 under such a
    // locale would no longer match.
    void englishUnderADecimalComma()
    {
        QFETCH(double, value);
        QFETCH(QString, words);
        // A null name only asks for the current setting. The result is copied because later
        // setlocale calls may overwrite the buffer it points to.
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        const char *comma = nullptr;
        // Installed locales differ between machines, so several names are tried, and the decimal
        // point actually in force is checked after each one that loads.
        for (const char *name : {"it_IT.UTF-8", "it_IT.utf8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
                comma = name;
                break;
            }
        if (!comma) {
            // A name may have loaded without having a comma, so the setting is put back before
            // QSKIP leaves the function.
            std::setlocale(LC_NUMERIC, before.c_str());
            QSKIP("no locale with a decimal comma is installed here");
        }
        const QString got = ImportoInLettereInglese(value);
        // Restored before comparing, since a failing QCOMPARE returns at once and would leave the
        // comma in force for later tests.
        std::setlocale(LC_NUMERIC, before.c_str());
        QCOMPARE(got, words);
    }

    // An index outside a table gives empty text: units end at 19, tens at 9. The English tens
    // start at 2, as 14 already has its word among the units, while the Italian ones have dieci at
    // 1.
    void tables()
    {
        QCOMPARE(UnitaInLettere(0), QString());
        QCOMPARE(UnitaInLettere(20), QString());
        QCOMPARE(UnitaInLettere(17), QStringLiteral("diciassette"));
        QCOMPARE(DecineInLettere(1), QStringLiteral("dieci"));
        QCOMPARE(DecineInLettere(10), QString());
        QCOMPARE(UnitaInLettereInglese(14), QStringLiteral("Forteen"));
        QCOMPARE(UnitaInLettereInglese(-1), QString());
        QCOMPARE(DecineInLettereInglese(1), QString());
        QCOMPARE(DecineInLettereInglese(4), QStringLiteral("Forty"));
    }

    void helpers_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("words");
        QTest::newRow("group 000") << "C" << "000" << "";
        QTest::newRow("group 5") << "C" << "5" << "cinque";
        // Leading zeros don't count, and groups shorter than three digits are accepted; four
        // digits or a letter give empty text.
        QTest::newRow("group 08") << "C" << "08" << "otto";
        QTest::newRow("group too long") << "C" << "1234" << "";
        QTest::newRow("group not digits") << "C" << "1x" << "";
        QTest::newRow("thousands 001") << "K" << "001" << "mille";
        QTest::newRow("thousands 000") << "K" << "000" << "";
        QTest::newRow("millions 1") << "M" << "1" << "unmilione";
        QTest::newRow("millions 000") << "M" << "000" << "";
        QTest::newRow("billions 1") << "B" << "1" << "Unmiliardo";
        QTest::newRow("billions 21") << "B" << "21" << "ventunomiliardi";
        QTest::newRow("whole empty") << "I" << "" << "";
        QTest::newRow("whole 13 digits") << "I" << "1234567890123" << "";
        QTest::newRow("whole not digits") << "I" << "12a" << "";
        QTest::newRow("en group 5") << "c" << "5" << blanks("_Five");
        QTest::newRow("en group 23") << "c" << "23" << blanks("_Twenty Three");
        QTest::newRow("en group 300") << "c" << "300" << "Three Hundred";
        QTest::newRow("en group 000") << "c" << "000" << "";
        QTest::newRow("en thousands 1") << "k" << "1" << blanks("_One Thousand");
        QTest::newRow("en thousands 000") << "k" << "000" << "";
        // No leading blank here, unlike One Thousand above, which is why the row for 1000000
        // starts with one blank and the row for 1000 with two.
        QTest::newRow("en millions 1") << "m" << "1" << "One million";
        QTest::newRow("en billions 2") << "b" << "2" << blanks("_Two Billions");
        QTest::newRow("en whole empty") << "i" << "" << "";
        QTest::newRow("en whole 13 digits") << "i" << "1234567890123" << "";
    }
    void helpers()
    {
        QFETCH(QString, which);
        QFETCH(QString, arg);
        QFETCH(QString, words);
        QString got;
        // Capitals pick the Italian functions and small letters the English ones, so case matters
        // in the rows.
        switch (which.at(0).toLatin1()) {
        case 'C': got = CentinaiaInLettere(arg); break;
        case 'K': got = MigliaiaInLettere(arg); break;
        case 'M': got = MilioniInLettere(arg); break;
        case 'B': got = MiliardiInLettere(arg); break;
        case 'I': got = InteroInLettere(arg); break;
        case 'c': got = CentinaiaInLettereInglese(arg); break;
        case 'k': got = MigliaiaInLettereInglese(arg); break;
        case 'm': got = MilioniInLettereInglese(arg); break;
        case 'b': got = MiliardiInLettereInglese(arg); break;
        case 'i': got = InteroInLettereInglese(arg); break;
        // Without this a mistyped letter would leave got empty and pass wherever the row expects
        // empty text.
        default: QFAIL("unknown helper");
        }
        QCOMPARE(got, words);
    }
};

// Only a QCoreApplication is created, which is enough for code that handles nothing but text and
// numbers.
QTEST_GUILESS_MAIN(TestNumberWords)
#include "test_numberwords.moc"
