#pragma once
// Importing a register kept in an Access file: which column fills which
// register field, the register's checks on every row, and the import
// itself — one transaction into the register (file or server), every entry
// with its number as it was and a history row saying where it came from.
// No widgets: the window (app/AccessImportDialog) asks, this does.

#include "engine/Database.h"
#include "register/AccessReader.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace zelvar {

// The register fields an import fills, in the order the mapping shows them.
enum class ImportField : int { Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, Zelvarino, Fax };
inline constexpr int ImportFieldCount = 8;
QLatin1StringView importFieldName(ImportField f); // the register's column

// Where a register field takes its value from: a column of the table, or
// a value the same for every row (direction and type are often not in an
// old table; a date as yyyy-MM-dd; never the number), or nothing (fax is
// then no).
struct FieldSource {
    int column = -1;
    QString fixed;
    bool isSet() const { return column >= 0 || !fixed.isEmpty(); }
    friend bool operator==(const FieldSource &, const FieldSource &) = default;
};

struct ImportMapping {
    QString table;
    std::array<FieldSource, ImportFieldCount> fields;
    FieldSource &operator[](ImportField f) { return fields[size_t(f)]; }
    const FieldSource &operator[](ImportField f) const { return fields[size_t(f)]; }
};

// A table laid out as the program's own register (table `Zelvarino` with
// its field names) maps itself; nullopt for any other table.
std::optional<ImportMapping> ownLayoutMapping(const AccessTable &table);

// What keeps a mapping from being used, one text per field (empty: none):
// a required field without a source, a column whose type cannot fill it, a
// fixed value the field does not take.
QStringList mappingProblems(const AccessTable &table, const ImportMapping &mapping);

// A source row as the register would store it: values in ImportField
// order (null where nothing), or the reason the register's checks refuse it.
struct ImportRow {
    QVariantList values;
    QString problem;
};
ImportRow convertRow(const AccessTable &table, const ImportMapping &mapping, const QList<AccessCell> &cells);

struct RowProblem {
    qint64 row = 0; // 1-based, in the table's order
    QString reason;
};

struct ImportReport {
    QString file;   // the source file's name
    QString sha256; // and its fingerprint
    QString table;
    qint64 rowsRead = 0;
    qint64 imported = 0;
    qint64 alreadyImported = 0; // entries of this file found in the register
    QList<RowProblem> problems;
    QString warnings; // what the reader said of a file it read whole
    // The report as the user reads and saves it, in the language in use.
    QString text() const;
};

enum class ImportOutcome {
    Imported,     // committed (imported may be 0 when every row was there already)
    RowsRefused,  // some rows fail the checks: nothing stored, the report lists them
    ReadFailed,   // the file could not be read whole (see read): nothing stored
    StoreFailed,  // the register refused the write (see error): nothing stored
    Cancelled,    // nothing stored
};

struct ImportOptions {
    bool perAnno = false; // the numbering series, as the register numbers
    bool inOut = false;
    bool importOthers = false; // store the rows that pass, leaving out those that fail
    AccessReadOptions reader;
    // Called for every row read; false cancels.
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::StoreFailed;
    AccessReadResult read;
    QString error;
    ImportReport report;
};

// Imports the table into the register at location (a file or a server).
ImportResult importAccessTable(const QString &registerLocation, const QString &file, const ImportMapping &mapping,
                               const ImportOptions &options);

// A new register file to import into: the program's empty register, as
// Create makes it. False with *error; nothing is left behind then.
bool createImportRegister(const QString &path, QString *error);

// The first rows as they will be stored, for the mapping step.
AccessReadResult previewRows(const QString &file, const ImportMapping &mapping, const AccessReadOptions &options,
                             int count, QList<ImportRow> *rows);

// The message for a failed read, in the language in use.
QString accessFailureMessage(AccessFailure failure);

} // namespace zelvar
