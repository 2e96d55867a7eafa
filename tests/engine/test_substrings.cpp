// Substring searches through the trigram index give the rows of a plain scan
// with the plain matcher, also after the rows change through the engine, and
// an index left behind by writes that did not keep it is made again.
#include "engine/Database.h"
#include "engine/query/QueryTranslator.h"
#include "engine/query/TextMatch.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/SqliteStore.h"
#include "register/RegisterTable.h"

#include "SearchRows.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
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
                              "ULTRA", "\xC3\xBF" /* y diaeresis */, "\xC5\xB8",
                              // letters that fold across scripts or not at all
                              "\xC4\xB1" /* dotless i */, "\xE1\xBA\x9E" /* capital sharp s */, "ss",
                              "\xCF\x83" /* sigma */, "\xE1\x8E\xA0", "\xEA\xAD\xB0" /* Cherokee */,
                              "\xE1\xB2\x90", "\xE1\x83\x90" /* Georgian */, "\xEF\xBC\xA1",
                              "\xEF\xBD\x81" /* full-width a */, "\xEF\xAC\x80" /* ff */,
                              "\xEF\xBF\xBD" /* replacement character */, "-\xEF\xBB\xBF" /* BOM */};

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

    // Every stored value of the field but the empty ones, read past the
    // engine: texts, and bytes (which no pattern takes).
    struct Stored {
        QByteArray bytes;
        bool text = true;
    };
    std::map<qint64, Stored> stored(int which)
    {
        std::map<qint64, Stored> out;
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = "SELECT rowid, " + field(which).toLatin1() + " FROM Zelvarino";
        if (sqlite3_prepare_v2(m_db->handle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return {{-1, {}}};
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int type = sqlite3_column_type(st, 1);
            if (type != SQLITE_NULL)
                out[sqlite3_column_int64(st, 0)] = {QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 1)),
                                                               sqlite3_column_bytes(st, 1)),
                                                    type != SQLITE_BLOB};
        }
        sqlite3_finalize(st);
        return out;
    }

    // The rows the plain matcher takes (or, negated, leaves).
    static std::set<qint64> scan(const std::map<qint64, Stored> &rows, const LikePattern &lp, bool negated)
    {
        std::set<qint64> out;
        for (const auto &[key, v] : rows)
            if ((v.text && lp.matchesByWalk(v.bytes.constData(), v.bytes.size())) != negated)
                out.insert(key);
        return out;
    }

    bool sameAsTheScan(const std::map<qint64, Stored> &rows, int which, const QString &pattern, bool negated,
                       size_t *found = nullptr)
    {
        const std::optional<LikePattern> lp = LikePattern::compile(pattern);
        if (!lp)
            return false;
        const std::set<qint64> expected = scan(rows, *lp, negated);
        const std::set<qint64> got = engineRows(field(which) + (negated ? QStringLiteral(" not like ") : QStringLiteral(" like "))
                                                + literal(pattern));
        if (found)
            *found = expected.size();
        if (got != expected)
            qWarning() << field(which) << (negated ? "not like" : "like") << pattern << got.size() << "rows, the scan"
                       << expected.size();
        return got == expected;
    }

    // Random patterns on both fields, through the engine and by the walk.
    void compareWithTheScan(quint32 seed, int count)
    {
        QRandomGenerator rng(seed);
        const std::map<qint64, Stored> rows[2] = {stored(0), stored(1)};
        int nonEmpty = 0;
        for (int i = 0; i < count; ++i) {
            const QString pattern = randomPattern(rng);
            const int which = int(rng.bounded(2u));
            const bool negated = rng.bounded(8u) == 0;
            size_t found = 0;
            QVERIFY(sameAsTheScan(rows[which], which, pattern, negated, &found));
            nonEmpty += !negated && found > 0;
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

    // A register of its own with the start-up's indexes and a few rows.
    QString sealFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QString err;
        auto db = Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &err);
        if (!db || !CreaZelvarino(*db))
            return {};
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        for (int i = 0; i < 20; ++i)
            if (!rs || !addRow(*rs, QStringLiteral("Bianchi %1").arg(i), QStringLiteral("Comune"), i + 1))
                return {};
        return path;
    }

    // Another program's row, written past the engine.
    static bool foreignRow(const QString &path)
    {
        sqlite3 *h = nullptr;
        const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &h) == SQLITE_OK
            && sqlite3_exec(h, "INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, Fax) "
                               "VALUES ('Zanzibar Rossi', 'x', '2024-02-02', '1', '1', 0)",
                            nullptr, nullptr, nullptr)
                == SQLITE_OK;
        sqlite3_close(h);
        return ok;
    }

    // The start-up's check of the index on a handle of its own: whether it
    // counted the rows, and what "*zanzibar*" then finds.
    static bool startupCounts(const QString &path, size_t *foreign)
    {
        auto db = Database::open(path);
        if (!db)
            return false;
        QStringList statements;
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void *ctx, void *stmt, void *) {
                if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt))) {
                    static_cast<QStringList *>(ctx)->append(QString::fromUtf8(sql));
                    sqlite3_free(sql);
                }
                return 0;
            },
            &statements);
        const bool ok = ensureRegisterIndexes(*db);
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        *foreign = ok ? testing::engineRows(*db, QStringLiteral("Autore like \"*zanzibar*\"")).size() : 99;
        return std::any_of(statements.cbegin(), statements.cend(),
                           [](const QString &s) { return s.contains(QStringLiteral("count(*)")); });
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

    // The index holds every character as the matcher folds it, and the
    // tokenizer keeps each one as it is: checked over every code point, on
    // the tokenizer the index is made with, token by token.
    void indexHoldsTheMatchersFolding()
    {
        sqlite3 *h = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &h), SQLITE_OK);
        const auto close = qScopeGuard([h] { sqlite3_close(h); });
        QString err;
        QVERIFY2(detail::registerTextFunctions(h, &err), qPrintable(err));
        const QByteArray make = detail::substringIndexSql({QStringLiteral("a")}).toUtf8();
        QCOMPARE(sqlite3_exec(h, make.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(h, "CREATE VIRTUAL TABLE v USING fts5vocab(ZelvarSearch, 'instance')", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        sqlite3_stmt *ins = nullptr;
        QCOMPARE(sqlite3_prepare_v2(h, "INSERT INTO ZelvarSearch(rowid, a) VALUES (?, zelvar_search_text(?))", -1, &ins,
                                    nullptr),
                 SQLITE_OK);
        // Texts of 1000 code points each, begun with a "q" (no byte order
        // mark first) and ended with two, so every one begins a trigram.
        std::vector<std::u32string> docs;
        for (char32_t c = 1; c < 0x110000;) {
            std::u32string d = U"q";
            for (; c < 0x110000 && d.size() < 1000; ++c)
                if (c < 0xD800 || c > 0xDFFF)
                    d.push_back(c);
            d += U"qq";
            const QByteArray utf8 = QString::fromUcs4(d.data(), qsizetype(d.size())).toUtf8();
            sqlite3_bind_int64(ins, 1, qint64(docs.size()));
            sqlite3_bind_text(ins, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(ins), SQLITE_DONE);
            sqlite3_reset(ins);
            docs.push_back(std::move(d));
        }
        sqlite3_finalize(ins);
        sqlite3_stmt *tokens = nullptr;
        QCOMPARE(sqlite3_prepare_v2(h, "SELECT term, doc, offset FROM v", -1, &tokens, nullptr), SQLITE_OK);
        std::vector<size_t> perDoc(docs.size());
        QString wrong;
        while (sqlite3_step(tokens) == SQLITE_ROW && wrong.isEmpty()) {
            // Read behind a letter: fromUtf8 drops a byte order mark that begins a text.
            const QString term = QString::fromUtf8(QByteArray("x") + reinterpret_cast<const char *>(sqlite3_column_text(tokens, 0))).mid(1);
            const qint64 doc = sqlite3_column_int64(tokens, 1);
            const qint64 at = sqlite3_column_int64(tokens, 2);
            if (doc < 0 || size_t(doc) >= docs.size() || at < 0 || size_t(at) + 2 >= docs[size_t(doc)].size()) {
                wrong = QStringLiteral("token at %1 of text %2").arg(at).arg(doc);
                break;
            }
            ++perDoc[size_t(doc)];
            const char32_t c = docs[size_t(doc)][size_t(at)];
            const char32_t expected = searchChar(foldCase(c));
            const QList<uint> held = term.toUcs4();
            if (held.isEmpty() || held.front() != expected)
                wrong = QStringLiteral("U+%1 held as U+%2, the matcher folds it to U+%3")
                            .arg(quint32(c), 4, 16, QChar(u'0'))
                            .arg(held.isEmpty() ? 0 : held.front(), 4, 16, QChar(u'0'))
                            .arg(quint32(foldCase(c)), 4, 16, QChar(u'0'));
        }
        sqlite3_finalize(tokens);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        for (size_t d = 0; d < docs.size(); ++d)
            QVERIFY2(perDoc[d] == docs[d].size() - 2, qPrintable(QStringLiteral("text %1: %2 trigrams of %3 characters")
                                                                    .arg(d).arg(perDoc[d]).arg(docs[d].size())));
        // Only what the tokenizer cannot hold becomes U+FFFD.
        for (const char32_t c : {U'\0', char32_t(0xD800), char32_t(0xDFFF), char32_t(0xFFFE), char32_t(0xFFFF)})
            QCOMPARE(searchChar(c), char32_t(0xFFFD));
        for (const char32_t c : {U'a', char32_t(0x130), char32_t(0x3C3), char32_t(0xFEFF), char32_t(0x10FFFF)})
            QCOMPARE(searchChar(c), c);
    }

    void trigramQueries_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("query"); // empty: the scan
        QTest::addColumn<bool>("exact");    // the index answers alone
        QTest::newRow("substring") << "*Rossi*" << "\"rossi\"" << true;
        QTest::newRow("stars doubled") << "**Rossi***" << "\"rossi\"" << true;
        QTest::newRow("two runs") << "*ros*bian?chi" << "\"ros\" \"bian\" \"chi\"" << false;
        QTest::newRow("two runs between stars") << "*ros*bianchi*" << "\"ros\" \"bianchi\"" << false;
        QTest::newRow("prefix") << "Rossi*" << "\"rossi\"" << false;
        QTest::newRow("too short") << "*ro*" << "" << false;
        QTest::newRow("quote doubled") << "*d\"ar*" << "\"d\"\"ar\"" << true;
        QTest::newRow("set skipped whole") << "*ab[c-e]fgh*" << "\"fgh\"" << false;
        QTest::newRow("negated set") << "[!xyz]abc" << "\"abc\"" << false;
        QTest::newRow("accents folded") << "*Niccol\u00D2*" << "\"niccol\u00F2\"" << true;
        QTest::newRow("sharp s") << "*ab\u1E9Ecd*" << "\"ab\u00DFcd\"" << true;
        QTest::newRow("Greek folded") << "*ab\u03A3xyz*" << "\"ab\u03C3xyz\"" << true;
        QTest::newRow("long s and Kelvin folded") << "*\u017F\u212Ai*" << "\"ski\"" << true;
        // U+FFFD also stands for malformed bytes: it narrows, the matcher decides.
        QTest::newRow("replacement character") << "*ab\uFFFDcd*" << "\"ab\uFFFDcd\"" << false;
        QTest::newRow("wildcard inside") << "*ab?cd*" << "" << false;
    }

    void trigramQueries()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, query);
        QFETCH(bool, exact);
        bool isExact = !exact;
        const std::optional<QString> q = detail::trigramQuery(pattern, &isExact);
        QCOMPARE(q.value_or(QString()), query);
        QCOMPARE(isExact, exact);
    }

    // The keys come from the index alone only when its answer is the whole
    // condition's.
    void indexAloneAnswers_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("alone");
        QTest::newRow("substring") << "Autore like \"*bianchi*\"" << true;
        QTest::newRow("both fields") << "Autore like \"*bianchi*\" and Destinatario like \"*comune*\"" << true;
        QTest::newRow("in brackets") << "(Autore like \"*bianchi*\")" << true;
        QTest::newRow("with a date") << "Autore like \"*bianchi*\" and Data = #01/02/2024#" << false;
        QTest::newRow("or") << "Autore like \"*bianchi*\" or Destinatario like \"*comune*\"" << false;
        QTest::newRow("not") << "not Autore like \"*bianchi*\"" << false;
        QTest::newRow("not like") << "Autore not like \"*bianchi*\"" << false;
        QTest::newRow("wildcard inside") << "Autore like \"*bian?hi*\"" << false;
        QTest::newRow("description") << "Descrizione like \"*bianchi*\"" << false;
    }

    void indexAloneAnswers()
    {
        QFETCH(QString, where);
        QFETCH(bool, alone);
        TranslatedStatement t;
        QString error;
        const SubstringIndex ix{QStringLiteral("Zelvarino"), {QStringLiteral("Autore"), QStringLiteral("Destinatario")}};
        const auto lookup = [this](const QString &n) { return m_db->tableDef(n); };
        QVERIFY2(translateQuery(QStringLiteral("select * from Zelvarino where ") + where, lookup, &t, &error,
                                SqlDialect::Sqlite, &ix),
                 qPrintable(error));
        QCOMPARE(!t.keysSql.isEmpty(), alone);
        // An order needs the table's rows.
        QVERIFY(translateQuery(QStringLiteral("select * from Zelvarino where ") + where + QStringLiteral(" order by Zelvarino"),
                               lookup, &t, &error, SqlDialect::Sqlite, &ix));
        QVERIFY(t.keysSql.isEmpty());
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

    // Two patterns joined by AND (the keys then come from the index alone
    // when both are whole runs) or by OR, on one field or on both.
    void joinedPatternsGiveTheRowsOfThePlainScan()
    {
        QRandomGenerator rng(5150);
        const std::map<qint64, Stored> rows[2] = {stored(0), stored(1)};
        int nonEmpty = 0;
        for (int i = 0; i < 300; ++i) {
            const QString p[2] = {randomPattern(rng), randomPattern(rng)};
            const int which[2] = {int(rng.bounded(2u)), int(rng.bounded(2u))};
            const bool orJoined = rng.bounded(3u) == 0;
            std::set<qint64> hits[2];
            for (int k = 0; k < 2; ++k)
                hits[k] = scan(rows[which[k]], *LikePattern::compile(p[k]), false);
            std::set<qint64> expected;
            if (orJoined)
                std::set_union(hits[0].begin(), hits[0].end(), hits[1].begin(), hits[1].end(),
                               std::inserter(expected, expected.end()));
            else
                std::set_intersection(hits[0].begin(), hits[0].end(), hits[1].begin(), hits[1].end(),
                                      std::inserter(expected, expected.end()));
            const QString where = field(which[0]) + QStringLiteral(" like ") + literal(p[0])
                + (orJoined ? QStringLiteral(" or ") : QStringLiteral(" and ")) + field(which[1])
                + QStringLiteral(" like ") + literal(p[1]);
            const std::set<qint64> got = engineRows(where);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1: %2 rows, the scan %3").arg(where).arg(got.size()).arg(expected.size())));
            nonEmpty += !expected.empty();
        }
        QVERIFY(nonEmpty > 30);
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

    // A register nothing but the engine wrote to since the index was last
    // found in step is not counted again at start-up; a commit of another
    // program anywhere among the engine's own makes the next start count
    // (and make the index again).
    void onlyOwnCommitsKeepTheSeal_data()
    {
        QTest::addColumn<int>("foreignAt"); // before the first own write, between, after the last; -1 none
        QTest::addColumn<bool>("counted");
        QTest::newRow("own writes only") << -1 << false;
        QTest::newRow("another program before them") << 0 << true;
        QTest::newRow("another program between them") << 1 << true;
        QTest::newRow("another program after them") << 2 << true;
    }

    void onlyOwnCommitsKeepTheSeal()
    {
        QFETCH(int, foreignAt);
        QFETCH(bool, counted);
        const QString path = sealFile(QStringLiteral("seal%1.mdb").arg(foreignAt + 1));
        QVERIFY(!path.isEmpty());
        size_t foreign = 0;
        // Made and filled by the engine alone: sealed from the start.
        QVERIFY(!startupCounts(path, &foreign));
        {
            auto db = Database::open(path);
            QVERIFY(db);
            auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
            QVERIFY(rs);
            for (int i = 0; i < 2; ++i) {
                if (foreignAt == i)
                    QVERIFY(foreignRow(path));
                QVERIFY2(addRow(*rs, QStringLiteral("Nostro %1").arg(i), QStringLiteral("Comune"), 100 + i),
                         qPrintable(rs->lastError()));
            }
            if (foreignAt == 2)
                QVERIFY(foreignRow(path));
            QVERIFY2(db->execute(QStringLiteral("update Zelvarino set Autore = \"Nostro cambiato\" where Zelvarino = 3")),
                     qPrintable(db->lastError()));
        }
        QCOMPARE(startupCounts(path, &foreign), counted);
        QCOMPARE(foreign, size_t(foreignAt >= 0 ? 1 : 0));
        // Sealed again by that start: the next is not counted.
        QVERIFY(!startupCounts(path, &foreign));
        auto db = Database::open(path);
        QCOMPARE(testing::engineRows(*db, QStringLiteral("Autore like \"*nostro*\"")).size(), size_t(3));
    }

    // A seal that no longer matches the file, or none: counted.
    void aSealOutOfStepIsCounted_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("seal gone") << QByteArray("DELETE FROM zelvar_meta WHERE key = 'substring_seal'");
        QTest::newRow("seal of another state") << QByteArray("UPDATE zelvar_meta SET value = '1\t1\t1' WHERE key = 'substring_seal'");
    }

    void aSealOutOfStepIsCounted()
    {
        QFETCH(QByteArray, sql);
        const QString path = sealFile(QStringLiteral("seal-%1.mdb").arg(QString::fromLatin1(QTest::currentDataTag())));
        size_t foreign = 0;
        QVERIFY(!startupCounts(path, &foreign));
        {
            auto db = Database::open(path);
            // Written through the engine's own handle, as a tool with the
            // program's functions would: the counter moves, the rows do not.
            QCOMPARE(sqlite3_exec(db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QVERIFY(startupCounts(path, &foreign));
        QVERIFY(!startupCounts(path, &foreign));
    }

    // An index of the earlier form (stored texts, the tokenizer folding
    // case) no longer counts as the program's: the upgrade makes it again.
    void indexOfTheEarlierFormIsMadeAgain()
    {
        QCOMPARE(sqlite3_exec(m_db->handle(),
                              "DROP TABLE ZelvarSearch; CREATE VIRTUAL TABLE \"ZelvarSearch\" USING "
                              "fts5(\"Autore\", \"Destinatario\", tokenize='trigram', columnsize=0); "
                              "INSERT INTO ZelvarSearch(rowid, Autore, Destinatario) SELECT rowid, Autore, "
                              "Destinatario FROM Zelvarino",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(m_db->handle(), "SELECT sql FROM sqlite_schema WHERE name = 'ZelvarSearch'", -1, &st,
                                    nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        QCOMPARE(sql, detail::substringIndexSql({QStringLiteral("Autore"), QStringLiteral("Destinatario")}));
        compareWithTheScan(31, 150);
    }

    // Values no program of ours writes: malformed bytes (that the tokenizer
    // would read otherwise than the matcher), a NUL (where the tokenizer
    // stops), encoded surrogates, bytes in place of text, nothing.
    void valuesWrittenPastTheEngine()
    {
        static const QByteArray texts[] = {
            QByteArray("Ro\xC5\xBF\x80si"),     QByteArray("ros\0si rossi", 12), QByteArray("ro\xC0\x85\xBFsi"),
            QByteArray("ro\xC1\xB3si"),         QByteArray("ro\xED\xA0\x80ssi"),   QByteArray("ross\xFFi"),
            QByteArray("\xF0\x9F\x98rossi"),    QByteArray("ro\xEF\xBF\xBEssi"),   QByteArray("ROSSI\xEF\xBF\xBD"),
            QByteArray("\x80\x80\x80ossi\x80"), QByteArray("ro\xEF\xBF\xBDsi"),    QByteArray("\xC5\xBF\xC5\xBFi")};
        sqlite3_stmt *ins = nullptr;
        QCOMPARE(sqlite3_prepare_v2(m_db->handle(),
                                    "INSERT INTO Zelvarino(Autore, Destinatario, Data, Tipo, EntrataUscita, Fax) "
                                    "VALUES (?, ?, '2024-03-03', '1', '1', 0)",
                                    -1, &ins, nullptr),
                 SQLITE_OK);
        for (const QByteArray &t : texts) {
            sqlite3_bind_text(ins, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(ins), SQLITE_DONE);
            sqlite3_reset(ins);
        }
        sqlite3_bind_null(ins, 1);
        sqlite3_bind_text(ins, 2, "rossi", -1, SQLITE_STATIC);
        QCOMPARE(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_finalize(ins);
        // Written past the engine: the start-up upgrade makes the index again.
        QVERIFY2(ensureRegisterIndexes(*m_db), qPrintable(m_db->lastError()));
        const std::map<qint64, Stored> rows[2] = {stored(0), stored(1)};
        for (const char *p : {"*rossi*", "*ossi*", "*ros*", "*ssi*", "*SSI*", "*si rossi*", "*o\xEF\xBF\xBDsi*",
                              "*\xEF\xBF\xBDssi*", "*ro?si*", "*ro*si*", "ro*", "*\xC5\xBF\xC5\xBFi*", "*ski*"})
            for (int which : {0, 1})
                for (bool negated : {false, true})
                    QVERIFY(sameAsTheScan(rows[which], which, QString::fromUtf8(p), negated));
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
        const std::optional<LikePattern> lp = LikePattern::compile(QStringLiteral("*bianchi*"));
        const std::set<qint64> expected = scan(stored(0), *lp, false);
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
