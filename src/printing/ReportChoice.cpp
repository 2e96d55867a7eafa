#include "printing/ReportChoice.h"

#include "printing/ReportFormula.h"
#include "util/Checks.h"
#include "util/Dates.h"

namespace zelvar::printing {

namespace {
// Empty or blanks only; a tab or a no-break space is text the check must see.
bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (c != u' ')
            return false;
    return true;
}
} // namespace

std::optional<QString> templateFileName(bool incoming, int languageOffset)
{
    if (languageOffset == 0)
        return incoming ? QStringLiteral("ElencoIn.rpt") : QStringLiteral("ElencoUs.rpt");
    if (languageOffset == 1000)
        return incoming ? QStringLiteral("ElenInEN.rpt") : QStringLiteral("ElenUsEN.rpt");
    return std::nullopt;
}

DateBoxCheck checkDateBox(const QString &text)
{
    DateBoxCheck r;
    if (isBlank(text))
        return r;
    if (!VerificaData(text)) {
        r.rejected = true;
        return r;
    }
    if (text.size() == 6)
        r.rewritten = text.left(2) + u'/' + text.mid(2, 2) + u'/' + text.mid(4, 2);
    return r;
}

BoxDate readDateBox(const QString &text)
{
    BoxDate r;
    if (isBlank(text))
        return r;
    if (!VerificaData(text)) {
        r.valid = false;
        return r;
    }
    // The same reading the check accepts: ddmmyy and ddmmyyyy get their
    // separators, then the one date parser of the program reads the text.
    QString copy = text;
    if (copy.size() == 6)
        copy = copy.left(2) + u'/' + copy.mid(2, 2) + u'/' + copy.mid(4, 2);
    else if (copy.size() == 8 && SoloCifre(copy.mid(2, 1)) && SoloCifre(copy.mid(5, 1)))
        copy = copy.left(2) + u'/' + copy.mid(2, 2) + u'/' + copy.mid(4, 4);
    r.date = parseUserDate(copy);
    if (!r.date)
        r.valid = false;
    return r;
}

std::optional<QString> formulaFromBoxes(const QString &fromText, const QString &toText)
{
    const BoxDate from = readDateBox(fromText);
    const BoxDate to = readDateBox(toText);
    if (!from.valid || !to.valid)
        return std::nullopt;
    return dateSelectionFormula(from.date, to.date);
}

} // namespace zelvar::printing
