/*
 * Turns a register table into the rows of text a list prints. A table definition becomes a schema
 * whose field positions serve as indexes for the template, the formula, the sort keys and the
 * rows. The formula's bounds become a query that may read too many rows but is meant never to lose
 * one; the full formula then decides on each row read. ReportStream does this one row at a time
 * over an open cursor, and prepareReport collects its output in memory. SpilledRows copies any row
 * source to a temporary file and plays it back through the same rewind() and next() calls.
 */
#include "printing/ReportData.h"

#include "engine/Database.h"
#include "engine/query/TextMatch.h"
#include "register/RegisterTable.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <numeric>

namespace zelvar::printing {

namespace {

ValueType valueTypeOf(engine::FieldType t)
{
    using engine::FieldType;
    switch (t) {
    case FieldType::Boolean: return ValueType::Boolean;
    case FieldType::Date: return ValueType::Date;
    case FieldType::Text:
    case FieldType::Memo: return ValueType::Text;
    default: return ValueType::Number;
    }
}

QDate asDate(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    // Only the first ten characters are read, so a text such as "2024-03-05 10:30:00" still gives
    // 5 March 2024. Text in another form gives an invalid date.
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// A sort key made once per row, so sorting compares plain values.
struct Key {
    bool null = true;
    double n = 0;
    QString s;
};

// Fills n or s depending on the type; compareKeys must be given the same type to look at the right
// one. The key stays null until the value has been read.
Key makeKey(const QVariant &v, ValueType type)
{
    Key k;
    if (!v.isValid() || v.isNull())
        return k;
    switch (type) {
    case ValueType::Boolean: k.n = v.toBool() ? 1 : 0; break;
    case ValueType::Number: k.n = v.toDouble(); break;
    case ValueType::Date: {
        const QDate d = asDate(v);
        // An unreadable date keeps the null key and so sorts with the empty values.
        if (!d.isValid())
            return k;
        k.n = double(d.toJulianDay());
        // The time of day becomes a fraction of the day: noon is 43200000 / 86400000 = 0.5, so it
        // sorts after midnight of the same date and before the next day.
        if (v.typeId() == QMetaType::QDateTime)
            k.n += v.toDateTime().time().msecsSinceStartOfDay() / 86400000.0;
        break;
    }
    case ValueType::Text: k.s = v.toString(); break;
    }
    k.null = false;
    return k;
}

int compareKeys(const Key &a, const Key &b, ValueType type)
{
    // With a null and b filled this gives 0 - 1 = -1; two nulls give 0 and leave the decision to
    // the next key.
    if (a.null || b.null)
        return int(!a.null) - int(!b.null); // empty values first
    if (type == ValueType::Text)
        return engine::compareIgnoringCase(a.s, b.s); // as the engine's cursors order text
    return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
}

} // namespace

// Keeps the order of the definition's fields. Bounds, sort keys and rows all refer to fields by
// their position here.
ReportSchema schemaOf(const engine::TableDef &def)
{
    ReportSchema s;
    s.table = def.name;
    for (const engine::Field &f : def.fields)
        s.fields.append({f.name, valueTypeOf(f.type)});
    return s;
}

namespace {

// The conditions of the narrowing query joined by "and"; empty when none.
QString narrowingWhere(const ReportSchema &schema, const std::vector<Formula::Bound> &bounds)
{
    QStringList terms;
    for (const Formula::Bound &b : bounds) {
        // A skipped bound only widens the read, since the rows still go through the whole formula
        // afterwards. Leaving a term out is therefore harmless, while a term stricter than the
        // formula would lose rows.
        if (b.field < 0 || b.field >= schema.fields.size())
            continue;
        const QString &name = schema.fields.at(b.field).name;
        switch (b.kind) {
        case Formula::Bound::DateFrom:
        case Formula::Bound::DateBefore: {
            const QDate d = b.value.toDate();
            // Keeps the year at exactly four digits in the literal written below; an invalid date
            // or a year outside 1000 to 9999 adds no term.
            if (!d.isValid() || d.year() < 1000 || d.year() > 9999)
                continue;
            terms << name + (b.kind == Formula::Bound::DateFrom ? QStringLiteral(" >= #") : QStringLiteral(" < #"))
                    + d.toString(QStringLiteral("MM/dd/yyyy")) + u'#';
            break;
        }
        case Formula::Bound::TextEquals: {
            const QString v = b.value.toString();
            // Accepts printable ASCII without letters or double quotes. "120/4" becomes a term;
            // "Rossi" does not, because its case could matter, and a quote would end the literal
            // early. An empty text adds no term either.
            const bool caseless = !v.isEmpty() && std::all_of(v.begin(), v.end(), [](QChar c) {
                return c.unicode() >= 0x20 && c.unicode() < 0x7F && !c.isLetter() && c != u'"';
            });
            if (caseless)
                terms << name + QStringLiteral(" = \"") + v + u'"';
            break;
        }
        }
    }
    return terms.join(QStringLiteral(" and "));
}

// The first field whose name matches in any letter case, or -1 when the table has none.
int fieldIndex(const ReportSchema &schema, QLatin1StringView name)
{
    for (qsizetype i = 0; i < schema.fields.size(); ++i)
        if (schema.fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The staging copy's value of a description: its first 255 characters
// (code points, as the engine's copy counts them); nothing stays nothing.
QVariant stagedCopy(const QVariant &description)
{
    if (description.isNull())
        return description;
    const QString text = description.toString();
    qsizetype end = 0;
    // Each step moves over one code point: two units for a complete surrogate pair, otherwise one.
    // The cut can thus never split a pair, and 255 paired characters take 510 units.
    for (int n = 0; n < 255 && end < text.size(); ++n)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return end == text.size() ? QVariant(text) : QVariant(text.left(end));
}

} // namespace

QString narrowingQuery(const ReportSchema &schema, const std::vector<Formula::Bound> &bounds)
{
    const QString where = narrowingWhere(schema, bounds);
    if (where.isEmpty())
        return {};
    return QStringLiteral("select * from ") + schema.table + QStringLiteral(" where ") + where;
}

// Uses the same narrowingWhere as the reading side, so both apply the same conditions. Every
// failure falls back to the full copy, which costs time but omits nothing. The condition is
// appended at the end, so `whole` must not already carry a where clause or anything that has to
// follow one.
QString ReportStream::stagingStatement(engine::Database &db, const QString &templatePath,
                                       const QString &programFormula, const QString &whole)
{
    const std::optional<ReportTemplate> tpl = ReportTemplate::load(templatePath);
    const std::optional<Formula> program = Formula::parse(programFormula);
    if (!tpl || !program)
        return whole;
    const std::optional<engine::TableDef> def = db.tableDef(tpl->table);
    if (!def)
        return whole;
    const ReportSchema schema = schemaOf(*def);
    Formula formula = Formula::both(tpl->selection, *program);
    if (!formula.bind(schema, nullptr))
        return whole;
    const QString where = narrowingWhere(schema, formula.bounds());
    return where.isEmpty() ? whole : whole + QStringLiteral(" where ") + where;
}

// The rows are cleared only once a recordset is open. A failure during the walk returns false but
// leaves the rows read so far in place, so callers must look at the result.
bool readRows(engine::Database &db, const ReportSchema &schema, std::vector<Row> *rows, QString *error,
              const QString &query)
{
    std::unique_ptr<engine::Recordset> rs;
    if (!query.isEmpty())
        rs = db.openRecordset(query, engine::RecordsetType::Snapshot);
    // The narrowing is only a shortcut; should the engine refuse it, read all.
    if (!rs)
        rs = db.openRecordset(schema.table, engine::RecordsetType::Snapshot);
    if (!rs) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // Recordset column of each schema field.
    std::vector<int> at;
    const QStringList &cols = rs->columns();
    for (const FieldInfo &f : schema.fields) {
        // A schema field without a matching column keeps -1, and its value stays an invalid
        // QVariant in every row. Row positions thus still agree with the schema.
        int ix = -1;
        for (int c = 0; c < cols.size(); ++c)
            if (cols.at(c).compare(f.name, Qt::CaseInsensitive) == 0)
                ix = c;
        at.push_back(ix);
    }
    rows->clear();
    rows->reserve(size_t(std::max(0, rs->recordCount())));
    if (rs->bof() && rs->eof())
        return true;
    if (!rs->moveFirst()) {
        if (error)
            *error = rs->lastError();
        return false;
    }
    while (!rs->eof()) {
        Row r(at.size());
        for (size_t i = 0; i < at.size(); ++i)
            if (at[i] >= 0)
                r[i] = rs->value(at[i]);
        rows->push_back(std::move(r));
        // moveNext() may return false simply because the last row has been passed; it is an error
        // only when the recordset is not at its end.
        if (!rs->moveNext() && !rs->eof()) {
            if (error)
                *error = rs->lastError();
            return false;
        }
    }
    return true;
}

// The result points into rows, which must outlive it and must not be resized meanwhile. The
// template and formula must already be bound, as the sort keys' field indexes are used unchecked.
std::vector<const Row *> selectAndSort(const ReportTemplate &tpl, const Formula &formula, const std::vector<Row> &rows)
{
    std::vector<const Row *> picked;
    for (const Row &r : rows)
        if (formula.matches(r))
            picked.push_back(&r);
    if (tpl.sort.isEmpty())
        return picked;

    const size_t nk = size_t(tpl.sort.size());
    // One flat array holds the keys of all picked rows, key k of row i at i * nk + k: with two
    // keys, the second key of row 3 is at 7.
    std::vector<Key> keys(picked.size() * nk);
    for (size_t i = 0; i < picked.size(); ++i)
        for (size_t k = 0; k < nk; ++k) {
            const SortKey &sk = tpl.sort.at(qsizetype(k));
            keys[i * nk + k] = makeKey((*picked[i])[size_t(sk.fieldIndex)], sk.type);
        }
    // Positions are sorted rather than the pointers, because the comparison needs a row's position
    // to find its keys.
    std::vector<size_t> order(picked.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < nk; ++k) {
            const SortKey &sk = tpl.sort.at(qsizetype(k));
            const int c = compareKeys(keys[a * nk + k], keys[b * nk + k], sk.type);
            if (c != 0)
                return sk.descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<const Row *> sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(picked[i]);
    return sorted;
}

// Makes a plain text from the value first, then looks that text up in the column's map. Map keys
// must therefore be written as this code writes values, such as "true" or "3"; a text without an
// entry is shown as it is.
QString cellText(const ReportColumn &col, const QVariant &value, const QString &dateFormat)
{
    QString raw;
    if (value.isValid() && !value.isNull()) {
        switch (col.type) {
        case ValueType::Boolean: raw = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
        case ValueType::Date: raw = asDate(value).toString(col.dateFormat.isEmpty() ? dateFormat : col.dateFormat); break;
        case ValueType::Number: {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            // Whole numbers print without a fraction even when stored as doubles: 3.0 gives "3",
            // while 2.5 differs from its integer reading and stays "2.5".
            raw = ok && double(n) == value.toDouble() ? QString::number(n) : QString::number(value.toDouble());
            break;
        }
        case ValueType::Text: raw = value.toString(); break;
        }
    } else if (col.type == ValueType::Boolean) {
        // An empty yes/no value counts as false and can still be mapped. Other empty values look
        // up the empty text.
        raw = QStringLiteral("false");
    }
    if (!col.map.isEmpty()) {
        const auto it = col.map.constFind(raw);
        if (it != col.map.constEnd())
            return it.value();
    }
    return raw;
}

// Several bounds can apply at once, so the tightest on each side wins: from 1 January and from 10
// January together give 10 January.
QString periodText(const ReportTemplate &tpl, const std::vector<Formula::Bound> &bounds)
{
    std::optional<QDate> from, before;
    for (const Formula::Bound &b : bounds) {
        if (b.kind == Formula::Bound::DateFrom && (!from || b.value.toDate() > *from))
            from = b.value.toDate();
        else if (b.kind == Formula::Bound::DateBefore && (!before || b.value.toDate() < *before))
            before = b.value.toDate();
    }
    // The template gives three wordings separated by "|": both dates, only a start, only an end.
    // Any other number of parts yields no period text.
    const QStringList forms = tpl.period.split(u'|');
    if (forms.size() != 3 || (!from && !before))
        return {};
    const QString form = from && before ? forms[0] : from ? forms[1] : forms[2];
    QString out = form.trimmed();
    if (from)
        out.replace(QStringLiteral("{from}"), from->toString(tpl.dateFormat));
    // The upper bound is exclusive, so the last day included is the one before it: a bound of 1
    // February prints as 31 January.
    if (before)
        out.replace(QStringLiteral("{to}"), before->addDays(-1).toString(tpl.dateFormat));
    return out;
}

ReportStream::ReportStream() = default;

// The cursor goes before the database it reads from. The body stands here because the header only
// forward-declares both types, and unique_ptr needs them complete to destroy them.
ReportStream::~ReportStream()
{
    m_cursor.reset();
    m_db.reset();
}

// Each step needs the one before: the table name comes from the template, the schema from the
// table, and binding gives the field indexes used for the sort order and bounds. On failure the
// half-built stream is dropped, which closes whatever it had opened.
std::unique_ptr<ReportStream> ReportStream::open(const QString &templatePath, const QString &databasePath,
                                                 const QString &programFormula, QString *error)
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        return nullptr;
    };
    QString why;
    std::optional<ReportTemplate> tpl = ReportTemplate::load(templatePath, &why);
    if (!tpl)
        return fail(templatePath + QStringLiteral(": ") + why);
    std::optional<Formula> program = Formula::parse(programFormula, &why);
    if (!program)
        return fail(QStringLiteral("selection formula: ") + why);

    std::unique_ptr<ReportStream> out(new ReportStream);
    // Its own handle: the cursor's read transaction is one snapshot from the first row to the last.
    out->m_db = engine::Database::open(databasePath, &why);
    if (!out->m_db)
        return fail(why);
    engine::Database &db = *out->m_db;
    // The first step of the cursor sorts the whole selection.
    db.setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    const std::optional<engine::TableDef> def = db.tableDef(tpl->table);
    if (!def)
        return fail(QStringLiteral("no table ") + tpl->table + QStringLiteral(" in ") + databasePath);
    const ReportSchema schema = schemaOf(*def);
    if (!tpl->bind(schema, &why))
        return fail(templatePath + QStringLiteral(": ") + why);
    Formula formula = Formula::both(tpl->selection, *program);
    if (!formula.bind(schema, &why))
        return fail(QStringLiteral("selection formula: ") + why);

    // The bound sort keys are handed to the engine by field name, so rows arrive already sorted
    // and next() can give them out one by one.
    QList<engine::OrderTerm> order;
    for (const SortKey &k : std::as_const(tpl->sort))
        order.append({schema.fields.at(k.fieldIndex).name, k.descending});
    const QString narrowing = narrowingQuery(schema, formula.bounds());
    if (!narrowing.isEmpty())
        out->m_cursor = db.openCursor(narrowing, order);
    // The narrowing is only a shortcut; should the engine refuse it, read all.
    if (!out->m_cursor)
        out->m_cursor = db.openCursor(schema.table, order);
    if (!out->m_cursor)
        return fail(db.lastError());
    const QStringList &cols = out->m_cursor->columns();
    for (const FieldInfo &f : schema.fields) {
        int ix = -1;
        for (int c = 0; c < cols.size(); ++c)
            if (cols.at(c).compare(f.name, Qt::CaseInsensitive) == 0)
                ix = c;
        out->m_at.push_back(ix);
    }
    out->m_row.resize(out->m_at.size());
    // Each of these is -1 when the table lacks the column; next() and currentKey() check for that
    // before using them.
    out->m_staged = fieldIndex(schema, RegisterColumn::AppoggioPerStampaNote);
    out->m_description = fieldIndex(schema, RegisterColumn::Descrizione);
    out->m_key = fieldIndex(schema, RegisterColumn::Indice);
    out->m_tpl = *tpl;
    // Stored in the stream's own template, so whoever takes tpl() gets the finished period text
    // with it. The bounds must be read before the formula is moved away below.
    out->m_tpl.periodText = periodText(out->m_tpl, formula.bounds());
    out->m_formula = std::move(formula);
    return out;
}

// May be called more than once; rewind() and next() test the cursor and report the closed register
// instead of using it.
void ReportStream::close()
{
    m_cursor.reset();
    m_db.reset();
}

bool ReportStream::rewind(QString *error)
{
    if (!m_cursor) {
        if (error)
            *error = QStringLiteral("the list's register is closed");
        return false;
    }
    if (m_cursor->rewind())
        return true;
    if (error)
        *error = m_cursor->lastError();
    return false;
}

// False means either the end or a failure. fill() and prepareReport() tell them apart by whether
// the error text is empty, so callers should start with an empty one.
bool ReportStream::next(QStringList *cells, QString *error)
{
    if (!m_cursor) {
        if (error)
            *error = QStringLiteral("the list's register is closed");
        return false;
    }
    for (;;) {
        if (!m_cursor->next()) {
            if (error)
                *error = m_cursor->lastError();
            return false;
        }
        for (size_t i = 0; i < m_at.size(); ++i)
            m_row[i] = m_at[i] >= 0 ? m_cursor->value(m_at[i]) : QVariant();
        // The staged copy as the staging gives it, from the row as read:
        // right even where another program changed the description since.
        if (m_staged >= 0 && m_description >= 0)
            m_row[size_t(m_staged)] = stagedCopy(m_row[size_t(m_description)]);
        // This is the deciding test, since the query may let extra rows through. It comes after
        // the staged copy is set, so a condition on that field sees the new value.
        if (!m_formula->matches(m_row))
            continue;
        cells->clear();
        cells->reserve(m_tpl.columns.size());
        m_lastDates.resize(size_t(m_tpl.columns.size()));
        for (qsizetype i = 0; i < m_tpl.columns.size(); ++i) {
            const ReportColumn &c = m_tpl.columns.at(i);
            const QVariant &value = m_row[size_t(c.fieldIndex)];
            // Rows in date order share their dates: each is written out once.
            if (c.type == ValueType::Date) {
                // Compares the stored value, not the printed text, so the kept text stays right
                // after a rewind too. An invalid value is never taken from here but written out
                // again.
                std::pair<QVariant, QString> &last = m_lastDates[size_t(i)];
                if (!last.first.isValid() || last.first != value)
                    last = {value, cellText(c, value, m_tpl.dateFormat)};
                cells->append(last.second);
                continue;
            }
            cells->append(cellText(c, value, m_tpl.dateFormat));
        }
        return true;
    }
}

SpilledRows::SpilledRows() = default;
// Defined here, where QTemporaryFile is a complete type; the header only declares its name.
SpilledRows::~SpilledRows() = default;

namespace {

// The byte order is fixed to match read32, whatever the machine's own order is.
void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

bool read32(QIODevice &in, quint32 *v)
{
    char b[4];
    if (in.read(b, 4) != 4)
        return false;
    *v = qFromLittleEndian<quint32>(b);
    return true;
}

} // namespace

// Each row is written as its cell count, then for every cell the UTF-8 length and the bytes. A row
// of "AB" and "" takes 4 + 4 + 2 + 4 = 14 bytes. On success the copy is rewound and ready for
// next().
bool SpilledRows::fill(RowSource &source, const std::function<bool(qint64)> &progress, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        // Dropping the file also removes it from disk, and a later rewind() or next() then fails
        // instead of giving part of a list.
        m_file.reset();
        return false;
    };
    m_rows = m_read = 0;
    m_cancelled = false;
    m_file = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("zelvar-list-XXXXXX")));
    if (!m_file->open())
        return fail(QStringLiteral("no temporary file for the list: ") + m_file->errorString());
    if (!source.rewind(error))
        return fail(error ? *error : QString());
    QByteArray buffer;
    auto flush = [&] {
        // A short write counts as a failure; the buffer is emptied either way.
        const bool ok = m_file->write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };
    QStringList cells;
    QString why;
    while (source.next(&cells, &why)) {
        put32(buffer, quint32(cells.size()));
        for (const QString &c : std::as_const(cells)) {
            const QByteArray utf8 = c.toUtf8();
            put32(buffer, quint32(utf8.size()));
            buffer.append(utf8);
        }
        ++m_rows;
        // Rows are gathered into blocks of about 1 MiB (1 << 20 bytes) to avoid a write for every
        // row.
        if (buffer.size() >= (1 << 20) && !flush())
            return fail(QStringLiteral("the list cannot be copied to a temporary file: ") + m_file->errorString());
        if (progress && m_rows % 256 == 0 && !progress(m_rows)) {
            m_cancelled = true;
            return fail(QStringLiteral("cancelled"));
        }
    }
    if (!why.isEmpty())
        return fail(why);
    // Writes the last partial block and then empties the file object's own buffer, so a late write
    // error shows up here and not during reading.
    if (!flush() || !m_file->flush())
        return fail(QStringLiteral("the list cannot be copied to a temporary file: ") + m_file->errorString());
    // Reports the final count, which also covers lists of fewer than 256 rows. Refusing here still
    // cancels and discards the complete copy.
    if (progress && !progress(m_rows)) {
        m_cancelled = true;
        return fail(QStringLiteral("cancelled"));
    }
    return rewind(error);
}

qint64 SpilledRows::bytes() const { return m_file ? m_file->size() : 0; }

bool SpilledRows::rewind(QString *error)
{
    if (!m_file || !m_file->seek(0)) {
        if (error)
            *error = QStringLiteral("the list's temporary copy cannot be read");
        return false;
    }
    // The row counter and the file position must go back together, as next() finds the end by
    // counting.
    m_read = 0;
    return true;
}

// At the end it returns false and leaves error untouched; only an unreadable copy sets a text.
bool SpilledRows::next(QStringList *cells, QString *error)
{
    if (!m_file || m_read >= m_rows)
        return false;
    auto fail = [&] {
        if (error)
            *error = QStringLiteral("the list's temporary copy cannot be read");
        return false;
    };
    quint32 n = 0;
    // The limits here and on the cell length (1 << 28 bytes, 256 MiB) stop a damaged number from
    // causing a huge allocation.
    if (!read32(*m_file, &n) || n > 4096)
        return fail();
    cells->clear();
    cells->reserve(qsizetype(n));
    QByteArray utf8;
    for (quint32 i = 0; i < n; ++i) {
        quint32 len = 0;
        if (!read32(*m_file, &len) || len > (1u << 28))
            return fail();
        utf8.resize(qsizetype(len));
        if (m_file->read(utf8.data(), len) != qint64(len))
            return fail();
        cells->append(QString::fromUtf8(utf8));
    }
    // Counted only once the whole row has been read.
    ++m_read;
    return true;
}

// The stream lives only inside this call, so the register is let go on return and the result
// stands on its own. It holds every row at once, so memory grows with the list.
std::optional<PreparedReport> prepareReport(const QString &templatePath, const QString &databasePath,
                                            const QString &programFormula, QString *error)
{
    std::unique_ptr<ReportStream> stream = ReportStream::open(templatePath, databasePath, programFormula, error);
    if (!stream)
        return std::nullopt;
    PreparedReport out;
    out.tpl = stream->tpl();
    out.formula = programFormula;
    QStringList cells;
    QString why;
    while (stream->next(&cells, &why))
        out.cells.push_back(cells);
    // A read that broke off gives no report at all, rather than a shortened list that looks
    // complete.
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return out;
}

} // namespace zelvar::printing
