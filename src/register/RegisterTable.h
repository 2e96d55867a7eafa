#pragma once
// The register table `Zelvarino`: its definition, its creation, and the
// check and structure upgrade done at start-up.

#include "engine/Database.h"

#include <QLatin1StringView>

#include <functional>

namespace zelvar {

// The register table's name.
inline constexpr QLatin1StringView RegisterTableName{"Zelvarino"};

// The register table's columns, by the names the files have always used.
struct RegisterColumn {
    static constexpr QLatin1StringView Autore{"Autore"};
    static constexpr QLatin1StringView Destinatario{"Destinatario"};
    static constexpr QLatin1StringView Data{"Data"};
    static constexpr QLatin1StringView Descrizione{"Descrizione"};
    static constexpr QLatin1StringView Tipo{"Tipo"};
    static constexpr QLatin1StringView EntrataUscita{"EntrataUscita"};
    static constexpr QLatin1StringView Zelvarino{"Zelvarino"}; // the register number
    static constexpr QLatin1StringView Indice{"Indice"};       // the key, auto-increment
    static constexpr QLatin1StringView Fax{"Fax"};
    static constexpr QLatin1StringView AppoggioPerStampaNote{"AppoggioPerStampaNote"}; // staging for printing
    static constexpr QLatin1StringView Note{"Note"}; // older files' name of Descrizione
};

// The locale a new register file is created with.
inline constexpr QLatin1StringView RegisterLocale{";LANGID=0x0409;CP=1252;COUNTRY=0"};

// The main window's modes, with the values `Modo` has always stored.
enum class Mode : qint16 {
    Idle = 0,      // waiting for a command
    Adding = 1,    // a new entry begun, not yet stored
    Searching = 2, // criteria typed into the fields
    Selection = 9, // a stored entry shown (browsing, or editing it)
};

// The bound fields of the main window, txtfields(0) to txtfields(6).
struct Slot {
    enum : int { Autore, Destinatario, Data, Descrizione, Zelvarino, Tipo, EntrataUscita, Count };
};

// Stored codes of the field `EntrataUscita`; "" is no condition in a search.
struct DirectionCode {
    static constexpr QLatin1StringView Incoming{"1"};
    static constexpr QLatin1StringView Outgoing{"2"};
};

// Stored codes of the field `Tipo`.
struct TypeCode {
    static constexpr QLatin1StringView Customer{"1"};
    static constexpr QLatin1StringView Supplier{"2"};
    static constexpr QLatin1StringView Other{"3"};
};

// The ten fields of the register table in their order.
engine::TableDef zelvarinoTableDef();

// Creates the table `Zelvarino` in Db, replacing a table of exactly that name,
// with the speed indexes. False on failure (Db.lastError()).
bool CreaZelvarino(engine::Database &Db);

// Indexes for the numbering and date queries; invisible to the table
// definition. Existing ones cost nothing. progress (when given) is told how
// far they have come, 0-1000, and every so often while one is made (-1).
// stopped (when given) is asked before each index: true ends the work there.
bool ensureRegisterIndexes(engine::Database &Db, const std::function<void(int permille)> &progress = {},
                           const std::function<bool()> &stopped = {});

enum class StartupCheck { Ok, OpenFailed, NoTable, UpgradeFailed, Foreign, Stopped };

// Opens the file, finds `Zelvarino` (exact name), converts the older layout
// (`Note` into `Descrizione`), adds `AppoggioPerStampaNote` when missing and
// the speed indexes, closes. A failed conversion (a read-only file, a lock)
// changes nothing and gives UpgradeFailed; a missing index is only slower
// and is not a failure.
// It also makes the history and fingerprint tables when missing. A file
// holding objects the program does not make gives Foreign, with the message
// naming them in *error, and is not written to. Each step is a transaction
// of its own: stopped anywhere, the file is as before that step or after it.
// progress as for ensureRegisterIndexes, over the whole check.
// stopAsked is asked whenever progress is told: once it says true, the step
// running is rolled back and no other begins. Stopped before the layout and
// the history tables are whole gives Stopped (the file is not to be used
// yet); stopped in the speed indexes gives Ok, the rest left to the next
// start.
StartupCheck checkAndUpgradeRegister(const QString &path, QString *error = nullptr,
                                     const std::function<void(int permille)> &progress = {},
                                     const std::function<bool()> &stopAsked = {});

// The message (in the language in use) that refuses a file, or a server
// register, for what its check found.
QString fileProblemMessage(const QString &path, const engine::FileProblem &problem);
// The reason alone, as that message gives it.
QString fileProblemReason(const engine::FileProblem &problem);

// A register the user picks: its objects are checked, then every page of
// it (quick_check, slow on a large file: the caller shows the busy
// pointer). False with the message to show when it cannot be used.
bool checkChosenRegister(const QString &path, QString *message);

// The table of older register files: `Note` in place of `Descrizione`, no
// `AppoggioPerStampaNote`. For tests of the upgrade.
engine::TableDef oldZelvarinoTableDef();
bool createOldLayoutZelvarino(engine::Database &Db);

} // namespace zelvar
