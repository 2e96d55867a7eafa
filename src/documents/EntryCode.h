#pragma once
// The code that names a register entry on paper, in the barcode of its
// label: "ZLV-<year>-<E|U>-<number>", E for an incoming entry (entrata), U
// for an outgoing one (uscita). The register number recurs per year and per
// direction, depending on the numbering; year, direction and number together
// name one entry whichever numbering the office keeps.
#include <QString>

#include <optional>

namespace zelvar::documents {

struct EntryCode {
    int year = 0;          // year of the entry's date
    int direction = 1;     // EntrataUscita: 1 incoming, 2 outgoing
    qint32 number = 0;     // the register number, Zelvarino

    QString text() const;
    bool operator==(const EntryCode &) const = default;

    // Only what text() writes: upper case, four-digit year, a number from 1
    // without leading zeros that fits the register's field.
    static std::optional<EntryCode> parse(const QString &code);
};

} // namespace zelvar::documents
