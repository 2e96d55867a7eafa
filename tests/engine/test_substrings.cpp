// Substring searches through the trigram index give the rows of a plain scan
// with the plain matcher, also after the rows change through the engine, and
// an index left behind by writes that did not keep it is made again.
#include "engine/Database.h"
#include "engine/QueryTranslator.h"
#include "engine/TextMatch.h"
#include "register/RegisterTable.h"

#include "SearchRows.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <map>
#include <set>

using namespace zelvar;
using namespace zelvar::engine;

namespace {

// Texts to trip the index: ASCII in both cases, the letters outside ASCII
// that fold into it, accents in both cases, letters the tokenizer may not
// fold as the matcher does, quotes.
const char *const pieces[] = {"ross", "ROSs", "i", "s", "K", "\xC5\xBF" /* long s */, "\xE2\x84\xAA" /* Kelvin */,
                              "\xC3\xA0", "\xC3\x80" /* a grave */, "\xC3\xA9", "\xC3\x89", "\xC3\x9F" /* sharp s */,
                              "\xE2\x84\xAB" /* Angstrom */, "\xC3\xA5", "\xCE\xA3", "\xCF\x82" /* sigmas */,
                              "\xC4\xB0" /* dotted I */, "\"", "'", " ", "7", "Bianchi", "comune", "Niccol\xC3\xB2",
                              "ULTRA", "\xC3\xBF" /* y diaeresis */, "\xC5\xB8"};

QString randomText(QRandomGenerator &rng, int maxPieces)
{
    return zelvar::testing::randomPieces(rng, pieces, maxPieces);
}

// Mostly "*text*", sometimes with a wildcard inside or a literal start.
QString randomPattern(QRandomGenerator &rng)
{
    static const char *const inner[] = {"*", "?", "#", "[a-s]", "[!r]"};
    QString p = randomText(rng, 3);
    if (rng.bounded(4u) == 0)
        p += QString::fromLatin1(inner[rng.bounded(quint32(std::size(inner)))]) + randomText(rng, 2);
    if (rng.bounded(5u) == 0)
        return p + u'*';
    return u'*' + p + u'*';
}

QString literal(const QString &s)
{
    return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString field(int which)
{
    return which ? QStringLiteral("Destinatario") : QStringLiteral("Autore");
}

} // namespace

class TestSubstrings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<Database> m_db;

    std::set<qint64> engineRows(const QString &where)
    {
        return testing::engineRows(*m_db, where);
    }

    // Every stored text of the field, read past the engine.
    std::map<qint64, QByteArray> stored(int which)
    {
        std::map<qint64, QByteArray> out;
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = "SELECT rowid, " + field(which).toLatin1() + " FROM Zelvarino";
        if (sqlite3_prepare_v2(m_db->handle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return {{-1, {}}};
        while (sqlite3_step(st) == SQLITE_ROW)
            if (sqlite3_column_type(st, 1) == SQLITE_TEXT)
                out[sqlite3_column_int64(st, 0)] = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 1)),
                                                              sqlite3_column_bytes(st, 1));
        sqlite3_finalize(st);
        return out;
    }

    // Random patterns on both fields, through the engine and by the walk.
    void compareWithTheScan(quint32 seed, int count)
    {
        QRandomGenerator rng(seed);
        const std::map<qint64, QByteArray> rows[2] = {stored(0), stored(1)};
        int nonEmpty = 0;
        for (int i = 0; i < count; ++i) {
            const QString pattern = randomPattern(rng);
            const std::optional<LikePattern> lp = LikePattern::compile(pattern);
            QVERIFY(lp);
            const int which = int(rng.bounded(2u));
            std::set<qint64> expected;
            for (const auto &[key, bytes] : rows[which])
                if (lp->matchesByWalk(bytes.constData(), bytes.size()))
                    expected.insert(key);
            const std::set<qint64> got = engineRows(field(which) + QStringLiteral(" like ") + literal(pattern));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 like %2: %3 rows, the scan %4")
                                                     .arg(field(which), pattern)
                                                     .arg(got.size())
                                                     .arg(expected.size())));
            nonEmpty += !expected.empty();
        }
        QVERIFY(nonEmpty > count / 10);
    }

    bool addRow(Recordset &rs, const QString &autore, const QString &destinatario, int n)
    {
        return rs.addNew() && rs.setValue(QStringLiteral("Autore"), autore)
            && rs.setValue(QStringLiteral("Destinatario"), destinatario)
            && rs.setValue(QStringLiteral("Data"), QDate(2024, 1, 1).addDays(n % 365))
            && rs.setValue(QStringLiteral("Tipo"), QStringLiteral("1"))
            && rs.setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"))
            && rs.setValue(QStringLiteral("Zelvarino"), n) && rs.setValue(QStringLiteral("Fax"), false) && rs.update();
    }

    QString plan(const QString &where)
    {
        TranslatedStatement t;
        QString error;
        const SubstringIndex ix{QStringLiteral("Zelvarino"), {QStringLiteral("Autore"), QStringLiteral("Destinatario")}};
        if (!translateQuery(QStringLiteral("select Zelvarino from Zelvarino where ") + where,
                            [this](const QString &n) { return m_db->tableDef(n); }, &t, &error, SqlDialect::Sqlite, &ix))
            return error;
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = (QStringLiteral("EXPLAIN QUERY PLAN ") + t.sql()).toUtf8();
        if (sqlite3_prepare_v2(m_db->handle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return QString::fromUtf8(sqlite3_errmsg(m_db->handle()));
        QString out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + u'\n';
        sqlite3_finalize(st);
        return out;
    }

    qint64 count(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db->handle(), sql, -1, &st, nullptr) != SQLITE_OK)
            return -1;
        const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("substrings.mdb"));
        QString err;
        m_db = Database::create(m_path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &err);
        QVERIFY2(m_db, qPrintable(err));
        QVERIFY(CreaZelvarino(*m_db));
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        QRandomGenerator rng(1312);
        auto rs = m_db->openRecordset(QStringLiteral("Zelvarino"));
        QVERIFY(rs);
        for (int i = 0; i < 500; ++i)
            QVERIFY2(addRow(*rs, randomText(rng, 4).left(30), randomText(rng, 6).left(60), i + 1),
                     qPrintable(rs->lastError()));
    }

    // The tokenizer folds every character the matcher folds together with
    // one it takes from a pattern to one trigram character: checked over
    // every code point, on the tokenizer the index is made with.
    void tokenizerFoldsAsTheMatcher()
    {
        std::map<char32_t, std::vector<char32_t>> sameFold; // folded -> every code point folding to it
        for (char32_t c = 1; c < 0x110000; ++c)
            if (c < 0xD800 || c > 0xDFFF)
                sameFold[foldCase(c)].push_back(c);
        sqlite3 *h = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &h), SQLITE_OK);
        const QByteArray make = detail::substringIndexSql({QStringLiteral("a")}).toUtf8();
        QCOMPARE(sqlite3_exec(h, make.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *ins = nullptr, *find = nullptr;
        QCOMPARE(sqlite3_prepare_v2(h, "INSERT INTO ZelvarSearch(rowid, a) VALUES (?, ?)", -1, &ins, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_prepare_v2(h, "SELECT rowid FROM ZelvarSearch WHERE a MATCH ?", -1, &find, nullptr), SQLITE_OK);
        int checked = 0;
        for (char32_t c = 1; c < 0x800; ++c) {
            // The pattern's own signs are never literal in a run.
            if (!detail::foldsAsTrigram(c) || c == U'*' || c == U'?' || c == U'#' || c == U'[')
                continue;
            const std::vector<char32_t> &forms = sameFold[foldCase(c)];
            QVERIFY(sqlite3_exec(h, "DELETE FROM ZelvarSearch", nullptr, nullptr, nullptr) == SQLITE_OK);
            for (char32_t x : forms) {
                const QByteArray text = (u'q' + QString::fromUcs4(&x, 1) + u'q').toUtf8();
                sqlite3_bind_int64(ins, 1, qint64(x));
                sqlite3_bind_text(ins, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                QCOMPARE(sqlite3_step(ins), SQLITE_DONE);
                sqlite3_reset(ins);
            }
            const QString pattern = QStringLiteral("*q") + QString::fromUcs4(&c, 1) + QStringLiteral("q*");
            const std::optional<QString> query = detail::trigramQuery(pattern);
            QVERIFY2(query, qPrintable(pattern));
            const QByteArray q = query->toUtf8();
            sqlite3_bind_text(find, 1, q.constData(), int(q.size()), SQLITE_TRANSIENT);
            std::set<char32_t> found;
            while (sqlite3_step(find) == SQLITE_ROW)
                found.insert(char32_t(sqlite3_column_int64(find, 0)));
            sqlite3_reset(find);
            QVERIFY2(found.size() == forms.size(),
                     qPrintable(QStringLiteral("U+%1: %2 of %3 case forms found")
                                    .arg(quint32(c), 4, 16, QChar(u'0'))
                                    .arg(found.size())
                                    .arg(forms.size())));
            ++checked;
        }
        sqlite3_finalize(ins);
        sqlite3_finalize(find);
        sqlite3_close(h);
        QVERIFY(checked > 150);
    }

    void trigramQueries_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("query"); // empty: the scan
        QTest::newRow("substring") << "*Rossi*" << "\"Rossi\"";
        QTest::newRow("two runs") << "*ros*bian?chi" << "\"ros\" \"bian\" \"chi\"";
        QTest::newRow("too short") << "*ro*" << "";
        QTest::newRow("quote doubled") << "*d\"ar*" << "\"d\"\"ar\"";
        QTest::newRow("set skipped whole") << "*ab[c-e]fgh*" << "\"fgh\"";
        QTest::newRow("negated set") << "[!xyz]abc" << "\"abc\"";
        QTest::newRow("accents kept") << "*Niccol\u00F2*" << "\"Niccol\u00F2\"";
        QTest::newRow("sharp s splits") << "*ab\u00DFcd*" << "";
        QTest::newRow("Greek splits") << "*ab\u03A3xyz*" << "\"xyz\"";
    }

    void trigramQueries()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, query);
        const std::optional<QString> q = detail::trigramQuery(pattern);
        QCOMPARE(q.value_or(QString()), query);
    }

    void substringsUseTheIndex()
    {
        QVERIFY2(plan(QStringLiteral("Autore like \"*bianchi*\"")).contains(QLatin1StringView("ZelvarSearch")),
                 qPrintable(plan(QStringLiteral("Autore like \"*bianchi*\""))));
        QVERIFY(plan(QStringLiteral("Destinatario like \"*com*une\"")).contains(QLatin1StringView("ZelvarSearch")));
        QVERIFY(!plan(QStringLiteral("Autore like \"*bi*\"")).contains(QLatin1StringView("ZelvarSearch")));
        // A literal start is served by the case-insensitive range instead.
        const QString prefix = plan(QStringLiteral("Autore like \"Bianchi*\""));
        QVERIFY2(!prefix.contains(QLatin1StringView("ZelvarSearch")) && prefix.contains(QLatin1StringView("autore_testo")),
                 qPrintable(prefix));
        QVERIFY(plan(QStringLiteral("Autore like \"B*ianchi*\"")).contains(QLatin1StringView("ZelvarSearch")));
        QVERIFY(!plan(QStringLiteral("Descrizione like \"*bianchi*\"")).contains(QLatin1StringView("ZelvarSearch")));
    }

    void substringsGiveTheRowsOfThePlainScan()
    {
        compareWithTheScan(777, 800);
    }

    // Rows edited, deleted and added after the index was made, through
    // record sets and update statements, some inside a transaction that
    // is rolled back.
    void changesKeepTheIndexCurrent()
    {
        QRandomGenerator rng(2027);
        auto rs = m_db->openRecordset(QStringLiteral("select * from Zelvarino order by Zelvarino"));
        QVERIFY(rs);
        for (int i = 0; i < 120; ++i) {
            QVERIFY(rs->setAbsolutePosition(int(rng.bounded(quint32(rs->recordCount())))));
            switch (rng.bounded(3u)) {
            case 0:
                QVERIFY(rs->edit());
                QVERIFY(rs->setValue(field(int(rng.bounded(2u))), randomText(rng, 4).left(30)));
                QVERIFY2(rs->update(), qPrintable(rs->lastError()));
                break;
            case 1:
                QVERIFY2(rs->remove(), qPrintable(rs->lastError()));
                break;
            default:
                QVERIFY2(addRow(*rs, randomText(rng, 3), randomText(rng, 3), 1000 + i), qPrintable(rs->lastError()));
                break;
            }
        }
        // Descriptions change too: the index is left as it is.
        QVERIFY(m_db->execute(QStringLiteral("update Zelvarino set Descrizione = \"x\" where Autore like \"*ross*\"")));
        int n = 0;
        QVERIFY2(m_db->execute(QStringLiteral("update Zelvarino set Autore = Destinatario where Autore like \"*ross*\""), &n),
                 qPrintable(m_db->lastError()));
        QVERIFY(n > 0);
        QVERIFY(m_db->execute(QStringLiteral("update Zelvarino set Destinatario = \"Comune di Niccol\u00F2 Bianchi\" "
                                             "where Zelvarino < 40")));
        QVERIFY(m_db->beginWrite());
        QVERIFY(m_db->execute(QStringLiteral("update Zelvarino set Autore = \"ULTRAvioletto\" where Zelvarino < 200")));
        QVERIFY(rs->moveFirst());
        QVERIFY(rs->remove());
        QVERIFY(m_db->rollback());
        QCOMPARE(engineRows(QStringLiteral("Autore like \"*ultraviolett*\"")).size(), size_t(0));
        QCOMPARE(count("SELECT count(*) FROM ZelvarSearch"), count("SELECT count(*) FROM Zelvarino"));
        compareWithTheScan(4242, 600);
    }

    // Rows written past the engine (another tool, an older program) leave
    // the index out of step; the start-up upgrade finds it and makes it again.
    void indexOutOfStepIsMadeAgain_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("row added") << QByteArray("INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, "
                                                 "Fax) VALUES ('Zanzibar Rossi', 'x', '2024-02-02', '1', '1', 0)");
        QTest::newRow("row deleted") << QByteArray("DELETE FROM Zelvarino WHERE rowid = (SELECT max(rowid) FROM Zelvarino)");
        QTest::newRow("index emptied") << QByteArray("DELETE FROM ZelvarSearch");
        QTest::newRow("record of the index gone") << QByteArray("DELETE FROM zelvar_meta WHERE key = 'substring_index'");
    }

    void indexOutOfStepIsMadeAgain()
    {
        QFETCH(QByteArray, sql);
        QCOMPARE(sqlite3_exec(m_db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        QCOMPARE(count("SELECT count(*) FROM ZelvarSearch"), count("SELECT count(*) FROM Zelvarino"));
        compareWithTheScan(9, 150);
        QCOMPARE(engineRows(QStringLiteral("Autore like \"*zanzibar*\"")).size(), size_t(sql.startsWith("INSERT") ? 1 : 0));
    }

    // A file whose index pages were written over: a search either fails
    // with a reason or gives the rows of the scan; nothing reads past them.
    void damagedIndexIsNoWrongAnswer()
    {
        // Written by another program: the engine's connection keeps the
        // index's own tables read-only.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(m_path.toUtf8().constData(), &other), SQLITE_OK);
        const int rc = sqlite3_exec(other, "UPDATE ZelvarSearch_data SET block = randomblob(length(block)) WHERE id > 1",
                                    nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(rc, SQLITE_OK);
        const std::map<qint64, QByteArray> rows = stored(0);
        const std::optional<LikePattern> lp = LikePattern::compile(QStringLiteral("*bianchi*"));
        std::set<qint64> expected;
        for (const auto &[key, bytes] : rows)
            if (lp->matchesByWalk(bytes.constData(), bytes.size()))
                expected.insert(key);
        auto rs = m_db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"*bianchi*\""));
        if (rs) {
            std::set<qint64> got;
            for (int i = 0; i < rs->recordCount(); ++i) {
                rs->setAbsolutePosition(i);
                got.insert(rs->currentKey());
            }
            QVERIFY(got == expected);
        } else {
            QVERIFY(!m_db->lastError().isEmpty());
        }
        // Made again from the table once its record says it is not in step.
        QCOMPARE(sqlite3_exec(m_db->handle(), "DELETE FROM zelvar_meta WHERE key = 'substring_index'", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        QVERIFY(engineRows(QStringLiteral("Autore like \"*bianchi*\"")) == expected);
    }

    // Without its record the index is not read (nor kept), so a search
    // scans; a field dropped takes the index with it.
    void indexWithoutItsRecordIsNotUsed()
    {
        QCOMPARE(sqlite3_exec(m_db->handle(), "DELETE FROM zelvar_meta WHERE key = 'substring_index'", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        auto rs = m_db->openRecordset(QStringLiteral("Zelvarino"));
        QVERIFY(rs);
        QVERIFY(addRow(*rs, QStringLiteral("Quokka"), QStringLiteral("q"), 5000));
        QCOMPARE(engineRows(QStringLiteral("Autore like \"*quokk*\"")).size(), size_t(1));
        QVERIFY(ensureRegisterIndexes(*m_db));
        QCOMPARE(engineRows(QStringLiteral("Autore like \"*quokk*\"")).size(), size_t(1));
        rs.reset();
        QVERIFY2(m_db->deleteField(QStringLiteral("Zelvarino"), QStringLiteral("Destinatario")),
                 qPrintable(m_db->lastError()));
        QCOMPARE(count("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'ZelvarSearch%'"), 0);
        QCOMPARE(count("SELECT count(*) FROM zelvar_meta WHERE key = 'substring_index'"), 0);
        QVERIFY2(m_db->execute(QStringLiteral("update Zelvarino set Autore = \"Quokka due\" where Zelvarino = 5000")),
                 qPrintable(m_db->lastError()));
        QCOMPARE(engineRows(QStringLiteral("Autore like \"*quokka due*\"")).size(), size_t(1));
        m_db.reset();
        // The file still opens: nothing of the index is left to refuse.
        QString err;
        m_db = Database::open(m_path, &err);
        QVERIFY2(m_db, qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestSubstrings)
#include "test_substrings.moc"
