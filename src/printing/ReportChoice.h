#pragma once
// What the print-list dialog hands to a run: the template for the direction
// and language, and the date boxes read as dates.

#include <QDate>
#include <QString>

#include <optional>

namespace zelvar::printing {

// "ElencoIn.rpt", "ElenInEN.rpt", "ElencoUs.rpt" or "ElenUsEN.rpt";
// nullopt for a language offset other than 0 and 1000.
std::optional<QString> templateFileName(bool incoming, int languageOffset);

// The check on leaving a date box: empty or blank texts pass untouched, a
// text VerificaData refuses is rejected, and six accepted characters ddmmyy
// are rewritten dd/mm/yy.
struct DateBoxCheck {
    bool rejected = false;
    std::optional<QString> rewritten;
};
DateBoxCheck checkDateBox(const QString &text);

// A date box as a run reads it.
struct BoxDate {
    bool valid = true;         // false: a text VerificaData refuses
    std::optional<QDate> date; // empty box: nullopt
};
BoxDate readDateBox(const QString &text);

// The program's selection formula from the two boxes; nullopt when either
// box cannot be read as a date.
std::optional<QString> formulaFromBoxes(const QString &fromText, const QString &toText);

} // namespace zelvar::printing
