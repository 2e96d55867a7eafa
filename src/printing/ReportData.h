#pragma once
// The rows of a list: read from the register file, selected by the combined
// formula, sorted and turned into the texts the renderer prints.

#include "printing/ReportFormula.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportTemplate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryFile;

namespace zelvar::engine {
class Cursor;
class Database;
struct TableDef;
}

namespace zelvar::printing {

using Row = std::vector<QVariant>;

ReportSchema schemaOf(const engine::TableDef &def);

// The register's query that reads only rows that can meet the bounds
// (Formula::bounds()), or an empty text when none narrows the read. Dates
// become day literals, a text only when letter case cannot matter; the
// engine binds every literal as a parameter.
QString narrowingQuery(const ReportSchema &schema, const std::vector<Formula::Bound> &bounds);

// The rows of the schema's table (all of them, or those of the narrowing
// query), values in schema order.
bool readRows(engine::Database &db, const ReportSchema &schema, std::vector<Row> *rows, QString *error = nullptr,
              const QString &query = QString());

// Rows that pass the (bound) formula, in the template's sort order (ties keep
// the stored order).
std::vector<const Row *> selectAndSort(const ReportTemplate &tpl, const Formula &formula, const std::vector<Row> &rows);

// The template's {period} for a run whose formula has these bounds: the
// latest "from" and earliest "to" date; empty when no date bounds it.
QString periodText(const ReportTemplate &tpl, const std::vector<Formula::Bound> &bounds);

// The shown text of one value of a column.
QString cellText(const ReportColumn &col, const QVariant &value, const QString &dateFormat);

// A list read as it prints: one cursor over the register file in the
// template's sort order (one read transaction from open to close, so every
// pass reads the same rows), each row kept only while it is handed out.
class ReportStream : public RowSource
{
public:
    ~ReportStream() override;
    // Reads the template, parses the program's formula, opens the register
    // file, binds template and formula to its table and opens the cursor.
    // Any failure stops here, before anything is drawn.
    static std::unique_ptr<ReportStream> open(const QString &templatePath, const QString &databasePath,
                                              const QString &programFormula, QString *error = nullptr);

    // The staging copy of the rows this run can print: `whole` (the copy
    // of every row) narrowed as the read is; `whole` itself when nothing
    // narrows or the template or formula cannot be read.
    static QString stagingStatement(engine::Database &db, const QString &templatePath,
                                    const QString &programFormula, const QString &whole);

    const ReportTemplate &tpl() const { return m_tpl; }
    // Ends the read: the cursor and the register file are let go; next()
    // then fails.
    void close();
    bool rewind(QString *error) override;
    bool next(QStringList *cells, QString *error) override;
    // The key (Indice) of the row next() gave last; null when the table has none.
    QVariant currentKey() const { return m_key >= 0 ? m_row[size_t(m_key)] : QVariant(); }

private:
    ReportStream();
    ReportTemplate m_tpl;
    std::optional<Formula> m_formula;
    std::unique_ptr<engine::Database> m_db;
    std::unique_ptr<engine::Cursor> m_cursor;
    std::vector<int> m_at; // cursor column of each schema field
    Row m_row;
    int m_staged = -1, m_description = -1; // schema fields of the staged copy and its source
    int m_key = -1;
    std::vector<std::pair<QVariant, QString>> m_lastDates; // per column: the last date and its text
};

// The rows of a list copied once into a temporary file of their own, so a
// run holds its read transaction on the register only while it reads, not
// while it lays out and draws: other desks can write meanwhile, and the
// list is still the one consistent set of rows read then.
class SpilledRows : public RowSource
{
public:
    SpilledRows();
    ~SpilledRows() override;
    // Copies every row of source, from its first. progress(rows) is told
    // every so often; false stops the copy (cancelled() then says so).
    bool fill(RowSource &source, const std::function<bool(qint64 rows)> &progress, QString *error = nullptr);
    bool cancelled() const { return m_cancelled; }
    qint64 rowCount() const { return m_rows; }
    qint64 bytes() const; // of the copy on disk

    bool rewind(QString *error) override;
    bool next(QStringList *cells, QString *error) override;

private:
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_rows = 0, m_read = 0;
    bool m_cancelled = false;
};

struct PreparedReport {
    ReportTemplate tpl;
    QString formula;                 // the program's formula as given
    std::vector<QStringList> cells;  // rows as they will print, one text per column
};

// Everything before drawing, held in memory: the rows of a ReportStream.
std::optional<PreparedReport> prepareReport(const QString &templatePath, const QString &databasePath,
                                            const QString &programFormula, QString *error = nullptr);

} // namespace zelvar::printing
