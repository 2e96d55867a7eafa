/*
 * Turns the rows of an Access table into register entries inside one write transaction, committed
 * or rolled back as a whole. A mapping, proposed by ownLayoutMapping or checked by
 * mappingProblems, says which column or fixed value feeds each field. convertRow applies it and
 * gives values or a reason for refusal; preview and import both use it, so they judge a row alike.
 * The import hands readAccessRows a sink that converts a row, looks for its number in the series
 * and stores it. What becomes of the transaction is decided only after the read has ended.
 */
#include "register/AccessImport.h"

#include "mdbread/MdbFrames.h"
#include "register/Proof.h"
#include "register/Register.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace zelvar {

namespace {

namespace mf = mdbframes;

// Indexed by the numeric value of ImportField, so the order must be that of the enum. A swapped
// pair would still compile and would put one field's values into another's column.
constexpr std::array<QLatin1StringView, ImportFieldCount> FieldNames = {
    RegisterColumn::Autore, RegisterColumn::Destinatario, RegisterColumn::Data, RegisterColumn::Descrizione,
    RegisterColumn::Tipo,   RegisterColumn::EntrataUscita, RegisterColumn::Zelvarino, RegisterColumn::Fax};

bool isRequired(ImportField f)
{
    // The number is kept as it was: a row without one is no entry of the old register.
    return f != ImportField::Descrizione && f != ImportField::Fax;
}

bool isIntegerColumn(int type)
{
    return type == mf::MdbByte || type == mf::MdbInt || type == mf::MdbLong;
}

bool isNumberColumn(int type)
{
    return isIntegerColumn(type) || type == mf::MdbNumeric || type == mf::MdbDouble || type == mf::MdbFloat
        || type == mf::MdbMoney;
}

bool isTextColumn(int type)
{
    return type == mf::MdbText || type == mf::MdbMemo;
}

// Which Jet column types fill which register field.
bool columnFits(ImportField f, int type)
{
    // Cells arrive as text, so the default fields can take nearly any type as written. Tipo and
    // EntrataUscita accept text or integer columns here; whether a value is a known code is only
    // checked row by row in convertRow.
    switch (f) {
    case ImportField::Data: return type == mf::MdbDateTime;
    case ImportField::Zelvarino: return isNumberColumn(type) || isTextColumn(type);
    case ImportField::Fax: return type == mf::MdbBool || isIntegerColumn(type);
    case ImportField::Tipo:
    case ImportField::EntrataUscita: return isTextColumn(type) || isIntegerColumn(type);
    default: return isTextColumn(type) || isNumberColumn(type) || type == mf::MdbBool || type == mf::MdbDateTime;
    }
}

// The reader's text of a date, or a fixed date of the mapping; exactly
// these forms (no "24:00", which the reader never writes).
QVariant dateValue(const QString &iso)
{
    QDateTime t = QDateTime::fromString(iso, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        t = QDateTime(QDate::fromString(iso, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!t.isValid() || t.date().year() < 100 || t.date().year() > 9999)
        return {};
    // Midnight gives a plain QDate, any other time a QDateTime: 2004-03-05T00:00:00 becomes just
    // the date, 2004-03-05T10:30:00 keeps its time. Code that takes the year must handle both
    // types, as yearOf does.
    if (t.time() == QTime(0, 0))
        return t.date();
    return t;
}

// Judges the mapping's fixed values, and in convertRow also Tipo and EntrataUscita texts from a
// column, so both sources accept the same codes. The comparison is exact, with no trimming.
bool fixedFits(ImportField f, const QString &v)
{
    switch (f) {
    case ImportField::Tipo: return v == TypeCode::Customer || v == TypeCode::Supplier || v == TypeCode::Other;
    case ImportField::EntrataUscita: return v == DirectionCode::Incoming || v == DirectionCode::Outgoing;
    case ImportField::Fax: return v == u"0" || v == u"1";
    case ImportField::Data: return !dateValue(v).isNull();
    case ImportField::Zelvarino: return false; // numbers are the old register's own
    default: return true;
    }
}

QString fieldName(ImportField f)
{
    return QString(importFieldName(f));
}

// A number that is whole and within the register's range, from the text
// the reader gives (digits, or a decimal number such as "12.0000").
std::optional<qint64> wholeNumber(const QString &s)
{
    bool ok = false;
    const QString t = s.trimmed();
    qint64 n = t.toLongLong(&ok);
    if (!ok) {
        // "12.0000" fails as an integer and is tried as a double, which gives 12; "12.5" is
        // refused because truncating changes it. Up to 1e12 a double holds whole numbers exactly,
        // so the cast below loses nothing.
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 1e12)
            return std::nullopt;
        n = qint64(d);
    }
    if (n < 1 || n > kHighestNumber)
        return std::nullopt;
    return n;
}

// Two rows share a key when they claim the same number in the same series. A part switched off
// stays empty but keeps its slash: number 15 of 2004 gives "2004//15" with perAnno alone and
// "//15" with neither option.
QString seriesKey(const ImportRow &r, bool perAnno, bool inOut)
{
    const QVariant d = r.values[int(ImportField::Data)];
    const int year = d.metaType().id() == QMetaType::QDateTime ? d.toDateTime().date().year() : d.toDate().year();
    return (perAnno ? QString::number(year) : QString()) + u'/'
        + (inOut ? r.values[int(ImportField::EntrataUscita)].toString() : QString()) + u'/'
        + r.values[int(ImportField::Zelvarino)].toString();
}

int yearOf(const QVariant &d)
{
    return d.metaType().id() == QMetaType::QDateTime ? d.toDateTime().date().year() : d.toDate().year();
}

// The query of the series' entries with this number, in the register's dialect.
QString numberInSeriesQuery(const ImportRow &r, bool perAnno, bool inOut)
{
    const QString y = QString::number(yearOf(r.values[int(ImportField::Data)]));
    // Must narrow by the same options as seriesKey, or the check within the file and the check in
    // the register would disagree on what a series is.
    QString q = QStringLiteral("select Zelvarino from Zelvarino where Zelvarino = ")
        + QString::number(r.values[int(ImportField::Zelvarino)].toLongLong());
    if (perAnno)
        q += QStringLiteral(" and data between #01/01/") + y + QStringLiteral("# and #12/31/") + y + u'#';
    if (inOut)
        q += QStringLiteral(" and EntrataUscita = ") + quoteLiteral(r.values[int(ImportField::EntrataUscita)].toString());
    return q + QStringLiteral(" order by zelvarino");
}

} // namespace

QLatin1StringView importFieldName(ImportField f)
{
    return FieldNames[size_t(f)];
}

std::optional<ImportMapping> ownLayoutMapping(const AccessTable &table)
{
    // The table name matches in any case, but the column names must be spelt exactly, since
    // indexOf compares them as they are.
    if (table.name.compare(RegisterTableName, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    ImportMapping m;
    m.table = table.name;
    for (int i = 0; i < ImportFieldCount; ++i) {
        int c = table.indexOf(FieldNames[size_t(i)]);
        if (c < 0 && ImportField(i) == ImportField::Descrizione)
            c = table.indexOf(RegisterColumn::Note); // the older layout
        // Descrizione and Fax may stay at column -1, which means no source. Any other missing
        // column shows that this is not the register's layout.
        if (c < 0 && isRequired(ImportField(i)))
            return std::nullopt;
        m.fields[size_t(i)].column = c;
    }
    return m;
}

QStringList mappingProblems(const AccessTable &table, const ImportMapping &m)
{
    // TEXT_IDS: 570 571 572
    QStringList out;
    for (int i = 0; i < ImportFieldCount; ++i) {
        const ImportField f = ImportField(i);
        const FieldSource &s = m[f];
        // The index is tested before it is used to look up the column's type, and a column goes
        // before a fixed value, as in convertRow. The single chain gives at most one text per
        // field.
        if (s.column >= table.columns.size())
            out << text(570).arg(fieldName(f));
        else if (s.column >= 0 && !columnFits(f, table.columns[s.column].type))
            out << text(571).arg(fieldName(f), table.columns[s.column].name);
        else if (s.column < 0 && !s.fixed.isEmpty() && !fixedFits(f, s.fixed))
            out << text(572).arg(fieldName(f));
        else if (!s.isSet() && isRequired(f))
            out << text(570).arg(fieldName(f));
    }
    return out;
}

ImportRow convertRow(const AccessTable &table, const ImportMapping &m, const QList<AccessCell> &cells)
{
    static const engine::TableDef def = zelvarinoTableDef();
    ImportRow r;
    r.values.resize(ImportFieldCount);
    // Keeps the first reason only. The loop still goes on, so a refused row carries the values
    // that could be converted, each at its ImportField position.
    auto refuse = [&r](const QString &why) {
        if (r.problem.isEmpty())
            r.problem = why;
    };
    for (int i = 0; i < ImportFieldCount; ++i) {
        const ImportField f = ImportField(i);
        const FieldSource &s = m[f];
        AccessCell c;
        if (s.column >= 0 && s.column < cells.size() && s.column < table.columns.size())
            c = cells[s.column];
        else if (!s.fixed.isEmpty())
            c = {mf::Text, s.fixed};
        QVariant &v = r.values[i];
        if (c.kind == mf::Unsupported) {
            refuse(text(569).arg(fieldName(f), table.columns.value(s.column).name));
            continue;
        }
        // Null and empty text count alike: Fax becomes false, a required field refuses the row,
        // and Descrizione stays a null QVariant, which the import does not set.
        if (c.isNull() || (c.kind == mf::Text && c.text.isEmpty())) {
            if (f == ImportField::Fax)
                v = false;
            else if (isRequired(f))
                refuse(text(564).arg(fieldName(f)));
            continue;
        }
        switch (f) {
        case ImportField::Data:
            // A fixed date has no column and is taken from its text; a cell from a column must
            // have arrived as a date. Otherwise the value is null and the row refused.
            v = c.kind == mf::Date || s.column < 0 ? dateValue(c.text) : QVariant();
            if (v.isNull())
                refuse(text(567).arg(c.text));
            break;
        case ImportField::Zelvarino:
            if (const std::optional<qint64> n = wholeNumber(c.text))
                v = *n;
            else
                refuse(text(565).arg(c.text));
            break;
        case ImportField::Fax:
            // Only "0" means no; an integer column holding 1, -1 or 2 reads as yes.
            v = c.text.trimmed() != u"0";
            break;
        default: {
            v = c.text;
            const engine::Field *fd = def.field(importFieldName(f));
            // 0 means that no length is checked. A text that is too long refuses the row rather
            // than being cut without notice.
            const int max = fd ? fd->maxLength() : 0;
            if (max > 0 && c.text.size() > max)
                refuse(text(568).arg(fieldName(f)).arg(max));
            else if ((f == ImportField::Tipo || f == ImportField::EntrataUscita) && !fixedFits(f, c.text))
                refuse(text(569).arg(fieldName(f), c.text));
        }
        }
    }
    return r;
}

QString ImportReport::text() const
{
    // TEXT_IDS: 582-589 607
    QStringList lines;
    lines << zelvar::text(582).arg(file) << zelvar::text(583).arg(sha256) << zelvar::text(584).arg(table)
          << zelvar::text(585).arg(rowsRead) << zelvar::text(586).arg(imported);
    if (alreadyImported > 0)
        lines << zelvar::text(587).arg(alreadyImported);
    if (!problems.isEmpty()) {
        lines << zelvar::text(588).arg(problems.size());
        for (const RowProblem &p : problems)
            lines << zelvar::text(589).arg(p.row).arg(p.reason);
    }
    // At most 20 warning lines that are not blank are shown, each with its whitespace collapsed.
    QStringList said;
    for (const QString &w : warnings.split(u'\n'))
        if (said.size() < 20 && !w.simplified().isEmpty())
            said << QStringLiteral("  ") + w.simplified();
    if (!said.isEmpty())
        lines << zelvar::text(607) << said;
    return lines.join(u'\n');
}

ImportResult importAccessTable(const QString &registerLocation, const QString &file, const ImportMapping &mapping,
                               const ImportOptions &options)
{
    ImportResult res;
    res.report.file = QFileInfo(file).fileName();
    res.report.table = mapping.table;
    // Taken before the first row is read. It identifies the source of this import, recognises
    // entries from an earlier run, and is compared with a second fingerprint before the commit.
    const std::optional<QByteArray> sha = sha256OfFile(file, &res.error);
    if (!sha)
        return res;
    res.report.sha256 = QString::fromLatin1(*sha);
    const ImportSource source{res.report.file, res.report.sha256};

    // Its own handle: an import may go into a new file, with long transactions of its own.
    std::unique_ptr<engine::Database> db = engine::Database::open(registerLocation, &res.error);
    if (!db || !ensureProofTables(*db, &res.error))
        return res;
    db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    recordImport(*db, source);
    // Other desks number nothing while the old numbers go in.
    if (!db->beginWholeWrite() || !db->lockSeries(QString(), 0)) {
        res.error = db->lastError();
        return res;
    }
    // Failures from here on leave through this. The imported count goes back to zero because the
    // sink counted rows that the rollback removes; rowsRead and the problems stay for the report.
    auto rollback = [&](ImportOutcome o) {
        db->rollback();
        res.outcome = o;
        res.report.imported = 0;
        return res;
    };
    // An empty set to add to: the register's own rows are not loaded.
    std::unique_ptr<engine::Recordset> rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Indice < 0"));
    if (!rs) {
        res.error = db->lastError();
        return rollback(ImportOutcome::StoreFailed);
    }
    QSet<QString> ofThisRun; // numbers this import gave, per series
    bool storeFailed = false;
    // Filled by readAccessRows while it runs. The reader accepts columns only before the first
    // row, so the sink finds the definition complete.
    AccessTable def;
    qint64 rowNumber = 0;
    const AccessRowSink sink = [&](const QList<AccessCell> &cells) {
        ++rowNumber;
        res.report.rowsRead = rowNumber;
        if (options.progress && !options.progress(rowNumber, def.rowCount))
            return false;
        const ImportRow row = convertRow(def, mapping, cells);
        // A refused row does not stop the read, so the report can list the problems of the whole
        // table.
        if (!row.problem.isEmpty()) {
            res.report.problems.append({rowNumber, row.problem});
            return true;
        }
        const QString key = seriesKey(row, options.perAnno, options.inOut);
        const QString number = row.values[int(ImportField::Zelvarino)].toString();
        // Tested before the register is asked, so a number occurring twice in the file is reported
        // as a problem and not mistaken for an entry of an earlier import.
        if (ofThisRun.contains(key)) {
            res.report.problems.append({rowNumber, text(566).arg(number)});
            return true;
        }
        std::optional<QVariant> present;
        if (!db->lastValueOf(numberInSeriesQuery(row, options.perAnno, options.inOut), &present)) {
            res.error = db->lastError();
            storeFailed = true;
            return false;
        }
        if (present) {
            // Found again by the file's fingerprint in the entry's history.
            QList<HistoryEvent> events;
            bool same = false;
            // Importing the same file again counts its entries as alreadyImported, not as
            // problems. If the history cannot be read, same stays false and the row is reported as
            // a clash.
            if (historyOfNumber(*db, row.values[int(ImportField::Zelvarino)].toLongLong(),
                                yearOf(row.values[int(ImportField::Data)]), &events))
                for (const HistoryEvent &e : std::as_const(events))
                    same = same || (e.action == HistoryEvent::Action::Imported && e.source.sha256 == source.sha256);
            if (same)
                ++res.report.alreadyImported;
            else
                res.report.problems.append({rowNumber, text(566).arg(number)});
            return true;
        }
        bool ok = rs->addNew();
        for (int i = 0; ok && i < ImportFieldCount; ++i)
            if (!row.values[i].isNull())
                ok = rs->setValue(importFieldName(ImportField(i)), row.values[i]);
        if (!ok || !rs->update()) {
            res.error = rs->lastError();
            storeFailed = true;
            return false;
        }
        // Entered only once the row is stored, so a refused row does not block a later one with
        // the same number.
        ofThisRun.insert(key);
        ++res.report.imported;
        return true;
    };
    res.read = readAccessRows(file, mapping.table, options.reader, &def, sink);
    if (res.read.ok())
        res.report.warnings = res.read.detail;
    // Must come before the Cancelled test: a store failure makes the sink return false, which the
    // reader reports as Cancelled too.
    if (storeFailed)
        return rollback(ImportOutcome::StoreFailed);
    if (res.read.failure == AccessFailure::Cancelled)
        return rollback(ImportOutcome::Cancelled);
    if (!res.read.ok())
        return rollback(ImportOutcome::ReadFailed);
    if (!res.report.problems.isEmpty() && !options.importOthers)
        return rollback(ImportOutcome::RowsRefused);
    // The file must be the one whose fingerprint the history keeps.
    const std::optional<QByteArray> after = sha256OfFile(file, &res.error);
    if (!after || *after != *sha) {
        res.error = QStringLiteral("the file changed while it was read");
        return rollback(ImportOutcome::ReadFailed);
    }
    if (!db->commit()) {
        res.error = db->lastError();
        return rollback(ImportOutcome::StoreFailed);
    }
    res.outcome = ImportOutcome::Imported;
    return res;
}

bool createImportRegister(const QString &path, QString *error)
{
    bool ok = false;
    {
        // The inner block closes the database handle before the path is removed below; Windows,
        // for one, does not normally delete a file that is still open.
        std::unique_ptr<engine::Database> db = engine::Database::create(path, RegisterLocale, error);
        ok = db && CreaZelvarino(*db) && ensureProofTables(*db, error);
        // CreaZelvarino has no error argument, so its reason is fetched from the handle, but only
        // when no earlier step has written one.
        if (db && !ok && error && error->isEmpty())
            *error = db->lastError();
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}

AccessReadResult previewRows(const QString &file, const ImportMapping &mapping, const AccessReadOptions &options,
                             int count, QList<ImportRow> *rows)
{
    rows->clear();
    AccessReadOptions o = options;
    // The limit also switches off the comparison with the table's row count in readAccessRows,
    // which a partial read could not pass. Rows are converted but not checked against the
    // register, so a number already taken does not show here.
    o.limitRows = count;
    AccessTable def;
    return readAccessRows(file, mapping.table, o, &def, [&](const QList<AccessCell> &cells) {
        rows->append(convertRow(def, mapping, cells));
        return true;
    });
}

QString accessFailureMessage(AccessFailure failure)
{
    switch (failure) {
    case AccessFailure::None: return {};
    case AccessFailure::CannotStart: return text(573);
    case AccessFailure::NotAccess: return text(574);
    case AccessFailure::Encrypted: return text(575);
    case AccessFailure::UnknownCodePage: return text(606);
    case AccessFailure::NoSuchTable: return text(576);
    case AccessFailure::MemoTooLong: return text(577);
    case AccessFailure::Damaged: return text(578);
    case AccessFailure::TimedOut: return text(579);
    case AccessFailure::TooMuchOutput: return text(580);
    case AccessFailure::Cancelled: return text(581);
    }
    return {};
}

} // namespace zelvar
