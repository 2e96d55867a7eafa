/*
 * Copies a register file to a server in one write transaction and commits only after reading
 * everything back. Entries, the rows of our own tables and the attachment chunks are summed as
 * they are read from the file; the server's rows are then summed the same way, and counts and sums
 * must agree. File rows enter RowChecksum through addRow, server rows through addCanonical, and
 * both end in the same hash. The file is closed before the check, so by then its sums and counts
 * are all that stands for it.
 */
#include "register/ServerCopy.h"

#include "engine/OwnTables.h"
#include "engine/RowCanonical.h"
#include "register/Proof.h"
#include "register/RegisterTable.h"
#include "register/ServerCopyChunks.h"
#include "util/Sha256.h"
#include "resources/Strings.h"

#include <QCryptographicHash>
#include <QVariantMap>


namespace zelvar {

using engine::Field;
using engine::FieldType;
using engine::TableDef;

namespace {

// Rows of the register read back from the server per statement, cut at
// the file's keys: the check reports its progress after each slice.
constexpr qint64 SliceRows = 5000;
// A cancel while entries are copied takes effect at a multiple of this many rows.
constexpr qint64 ProgressEvery = 1000;
// Rows of our own tables read per query, on either side.
constexpr int ProofSliceRows = 2000;

// The hash of the sums of tables: a few short texts.
constexpr QCryptographicHash::Algorithm SumHash = QCryptographicHash::Blake2b_256;
// The rows' own sums are SHA-256 through OpenSSL, which uses the
// processor's SHA instructions: the hash was a quarter of a large copy's
// time with Qt's BLAKE2b, and rows are hashed a chunk at a time.
constexpr qsizetype HashChunk = 1 << 16;

// The pointer leads into def, which must outlive it. copyRegisterToServer uses the result
// directly, so the register's table definition must keep an auto-increment field.
const Field *counterOf(const TableDef &def)
{
    for (const Field &f : def.fields)
        if (f.isAutoIncrement())
            return &f;
    return nullptr;
}

// The sum over our tables, each table's own sum taken in the order of ownTableDefs().
void addTableSum(QCryptographicHash *all, const TableDef &def, const RowChecksum &tableSum)
{
    // Name and row count go in before the table's sum, so rows cannot pass from one table to
    // another unnoticed: 12 rows of a table T add "T12:" and then the sum. A table without rows
    // still adds its name and "0:".
    all->addData(def.name.toUtf8());
    all->addData(QByteArray(QByteArray::number(tableSum.rows()) + ':'));
    all->addData(tableSum.result());
}

} // namespace

bool checksumServerProofRows(engine::Database &server, qint64 *rows, QByteArray *sum, QString *error,
                             const ServerReadProgress &progress)
{
    // The algorithm and the order of the tables must stay those of proofSum in
    // copyRegisterToServer, or equal rows would give different sums.
    QCryptographicHash all(SumHash);
    *rows = 0;
    bool stopped = false;
    for (const TableDef &def : engine::ownTableDefs()) {
        RowChecksum tableSum(def);
        bool there = false;
        // A table that is not there counts as empty.
        if (!server.hasOwnTable(def.name, &there)
            || (there && !server.canonicalSqlRows(def, [&](QByteArrayView row) {
                   tableSum.addCanonical(row);
                   // *rows holds the tables already finished: after 3000 rows there, the 2000th
                   // row of this table reports 5000. stopped later tells a cancel from a failed
                   // read.
                   stopped = tableSum.rows() % ProofSliceRows == 0 && progress && !progress(*rows + tableSum.rows());
                   return !stopped;
               }))) {
            if (error)
                *error = stopped ? QString() : server.lastError();
            return false;
        }
        addTableSum(&all, def, tableSum);
        *rows += tableSum.rows();
        // Reports once more after each table, since one with fewer than 2000 rows never reaches
        // the call inside the read.
        if (progress && !progress(*rows)) {
            if (error)
                error->clear();
            return false;
        }
    }
    *sum = all.result();
    return true;
}

// Gathers canonical rows in pending and hashes them in large pieces; how the rows fall into pieces
// does not change the sum.
struct RowChecksum::Private {
    TableDef def;
    Sha256 hash;
    QByteArray pending; // rows not hashed yet
    QByteArray line; // one row's canonical form, its buffer kept from row to row
    qint64 rows = 0;

    void flush()
    {
        hash.addData(pending);
        pending.clear();
    }
};

RowChecksum::RowChecksum(const TableDef &def) : d(std::make_unique<Private>())
{
    d->def = def;
    // addCanonical flushes after appending, so pending can pass HashChunk by almost a whole row;
    // the 4096 bytes on top are room for that.
    d->pending.reserve(HashChunk + 4096);
}

RowChecksum::~RowChecksum() = default;

void RowChecksum::addRow(const QVariantList &row)
{
    d->line.clear();
    // Brings the values into the form in which the server's rows already arrive, so that both take
    // the same way from here.
    engine::appendCanonicalRow(&d->line, d->def, row);
    addCanonical(d->line);
}

// Rows are joined as they come, with nothing put between them, so the order of the calls decides
// the sum. With 65500 bytes waiting, a row of 100 makes 65600, past the 65536 of HashChunk, and
// all of it is hashed at once.
void RowChecksum::addCanonical(QByteArrayView row)
{
    d->pending.append(row);
    if (d->pending.size() >= HashChunk)
        d->flush();
    ++d->rows;
}

qint64 RowChecksum::rows() const
{
    return d->rows;
}

QByteArray RowChecksum::result() const
{
    // Hashes what is still waiting; without this a table under 65536 bytes would give the sum of
    // no rows. The copy asks fileSum for its result twice, so a second call must give the same
    // value.
    d->flush();
    return d->hash.result();
}

// Makes one read more than there are cuts: cuts of 5000 and 10000 read up to 5000, from there up
// to 10000, and then everything after. The open last slice also finds rows beyond the file's last
// key. Here error must not be null, and sum must be made for the register's table.
bool checksumServerRows(engine::Database &server, const QList<qint64> &cuts, RowChecksum *sum, QString *error,
                        const ServerReadProgress &progress)
{
    const TableDef def = zelvarinoTableDef();
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const auto after = i > 0 ? std::optional<qint64>(cuts[i - 1]) : std::nullopt;
        const auto upTo = i < cuts.size() ? std::optional<qint64>(cuts[i]) : std::nullopt;
        if (!server.canonicalRows(def, after, upTo, [&](QByteArrayView row) {
                sum->addCanonical(row);
                return true;
            })) {
            *error = server.lastError();
            return false;
        }
        // Asked between slices only, so a stop waits for the slice being read to finish.
        if (progress && !progress(sum->rows())) {
            error->clear();
            return false;
        }
    }
    return true;
}

// The file's layout is checked and its rows counted before the server is opened, so an unsuitable
// file never reaches the server.
ServerCopyResult copyRegisterToServer(const QString &filePath, const QString &uri, const ServerCopyProgress &progress)
{
    ServerCopyResult r;
    const auto failed = [&](const QString &why) {
        r.outcome = ServerCopyResult::Outcome::Failed;
        r.error = why;
        return r;
    };
    QString err;
    // Its own handle, with the long deadline of a copy of the whole file.
    std::unique_ptr<engine::Database> file = engine::Database::open(filePath, &err);
    if (!file)
        return failed(err);
    file->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    const QString table = RegisterTableName;
    if (!file->hasTable(table, Qt::CaseSensitive))
        return failed(text(103));
    const std::optional<TableDef> fileDef = file->tableDef(table);
    const TableDef def = zelvarinoTableDef();
    // The server register gets the table of today's files: a file of another
    // layout is started once first, which brings it up to date.
    QList<int> columns;
    if (!fileDef)
        return failed(file->lastError());
    // Fields are matched by name, so the file may hold them in another order: columns[i] is the
    // place in the file of field i of def.
    for (const Field &f : def.fields) {
        const int at = fileDef->indexOf(f.name, Qt::CaseSensitive);
        if (at < 0 || fileDef->fields.at(at).type != f.type)
            return failed(text(417).arg(f.name));
        columns << at;
    }
    // Each field of def has been found by now, so a different count means the file has fields the
    // copy would leave out.
    if (fileDef->fields.size() != def.fields.size())
        return failed(text(417).arg(table));
    qint64 total = 0;
    {
        std::unique_ptr<engine::Recordset> keys = file->openRecordset(table, engine::RecordsetType::Snapshot);
        if (!keys)
            return failed(file->lastError());
        // Used for progress only; the check compares the rows really read.
        total = keys->recordCount();
    }

    std::unique_ptr<engine::Database> server = engine::Database::openServerDatabase(uri, &err);
    if (!server)
        return failed(err);
    // Begun before ensureRegister, so that a table made there is rolled back too.
    if (!server->beginWrite())
        return failed(server->lastError());
    // From here every way out rolls the transaction back: nothing stays on the server.
    const auto undone = [&](ServerCopyResult::Outcome outcome, const QString &why) {
        server->rollback();
        r.outcome = outcome;
        r.error = why;
        return r;
    };
    const QString locale = file->locale().isEmpty() ? QString(RegisterLocale) : file->locale();
    if (!server->ensureRegister(def, locale)) {
        const engine::FileProblem problem = server->problemOf(server->lastError());
        return undone(ServerCopyResult::Outcome::Failed, problem.kind == engine::FileProblem::Kind::None
                                                             ? server->lastError()
                                                             : fileProblemMessage(uri, problem));
    }
    const QString key = counterOf(def)->name;
    std::optional<QVariant> anyRow;
    if (!server->lastValueOf(QStringLiteral("select %1 from %2 order by %1").arg(key, table), &anyRow))
        return undone(ServerCopyResult::Outcome::Failed, server->lastError());
    // The entries keep their keys from the file, so a register that already holds entries is
    // refused rather than mixed with them.
    if (anyRow)
        return undone(ServerCopyResult::Outcome::Failed, text(429));

    // Every way out from here says whether the user stopped the copy.
    bool cancelled = false;
    // A cancel sticks: once progress has returned false it is not called again and every later
    // call gives false. Without a progress function the answer is always true.
    const auto going = [&](ServerCopyPhase phase, qint64 done, qint64 of) {
        cancelled = cancelled || (progress && !progress(phase, done, of));
        return !cancelled;
    };
    // After a cancel why is ignored, so callers can pass whatever error text they have.
    const auto stopped = [&](const QString &why) {
        return cancelled ? undone(ServerCopyResult::Outcome::Cancelled, QString())
                         : undone(ServerCopyResult::Outcome::Failed, why);
    };

    // Key order matters twice: the sum depends on the order of rows, and cuts must ascend for the
    // slices read back from the server.
    std::unique_ptr<engine::Cursor> cursor = file->openCursor(table, {{key, false}});
    if (!cursor)
        return undone(ServerCopyResult::Outcome::Failed, file->lastError());
    RowChecksum fileSum(def);
    QList<qint64> cuts;
    // A place in def, not in the file, because the rows below are built in the order of def.
    const int keyAt = def.indexOf(key, Qt::CaseSensitive);
    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    QString fileError;
    // The rows go to the server as they are read, summed on the way.
    const bool rowsCopied = server->copyRows(table, names, [&](QVariantList *row) {
        using Step = engine::Database::CopyStep;
        if (!cursor->next()) {
            // next() is false both at the end and on an error; only the error text tells them
            // apart. Kept in fileError, it is later preferred to the server's message.
            fileError = cursor->lastError();
            return fileError.isEmpty() ? Step::End : Step::Stop;
        }
        row->reserve(def.fields.size());
        for (qsizetype i = 0; i < def.fields.size(); ++i)
            *row << cursor->value(columns[i]);
        fileSum.addRow(*row);
        // Remembers every 5000th key: 12000 entries give two cuts and so three slices, the last of
        // 2000.
        if (fileSum.rows() % SliceRows == 0)
            cuts << row->at(keyAt).toLongLong();
        if (fileSum.rows() % ProgressEvery == 0 && !going(ServerCopyPhase::Entries, fileSum.rows(), total))
            return Step::Stop;
        return Step::Row;
    });
    cursor.reset();
    if (!rowsCopied)
        return stopped(fileError.isEmpty() ? server->lastError() : fileError);
    // Reports the rows after the last full thousand: 2300 entries were told at 1000 and 2000, and
    // here at 2300.
    if (!going(ServerCopyPhase::Entries, fileSum.rows(), total))
        return stopped(QString());

    // The register's history, fingerprints and numbering rule come along in the same transaction.
    if (!engine::ensureOwnTables(*server, &err))
        return undone(ServerCopyResult::Outcome::Failed, err);
    std::optional<engine::NumberingRule> rule;
    if (!engine::readNumberingRule(*file, &rule, &err) || (rule && !engine::storeNumberingRule(*server, *rule, &err)))
        return undone(ServerCopyResult::Outcome::Failed, err);
    // History left by entries deleted on the server is another register's.
    QList<TableDef> mustBeEmpty = engine::ownTableDefs();
    // The chunks are copied and summed apart from the other own tables, but they must be empty on
    // the server as well.
    mustBeEmpty << engine::attachmentChunkTableDef();
    for (const TableDef &t : std::as_const(mustBeEmpty)) {
        bool any = false;
        if (!engine::hasRows(*server, t, &any))
            return undone(ServerCopyResult::Outcome::Failed, server->lastError());
        if (any)
            return undone(ServerCopyResult::Outcome::Failed, text(429));
    }
    QCryptographicHash proofSum(SumHash);
    qint64 fileProofRows = 0;
    for (const TableDef &t : engine::ownTableDefs()) {
        const ServerCopyPhase phase = t.name == QLatin1StringView(engine::HistoryTable) ? ServerCopyPhase::History
                                                                                         : ServerCopyPhase::Fingerprints;
        RowChecksum tableSum(t);
        qint64 tableRows = 0;
        bool there = false;
        if (!file->hasOwnTable(t.name, &there) || !engine::countRows(*file, t, &tableRows))
            return undone(ServerCopyResult::Outcome::Failed, file->lastError());
        if (!going(phase, 0, tableRows))
            return stopped(QString());
        // Slices of the file's table, read as the copy asks for rows.
        std::vector<QVariantList> slice;
        size_t next = 0;
        // A table the file does not have ends the copy at the first request and is summed as
        // empty, as checksumServerProofRows does on its side.
        bool more = there;
        std::optional<qint64> last;
        const bool copied = engine::copyRows(*server, t, [&](QVariantList *row) {
            using Step = engine::Database::CopyStep;
            if (next == slice.size()) {
                if (!more)
                    return Step::End;
                slice.clear();
                next = 0;
                if (!engine::readRowsInKeyOrder(*file, t, last, ProofSliceRows, &slice)) {
                    fileError = file->lastError();
                    return Step::Stop;
                }
                // A short slice is the last: 4500 rows are read as 2000, 2000 and 500 with no
                // further query. With exactly 4000, a third, empty read ends it.
                more = slice.size() == size_t(ProofSliceRows);
                if (slice.empty())
                    return Step::End;
                // Must be taken before the rows are moved out below. The next slice goes on after
                // this key, which has to be the table's first value.
                last = slice.back().value(0).toLongLong();
                if (tableSum.rows() > 0 && !going(phase, tableSum.rows(), tableRows))
                    return Step::Stop;
            }
            *row = std::move(slice[next++]);
            // Sums *row, as the slice's own entry has just been moved from.
            tableSum.addRow(*row);
            return Step::Row;
        });
        if (!copied)
            return stopped(fileError.isEmpty() ? server->lastError() : fileError);
        if (!going(phase, tableSum.rows(), tableRows))
            return stopped(QString());
        addTableSum(&proofSum, t, tableSum);
        fileProofRows += tableSum.rows();
    }
    const QByteArray fileProofSum = proofSum.result();
    // The attachments' bytes, a chunk at a time.
    qint64 fileChunks = 0, chunkTotal = 0;
    QByteArray fileChunkSum;
    if (!engine::countRows(*file, engine::attachmentChunkTableDef(), &chunkTotal))
        return undone(ServerCopyResult::Outcome::Failed, file->lastError());
    if (!going(ServerCopyPhase::Attachments, 0, chunkTotal)
        || !copyAttachmentChunks(*file, *server,
                                 [&](qint64 done) { return going(ServerCopyPhase::Attachments, done, chunkTotal); },
                                 &fileChunkSum, &fileChunks, &err))
        return stopped(err);
    // The history rows came with their keys from the file; the counter has to pass them so that a
    // new row does not get a key already in use.
    if (!engine::moveHistoryCounterPastRows(*server, &err))
        return undone(ServerCopyResult::Outcome::Failed, err);
    file->close();

    // What the server now holds, read back the way any desk reads it, before
    // anything is committed.
    const qint64 toCheck = fileSum.rows() + fileProofRows;
    RowChecksum serverSum(def);
    if (!going(ServerCopyPhase::Check, 0, toCheck)
        || !checksumServerRows(*server, cuts, &serverSum, &err,
                               [&](qint64 read) { return going(ServerCopyPhase::Check, read, toCheck); }))
        return stopped(err);
    if (serverSum.rows() != fileSum.rows() || serverSum.result() != fileSum.result())
        return undone(ServerCopyResult::Outcome::Failed,
                      text(414).arg(serverSum.rows()).arg(fileSum.rows()));
    qint64 serverProofRows = 0;
    QByteArray serverProofSum;
    // Goes on counting where the entries ended: after 12000 entries, 2000 rows read here report
    // 14000.
    if (!checksumServerProofRows(*server, &serverProofRows, &serverProofSum, &err, [&](qint64 read) {
            return going(ServerCopyPhase::Check, serverSum.rows() + read, toCheck);
        }))
        return stopped(err);
    if (serverProofRows != fileProofRows || serverProofSum != fileProofSum)
        return undone(ServerCopyResult::Outcome::Failed, text(414).arg(serverProofRows).arg(fileProofRows));
    qint64 serverChunks = 0;
    QByteArray serverChunkSum;
    // Chunks are not part of toCheck, so the progress stays at its full value while a cancel is
    // still heard.
    if (!checksumServerChunks(
            *server, [&](qint64) { return going(ServerCopyPhase::Check, toCheck, toCheck); }, &serverChunkSum,
            &serverChunks, &err))
        return stopped(err);
    if (serverChunks != fileChunks || serverChunkSum != fileChunkSum)
        return undone(ServerCopyResult::Outcome::Failed, text(414).arg(serverChunks).arg(fileChunks));
    // The last chance to cancel; after this comes the commit.
    if (!going(ServerCopyPhase::Check, toCheck, toCheck))
        return stopped(QString());
    if (!server->commit())
        return failed(server->lastError());
    // The outcome starts as Failed and becomes Copied only once the commit has succeeded.
    r.outcome = ServerCopyResult::Outcome::Copied;
    r.rows = fileSum.rows();
    r.checksum = fileSum.result();
    r.proofRows = fileProofRows;
    r.proofChecksum = fileProofSum;
    return r;
}

} // namespace zelvar
