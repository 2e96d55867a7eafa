#pragma once
// Report templates ("ElencoIn.rpt" and its brothers): plain text, one
// setting per line.
//
//   # a comment; blank lines are ignored
//   zelvar-report: 1                      first setting, always; the format's version
//   table: Zelvarino                      the one table the report reads
//   title: Corrispondenza in ingresso     printed at the top of every page
//   orientation: landscape                portrait (default) or landscape
//   font: DejaVu Sans                     font family (default: the system's sans serif)
//   font-size: 8.5                        body text in points (default 9)
//   margins: 12                           page margins in millimetres (default 12)
//   date-format: dd/MM/yyyy               how date fields and {printdate} are shown
//   selection: {Zelvarino.EntrataUscita} = "1"
//                                         the template's own record selection; the
//                                         program's formula is added with "and"
//   sort: {Zelvarino.Data}, {Zelvarino.Zelvarino} desc
//                                         keys in order, each "asc" (default) or "desc"
//   header-left: / header-center: / header-right:
//   footer-left: / footer-center: / footer-right:
//                                         texts at the top and bottom of every page
//   summary: Elementi elencati: {count}   a line after the last row
//   column: {Zelvarino.Data} | Data | 10 | center | nowrap
//   column: {Zelvarino.Tipo} | Tipo | 9 | left | nowrap | 1=Cliente; 2=Fornitore; 3=Altro
//                                         field | heading | width | alignment | wrap [| map]
//
// Widths are parts of the printable width (columns share it in proportion).
// Alignment is left, center or right. "wrap" breaks a long text over as many
// lines as it needs; "nowrap" cuts it with an ellipsis. The optional map
// shows codes as words: entries "value=shown" separated by ";" (yes/no
// fields use the values true and false); an unmapped value shows as stored.
//
// Header, footer, title and summary texts may hold {page}, {pages}
// ("page X of Y"), {printdate} (the day of printing), {title} and {count}
// (rows listed). Setting names are case-insensitive; a setting may appear
// once (column as often as needed, at least once). Anything else - an
// unknown setting, a second title, a bad width, a formula outside the
// formula language (ReportFormula.h) - refuses the whole template.

#include "printing/ReportFormula.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace zelvar::printing {

struct ReportColumn {
    FieldRef field;
    int fieldIndex = -1; // after binding
    ValueType type = ValueType::Text; // after binding
    QString heading;
    double width = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool wrap = false;
    QMap<QString, QString> map; // stored value (lower case for yes/no) -> shown text
    QString dateFormat;         // a date column's own pattern ("format=yyyy"), empty = the template's
};

struct SortKey {
    FieldRef field;
    int fieldIndex = -1; // after binding
    ValueType type = ValueType::Text;
    bool descending = false;
};

struct ReportTemplate {
    QString table;
    QString title;
    QString subtitle; // printed under the title
    // How {period} reads: "both ends | from only | to only", with {from} and
    // {to}; periodText is it filled in for one print run (empty: no range).
    QString period;
    QString periodText;
    bool landscape = false;
    QString fontFamily;
    double fontSize = 9;
    double marginsMm = 12;
    QString dateFormat = QStringLiteral("dd/MM/yyyy");
    Formula selection;
    QList<SortKey> sort;
    QString headerLeft, headerCenter, headerRight;
    QString footerLeft, footerCenter, footerRight;
    QString summary;
    QList<ReportColumn> columns;

    // nullopt, with the reason in error, when the text is not a template.
    static std::optional<ReportTemplate> parse(const QString &text, QString *error = nullptr);
    // Reads a file (UTF-8, or Latin-1 when it is not valid UTF-8).
    static std::optional<ReportTemplate> load(const QString &path, QString *error = nullptr);

    // Resolves every field of the columns, sort keys and selection against
    // the table; false when one is unknown or the selection does not fit.
    bool bind(const ReportSchema &schema, QString *error = nullptr);
};

// The work one print run may take (templates/README.md), checked before
// anything is drawn: past a limit the run is refused and says which.
struct LayoutBudget {
    enum class Limit { None, DateFormatLength, CharactersPerCell, LinesPerCell, GlyphsPerPage };
    static constexpr int MaxDateFormatLength = 64;       // characters of a date pattern
    static constexpr int MaxCharactersPerCell = 100000;  // characters of one cell, before it is laid out
    static constexpr int MaxLinesPerCell = 1000;         // lines of one wrapped cell
    static constexpr int MaxGlyphsPerPage = 60000; // characters drawn on one page
    static int limitOf(Limit l);
};
// The template's own part of the budget, before any row is read: its date patterns.
LayoutBudget::Limit templateOverBudget(const ReportTemplate &t);

// Fills {page}, {pages}, {printdate}, {title} and {count}.
struct PlaceholderValues {
    int page = 0;
    int pages = 0;
    QString printDate;
    QString title;
    int count = 0;
    QString period;
};
QString expandPlaceholders(const QString &text, const PlaceholderValues &v);

} // namespace zelvar::printing
