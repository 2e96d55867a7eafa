#pragma once
// The rows of a list: read from the register file, selected by the combined
// formula, sorted and turned into the texts the renderer prints.

#include "printing/ReportFormula.h"
#include "printing/ReportTemplate.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelvar::engine {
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

struct PreparedReport {
    ReportTemplate tpl;
    QString formula;                 // the program's formula as given
    std::vector<QStringList> cells;  // rows as they will print, one text per column
};

// Everything before drawing: reads the template, parses the program's
// formula, opens the register file, binds template and formula to its table,
// reads, selects, sorts and formats the rows. Any failure stops here, before
// anything is drawn.
std::optional<PreparedReport> prepareReport(const QString &templatePath, const QString &databasePath,
                                            const QString &programFormula, QString *error = nullptr);

} // namespace zelvar::printing
