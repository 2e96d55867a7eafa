#pragma once
// Typed dates and times: VerificaData, VerificaOra and parseUserDate, in the
// three date orders.

#include "entries/Support.h"

#include "util/Checks.h"
#include "util/Dates.h"

#include <QRegularExpression>

namespace zelvar::fuzz {

inline void verificaDataEntry(const uint8_t *data, size_t size)
{
    const QString text = utf8Text(data, size);
    const QString before = text;
    for (int i = 0; i < 3; ++i) {
        QLocale::setDefault(testLocale(i));
        const bool ok = VerificaData(text);
        ZF_CHECK(text == before);
        if (ok)
            ZF_CHECK(text.size() == 6 || text.size() == 8 || text.size() == 10);
        // Ten characters are taken as they stand.
        if (text.size() == 10)
            ZF_CHECK(ok == parseUserDate(text).has_value());
    }
    QLocale::setDefault(testLocale(0));
}

inline void verificaOraEntry(const uint8_t *data, size_t size)
{
    static const QRegularExpression shape(QStringLiteral("^([01][0-9]|2[0-4]):[0-5][0-9]$"));
    QString text = utf8Text(data, size);
    const bool ok = VerificaOra(text);
    ZF_CHECK(!text.startsWith(u' ') && !text.endsWith(u' '));
    if (ok) {
        ZF_CHECK(shape.match(text).hasMatch());
        // What it wrote it accepts again unchanged.
        QString again = text;
        ZF_CHECK(VerificaOra(again));
        ZF_CHECK(again == text);
    }
}

inline void parseUserDateEntry(const uint8_t *data, size_t size)
{
    const QString text = utf8Text(data, size);
    for (int i = 0; i < 3; ++i) {
        const QLocale &loc = testLocale(i);
        const std::optional<QDate> d = parseUserDate(text, loc);
        if (!d)
            continue;
        ZF_CHECK(d->isValid());
        ZF_CHECK(!text.contains(u' '));
        // Shown and read back, the date stays the same.
        const QString shown = formatUserDate(*d, loc);
        ZF_CHECK(!shown.isEmpty());
        ZF_CHECK(parseUserDate(shown, loc) == d);
    }
}

} // namespace zelvar::fuzz
