// Searches through the index ranges and the matcher's shortcuts give the
// rows a plain scan with the plain matcher gives: random patterns over
// texts chosen to trip case folding, on the register's own indexes.
#include "RegisterFixture.h"
#include "engine/Database.h"
#include "engine/server/PgConnection.h"
#include "engine/query/QueryTranslator.h"
#include "engine/query/TextMatch.h"
#include "engine/sqlite/Connection.h"
#include "register/RegisterTable.h"

#include "SearchRows.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <set>

using namespace zelvar;
using namespace zelvar::engine;

namespace {

// Pieces that texts and patterns are made of: ASCII in both cases, the two
// letters outside ASCII that fold into it, letters whose case forms differ
// in length or script, quotes, digits and ASCII neighbours of the letters.
const char *const pieces[] = {"ross", "Ross", "ROSS", "i", "I", "s", "S", "k", "K", "\xC5\xBF" /* long s */,
                              "\xE2\x84\xAA" /* Kelvin */, "\xC3\xA9", "\xC3\x89", "\xC3\x9F" /* sharp s */,
                              "ss", "\xCE\xA3", "\xCF\x83", "\xCF\x82" /* sigmas */, "\xC4\xB0", "\xC4\xB1" /* dotted, dotless i */,
                              "\"", "'", " ", "1", "7", "@", "`", "_", "z", "{", "~", "mario", "Anna", "urgente",
                              "\xE2\x82\xAC" /* euro */};

// The generator is passed by reference so that successive calls continue one sequence; with a
// fixed seed, a failing case comes back on the next run.
QString randomText(QRandomGenerator &rng, int maxPieces)
{
    return zelvar::testing::randomPieces(rng, pieces, maxPieces);
}

// Joins one to four parts, where a part is a wildcard one time in three and otherwise a short
// text. No entry of pieces contains a wildcard character, so wildcards come only from wild and
// from the stars added at the end.
QString randomPattern(QRandomGenerator &rng)
{
    static const char *const wild[] = {"*", "?", "#", "[a-s]", "[!r]", "[\xC3\xA9]", "[k]"};
    QString p;
    const int n = 1 + int(rng.bounded(4u));
    for (int i = 0; i < n; ++i) {
        if (rng.bounded(3u) == 0)
            p += QString::fromLatin1(wild[rng.bounded(quint32(std::size(wild)))]);
        else
            p += randomText(rng, 2);
    }
    // The common shapes: "text*", "*text*", a bare value.
    switch (rng.bounded(4u)) {
    // A quarter of the patterns gain a trailing star and a quarter a star on both sides; the other
    // half stay as built, which includes values without any wildcard.
    case 0:
        return p + u'*';
    case 1:
        return u'*' + p + u'*';
    case 2:
        return p;
    default:
        return p;
    }
}

// Writes a value as a literal of the query language by doubling its quotes: a"b becomes "a""b".
// The pieces include a double quote, which would otherwise end the literal early.
QString literal(const QString &s)
{
    return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// One column value as stored. It is kept as raw bytes because invalid UTF-8 would not survive a
// conversion to QString, and the searches must be judged on what the file really holds.
struct Stored {
    qint64 key;
    // Only text can match a like or an equality, so the expected sets skip nulls and blobs by this
    // field.
    int type; // SQLite storage class
    QByteArray bytes;
};

} // namespace

class TestSearchPaths : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    // The index doubles as the column choice in likeGivesTheRowsOfThePlainScan, so 0 must stay
    // Autore and 1 Destinatario.
    std::vector<Stored> m_rows[2]; // Autore, Destinatario

    // Returns a set, so the comparisons check which rows are found and not their order.
    std::set<qint64> engineRows(const QString &where)
    {
        return testing::engineRows(*m_db, where);
    }

    // Appends the column's values to m_rows[which]. Call it once per column and after the last
    // insert, or the copy will hold rows twice or miss some.
    void readColumn(int which, const char *column)
    {
        if (testing::onServer()) {
            // A server's text column holds only valid text: read through the engine.
            auto rs = m_db->openRecordset(QStringLiteral("Zelvarino"), RecordsetType::Snapshot);
            QVERIFY2(rs, qPrintable(m_db->lastError()));
            for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
                const QVariant v = rs->value(QString::fromLatin1(column));
                // A null is marked as such because its text form is empty, and an empty text would
                // wrongly match a pattern such as "*".
                m_rows[which].push_back({rs->currentKey(), v.isNull() ? SQLITE_NULL : SQLITE_TEXT, v.toString().toUtf8()});
            }
            return;
        }
        sqlite3_stmt *st = nullptr;
        // A column name cannot be bound as a parameter, so it is joined into the text; the callers
        // pass fixed names.
        const QByteArray sql = QByteArray("SELECT rowid, ") + column + " FROM Zelvarino";
        QCOMPARE(sqlite3_prepare_v2(m_db->handle(), sql.constData(), -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The type is read before the value, since fetching a column in another form may
            // convert it and leave the type undefined.
            const int type = sqlite3_column_type(st, 1);
            const char *p = static_cast<const char *>(sqlite3_column_blob(st, 1));
            // For a null the pointer is null and the length 0, which gives an empty array. The
            // length is taken after the blob call, so it belongs to the bytes just fetched.
            m_rows[which].push_back({sqlite3_column_int64(st, 0), type, QByteArray(p, sqlite3_column_bytes(st, 1))});
        }
        sqlite3_finalize(st);
    }

private Q_SLOTS:
    // Adds 600 generated entries through the fixture, then, on SQLite only, 14 malformed rows by
    // direct insert. The columns are copied last so that the expected results cover both groups.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString err;
        const QString path = zelvar::testing::registerLocation(m_dir.filePath(QStringLiteral("search.mdb")), &err);
        m_db = zelvar::testing::createRegister(path, &err);
        QVERIFY2(m_db, qPrintable(err));
        // A fixed seed gives the same register on each run.
        QRandomGenerator rng(4711);
        QList<zelvar::testing::Entry> entries;
        for (int i = 0; i < 600; ++i) {
            zelvar::testing::Entry e;
            e.autore = randomText(rng, 4).left(30);
            e.destinatario = randomText(rng, 5).left(60);
            e.data = QDate(2020, 1, 1).addDays(i);
            e.entrataUscita = QStringLiteral("2");
            e.numero = i + 1;
            entries << e;
        }
        QVERIFY2(zelvar::testing::addEntries(*m_db, entries, &err), qPrintable(err));
        // The malformed rows below need a SQLite handle and values that a server's text column
        // would reject, so a server run works with the generated entries alone.
        if (zelvar::testing::onServer()) {
            readColumn(0, "Autore");
            readColumn(1, "Destinatario");
            return;
        }
        // What a hostile file may hold: overlong forms of "s", bytes where a
        // text belongs, invalid and cut UTF-8.
        const QByteArray hostile[] = {"ro\xE0\x81\xB3si", "ro\xC1\xB3si", "ro\xF0\x80\x81\xB3si", "ross\xFF",
                                      "ros\xC5", "\xE2\x84", "ROSS\xC5\xBF"};
        sqlite3 *h = m_db->handle();
        sqlite3_stmt *ins = nullptr;
        QCOMPARE(sqlite3_prepare_v2(h, "INSERT INTO Zelvarino (Autore, Destinatario, Data, Tipo, EntrataUscita, Fax) "
                                       "VALUES (?1, ?2, '2021-05-05', '1', '1', 0)",
                                    -1, &ins, nullptr),
                 SQLITE_OK);
        for (const QByteArray &b : hostile) {
            // Each byte string is stored once as text and once as a blob. The blob twin has the
            // same bytes but must never be found, which shows that the engine looks at the storage
            // class and not only at the content.
            for (int asBlob = 0; asBlob < 2; ++asBlob) {
                if (asBlob) {
                    sqlite3_bind_blob(ins, 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_blob(ins, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_text(ins, 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(ins, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                }
                QCOMPARE(sqlite3_step(ins), SQLITE_DONE);
                // A statement that has been stepped must be reset before new values can be bound
                // for the next row.
                sqlite3_reset(ins);
            }
        }
        sqlite3_finalize(ins);
        // Written past the engine: the start-up upgrade brings the
        // substring index back in step with them.
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        readColumn(0, "Autore");
        readColumn(1, "Destinatario");
    }

    // Each pattern through the engine (index ranges, shortcuts) and through
    // the plain walk over every stored value.
    void likeGivesTheRowsOfThePlainScan()
    {
        QRandomGenerator rng(20261221);
        int tried = 0, nonEmpty = 0;
        for (int i = 0; i < 1500; ++i) {
            const QString pattern = randomPattern(rng);
            // A pattern that fails to compile is not counted in tried, so the check at the end
            // notices if too many drop out.
            const std::optional<LikePattern> lp = LikePattern::compile(pattern);
            if (!lp)
                continue;
            const int which = int(rng.bounded(2u));
            std::set<qint64> expected;
            // The expected keys come from matchesByWalk, which uses neither an index nor a
            // shortcut, so a range that is too narrow or a wrong shortcut shows up as a
            // difference.
            for (const Stored &s : m_rows[which])
                if (s.type == SQLITE_TEXT && lp->matchesByWalk(s.bytes.constData(), s.bytes.size()))
                    expected.insert(s.key);
            const QString column = which ? QStringLiteral("Destinatario") : QStringLiteral("Autore");
            const std::set<qint64> got = engineRows(column + QStringLiteral(" like ") + literal(pattern));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 like %2: %3 rows, the scan %4")
                                                     .arg(column, pattern)
                                                     .arg(got.size())
                                                     .arg(expected.size())));
            ++tried;
            nonEmpty += !expected.empty();
        }
        // The pieces make patterns that find something often enough to test.
        QVERIFY(tried > 1000);
        // At least 201 of the patterns must find a row.
        QVERIFY(nonEmpty > 200);
    }

    // Checks equality on Autore in the same way, with compareIgnoringCaseUtf8 run over the stored
    // bytes as the measure.
    void equalityGivesTheRowsOfThePlainScan()
    {
        QRandomGenerator rng(99);
        for (int i = 0; i < 600; ++i) {
            // Half the values are stored ones in another letter case.
            const Stored &s = m_rows[0][rng.bounded(quint32(m_rows[0].size()))];
            // Upper-casing may change more than case: a sharp s becomes SS, which no longer equals
            // its source, and invalid bytes become replacement characters. The expected set is
            // worked out from the changed value, so such a value need not find the row it came
            // from.
            QString value = rng.bounded(2u) ? randomText(rng, 3) : QString::fromUtf8(s.bytes).toUpper();
            const QByteArray v = value.toUtf8();
            std::set<qint64> expected;
            for (const Stored &r : m_rows[0])
                if (r.type == SQLITE_TEXT
                    && compareIgnoringCaseUtf8(r.bytes.constData(), r.bytes.size(), v.constData(), v.size()) == 0)
                    expected.insert(r.key);
            const std::set<qint64> got = engineRows(QStringLiteral("Autore = ") + literal(value));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("Autore = %1: %2 rows, the scan %3")
                                                     .arg(value)
                                                     .arg(got.size())
                                                     .arg(expected.size())));
        }
    }

    // What makes an ASCII start's NOCASE ranges exact: the matcher folds no
    // character outside ASCII into it but the long s and the Kelvin sign,
    // and within it only A-Z, to a-z.
    void onlyTwoCharactersFoldIntoAsciiFromOutside()
    {
        std::vector<char32_t> outside;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            const char32_t f = foldCase(c);
            if (c < 0x80)
                QCOMPARE(f, (c >= U'A' && c <= U'Z') ? c + 32 : c);
            else if (f < 0x80)
                outside.push_back(c);
        }
        QCOMPARE(outside, (std::vector<char32_t>{0x17F, 0x212A}));
    }

    // An ASCII start and one final star, or a value of ASCII alone, is
    // answered by the index alone; anything else keeps the matcher.
    void exactStartsLeaveTheMatcherOut_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("matcher");
        QTest::newRow("prefix") << "Autore like \"Ross*\"" << false;
        QTest::newRow("short prefix") << "Autore like \"R*\"" << false;
        QTest::newRow("three s and a k") << "Autore like \"Sssk*\"" << true;
        QTest::newRow("three s") << "Autore like \"Sss*\"" << false;
        QTest::newRow("more after the star") << "Autore like \"Ross*i\"" << true;
        QTest::newRow("one character") << "Autore like \"Ross?\"" << true;
        QTest::newRow("a set") << "Autore like \"Ros[s]*\"" << true;
        QTest::newRow("accented") << "Autore like \"Ross\u00e9*\"" << true;
        QTest::newRow("like a value") << "Autore like \"Rossi Mario\"" << false;
        QTest::newRow("equality") << "Autore = \"Rossi Mario\"" << false;
        QTest::newRow("equality, accented") << "Autore = \"Rossi M\u00e0rio\"" << true;
        QTest::newRow("under NOT") << "not Autore like \"Ross*\"" << false;
    }

    void exactStartsLeaveTheMatcherOut()
    {
        if (testing::onServer())
            QSKIP("the file's NOCASE index only");
        QFETCH(QString, where);
        QFETCH(bool, matcher);
        TranslatedStatement t;
        QString error;
        QVERIFY2(translateQuery(QStringLiteral("select Zelvarino from Zelvarino where ") + where,
                                [this](const QString &n) { return m_db->tableDef(n); }, &t, &error),
                 qPrintable(error));
        const bool matched = t.sql().contains(QLatin1StringView(detail::LikeFunctionName))
            || t.sql().contains(QLatin1StringView(detail::NoCaseCollationName));
        QVERIFY2(matched == matcher, qPrintable(t.sql()));
    }

    // The shortcuts on their own, on texts built to catch them out.
    void shortcutsAgreeWithTheWalk_data()
    {
        // Texts are given as bytes because some are not valid UTF-8. Both ways of matching are
        // held to the stated answer, so they cannot agree on a wrong one.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("match");
        QTest::newRow("substring, other case") << "*SOLLECITO urg*" << QByteArray("Un sollecito Urgente") << true;
        // The long s folds to s but takes two bytes, so a search for the ASCII letter in either
        // case would miss it.
        QTest::newRow("long s in the text") << "*sollecito*" << QByteArray("\xC5\xBFollecito") << true;
        QTest::newRow("Kelvin sign in the text") << "*kilo*" << QByteArray("5 \xE2\x84\xAAilo") << true;
        QTest::newRow("accented text, ASCII needle") << "*citt*" << QByteArray("citt\xC3\xA0") << true;
        QTest::newRow("needle at the very end") << "*abc*" << QByteArray("xxabc") << true;
        QTest::newRow("needle longer than the text") << "*abcd*" << QByteArray("abc") << false;
        // The bytes C1 B3 would decode to 73, the code of s, if overlong forms were allowed. They
        // are invalid UTF-8 and must not match the letter.
        QTest::newRow("overlong s is not an s") << "*ross*" << QByteArray("ro\xC1\xB3s") << false;
        // E2 84 begins a three-byte character that never ends. The s after it must still be seen
        // as a letter, not swallowed as the third byte.
        QTest::newRow("cut character before the needle") << "*s*" << QByteArray("\xE2\x84s") << true;
        QTest::newRow("prefix with long s") << "ross*" << QByteArray("Ro\xC5\xBFsi") << true;
    }

    void shortcutsAgreeWithTheWalk()
    {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, text);
        QFETCH(bool, match);
        const std::optional<LikePattern> lp = LikePattern::compile(pattern);
        QVERIFY(lp);
        QCOMPARE(lp->matchesUtf8(text.constData(), text.size()), match);
        QCOMPARE(lp->matchesByWalk(text.constData(), text.size()), match);
    }

    // The searches people type use the indexes: a range, not a scan.
    void searchesUseTheIndexes_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("serverIndex");
        QTest::newRow("author prefix") << "Autore like \"Ross*\"" << "autore_testo" << "zelvar_idx_Zelvarino_autore_testo";
        QTest::newRow("author prefix, k") << "Autore like \"Kos*\"" << "autore_testo" << "zelvar_idx_Zelvarino_autore_testo";
        QTest::newRow("author name") << "Autore like \"Rossi Mario\"" << "autore_testo" << "zelvar_trgm_Zelvarino_Autore";
        QTest::newRow("author equality") << "Autore = \"Rossi Mario\"" << "autore_testo" << "zelvar_idx_Zelvarino_autore_testo";
        QTest::newRow("addressee prefix") << "Destinatario like \"Comune*\"" << "destinatario_testo"
                                          << "zelvar_idx_Zelvarino_destinatario_testo";
        QTest::newRow("numbering of a year and direction")
            << "Data between #01/01/2021# and #12/31/2021# and EntrataUscita = \"1\"" << "serie_anno"
            << "zelvar_idx_Zelvarino_"; // the server picks among the year and series ones
    }

    // The server's plan of the statement with its values written in, scans
    // priced out so that a table this small still shows which index serves.
    QString serverPlan(const QString &where)
    {
        const QString uri = zelvar::testing::registerLocation(m_dir.filePath(QStringLiteral("search.mdb")));
        QString error;
        auto pg = PgConnection::open(uri, &error);
        if (!pg)
            return error;
        TranslatedStatement t;
        // Tells the translator which fields have a fold index on this server, because the SQL it
        // writes depends on that.
        const FoldIndexLookup foldIndexed = [&](const QString &table, const QString &field) {
            return pg->hasFoldIndex(table, field);
        };
        if (!translateQuery(QStringLiteral("select Zelvarino from Zelvarino where ") + where,
                            [this](const QString &n) { return m_db->tableDef(n); }, &t, &error, SqlDialect::Postgres,
                            nullptr, foldIndexed))
            return error;
        QString sql;
        qsizetype next = 0;
        // Replaces the placeholders from left to right with the parameters in the same order. This
        // relies on a question mark in the translated SQL being a placeholder, which holds because
        // values are bound and not written into it.
        for (const QChar c : t.sql()) {
            if (c != u'?') {
                sql += c;
                continue;
            }
            const QVariant v = t.params().value(next++);
            // Text goes in single quotes with inner ones doubled, so O'Neil becomes 'O''Neil';
            // other values are written as they are.
            sql += v.typeId() == QMetaType::QString ? u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\''
                                                     : v.toString();
        }
        QStringList plan;
        // The setting is sent together with the EXPLAIN because it applies only to the session
        // that runs it.
        for (const QVariant &line : zelvar::testing::serverValues(uri, QStringLiteral("SET enable_seqscan = off; EXPLAIN ") + sql))
            plan << line.toString();
        return plan.join(u'\n');
    }

    void searchesUseTheIndexes()
    {
        QFETCH(QString, where);
        QFETCH(QString, index);
        QFETCH(QString, serverIndex);
        if (testing::onServer()) {
            const QString plan = serverPlan(where);
            QVERIFY2(plan.contains(serverIndex), qPrintable(plan));
            return;
        }
        TranslatedStatement t;
        QString error;
        QVERIFY2(translateQuery(QStringLiteral("select Zelvarino from Zelvarino where ") + where,
                                [this](const QString &n) { return m_db->tableDef(n); }, &t, &error),
                 qPrintable(error));
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = (QStringLiteral("EXPLAIN QUERY PLAN ") + t.sql()).toUtf8();
        QCOMPARE(sqlite3_prepare_v2(m_db->handle(), sql.constData(), -1, &st, nullptr), SQLITE_OK);
        QString plan;
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + u'\n';
        sqlite3_finalize(st);
        QVERIFY2(plan.contains(QStringLiteral("zelvar_idx_Zelvarino_") + index), qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("SCAN ")), qPrintable(plan));
    }
};

QTEST_GUILESS_MAIN(TestSearchPaths)
#include "test_searchpaths.moc"
