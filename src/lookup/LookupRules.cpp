/*
 * Pure functions on strings and numbers that frmHelp calls around a search. SpezzaStringa cuts the
 * argument lists, columnWidthsTwips and lookupLayoutTwips turn sizes into widths and rectangles,
 * and buildLookupQuery writes the query text, using containsPattern for what the user typed. Sizes
 * are in twips throughout, and the caller converts them to pixels.
 */
#include "lookup/LookupRules.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace zelvar::lookup {

namespace {
int roundTwips(double v) { return static_cast<int>(std::lround(v)); }
} // namespace

// Two separators in a row give an empty piece that is counted: "a,,b" yields three pieces at
// indexes 1 to 3.
void SpezzaStringa(const QString &Stringa, const QString &Separatore, QStringList &TabRisultato,
                   int &ContaCampi)
{
    TabRisultato = QStringList{QString()};
    ContaCampi = 0;
    qsizetype start = 0;
    if (Separatore.size() == 1) {
        const QChar sep = Separatore.at(0);
        for (qsizetype i = 0; i < Stringa.size(); ++i) {
            if (Stringa.at(i) == sep) {
                TabRisultato.append(Stringa.mid(start, i - start));
                ++ContaCampi;
                start = i + 1;
            }
        }
    }
    // After a trailing separator, and for empty input, start equals the size and nothing is added:
    // "a,b," gives two pieces.
    if (start < Stringa.size()) {
        TabRisultato.append(Stringa.mid(start));
        ++ContaCampi;
    }
}

// Column 0 takes a tenth, column 1 three tenths, and the others share the rest equally: w = 5000
// and n = 4 give 500, 1500, 1000, 1000, 1000. Widths are rounded one by one, so their sum can
// differ from w by a few twips.
QList<int> columnWidthsTwips(int w, int n)
{
    const double tenth = w / 10.0;
    QList<int> widths{roundTwips(tenth)};
    if (n <= 0)
        return widths;
    // A single heading gets the whole rest; the general rule below would divide by n - 1, here
    // zero.
    if (n == 1) {
        widths.append(roundTwips(w - tenth));
        return widths;
    }
    widths.append(roundTwips(3 * tenth));
    const int others = roundTwips((w - 4 * tenth) / (n - 1));
    for (int j = 2; j <= n; ++j)
        widths.append(others);
    return widths;
}

// For the fragment 5*"a the result is "*5[*]""a*" with its outer quotes. The doubled quote keeps
// the literal from ending early, and the outer stars let the fragment stand anywhere in the text.
QString containsPattern(const QString &fragment)
{
    QString p;
    p.reserve(fragment.size() + 4);
    p += QStringLiteral("\"*");
    for (QChar c : fragment) {
        switch (c.unicode()) {
        case u'"': p += QStringLiteral("\"\""); break;
        case u'*': p += QStringLiteral("[*]"); break;
        case u'?': p += QStringLiteral("[?]"); break;
        case u'#': p += QStringLiteral("[#]"); break;
        case u'[': p += QStringLiteral("[[]"); break;
        default: p += c; break;
        }
    }
    p += QStringLiteral("*\"");
    return p;
}

QString buildLookupQuery(const QString &table, const QStringList &fields,
                         const std::optional<engine::TableDef> &definition,
                         const QString &fragment, const QString &filter)
{
    QString q = QStringLiteral("select ") + fields.join(QStringLiteral(", ")) +
                QStringLiteral(" from ") + table;

    QStringList contains;
    // The fragment narrows the search through Text fields alone. If none of the fields is one, it
    // adds no condition and the filter, if any, stands by itself.
    if (!fragment.isEmpty() && definition) {
        const QString pattern = containsPattern(fragment);
        for (const QString &f : fields) {
            const engine::Field *field = definition->field(f);
            if (field && field->type == engine::FieldType::Text)
                contains.append(f + QStringLiteral(" like ") + pattern);
        }
    }

    QString where;
    // The brackets are needed because "and" binds tighter than "or": without them the filter would
    // apply to the last field's condition alone.
    if (!contains.isEmpty())
        where = u'(' + contains.join(QStringLiteral(" or ")) + u')';
    if (!filter.isEmpty())
        where = where.isEmpty() ? filter : where + QStringLiteral(" and ") + filter;
    if (!where.isEmpty())
        q += QStringLiteral(" where ") + where;
    return q;
}

// At W = H = 6000 the grid ends at 4824, above buttons starting at 4940; cmdOk spans 100 to 2950
// and cmdAnnulla 3050 to 5850; txtRadice ends at 4320, before cmdAvvia at 4428.
LookupLayout lookupLayoutTwips(int W, int H)
{
    const auto nonNegative = [](double v) { return std::max(0, roundTwips(v)); };
    LookupLayout l;
    l.griglia = QRect(0, 960, nonNegative(W - 240), nonNegative(H - 2136));
    const int okWidth = nonNegative((W - 300) / 2.0);
    const int buttonsTop = std::max(0, H - 1060);
    l.cmdOk = QRect(100, buttonsTop, okWidth, 612);
    l.cmdAnnulla = QRect(okWidth + 200, buttonsTop, nonNegative((W - 300) / 2.0 - 50), 612);
    l.cmdAvvia = QRect(std::max(0, W - 1572), 240, 1452, 492);
    l.txtRadice = QRect(960, 240, nonNegative(W - 2640), 288);
    return l;
}

} // namespace zelvar::lookup
