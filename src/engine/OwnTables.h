#pragma once
// The program's own tables beside the register tables, on a register file or
// a server: ZelvarHistory (one row per change of an entry) and
// ZelvarFingerprint (one archived file's digest per entry), and the
// attachments' tables (AttachmentStore.h). Their layouts for
// both back ends and every statement that reads or writes them live here;
// what a row says (the changes as JSON, who and when) is the register's
// (register/Proof.h). Failures come back as text; nothing here shows UI.

#include "engine/Database.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace zelvar::engine {

inline constexpr const char *HistoryTable = "ZelvarHistory";
inline constexpr const char *FingerprintTable = "ZelvarFingerprint";

// One history row; the server or the file numbers it.
struct HistoryRow {
    QString atUtc;
    QString atLocal;
    QString user;
    QString host;
    QString action;
    qint64 entryKey = -1;
    QVariant entryNumber; // null = none
    QVariant entryYear;
    QVariant entryDirection;
    QString changes;
};

// Which history rows to read, newest first.
struct HistoryFilter {
    // The rows of one entry.
    static HistoryFilter ofEntry(qint64 key);
    // The rows of every entry that ever had this number in this year, and
    // this direction ("1" in, "2" out) unless it is empty.
    static HistoryFilter ofNumber(qint64 number, int year, const QString &direction = {});

    bool byNumber = false;
    qint64 key = -1;
    qint64 number = 0;
    int year = 0;
    QString direction;
};

struct FingerprintRow {
    qint64 entryKey = -1;
    QString fileName;
    QString sha256; // hex
    qint64 fileSize = 0;
    QString atUtc;
};

// Creates both tables and their indexes when missing, in a write of its own
// or inside the caller's open transaction; running it again changes nothing.
bool ensureOwnTables(Database &db, QString *error = nullptr);
// A table of ours by name whose layout is another (empty: none); read only.
QString foreignOwnTable(Database &db);

bool appendHistory(Database &db, const HistoryRow &row, QString *error = nullptr);
bool historyRows(Database &db, const HistoryFilter &filter, std::vector<HistoryRow> *out, QString *error = nullptr);

// Replaces the entry's fingerprint, all or nothing.
bool storeFingerprint(Database &db, const FingerprintRow &row, QString *error = nullptr);
// The stored digest of the entry (nullopt: none, or it cannot be read).
std::optional<QString> fingerprintOf(Database &db, qint64 key);

// Our tables as definitions, their columns as fields (integers Long, texts
// Memo) with the key first: how their rows are read, summed and copied.
// The attachments' chunks are not among them: a copy streams them one by
// one (AttachmentStore.h).
const QList<TableDef> &ownTableDefs();
// The chunks' table the same way, its bytes a Memo field holding a QByteArray.
const TableDef &attachmentChunkTableDef();
// One slice of rows of one of ownTableDefs(), in key order, keys after
// `after` (none: from the first), at most limit rows.
bool readRowsInKeyOrder(Database &db, const TableDef &def, std::optional<qint64> after, int limit,
                        std::vector<QVariantList> *rows);
// Whether one of ownTableDefs() holds any row.
bool hasRows(Database &db, const TableDef &def, bool *any);
// Rows of one of ownTableDefs() as read, each handed over by next, in one
// stream (Database::copySqlRows, a copy to a server) however many they are.
bool copyRows(Database &server, const TableDef &def, const Database::RowSource &next);
// How many rows one of ownTableDefs() holds in a file (0 when it is not there).
bool countRows(Database &db, const TableDef &def, qint64 *rows);
// The register's numbering rule, in zelvar_meta under the key "numbering".
// Read outside a transaction: what it is now (nullopt: the register has none
// yet). Read inside a write transaction: held until the transaction ends, so
// that no desk changes it while this one numbers; a register without a rule
// then takes `proposed` (the desk's own settings) as its rule. A value the
// program does not write fails with a text of its own.
bool readNumberingRule(Database &db, std::optional<NumberingRule> *rule, QString *error = nullptr);
bool takeNumberingRule(Database &db, const NumberingRule &proposed, NumberingRule *rule, QString *error = nullptr);
// takeNumberingRule, and the series lock (Database::lockSeries) of the entry
// of this direction and year under the register's rule: on a server both
// come in one round trip when the desk's rule (proposed) is the register's.
bool lockNumberedSeries(Database &db, const NumberingRule &proposed, const QString &direction, int year,
                        NumberingRule *rule, QString *error = nullptr);
// Gives the register this rule, for every desk: in a write of its own (or
// the caller's), after every desk numbering under the old rule has ended.
bool storeNumberingRule(Database &db, const NumberingRule &rule, QString *error = nullptr);
// After rows were copied into the history and the attachments on a server:
// the rows it numbers from now on take numbers past the copied ones.
bool moveHistoryCounterPastRows(Database &server, QString *error = nullptr);

} // namespace zelvar::engine
