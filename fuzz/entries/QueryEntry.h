/*
 * Holds one query text against the translator, SQLite's own compiler and the engine that runs it,
 * and checks that they agree. queryEntry takes the text straight from the input, while searchEntry
 * builds it from typed field values and then follows each value to its place among the bound
 * parameters. Both work on one database, which query::Fixture fills at first use and which stays
 * open from input to input. Writes are therefore rolled back, so that the next input finds the
 * same rows.
 */
#pragma once
// Query texts: the translator alone, then the same text run on a small
// register (selects read every row, updates run inside a transaction that is
// rolled back), which also drives the like matcher and the no-case collation
// on stored values.

#include "entries/Support.h"

#include "engine/Database.h"
#include "engine/query/QueryTranslator.h"
#include "engine/query/TextMatch.h"
#include "register/Register.h"
#include "register/RegisterTable.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace zelvar::fuzz {

namespace query {

inline engine::Field field(const char *name, engine::FieldType type, int size = 0, bool required = false)
{
    engine::Field f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.required = required;
    // A required field also refuses the empty text. In Prove that is Corto alone, which is why
    // even the row of nulls gives it "z".
    f.allowZeroLength = !required;
    return f;
}

// A table with one field of every type, beside the register table.
inline engine::TableDef proveTable()
{
    using T = engine::FieldType;
    engine::TableDef t;
    t.name = QStringLiteral("Prove");
    t.fields = {field("Sì", T::Boolean), field("Byte", T::Byte), field("Intero", T::Integer),
                field("Lungo", T::Long), field("Valuta", T::Currency), field("Singolo", T::Single),
                field("Doppio", T::Double), field("Quando", T::Date), field("Corto", T::Text, 5, true),
                field("Lungo testo", T::Memo)};
    // The counter comes last and the fixture's rows carry ten values for eleven fields, so the
    // filling loop stops before it and leaves its number to the engine.
    engine::Field counter = field("Contatore", T::Long);
    counter.attributes = engine::AutoIncrField;
    t.fields << counter;
    return t;
}

struct Fixture {
    std::unique_ptr<engine::Database> db;

    Fixture()
    {
        const QString path = scratchDir() + QStringLiteral("/query.mdb");
        QFile::remove(path);
        db = engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"));
        // The order matters: db is tested before it is dereferenced, and both tables must exist
        // before the rows below go in. Without them no later check would mean anything, so a
        // failure ends the process.
        if (!db || !CreaZelvarino(*db) || !db->createTable(proveTable()))
            qFatal("fuzz fixture: cannot make the register");
        struct R {
            const char *autore, *dest, *descr, *tipo, *eu;
            QDate data;
            qint64 numero;
            bool fax;
        };
        // Rossi and rossi differ only in case, so comparisons and orderings by author meet a tie;
        // *?#[]! puts pattern characters into stored text, where they must count as plain
        // characters.
        const R rows[] = {
            {"Rossi", "Ditta Bianchi", "offerta", "1", "2", QDate(1998, 1, 1), 1, false},
            {"rossi", "ÉCOLE ß", "Straße Σίσυφος", "2", "1", QDate(1999, 12, 31), 1, true},
            {"Verdi \"il\" grande", "*?#[]!", "", "3", "2", QDate(2024, 2, 29), 2147483647, false},
            {"ǅemal", "😀 emoji", "a\nb\tc", "1", "1", QDate(100, 1, 1), -5, true},
            {"KELVIN", "ſtraße", "x", "2", "2", QDate(9999, 12, 31), 0, false},
        };
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        for (const R &r : rows) {
            rs->addNew();
            rs->setValue(QStringLiteral("Autore"), QString::fromUtf8(r.autore));
            rs->setValue(QStringLiteral("Destinatario"), QString::fromUtf8(r.dest));
            // An empty description is stored as null, so the third row gives queries a null in a
            // text field of the register.
            rs->setValue(QStringLiteral("Descrizione"), r.descr[0] ? QVariant(QString::fromUtf8(r.descr)) : QVariant());
            rs->setValue(QStringLiteral("Data"), r.data);
            rs->setValue(QStringLiteral("Tipo"), QString::fromLatin1(r.tipo));
            rs->setValue(QStringLiteral("EntrataUscita"), QString::fromLatin1(r.eu));
            rs->setValue(QStringLiteral("Zelvarino"), r.numero);
            rs->setValue(QStringLiteral("Fax"), r.fax);
            if (!rs->update())
                qFatal("fuzz fixture: %s", qPrintable(rs->lastError()));
        }
        auto pv = db->openRecordset(QStringLiteral("Prove"));
        // Values at the edges of their types: Byte 0 and 255, Intero -32768 and 32767, Lungo at
        // both 32-bit ends, and "abcde", which fills the five characters of Corto exactly. The
        // order must follow the fields of proveTable, since values are matched to names by
        // position.
        const QVariantList values[] = {
            {true, 255, -32768, qint64(2147483647), 922337203685477.0, 3.5, 1e300,
             QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59)), QStringLiteral("abcde"), QStringLiteral("memo")},
            {false, 0, 32767, qint64(-2147483647 - 1), -0.0001, -1e-30, -0.0, QDate(1899, 12, 30),
             QStringLiteral("Ü"), QVariant()},
            {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
             QStringLiteral("z"), QString()},
        };
        const engine::TableDef def = proveTable();
        for (const QVariantList &v : values) {
            pv->addNew();
            for (int i = 0; i < v.size(); ++i)
                pv->setValue(def.fields[i].name, v[i]);
            if (!pv->update())
                qFatal("fuzz fixture: %s", qPrintable(pv->lastError()));
        }
        rs.reset();
        pv.reset();
        // Before the application object goes, while the SQL driver is there.
        qAddPostRoutine([] { instance().db.reset(); });
    }

    // Built at the first call, not at program start, so the driver has already set TMPDIR and made
    // the application object that the SQL driver needs.
    static Fixture &instance()
    {
        static Fixture f;
        return f;
    }
};

// Compares the value from lastValueOf with the one found by reading all rows. Texts that differ
// only in case count as equal, because in a tie such as Rossi and rossi either may come last.
inline bool sameValue(const QVariant &a, const QVariant &b)
{
    // Null equals only null; 0 or an empty text against null is a difference.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return engine::compareIgnoringCase(a.toString(), b.toString()) == 0;
    return a == b;
}

} // namespace query

inline void queryEntry(const uint8_t *data, size_t size)
{
    engine::Database &db = *query::Fixture::instance().db;
    const QString text = utf8Text(data, size);

    engine::TranslatedStatement st;
    QString error;
    const auto lookup = [&db](const QString &name) { return db.tableDef(name); };
    const bool ok = engine::translateQuery(text, lookup, &st, &error);
    if (!ok) {
        ZF_CHECK(!error.isEmpty());
    } else {
        // What the translator accepts, SQLite must accept too (bar its own
        // limits), with exactly one bound value per placeholder.
        const QByteArray sql = st.sql().toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
        if (rc == SQLITE_OK) {
            ZF_CHECK(sqlite3_bind_parameter_count(stmt) == st.params().size());
        } else {
            // The message is copied at once, because SQLite may overwrite its buffer at the next
            // call on the same handle.
            const QString why = QString::fromUtf8(sqlite3_errmsg(db.handle()));
            ZF_CHECK(why.contains(QLatin1String("too large")) || why.contains(QLatin1String("too many"))
                     || why.contains(QLatin1String("depth")));
        }
        // A failed prepare leaves stmt null, and finalizing null does nothing, so both outcomes
        // pass through here.
        sqlite3_finalize(stmt);
        // Each check is a statement of its own with its own parameters. Unlike the main statement
        // it may fail to compile here; only the parameter count of one that compiles is tested.
        for (const auto &check : std::as_const(st.checks)) {
            const QByteArray c = check.sql.toUtf8();
            stmt = nullptr;
            const int crc = sqlite3_prepare_v2(db.handle(), c.constData(), int(c.size()), &stmt, nullptr);
            ZF_CHECK(crc != SQLITE_OK || sqlite3_bind_parameter_count(stmt) == check.params.size());
            sqlite3_finalize(stmt);
        }
        if (st.kind == engine::TranslatedStatement::Kind::Select)
            ZF_CHECK(!st.columns.isEmpty());
    }

    // The same text through the engine, as the program hands it over.
    const bool isSelect = ok && st.kind == engine::TranslatedStatement::Kind::Select;
    // Refused texts go this way too, since openRecordset also takes a bare table name, as the
    // fixture does with "Prove". A refusal by the translator therefore does not imply a null
    // recordset.
    if (!ok || isSelect) {
        // The lowest bit of the input length picks the type, so both are reached without spending
        // input on it: 7 bytes open a Dynaset, 8 a Snapshot.
        const auto type = (size & 1) ? engine::RecordsetType::Dynaset : engine::RecordsetType::Snapshot;
        std::unique_ptr<engine::Recordset> rs = db.openRecordset(text, type);
        if (!rs) {
            ZF_CHECK(!db.lastError().isEmpty());
        } else {
            int seen = 0;
            QVariant last;
            for (bool more = rs->moveFirst(); more; more = rs->moveNext()) {
                // After the loops, last holds the last column of the last row. The comparison with
                // lastValueOf relies on this and so is made only for a single column that is also
                // the order column.
                for (int c = 0; c < rs->columns().size(); ++c)
                    last = rs->value(c);
                ++seen;
            }
            ZF_CHECK(rs->lastError().isEmpty());
            ZF_CHECK(seen == rs->recordCount());
            // The one-row shortcut of the numbering agrees with reading them all.
            if (isSelect && st.columns.size() == 1 && st.orderColumn == st.columns.first()) {
                // Two levels of absence: an empty optional means there was no row, an optional
                // with a null inside means the last row holds null.
                std::optional<QVariant> lv;
                ZF_CHECK(db.lastValueOf(text, &lv));
                ZF_CHECK(lv.has_value() == (seen > 0));
                if (lv && seen > 0)
                    ZF_CHECK(query::sameValue(*lv, last));
            }
        }
    } else {
        // The rollback below runs whether execute succeeds or not; a transaction left open would
        // fail the last check and carry over into the next input.
        ZF_CHECK(db.beginWrite());
        int rows = -1;
        if (!db.execute(text, &rows))
            ZF_CHECK(!db.lastError().isEmpty());
        ZF_CHECK(db.rollback());
    }
    ZF_CHECK(!db.inTransaction());
}

// What the user types into the seven fields of the search (one line each,
// in the order of the bound fields): the query built from it either is
// refused as the main window refuses it, or translates with every typed
// text as one bound value, never as part of the statement, and runs.
inline void searchEntry(const uint8_t *data, size_t size)
{
    engine::Database &db = *query::Fixture::instance().db;
    static const char *const fields[] = {"Autore", "Destinatario", "Data", "Descrizione",
                                         "Zelvarino", "Tipo", "EntrataUscita"};
    const QStringList typed = utf8Text(data, size).split(u'\n');
    QList<Criterion> criteria;
    // Missing lines give fewer criteria and lines past the seventh are ignored. "Rossi", an empty
    // line and "1998" give Autore, an empty Destinatario and Data.
    for (int i = 0; i < 7 && i < typed.size(); ++i)
        criteria << Criterion{QString::fromLatin1(fields[i]), typed[i]};
    const engine::TableDef def = *db.tableDef(QStringLiteral("Zelvarino"));
    const auto typeOf = [&def](const QString &f) { return def.field(f)->type; };
    const auto dateLiteral = [](const QString &t) { return dataPerQueryLiteral(t, nullptr); };
    const SearchQuery q = buildSearchQuery(QStringLiteral("Zelvarino"), criteria, typeOf, dateLiteral);
    if (!q.valid)
        return;

    engine::TranslatedStatement st;
    QString error;
    const auto lookup = [&db](const QString &name) { return db.tableDef(name); };
    if (!engine::translateQuery(q.text, lookup, &st, &error)) {
        // Only the typed pattern or an absurd number may be refused.
        ZF_CHECK(error.startsWith(QLatin1String("Invalid pattern string"))
                 || error.contains(QLatin1String("is not a number")));
        return;
    }
    // k is the next unclaimed bound value. The walk needs the parameters in the order of the
    // criteria; empty criteria claim none, and the final check that k equals the size shows that
    // no value is left over.
    qsizetype k = 0;
    for (const Criterion &c : std::as_const(criteria)) {
        if (c.text.isEmpty())
            continue;
        ZF_CHECK(k < st.whereParams.size());
        if (k >= st.whereParams.size())
            return;
        if (engine::isTextType(def.field(c.field)->type)) {
            // A pattern with a literal start is narrowed by an index range
            // first; an exact one is the ranges (or spellings) alone.
            const auto r = engine::detail::noCaseRange(c.text, false);
            QStringList narrowing;
            // An exact range without an inclusive high end binds a pair for each spelling, from
            // the last to the first: spellings a, b give b, successor of b, a, successor of a.
            // Otherwise the spellings themselves are bound in order, or low and high when there
            // are none.
            if (r && r->exact && !r->highInclusive) {
                for (auto it = r->spellings.crbegin(); it != r->spellings.crend(); ++it)
                    narrowing << *it << engine::detail::noCaseSuccessor(*it);
            } else if (r) {
                narrowing = r->spellings.isEmpty() ? QStringList{r->low, r->high} : r->spellings;
            }
            // An exact range replaces the pattern, so the typed text is then not bound itself.
            const bool own = !(r && r->exact);
            // Tests the last index this criterion will use. With k = 2 and two narrowing values it
            // is 4 when the pattern follows them and 3 when it does not.
            ZF_CHECK(k + narrowing.size() + (own ? 0 : -1) < st.whereParams.size());
            if (k + narrowing.size() + (own ? 0 : -1) >= st.whereParams.size())
                return;
            for (const QString &n : narrowing)
                ZF_CHECK(st.whereParams[k++].toString() == n);
            if (!own)
                continue;
            ZF_CHECK(st.whereParams[k].toString() == c.text);
        }
        // Claims the pattern itself or the one value of a non-text field. The latter is counted
        // but not compared with the typed text, since a date, for one, has passed through
        // dateLiteral.
        ++k;
    }
    ZF_CHECK(k == st.whereParams.size());
    std::unique_ptr<engine::Recordset> rs = db.openRecordset(q.text, engine::RecordsetType::Dynaset);
    ZF_CHECK(rs || db.lastError().contains(QLatin1String("too large"))
             || db.lastError().contains(QLatin1String("too many")));
    // Opening alone does not show that the query runs to its end, so the rows are stepped through;
    // one column is enough for that.
    if (rs)
        for (bool more = rs->moveFirst(); more; more = rs->moveNext())
            rs->value(0);
}

} // namespace zelvar::fuzz
