// The same statements on a register file and on its copy on the server give
// the same rows in the same order: wildcards, quotes, accents and every
// character whose case matters, dates, numbers, Yes/No, updates.
#include "ServerRegisters.h"
#include "engine/server/PgConnection.h"

#include "../engine/EngineFixture.h"

#include "engine/server/PgText.h"
#include "engine/query/TextMatch.h"

using namespace Qt::StringLiterals;

using namespace zelvar::engine;
using namespace zelvar::testing;
using enginetest::field;

namespace {

const QString Locale = zelvar::testing::registerLocale();

// Indice counts up by itself, so it records the order in which the texts were added; the folding
// test relies on that to pair rows with texts. N holds the numbers for the number criteria.
TableDef textsTable()
{
    TableDef t;
    t.name = QStringLiteral("Testi");
    t.fields = {field(QStringLiteral("Indice"), FieldType::Long, 0, false, false, AutoIncrField),
                field(QStringLiteral("T"), FieldType::Text, 255, false, true),
                field(QStringLiteral("N"), FieldType::Double)};
    return t;
}

// Every character whose case matters (and what it folds to), some that
// look alike, and longer texts: one row each.
QStringList texts()
{
    QStringList out;
    // Starts at 1 because PostgreSQL texts cannot hold the character zero.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are halves of a UTF-16 pair and no characters of their own.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Takes a character if folding, upper case or lower case changes it, and the whole of
        // ASCII besides, since the patterns use its signs and digits.
        if (QChar::toCaseFolded(c) != c || QChar::toUpper(c) != c || QChar::toLower(c) != c || c < 128) {
            out << QString::fromUcs4(&c, 1);
            const char32_t f = QChar::toCaseFolded(c);
            // The folded form goes in too, so that both sides of a match have a row. "A" adds "a",
            // which the loop meets again later.
            if (f != c)
                out << QString::fromUcs4(&f, 1);
        }
    }
    out << QStringLiteral("😀") << QStringLiteral("İ") << QStringLiteral("\u00A0") << QStringLiteral("\uFFFD") << QStringLiteral("ss")
        << QStringLiteral("STRASSE") << QStringLiteral("Straße") << QStringLiteral("ΣΊΣΥΦΟΣ") << QStringLiteral("σίσυφος")
        << QStringLiteral("Città") << QStringLiteral("CITTÀ") << QStringLiteral("citta") << QStringLiteral("O'Neil \"Jack\"")
        << QStringLiteral("a*b") << QStringLiteral("a?b") << QStringLiteral("a#b") << QStringLiteral("a[b]")
        << QStringLiteral("a\\b") << QStringLiteral("a.b") << QStringLiteral("a$b^") << QStringLiteral("riga\nriga")
        << QStringLiteral("") << QStringLiteral(" ")
        // Around the ends of the code points a prefix range steps over.
        << QStringLiteral("\uD7FF") << QStringLiteral("\uD7FFz") << QStringLiteral("\uE000")
        << QStringLiteral("\U0010FFFF") << QStringLiteral("\U0010FFFFa") << QStringLiteral("z\U0010FFFF")
        << QStringLiteral("{");
    // Removes those repeats and keeps the first of each, so the order is the same on every call.
    // The tests call texts() again and count on that.
    out.removeDuplicates();
    return out;
}

// Adds what the sample rows may lack: characters with unusual folding, wildcards as plain text,
// dates at both ends of the calendar, a null description and a negative number. It gives false at
// the first row that cannot be stored.
bool addExtraRows(Database &db)
{
    auto rs = db.openRecordset(QStringLiteral("Zelvarino"));
    if (!rs)
        return false;
    const QList<enginetest::Row> extra = {
        {u"ſtefano Kelvin"_s, u"Ditta K \u212A"_s, QDate(2001, 1, 1), u"ΣΊΣΥΦΟΣ ς"_s, u"1"_s, u"1"_s, 10, true},
        {u"ÉCOLE"_s, u"École"_s, QDate(1899, 12, 30), u"naïve café"_s, u"2"_s, u"2"_s, 11, false},
        {u"[Rossi]"_s, u"50% *sconto*"_s, QDate(100, 1, 1), u"a?b#c"_s, u"3"_s, u"1"_s, 12, false},
        {u"İstanbul"_s, u"ı dotless"_s, QDate(9999, 12, 31), QVariant(), u"1"_s, u"2"_s, 13, true},
    };
    for (const auto &r : extra)
        if (!enginetest::addRow(*rs, r)) {
            qWarning() << r.autore << rs->lastError();
            return false;
        }
    // A date with a time of day.
    return rs->addNew() && rs->setValue(QStringLiteral("Autore"), QStringLiteral("Orario"))
        && rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ufficio"))
        && rs->setValue(QStringLiteral("Data"), QDateTime(QDate(1999, 1, 1), QTime(10, 30, 15)))
        && rs->setValue(QStringLiteral("Tipo"), QStringLiteral("2"))
        && rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"))
        && rs->setValue(QStringLiteral("Zelvarino"), -4) && rs->setValue(QStringLiteral("Fax"), false)
        && rs->update();
}

// Every row of a file query with every selected column, in the set's order.
QList<QVariantList> fileRows(Database &db, const QString &query, QString *error)
{
    // An empty list may simply mean that no row matched. Only the error text tells a failure, so
    // callers have to check it.
    QList<QVariantList> out;
    auto rs = db.openRecordset(query, RecordsetType::Snapshot);
    if (!rs) {
        *error = db.lastError();
        return out;
    }
    for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->columns().size(); ++i)
            row << rs->value(i);
        out << row;
    }
    return out;
}

// Copies every column, Indice included, in the file's order, so keys and row order agree on both
// sides. One transaction covers the table: a failure leaves none of it on the server.
bool copyTable(Database &file, PgConnection &server, const QString &table, QString *error)
{
    // Either side may fail here. Which message is passed on depends on whether the file's set was
    // opened.
    auto rs = file.openRecordset(table, RecordsetType::Snapshot);
    if (!rs || !server.beginWrite()) {
        *error = rs ? server.lastError() : file.lastError();
        return false;
    }
    for (bool ok = rs->moveFirst(); ok; ok = rs->moveNext()) {
        QVariantMap values;
        for (int i = 0; i < rs->columns().size(); ++i)
            values.insert(rs->columns()[i], rs->value(i));
        if (!server.insert(table, values)) {
            *error = server.lastError();
            // The message has been taken before the rollback, so it is still the one about the row
            // that failed.
            server.rollback();
            return false;
        }
    }
    if (!server.commit()) {
        *error = server.lastError();
        return false;
    }
    return true;
}

} // namespace

// The same register is held twice, as a file and on the server, and each query must give equal
// rows from both. Members are destroyed from the last to the first, so the connection closes
// before its server database goes and the file before its directory. Keep that order when adding
// members.
class TestPgDiff : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_file;
    ServerDatabase m_server;
    std::unique_ptr<PgConnection> m_pg;

    // Compares order as well as content, even for queries that ask for no order. A failed check
    // here leaves only this helper and not the calling slot, so slots call it as their last step.
    void compareRows(const QString &query)
    {
        QString err;
        const QList<QVariantList> want = fileRows(*m_file, query, &err);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QList<QVariantList> got;
        QVERIFY2(m_pg->select(query, &got), qPrintable(m_pg->lastError()));
        if (got != want) {
            // Only the first difference is printed, since the lists can run to thousands of rows.
            // value(i) gives an empty row past the end, so lists of different length are handled
            // too.
            for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
                if (got.value(i) != want.value(i)) {
                    qWarning() << "first difference at row" << i << "file:" << want.value(i)
                               << "server:" << got.value(i);
                    break;
                }
        }
        // Comparing the sizes first gives a readable message when rows are missing or in excess.
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got, want);
    }

private Q_SLOTS:
    // The file is filled first and then copied, so both sides start from the same rows. Later
    // slots only read, until the updates at the end change both sides alike.
    void initTestCase()
    {
        QString err;
        QVERIFY2(m_server.create(QStringLiteral("diff"), &err), qPrintable(err));
        m_file = enginetest::makeSampleDb(m_dir.filePath(QStringLiteral("diff.mdb")));
        QVERIFY(m_file);
        QVERIFY(addExtraRows(*m_file));
        QVERIFY(m_file->createTable(textsTable()));
        {
            // One transaction takes in all the texts, rather than one for each of several thousand
            // rows.
            QVERIFY(m_file->beginWrite());
            auto rs = m_file->openRecordset(QStringLiteral("Testi"));
            QVERIFY(rs);
            // The counter decides N: null at every seventh row, otherwise (i % 200 - 100) / 4. Row
            // 0 is null, row 1 gives -24.75, row 100 gives 0 and row 199 gives 24.75, so the
            // values stay between -25 and 24.75.
            int i = 0;
            for (const QString &t : texts()) {
                QVERIFY(rs->addNew() && rs->setValue(QStringLiteral("T"), t));
                // Numbers with fractions, nulls and negatives for the number criteria.
                QVERIFY(rs->setValue(QStringLiteral("N"), i % 7 == 0 ? QVariant() : QVariant((i % 200 - 100) / 4.0)));
                QVERIFY2(rs->update(), qPrintable(rs->lastError()));
                ++i;
            }
            QVERIFY(m_file->commit());
        }
        m_pg = PgConnection::open(m_server.uri(), &err);
        QVERIFY2(m_pg, qPrintable(err));
        // Called once for each table: the second call adds Testi to the register that the first
        // one made.
        QVERIFY2(m_pg->ensureRegister(enginetest::registerLayout(), Locale), qPrintable(m_pg->lastError()));
        QVERIFY2(m_pg->ensureRegister(textsTable(), Locale), qPrintable(m_pg->lastError()));
        QVERIFY2(copyTable(*m_file, *m_pg, QStringLiteral("Zelvarino"), &err), qPrintable(err));
        QVERIFY2(copyTable(*m_file, *m_pg, QStringLiteral("Testi"), &err), qPrintable(err));
        // Prefix patterns on the texts take the fold index's range, those on
        // the register (without its indexes here) the regular expression.
        auto server = Database::open(m_server.uri(), &err);
        QVERIFY2(server, qPrintable(err));
        // Only Testi gets the index, so the two groups of queries cover both forms of the SQL, and
        // both must agree with the file.
        QVERIFY2(server->ensureKeyIndex(QStringLiteral("Testi"), QStringLiteral("testo"),
                                        {{QStringLiteral("T"), Database::IndexKey::IgnoringAsciiCase}}),
                 qPrintable(server->lastError()));
    }

    void registerRows_data()
    {
        QTest::addColumn<QString>("query");
        // The queries hold accents and other scripts, so they are read as UTF-8 explicitly.
        const auto row = [](const char *tag, const char *q) { QTest::newRow(tag) << QString::fromUtf8(q); };
        row("all", "select * from Zelvarino");
        row("numbering, year and direction",
            "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
            "EntrataUscita = \"1\" order by zelvarino");
        // The row of 1 January 1999 at 10:30:15 must not be found here, because a date alone
        // stands for its midnight.
        row("date equality is midnight", "select * from Zelvarino where Data = #01/01/1999#");
        // The upper end is midnight too, so that same row lies just outside the range.
        row("date with a time in a range", "select * from Zelvarino where Data between #12/31/1998# and #01/01/1999#");
        row("date after", "select * from Zelvarino where Data > #12/31/1998# order by Data desc");
        // Finds the years 100 and 9999 and 30 December 1899, dates where the two stores could
        // easily disagree.
        row("old and far dates", "select * from Zelvarino where Data < #01/01/1900# or Data > #01/01/5000#");
        row("order by date", "select Indice, Data from Zelvarino order by Data");
        row("like prefix any case", "select * from Zelvarino where Autore like \"Ross*\"");
        row("like ?", "select * from Zelvarino where Autore like \"Ross?\"");
        row("like negated set", "select * from Zelvarino where Autore like \"[!r]*\"");
        row("like range any case", "select * from Zelvarino where Autore like \"[a-c]*\"");
        row("like digit", "select * from Zelvarino where Destinatario like \"* #\"");
        row("like literal #", "select * from Zelvarino where Destinatario like \"*[#]*\"");
        row("like literal * and ?", "select * from Zelvarino where Destinatario like \"*[*]*\" or Descrizione like \"*[?]*\"");
        row("like literal [", "select * from Zelvarino where Autore like \"[[]*\"");
        row("like a percent and underscore are plain", "select * from Zelvarino where Destinatario like \"50%*\"");
        row("doubled quotes", "select * from Zelvarino where Destinatario like \"O'Neil \"\"Jack\"\"\"");
        row("= doubled quotes", "select * from Zelvarino where Descrizione = \"Richiesta \"\"urgente\"\"\"");
        row("quote injection finds nothing", "select * from Zelvarino where Autore = \"x'); drop table Zelvarino; --\"");
        row("unicode case in like", "select * from Zelvarino where Autore like \"ötzi*\"");
        row("sharp s", "select * from Zelvarino where Destinatario = \"STRAẞE 5\"");
        // É folds to é but not to e, so "ecole" does not find ÉCOLE and "école" does.
        row("accent folds, does not vanish", "select * from Zelvarino where Autore like \"ecole\" or Autore like \"école\"");
        // "ſtefano" must be found by st and the Kelvin sign by k, because each folds to the plain
        // letter.
        row("long s and Kelvin sign", "select * from Zelvarino where Autore like \"st*\" or Destinatario like \"*k\"");
        row("final sigma", "select * from Zelvarino where Descrizione like \"*σ\"");
        // İ folds to itself and not to i, so "i*" must leave out İstanbul on both sides.
        row("dotted and dotless i", "select * from Zelvarino where Autore like \"i*\" or Destinatario like \"I*\"");
        // The pattern is held against the number written as text, so 1 and 10 to 13 all begin with
        // it.
        row("like on a number field", "select * from Zelvarino where Zelvarino like \"1*\"");
        row("numbers", "select * from Zelvarino where Zelvarino >= 2 and Zelvarino < 12 order by Zelvarino desc");
        row("negative and decimal", "select * from Zelvarino where Zelvarino < 0 or Zelvarino = 1.0 or Zelvarino = 1.5");
        row("nulls first ascending", "select * from Zelvarino order by Zelvarino");
        row("nulls last descending", "select * from Zelvarino order by Zelvarino desc");
        row("is null", "select * from Zelvarino where Zelvarino is null or Descrizione is null");
        row("yes/no", "select * from Zelvarino where Fax = True");
        row("yes/no from a number", "select * from Zelvarino where Fax = 0");
        row("not and parentheses",
            "select * from Zelvarino where not (Tipo = \"1\" or Tipo = \"2\") and Fax = False");
        // The test of a null is itself null and not true, so rows without a description stay out
        // even when the pattern is negated.
        row("not like skips nulls", "select * from Zelvarino where Descrizione not like \"*a*\"");
        row("not like a prefix skips nulls", "select * from Zelvarino where Descrizione not like \"rich*\"");
        row("not between", "select * from Zelvarino where Data not between #01/01/1998# and #12/31/1998#");
        row("order by text ignores case", "select * from Zelvarino order by Autore");
        row("order by text descending", "select Autore, Indice from Zelvarino order by Destinatario desc");
        row("text range ignores case", "select * from Zelvarino where Autore between \"b\" and \"R\"");
        row("text below", "select * from Zelvarino where Autore < \"ö\"");
        row("= ignores case", "select * from Zelvarino where Autore = \"ROSSI\"");
        row("<> ignores case", "select * from Zelvarino where Autore <> \"rossi\"");
    }

    void registerRows()
    {
        QFETCH(QString, query);
        compareRows(query);
    }

    // The last value of a query, as numbering reads it: none, a null, a number.
    // Queries that differ only in their values run the same kept statement.
    void lastValues_data()
    {
        QTest::addColumn<QString>("query");
        const auto row = [](const char *tag, const char *q) { QTest::newRow(tag) << QString::fromUtf8(q); };
        // Nulls sort first in ascending order, so the last row holds the greatest number.
        row("numbers with nulls", "select N from Testi order by N");
        // Here rows exist but their value is null, which must stay different from the next case,
        // where there is no row at all.
        row("nulls only", "select N from Testi where N is null order by N");
        row("no rows", "select N from Testi where N > 1000 order by N");
        row("same statement, other value", "select N from Testi where N > 5 order by N");
        row("negatives", "select N from Testi where N < 0 order by N");
        // In descending order the nulls come at the end, so the last value is a null although
        // numbers exist.
        row("descending", "select N from Testi order by N desc");
        row("descending, nulls only", "select N from Testi where N is null order by N desc");
        row("numbering, year and direction",
            "select Zelvarino from Zelvarino where data between #01/01/1998# and #12/31/1998# and "
            "EntrataUscita = \"1\" order by zelvarino");
        // No entry lies in 1971. Numbering must learn that the series is empty, and not read it as
        // a null or a zero.
        row("numbering, empty year",
            "select Zelvarino from Zelvarino where data between #01/01/1971# and #12/31/1971# and "
            "EntrataUscita = \"1\" order by zelvarino");
        row("below zero", "select Zelvarino from Zelvarino where Zelvarino < 0 order by Zelvarino");
        // The value comes from the row whose author sorts last, which need not hold the highest
        // number.
        row("another field's order", "select Zelvarino from Zelvarino order by Autore");
    }

    void lastValues()
    {
        QFETCH(QString, query);
        std::optional<QVariant> want, got;
        QVERIFY2(m_file->lastValueOf(query, &want), qPrintable(m_file->lastError()));
        QVERIFY2(m_pg->lastValueOf(query, &got), qPrintable(m_pg->lastError()));
        // Whether there was a row is compared before the value. Without one on either side there
        // is nothing to compare further, and reading the empty optional would be undefined.
        QCOMPARE(got.has_value(), want.has_value());
        if (want)
            QCOMPARE(*got, *want);
    }

    void everyCaseAndPattern_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("order of every character")
            << QStringLiteral("select * from Testi order by T");
        QTest::newRow("order descending") << QStringLiteral("select T from Testi order by T desc");
        // The patterns try sets and ranges in several scripts, letters with three case forms,
        // brackets in odd places, and signs that mean something in a regular expression but not
        // here.
        const char *const patterns[] = {
            "[a-z]", "[!a-z]", "[A-Z]", "[!A-Z]", "[À-ÿ]", "[!À-ÿ]", "[σ]", "[Σ]", "[ς]", "[k]", "[K]",
            "k", "K", "s", "S", "ß", "ẞ", "[ß]", "ss", "[ı]", "[i]", "[I]", "[İ]", "i", "İ", "?", "#", "[0-9]",
            "[!0-9a-z]", "*", "[α-ω]", "[Α-Ω]", "[Ա-Ֆ]", "[Ꭰ-Ᏼ]", "[ꭰ-ꮿ]", "[ǅ]", "[ǆ]", "[Ǆ]", "ǅ", "[ῼ]", "ῳ",
            "[😀-🙏]", "[𐐀-𐐧]", "𐐨", "[!ſ]", "[ſ]", "[!a]", "[a-]", "[-a]", "[!]", "[\\]", "\\",
            "[*]", "[?]", "[#]", "*[[]*", "a*b", "a?b", "a[*?#]b", "[!b]*", "*[!a-z]", "?*?", "c*t*", "citt[aà]",
            "σίσυφος", "*Σ", "str*e", "*\n*", "", " ", ".", "^", "$", "a.b", "a$b^", "[.]", "[^]", "[$^]",
            "[!-]", "[a-c-e]", "[\u00A0]", "[\uFFFD]",
            // Literal starts then one star: ranges of the folded texts.
            "k*", "K*", "\u212A*", "s*", "S*", "\u017F*", "ß*", "ẞ*", "ss*", "st*", "i*", "I*", "ı*", "İ*", "σ*",
            "Σ*", "ς*", "ǅ*", "ῳ*", "𐐀*", "😀*", "citt*", "CITTÀ*", "straß*", "STRASS*", "o'neil \"jack*", "a**",
            "z*", "\u00A0*", "\uFFFD*", "\uD7FF*", "\U0010FFFF*", "z\U0010FFFF*",
            // No wildcard, escapes standing for their character: an equality of the folded texts.
            "STRASSE", "straße", "citta", "CITTÀ", "ΣΊΣΥΦΟΣ", "o'neil \"JACK\"", "a[*]b", "a[?]b", "a[#]b",
            "a[[]b]", "a\\b", "riga\nriga", "\u212A", "\u017F", "\uD7FFZ", "\U0010FFFFA", "[{]", "[5]",
            "citt[à]", "[*]*", "a[*]*", "[[]*", "a[?]*",
        };
        for (const char *p : patterns) {
            const QString pat = QString::fromUtf8(p);
            // Quotes are doubled for the query language, so a pattern such as o'neil "jack*
            // arrives as one literal.
            const QString quoted = QString(pat).replace(u'"', QStringLiteral("\"\""));
            // The line break is spelled out in the row's name only; the query itself keeps the
            // real one.
            QTest::addRow("like %s", qPrintable(QString(pat).replace(u'\n', QStringLiteral("\\n"))))
                << QStringLiteral("select Indice, T from Testi where T like \"%1\"").arg(quoted);
        }
        // Equalities on the texts take the fold index, on the register the regular expression.
        const char *const compared[] = {"= \"k\"", "= \"\u212A\"", "= \"\u017F\"", "= \"S\"", "= \"İ\"", "= \"ı\"",
                                        "= \"ς\"", "= \"Σ\"", "= \"STRASSE\"", "= \"straße\"", "= \"😀\"",
                                        "<> \"ß\"", "= \"citt*\"", "= \"[a]\"",
                                        "= \"ß\"", "= \"ǅ\"", "= \"ΐ\"", "<> \"a\"", "< \"b\"",
                                        "> \"ω\"", "between \"a\" and \"c\"", "between \"ǆ\" and \"ǉ\"",
                                        "= \"\"", "= \" \"", "<= \"\u00A0\"", "not like \"a*\"",
                                        "not like \"\U0010FFFF*\""};
        for (const char *c : compared)
            QTest::addRow("T %s", c) << QStringLiteral("select * from Testi where T %1").arg(QString::fromUtf8(c));
        QTest::newRow("number criteria")
            << QStringLiteral("select * from Testi where N > -2.5 and N <= 10 or N = 0 order by N desc");
        // A minus sign and a star find the negative numbers by their text.
        QTest::newRow("number like") << QStringLiteral("select * from Testi where N like \"-*\"");
        QTest::newRow("order by a number") << QStringLiteral("select * from Testi order by N");
    }

    void everyCaseAndPattern()
    {
        QFETCH(QString, query);
        compareRows(query);
    }

    void theServerRegexMatchesTheMatcher()
    {
        // Beyond the rows: the regex of each pattern over each text, against LikePattern itself.
        QString err;
        const QStringList all = texts();
        for (const char *p : {"[a-c]*", "[!ß]?", "*[Σ]", "[İi]", "[K-L]"}) {
            // The pattern is compiled with the engine's own matcher, so the server is measured
            // against the rule itself and not only against the file's answer.
            const std::optional<LikePattern> lp = LikePattern::compile(QString::fromUtf8(p));
            QVERIFY(lp);
            QList<QVariantList> got;
            QVERIFY(m_pg->select(QStringLiteral("select T from Testi where T like \"%1\"").arg(QString::fromUtf8(p)),
                                 &got));
            QStringList server, matcher;
            for (const QVariantList &r : std::as_const(got))
                server << r.value(0).toString();
            for (const QString &t : all)
                if (lp->matches(t))
                    matcher << t;
            // Both lists follow the order in which the texts were stored, so they can be compared
            // directly.
            QCOMPARE(server, matcher);
            // Two empty lists would agree without proving anything.
            QVERIFY2(!server.isEmpty(), p);
        }
    }

    void theServerFoldsAsTheMatcher()
    {
        // Every character whose case matters, through the register's function on the server.
        const QVariantList server = m_server.values(
            QStringLiteral("SELECT zelvar_fold(\"T\") FROM \"Testi\" ORDER BY \"Indice\""));
        const QStringList all = texts();
        // The sizes must agree before the loop, which uses one index for both lists.
        QCOMPARE(server.size(), all.size());
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(server[i].toString(), detail::foldText(all[i]));
    }

    // The updates pile up: each starts from the rows the one before it left, on both sides alike.
    // This slot stays last, because the earlier ones compare the original rows.
    void updatesLeaveTheSameRows_data()
    {
        QTest::addColumn<QString>("update");
        QTest::newRow("print copy") << QStringLiteral("update Zelvarino set AppoggioPerStampaNote = Descrizione");
        QTest::newRow("literals by condition")
            << QStringLiteral("update Zelvarino set Fax = True, Data = #02/29/2000# where Autore like \"*i\"");
        QTest::newRow("number copied into text") << QStringLiteral("update Zelvarino set AppoggioPerStampaNote = Zelvarino");
        // An author's name is longer than Tipo can hold, so both sides have to shorten it to the
        // same text.
        QTest::newRow("text field cut to size") << QStringLiteral("update Zelvarino set Tipo = Autore where Indice = 1");
    }

    void updatesLeaveTheSameRows()
    {
        QFETCH(QString, update);
        // Starting from -1 tells a call that never set its count from one that changed no rows.
        int fileCount = -1, serverCount = -1;
        const bool fileOk = m_file->execute(update, &fileCount);
        const bool serverOk = m_pg->execute(update, &serverCount);
        // The two sides must agree on success rather than both succeed, so an update that the file
        // refuses must be refused by the server too.
        QCOMPARE(serverOk, fileOk);
        QCOMPARE(serverCount, fileCount);
        // The whole table is compared, so a change to a row outside the condition shows up even
        // when the counts agree.
        compareRows(QStringLiteral("select * from Zelvarino"));
    }
};

QTEST_GUILESS_MAIN(TestPgDiff)
#include "test_pgdiff.moc"
