/*
 * Works out the next number of a register entry and stores the entry under it, and builds the
 * query texts and file names the register uses. Numbering reads the highest number of a series,
 * which may be narrowed by year, by direction or by both, and adds one. Storing wraps that reading
 * and the caller's own write in one transaction, so that number and entry stand or fall together.
 * The query builders only produce text; running it is up to their callers.
 */
#include "register/Register.h"

#include "engine/RegisterLocation.h"
#include "engine/OwnTables.h"
#include "resources/Strings.h"
#include "util/Checks.h"
#include "util/Dates.h"

#include <QFileInfo>

namespace zelvar {

// The ascending order matters: ProssimoZelvarino() takes the last row as the highest number.
// entrataUscita is put between quotes as it is, so any quote in it must already be doubled.
QString numberingQuery(bool perAnno, bool inOut, int year, const QString &entrataUscita)
{
    const QChar q = u'"';
    const QString y = QString::number(year);
    // For 2024 the series runs from #01/01/2024# to #12/31/2024#, month first.
    const QString first = QStringLiteral("#01/01/") + y + u'#';
    const QString second = QStringLiteral("#12/31/") + y + u'#';
    if (perAnno && inOut)
        return QStringLiteral("select Zelvarino from Zelvarino where data between ") + first
            + QStringLiteral(" and ") + second + QStringLiteral(" and EntrataUscita = ") + q
            + entrataUscita + q + QStringLiteral(" order by zelvarino");
    if (perAnno)
        return QStringLiteral("select Zelvarino from Zelvarino where data between ") + first
            + QStringLiteral(" and ") + second + QStringLiteral(" order by zelvarino");
    if (inOut)
        return QStringLiteral("select Zelvarino from Zelvarino where  EntrataUscita = ") + q
            + entrataUscita + q + QStringLiteral(" order by zelvarino");
    return QStringLiteral("select Zelvarino from Zelvarino order by zelvarino");
}

// Finds the rule in force, then the highest number of that series. Outside a transaction the
// result is only a preview, since another desk may take the same number before the entry is
// stored; numberAndStore() is the way to keep it.
NumberResult ProssimoZelvarino(engine::Database &db, const QString &giorno,
                               const QString &entrataUscita, bool perAnno, bool inOut,
                               qint64 *number, QString *error, engine::NumberingRule *ruleUsed)
{
    const std::optional<QDate> date = parseUserDate(giorno);
    if (!date) {
        if (error)
            *error = QStringLiteral("not a date: ") + giorno;
        return NumberResult::BadDate;
    }
    // The register's rule, whatever this desk's settings say: desks that
    // disagreed would number the same entries in different series.
    const engine::NumberingRule desk{perAnno, inOut};
    engine::NumberingRule rule = desk;
    // Inside the transaction that stores the entry, no other desk may read the
    // same series until it ends (a server register; a file is locked whole),
    // nor change the rule.
    if (db.inTransaction()) {
        // desk is offered as the rule and rule receives the one to use. An empty database error
        // after a failure means the rule itself was the trouble, not the query.
        if (!engine::lockNumberedSeries(db, desk, entrataUscita, date->year(), &rule, error))
            return db.lastError().isEmpty() ? NumberResult::BadRule : NumberResult::QueryFailed;
    } else {
        std::optional<engine::NumberingRule> held;
        if (!engine::readNumberingRule(db, &held, error))
            return db.lastError().isEmpty() ? NumberResult::BadRule : NumberResult::QueryFailed;
        // Without a rule held by the register, this desk's settings decide.
        rule = held.value_or(desk);
    }
    if (ruleUsed)
        *ruleUsed = rule;
    perAnno = rule.perAnno;
    inOut = rule.inOut;
    // The direction code goes into the statement as a literal; keep it one.
    const QString eu = QString(entrataUscita).replace(u'"', QStringLiteral("\"\""));
    std::optional<QVariant> last;
    if (!db.lastValueOf(numberingQuery(perAnno, inOut, date->year(), eu), &last)) {
        if (error)
            *error = db.lastError();
        return NumberResult::QueryFailed;
    }
    // An empty series, or a null as its last value, starts at 1; after 41 comes 42. Gaps lower
    // down are not filled.
    qint64 highest = 0;
    if (last && !last->isNull())
        highest = last->toLongLong();
    // Checked before adding, so the number given out is at most kHighestNumber; number stays
    // untouched when the series is full.
    if (highest >= kHighestNumber)
        return NumberResult::Exhausted;
    *number = highest + 1;
    return NumberResult::Ok;
}

// The transaction is opened before the number is read, which sends ProssimoZelvarino() through its
// locking branch and holds the series until the commit. store must write through the same db and
// leave the commit to this function. number is set only once the commit has succeeded.
NumberResult numberAndStore(engine::Database &db, const QString &giorno,
                            const QString &entrataUscita, bool perAnno, bool inOut,
                            const std::function<bool(qint64 number)> &store, qint64 *number,
                            QString *error, engine::NumberingRule *rule)
{
    // Any failure below rolls the whole entry back.
    if (!db.beginWholeWrite()) {
        if (error)
            *error = db.lastError();
        return StoreFailed;
    }
    qint64 n = 0;
    NumberResult r = ProssimoZelvarino(db, giorno, entrataUscita, perAnno, inOut, &n, error, rule);
    if (r == NumberResult::Ok) {
        if (!store(n)) {
            if (error)
                *error = db.lastError();
            r = StoreFailed;
        } else if (!db.commit()) {
            if (error)
                *error = db.lastError();
            r = StoreFailed;
        }
    }
    // A failed store or commit may already have ended the transaction, so it is rolled back only
    // if still open.
    if (r != NumberResult::Ok) {
        if (db.inTransaction())
            db.rollback();
        return r;
    }
    *number = n;
    return r;
}

QString numberingRuleText(const engine::NumberingRule &rule)
{
    // Indexed by the two flags as 0 or 1: per year without direction is [1][0], text 662.
    static constexpr int ids[2][2] = {{661, 663}, {662, 664}}; // [perAnno][inOut]
    return text(ids[rule.perAnno][rule.inOut]);
}

// An unreadable date still gives a well-formed literal, 1 January 1900, so callers must look at
// valid to tell it from a real one.
QString dataPerQueryLiteral(const QString &s, bool *valid)
{
    const std::optional<QDate> d = parseUserDate(s);
    if (valid)
        *valid = d.has_value();
    if (!d)
        return QStringLiteral("#01/01/1900#");
    return u'#' + d->toString(QStringLiteral("MM/dd/yyyy")) + u'#';
}

// Doubling inner quotes keeps the text one literal: a"b becomes "a""b".
QString quoteLiteral(const QString &text)
{
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Joins the criteria with "and", each written by its field's type. recordSource and field names
// enter the text unescaped, so they must come from the program and not from what a user typed.
SearchQuery buildSearchQuery(const QString &recordSource, const QList<Criterion> &criteria,
                             const std::function<engine::FieldType(const QString &)> &typeOf,
                             const std::function<QString(const QString &)> &dateLiteral)
{
    SearchQuery q;
    q.text = QStringLiteral("select * from ") + recordSource + u' ';
    bool first = true;
    for (const Criterion &c : criteria) {
        // Empty criteria are skipped before "where" is chosen, so the first one filled in gets it;
        // with none filled in, the query selects all rows.
        if (c.text.isEmpty())
            continue;
        q.text += first ? QStringLiteral("where ") : QStringLiteral("and ");
        first = false;
        const engine::FieldType t = typeOf(c.field);
        // Only quotes are escaped, so pattern characters in the text keep their meaning for
        // "like".
        if (engine::isTextType(t)) {
            q.text += c.field + QStringLiteral(" like ") + quoteLiteral(c.text) + u' ';
        } else if (t == engine::FieldType::Date) {
            q.text += c.field + QStringLiteral(" = ") + dateLiteral(c.text) + u' ';
        } else {
            // Only a whole decimal number may stand here.
            if (!SoloCifre(c.text))
                q.valid = false;
            // The text is added even when it is no number, and then valid is false; callers must
            // check valid before running the query.
            q.text += c.field + QStringLiteral(" = ") + c.text + u' ';
        }
    }
    return q;
}

QString recordCountText(int n)
{
    if (n == 1)
        return text(128);
    return u' ' + QString::number(n) + u' ' + text(129);
}

QString completeMdbName(const QString &path)
{
    if (path.endsWith(QLatin1String(".mdb")) || path.endsWith(QLatin1String(".MDB")))
        return path;
    QString p = path;
    // Only a dot among the last four characters starts a suffix to replace: "reg.db" becomes
    // "reg.mdb", while "reg.2024" is kept whole and becomes "reg.2024.mdb".
    const qsizetype from = qMax<qsizetype>(0, p.size() - 4);
    const qsizetype dot = p.lastIndexOf(u'.');
    // Another spelling of the suffix (Registro.Mdb) is kept and completed.
    const bool otherSpelling = p.mid(dot).compare(QLatin1String(".mdb"), Qt::CaseInsensitive) == 0;
    if (dot >= from && !otherSpelling)
        p.truncate(dot);
    return p + QStringLiteral(".mdb");
}

bool sameFile(const QString &a, const QString &b)
{
    return engine::RegisterLocation::ofFile(a).sameRegister(engine::RegisterLocation::ofFile(b));
}

} // namespace zelvar
