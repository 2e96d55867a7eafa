/*
 * Feeds the input, read as UTF-8 text, to the formula parser and the template parser, then binds
 * the result to the register's schema and runs it over four fixed rows. Binding has to come before
 * matching, because it ties field names to the schema. A refusal at either step ends the run and
 * must carry a message. Schema and rows are built once and shared, so the outcome depends on the
 * input alone.
 */
#pragma once
// The report engine's record-selection formulas and templates, bound to the
// register table and evaluated on a few rows with nulls, times of day and
// odd texts.

#include "entries/Support.h"

#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportTemplate.h"
#include "register/RegisterTable.h"

#include <QDateTime>

#include <vector>

namespace zelvar::fuzz {

namespace report {

inline const printing::ReportSchema &schema()
{
    static const printing::ReportSchema s = printing::schemaOf(zelvarinoTableDef());
    return s;
}

inline const std::vector<printing::Row> &rows()
{
    static const std::vector<printing::Row> r = [] {
        using printing::ValueType;
        std::vector<printing::Row> out;
        const printing::ReportSchema &s = schema();
        // Numbers run 0, -7, 2000, 3000 and Booleans true, false, true, false. Dates are 31
        // December of 1998, 2000 and 2001, except that variant 1 has 5 March 1999 at 10:30, a
        // value with a time of day.
        for (int variant = 0; variant < 4; ++variant) {
            printing::Row row;
            for (int i = 0; i < s.fields.size(); ++i) {
                QVariant v;
                switch (s.fields[i].type) {
                case ValueType::Text: {
                    // One text has non-ASCII letters and both kinds of quote, another is empty but
                    // not null, which is a different case from the nulls below.
                    const char *texts[] = {"1", "Ünïcode \"q\" 'x'", "", "2"};
                    v = QString::fromUtf8(texts[variant]);
                    break;
                }
                case ValueType::Number:
                    v = qint64(variant == 1 ? -7 : variant * 1000);
                    break;
                case ValueType::Date:
                    v = variant == 1 ? QVariant(QDateTime(QDate(1999, 3, 5), QTime(10, 30)))
                                     : QVariant(QDate(1998 + variant, 12, 31));
                    break;
                case ValueType::Boolean:
                    v = variant % 2 == 0;
                    break;
                }
                // In the last row the fields at odd positions become null and the others keep
                // their values, so one row mixes both.
                if (variant == 3 && i % 2 == 1)
                    v = QVariant(); // empty fields
                // Cells are added in schema order, so cell i belongs to field i; bound field
                // indexes rely on that.
                row.push_back(v);
            }
            out.push_back(row);
        }
        return out;
    }();
    return r;
}

} // namespace report

inline void reportFormulaEntry(const uint8_t *data, size_t size)
{
    const QString text = utf8Text(data, size);
    QString error;
    // The result is ignored: the call is there to run the field reference parser on the same text.
    printing::parseFieldRef(text, &error);

    std::optional<printing::Formula> f = printing::Formula::parse(text, &error);
    if (!f) {
        ZF_CHECK(!error.isEmpty());
        return;
    }
    // The field reference attempt may have left a message even though the formula parsed; clearing
    // it makes a failed bind supply its own.
    error.clear();
    if (!f->bind(report::schema(), &error)) {
        ZF_CHECK(!error.isEmpty());
        return;
    }
    ZF_CHECK(f->isBound());
    // "not (...)" of a formula holds exactly where the formula does not.
    std::optional<printing::Formula> negated =
        f->isEmpty() ? std::nullopt : printing::Formula::parse(QStringLiteral("not (") + text + u')');
    // An empty formula has no negation, and wrapped text that does not parse is passed over. If it
    // does parse, it names the same fields as the original and so must bind too.
    if (negated)
        ZF_CHECK(negated->bind(report::schema()));
    // The generated date formula is dereferenced untested, so dateSelectionFormula must return
    // text that parses. Of the row dates, 31 December 1998 and 5 March 1999 lie between these two
    // days, while 31 December 2000 lies after them.
    printing::Formula withDates = printing::Formula::both(
        *f, *printing::Formula::parse(printing::dateSelectionFormula(QDate(1998, 1, 1), QDate(2000, 1, 1))));
    ZF_CHECK(withDates.bind(report::schema()));
    for (const printing::Row &row : report::rows()) {
        const bool m = f->matches(row);
        // This must hold for rows with nulls too: a comparison with null may not make both the
        // formula and its negation false.
        if (negated)
            ZF_CHECK(negated->matches(row) == !m);
        // Checked one way only: adding the dates may drop rows but not bring in new ones.
        if (withDates.matches(row))
            ZF_CHECK(m);
    }
}

inline void reportTemplateEntry(const uint8_t *data, size_t size)
{
    const QString text = utf8Text(data, size);
    QString error;
    std::optional<printing::ReportTemplate> tpl = printing::ReportTemplate::parse(text, &error);
    if (!tpl) {
        ZF_CHECK(!error.isEmpty());
        return;
    }
    ZF_CHECK(!tpl->columns.isEmpty());
    error.clear();
    if (!tpl->bind(report::schema(), &error)) {
        ZF_CHECK(!error.isEmpty());
        return;
    }
    // The result holds pointers, not copies. They stay good because report::rows() is static and
    // is not changed after it is built.
    const std::vector<const printing::Row *> chosen =
        printing::selectAndSort(*tpl, tpl->selection, report::rows());
    ZF_CHECK(chosen.size() <= report::rows().size());
    for (const printing::Row *row : chosen) {
        // Every chosen row must match the selection; a matching row left out would not be noticed
        // here.
        ZF_CHECK(tpl->selection.matches(*row));
        for (const printing::ReportColumn &col : std::as_const(tpl->columns)) {
            ZF_CHECK(col.fieldIndex >= 0 && col.fieldIndex < int(row->size()));
            printing::cellText(col, (*row)[size_t(col.fieldIndex)], tpl->dateFormat);
        }
    }
    // Fixed page numbers and a fixed print date make a run repeatable. The title is both a
    // placeholder value and one of the texts expanded below, so a title that refers to itself is
    // tried as well.
    printing::PlaceholderValues v;
    v.page = 1;
    v.pages = 2;
    v.printDate = QStringLiteral("05/03/1999");
    v.title = tpl->title;
    v.count = int(chosen.size());
    for (const QString *t : {&tpl->title, &tpl->headerLeft, &tpl->headerCenter, &tpl->headerRight,
                             &tpl->footerLeft, &tpl->footerCenter, &tpl->footerRight, &tpl->summary})
        printing::expandPlaceholders(*t, v);
}

} // namespace zelvar::fuzz
