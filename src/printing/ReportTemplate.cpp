/*
 * Turns the text of a report template into a ReportTemplate and ties it to a table's schema. load
 * reads and decodes the file and hands the text to parse, which goes through it line by line and
 * gives up at the first error. bind comes next and fills in the field indexes and types that need
 * the schema. Placeholders are checked while parsing, so expandPlaceholders can fill them in
 * without reporting errors. templateOverBudget is a separate check on the date patterns of a
 * parsed template.
 */
#include "printing/ReportTemplate.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace zelvar::printing {

namespace {

// These names must match the ones expandPlaceholders handles: a name added only here would pass
// the check and print as nothing. They are in lower case because the text is lowered before the
// lookup.
const QStringList &placeholderNames()
{
    static const QStringList names = {QStringLiteral("page"), QStringLiteral("pages"), QStringLiteral("printdate"),
                                      QStringLiteral("title"), QStringLiteral("count"), QStringLiteral("period")};
    return names;
}

// Every {...} of a page text must be a known placeholder.
bool checkPlaceholders(const QString &text, QString *why)
{
    qsizetype i = 0;
    while (i < text.size()) {
        // Both searches start at i, outside any braces, so a '}' that comes before the next '{'
        // closes nothing. In "Page {page} of {pages}" the first round finds 5 and 10 and goes on
        // from 11.
        const qsizetype open = text.indexOf(u'{', i);
        const qsizetype stray = text.indexOf(u'}', i);
        if (stray >= 0 && (open < 0 || stray < open)) {
            *why = QStringLiteral("'}' without '{'");
            return false;
        }
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open);
        if (close < 0) {
            *why = QStringLiteral("'{' without '}'");
            return false;
        }
        // Spaces and case don't count, so "{ Page }" is accepted. A '{' inside another one becomes
        // part of the name and is refused as unknown.
        const QString name = text.mid(open + 1, close - open - 1).trimmed().toLower();
        if (!placeholderNames().contains(name)) {
            *why = QStringLiteral("unknown placeholder {") + name + u'}';
            return false;
        }
        i = close + 1;
    }
    return true;
}

// Fills col part by part, so after a false it may be half set and must be dropped, as parse does.
// The bar always separates, so neither a heading nor a map text can contain one. An empty heading
// is allowed, but its bars must still be there.
bool parseColumn(const QString &value, ReportColumn *col, QString *why)
{
    const QStringList parts = value.split(u'|');
    if (parts.size() != 5 && parts.size() != 6) {
        *why = QStringLiteral("a column is: field | heading | width | alignment | wrap [| map]");
        return false;
    }
    const std::optional<FieldRef> ref = parseFieldRef(parts.at(0), why);
    if (!ref)
        return false;
    col->field = *ref;
    col->heading = parts.at(1).trimmed();
    bool ok = false;
    col->width = parts.at(2).trimmed().toDouble(&ok);
    if (!ok || !(col->width > 0) || col->width > 1000) {
        *why = QStringLiteral("column width must be a number above 0: ") + parts.at(2).trimmed();
        return false;
    }
    const QString align = parts.at(3).trimmed().toLower();
    if (align == u"left")
        col->alignment = Qt::AlignLeft;
    else if (align == u"center" || align == u"centre")
        col->alignment = Qt::AlignHCenter;
    else if (align == u"right")
        col->alignment = Qt::AlignRight;
    else {
        *why = QStringLiteral("alignment is left, center or right: ") + parts.at(3).trimmed();
        return false;
    }
    const QString wrap = parts.at(4).trimmed().toLower();
    if (wrap == u"wrap")
        col->wrap = true;
    else if (wrap == u"nowrap")
        col->wrap = false;
    else {
        *why = QStringLiteral("wrap or nowrap expected: ") + parts.at(4).trimmed();
        return false;
    }
    // The sixth part is either a date pattern or a map, and this test comes first. It is
    // case-sensitive: "Format=..." would be read as a map entry. mid(7) skips "format=", so
    // "format=dd.MM.yyyy" leaves "dd.MM.yyyy".
    if (parts.size() == 6 && parts.at(5).trimmed().startsWith(QLatin1StringView("format="))) {
        col->dateFormat = parts.at(5).trimmed().mid(7).trimmed();
        if (col->dateFormat.isEmpty()) {
            *why = QStringLiteral("format= needs a date pattern");
            return false;
        }
    } else if (parts.size() == 6) {
        // "0=No;1=Yes" gives two entries. Blank entries are skipped, so a closing semicolon does
        // no harm.
        for (const QString &entry : parts.at(5).split(u';')) {
            if (entry.trimmed().isEmpty())
                continue;
            // The first '=' divides the entry, so "a=b=c" shows "b=c" for "a". The shown text may
            // be empty, the value may not.
            const qsizetype eq = entry.indexOf(u'=');
            if (eq <= 0 || entry.left(eq).trimmed().isEmpty()) {
                *why = QStringLiteral("a map entry is value=shown: ") + entry.trimmed();
                return false;
            }
            col->map.insert(entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed());
        }
    }
    return true;
}

// Keys are appended in the order written, the first being the main one. An empty value still
// splits into one empty item, so a sort line without a key is an error, and so is a trailing
// comma.
bool parseSort(const QString &value, QList<SortKey> *keys, QString *why)
{
    for (const QString &item : value.split(u',')) {
        QString t = item.trimmed();
        SortKey key;
        // What follows the last brace is the direction: "{T.a} desc" has it at 4, leaving "desc"
        // after it and "{T.a}" for parseFieldRef. No direction means ascending.
        const qsizetype close = t.lastIndexOf(u'}');
        if (close < 0) {
            *why = QStringLiteral("a sort key is {Table.field} [asc|desc]: ") + t;
            return false;
        }
        const QString dir = t.mid(close + 1).trimmed().toLower();
        if (dir == u"desc")
            key.descending = true;
        else if (!dir.isEmpty() && dir != u"asc") {
            *why = QStringLiteral("asc or desc expected: ") + dir;
            return false;
        }
        const std::optional<FieldRef> ref = parseFieldRef(t.left(close + 1), why);
        if (!ref)
            return false;
        key.field = *ref;
        keys->append(key);
    }
    return true;
}

} // namespace

// After the version line the settings may come in any order, each at most once except column.
// Nothing partly read gets out: the result is a whole template or nullopt, with the reason in
// error when the caller passed one.
std::optional<ReportTemplate> ReportTemplate::parse(const QString &text, QString *error)
{
    ReportTemplate t;
    QSet<QString> seen;
    bool versionSeen = false;
    // Windows line ends are replaced before lone carriage returns. The other way round each would
    // become two line breaks, and the line numbers in error messages would be wrong.
    const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                  .replace(u'\r', u'\n').split(u'\n');
    for (int ln = 0; ln < lines.size(); ++ln) {
        const QString line = lines.at(ln).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QString why;
        // Returns nullopt so that a caller can write return fail(...) in one step. Lines are
        // counted from 0 here and from 1 in the message.
        auto fail = [&](const QString &what) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(ln + 1).arg(what);
            return std::nullopt;
        };
        // Only the first colon divides the line, so "title: List: {period}" keeps "List: {period}"
        // as its value. A position of 0 means that the setting has no name.
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            return fail(QStringLiteral("setting: value expected"));
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        // Until the version has been read no other setting is looked at; only blank lines and #
        // lines may stand before it. The value is compared as text, so "01" is refused.
        if (!versionSeen) {
            if (key != u"zelvar-report")
                return fail(QStringLiteral("not a report template (zelvar-report: 1 must come first)"));
            if (value != u"1")
                return fail(QStringLiteral("template format version not known: ") + value);
            versionSeen = true;
            seen.insert(key);
            continue;
        }
        if (key != u"column") {
            if (seen.contains(key))
                return fail(QStringLiteral("setting given twice: ") + key);
            seen.insert(key);
        }
        if (key == u"zelvar-report") {
            return fail(QStringLiteral("setting given twice: ") + key);
        } else if (key == u"table") {
            // Letters of any script pass, so an accented name is fine, while a space, a quote or a
            // dot is not.
            if (value.isEmpty() || !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; }))
                return fail(QStringLiteral("not a table name: ") + value);
            t.table = value;
        } else if (key == u"title") {
            if (!checkPlaceholders(value, &why))
                return fail(why);
            t.title = value;
        } else if (key == u"subtitle") {
            if (!checkPlaceholders(value, &why))
                return fail(why);
            t.subtitle = value;
        } else if (key == u"period") {
            // Only the number of forms is checked here. The value is kept whole, bars included, so
            // whoever uses it has to split it again.
            const QStringList forms = value.split(u'|');
            if (forms.size() != 3) {
                return fail(QStringLiteral("period is: both ends | from only | to only"));
            }
            t.period = value;
        } else if (key == u"orientation") {
            if (value.compare(u"landscape", Qt::CaseInsensitive) == 0)
                t.landscape = true;
            else if (value.compare(u"portrait", Qt::CaseInsensitive) == 0)
                t.landscape = false;
            else
                return fail(QStringLiteral("orientation is portrait or landscape: ") + value);
        } else if (key == u"font") {
            t.fontFamily = value;
        } else if (key == u"font-size") {
            bool ok = false;
            t.fontSize = value.toDouble(&ok);
            if (!ok || t.fontSize < 4 || t.fontSize > 48)
                return fail(QStringLiteral("font size in points, 4 to 48: ") + value);
        } else if (key == u"margins") {
            bool ok = false;
            t.marginsMm = value.toDouble(&ok);
            if (!ok || t.marginsMm < 0 || t.marginsMm > 60)
                return fail(QStringLiteral("margins in millimetres, 0 to 60: ") + value);
        } else if (key == u"date-format") {
            if (value.isEmpty())
                return fail(QStringLiteral("empty date format"));
            t.dateFormat = value;
        } else if (key == u"selection") {
            // Checks the formula's form only; its fields are looked up later, in bind.
            std::optional<Formula> f = Formula::parse(value, &why);
            if (!f)
                return fail(QStringLiteral("selection: ") + why);
            t.selection = *f;
        } else if (key == u"sort") {
            if (!parseSort(value, &t.sort, &why))
                return fail(why);
        } else if (key == u"header-left" || key == u"header-center" || key == u"header-right"
                   || key == u"footer-left" || key == u"footer-center" || key == u"footer-right"
                   || key == u"summary") {
            if (!checkPlaceholders(value, &why))
                return fail(why);
            // Seven settings share one check and differ only in where the text goes. The last arm
            // takes whatever the others don't, so a setting added to the condition needs its own
            // arm here or it would overwrite the summary.
            QString *target = key == u"header-left" ? &t.headerLeft
                : key == u"header-center"           ? &t.headerCenter
                : key == u"header-right"            ? &t.headerRight
                : key == u"footer-left"             ? &t.footerLeft
                : key == u"footer-center"           ? &t.footerCenter
                : key == u"footer-right"            ? &t.footerRight
                                                    : &t.summary;
            *target = value;
        } else if (key == u"column") {
            ReportColumn col;
            if (!parseColumn(value, &col, &why))
                return fail(why);
            // Columns keep the order of their lines in the file.
            t.columns.append(col);
        } else {
            return fail(QStringLiteral("unknown setting: ") + key);
        }
    }
    // An empty text, or one of # lines alone, gets through the loop without an error and is caught
    // here. These last checks concern what is absent, so their messages carry no line number.
    if (!versionSeen) {
        if (error)
            *error = QStringLiteral("not a report template (zelvar-report: 1 must come first)");
        return std::nullopt;
    }
    if (t.table.isEmpty()) {
        if (error)
            *error = QStringLiteral("no table given");
        return std::nullopt;
    }
    if (t.columns.isEmpty()) {
        if (error)
            *error = QStringLiteral("no column given");
        return std::nullopt;
    }
    return t;
}

std::optional<ReportTemplate> ReportTemplate::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // A template is a page of text; anything big is not one.
    if (f.size() > 256 * 1024) {
        if (error)
            *error = QStringLiteral("file too large for a report template");
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // The Latin-1 fallback below accepts any byte, so binary data has to be stopped before
    // decoding. Ordinary UTF-16 text is refused here as well, since its plain letters contain zero
    // bytes.
    if (bytes.contains('\0')) {
        if (error)
            *error = QStringLiteral("not a text file");
        return std::nullopt;
    }
    // UTF-8 is tried first because it shows when it doesn't fit: a lone byte E9 is an error there
    // and makes the whole file be read again as Latin-1, where it is é.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString content = utf8.decode(bytes);
    if (utf8.hasError())
        content = QString::fromLatin1(bytes);
    // trimmed() doesn't remove a byte order mark. Left in place, it would stick to the first
    // setting's name and the version line would not be recognised.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    return parse(content, error);
}

// Works on the template in place and stops at the first failure, when some columns may be bound
// and others not; a template that failed here must not be used. Table names are compared without
// regard to case.
bool ReportTemplate::bind(const ReportSchema &schema, QString *error)
{
    if (table.compare(schema.table, Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QStringLiteral("the template reads table ") + table + QStringLiteral(", not ") + schema.table;
        return false;
    }
    for (ReportColumn &c : columns) {
        c.fieldIndex = resolveField(c.field, schema, error);
        // The index is used with at() just below, so an unresolved field must leave here. The
        // message comes from resolveField.
        if (c.fieldIndex < 0)
            return false;
        c.type = schema.fields.at(c.fieldIndex).type;
        // parseColumn accepts format= on any column, since the type is known only once the schema
        // is.
        if (!c.dateFormat.isEmpty() && c.type != ValueType::Date) {
            if (error)
                *error = QStringLiteral("format= is for a date column: ") + c.heading;
            return false;
        }
    }
    // Sort keys are looked up in the schema, not among the columns, so a list can be sorted by a
    // field it doesn't print.
    for (SortKey &k : sort) {
        k.fieldIndex = resolveField(k.field, schema, error);
        if (k.fieldIndex < 0)
            return false;
        k.type = schema.fields.at(k.fieldIndex).type;
    }
    return selection.bind(schema, error);
}

// Goes through the text once, so braces inside an inserted title or period are printed as they are
// and not expanded again. "Page {page} of {pages}" with 2 and 7 gives "Page 2 of 7".
QString expandPlaceholders(const QString &text, const PlaceholderValues &v)
{
    if (!text.contains(u'{'))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open);
        // With no complete placeholder left, the rest is copied unchanged, including a '{' that is
        // never closed.
        if (open < 0 || close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        // Must be trimmed and lowered just as in checkPlaceholders, or a name accepted there would
        // find no match here. An unknown name adds nothing to the output.
        const QString name = text.mid(open + 1, close - open - 1).trimmed().toLower();
        if (name == u"page")
            out += QString::number(v.page);
        else if (name == u"pages")
            out += QString::number(v.pages);
        else if (name == u"printdate")
            out += v.printDate;
        else if (name == u"title")
            out += v.title;
        else if (name == u"count")
            out += QString::number(v.count);
        else if (name == u"period")
            out += v.period;
        i = close + 1;
    }
    return out;
}

// Gives the number that the message about a refused run shows to the user. None has no limit and
// gives 0.
int LayoutBudget::limitOf(Limit l)
{
    switch (l) {
    case Limit::DateFormatLength: return MaxDateFormatLength;
    case Limit::CharactersPerCell: return MaxCharactersPerCell;
    case Limit::LinesPerCell: return MaxLinesPerCell;
    case Limit::GlyphsPerPage: return MaxGlyphsPerPage;
    case Limit::None: break;
    }
    return 0;
}

// A pattern exactly as long as the limit still passes. The result tells that some pattern is too
// long, not which column has it.
LayoutBudget::Limit templateOverBudget(const ReportTemplate &t)
{
    // Every date of the list and the day of printing is formatted by these:
    // a long pattern costs more than its length on every row.
    bool over = t.dateFormat.size() > LayoutBudget::MaxDateFormatLength;
    // A column without format= has an empty pattern and so can't go over.
    for (const ReportColumn &c : t.columns)
        over = over || c.dateFormat.size() > LayoutBudget::MaxDateFormatLength;
    return over ? LayoutBudget::Limit::DateFormatLength : LayoutBudget::Limit::None;
}

} // namespace zelvar::printing
