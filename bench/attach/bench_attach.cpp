// Attachments, against the tightest raw way in the same run, alternating:
//
// attach: one document of --mb MiB (100) added to an entry, from its file,
// against the raw write of the same bytes into the same store: the file
// read in chunks of the same size and inserted as chunk rows in one
// transaction (SQLite's API on the same register file; libpq's prepared
// binary INSERT on the same server database with --server). The program
// also fingerprints, checks the file did not change, and writes the row
// and the history row. With --only ours, the peak memory of the process
// (VmHWM) is printed after its runs.
//
// register: a register of --rows entries (100000) holding --count (10000)
// attachments of --kb KiB (100) each, against the same register without
// them: opening it (with the file's check), the record set over the
// register table and moves across it, and a search.
//
//   bench_attach --mode attach [--mb 100] [--runs 3] [--dir DIR] [--only ours|raw] [--server 1]
//   bench_attach --mode register [--rows 100000] [--count 10000] [--kb 100] [--runs 5] [--dir DIR]
//   bench_attach --mode carry [--rows 100000] [--count 10000] [--kb 100] [--dir DIR] [--server 1]
//
// carry: the register with attachments backed up (and, with --server,
// copied to a server register), with the peak memory of each.
//
// --server needs ZELVAR_PG_URI (source scripts/pgcluster.sh && pg_cluster_start).
#include "BenchArgs.h"
#include "BenchMemory.h"
#include "BenchServer.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "engine/AttachmentStore.h"
#include "engine/Database.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "register/RegisterTable.h"
#include "register/ServerCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

using namespace zelvar;
using namespace zelvar::bench;

namespace {

// Times addAttachment against raw inserts of the same bytes, and a register with attachments
// against one without. attach() sets up a register with one entry, then runs addAttachment in
// turns with rawFile or rawServer, which both take their input from forEachChunk and their row ids
// from g_rawId. registerWork() and carry() start from makeRegisters(), which generates one
// register, copies the file and fills only the copy. Setup is finished before any timer starts,
// and each mode works in a temporary directory of its own.
constexpr qint64 Chunk = engine::AttachmentChunkBytes;

// The generator's seed is fixed, so a given size yields the same bytes in each run of the program.
// The last block is cut to fit: a size of 2.5 chunks is written as 1, 1 and 0.5. False when the
// file cannot be opened or a write falls short.
bool writeDocument(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QRandomGenerator rng(7);
    QByteArray block(Chunk, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        // fillRange counts 32-bit words, hence the division by 4.
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(block.size(), bytes - done);
        if (f.write(block.constData(), n) != n)
            return false;
    }
    // QFile buffers its writes, so an error may only show here; the result tells the caller
    // whether the last bytes went out too.
    return f.flush();
}

// The raw write: the file's bytes as chunk rows under an id of their own.
qint64 g_rawId = -1;

// The document's bytes in chunks of the store's size, as read.
void forEachChunk(const QString &doc, const std::function<void(qint64 seq, const char *bytes, qint64 n)> &each)
{
    QFile f(doc);
    f.open(QIODevice::ReadOnly);
    // One buffer serves all chunks: the pointer handed to each() holds its bytes only until that
    // call returns.
    QByteArray buf(Chunk, Qt::Uninitialized);
    for (qint64 seq = 0;; ++seq) {
        // read() gives 0 at the end and -1 on an error, and both end the loop. Only the last chunk
        // may be shorter than Chunk.
        const qint64 n = f.read(buf.data(), Chunk);
        if (n <= 0)
            break;
        each(seq, buf.constData(), n);
    }
}

// Opens a connection of its own beside the engine's, so opening, preparing and committing all
// count in the raw time.
void rawFile(const QString &register_, const QString &doc)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(register_).constData(), &h);
    // IMMEDIATE takes SQLite's write lock here, not at the first insert.
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO ZelvarAttachmentChunk(attachment_id, seq, bytes) VALUES (?, ?, ?)", -1, &ins,
                       nullptr);
    // Counts down from -1, so three runs use -1, -2 and -3 and their (attachment_id, seq) pairs
    // never meet.
    const qint64 id = g_rawId--;
    forEachChunk(doc, [&](qint64 seq, const char *bytes, qint64 n) {
        sqlite3_bind_int64(ins, 1, id);
        sqlite3_bind_int64(ins, 2, seq);
        // SQLITE_STATIC makes SQLite use the caller's buffer without copying it. That holds
        // because the step below runs before forEachChunk refills the buffer.
        sqlite3_bind_blob64(ins, 3, bytes, sqlite3_uint64(n), SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE)
            std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(h));
        // A stepped statement must be reset before it takes new bindings; the next chunk replaces
        // all three.
        sqlite3_reset(ins);
    });
    // sqlite3_close refuses to close a connection that still has statements, so this comes first.
    sqlite3_finalize(ins);
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "raw commit: %s\n", sqlite3_errmsg(h));
    sqlite3_close(h);
}

// The server's counterpart of rawFile: connecting, preparing and committing are timed here as
// well.
void rawServer(const QString &uri, const QString &doc)
{
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    pqExec(c, "BEGIN");
    // Prepared once for all chunks; with no types given, the server infers them from the columns.
    pqOk(PQprepare(c, "ins", "INSERT INTO zelvarattachmentchunk(attachment_id, seq, bytes) VALUES ($1, $2, $3)", 3,
                   nullptr),
         c, "prepare");
    const QByteArray idText = QByteArray::number(g_rawId--);
    forEachChunk(doc, [&](qint64 seq, const char *bytes, qint64 n) {
        const QByteArray seqText = QByteArray::number(seq);
        const char *values[] = {idText.constData(), seqText.constData(), bytes};
        const int lengths[] = {0, 0, int(n)};
        // Format 0 is text and 1 is binary: id and seq go as zero-terminated text, whose lengths
        // libpq ignores, while the bytes go as they are and need their length.
        const int formats[] = {0, 0, 1};
        pqOk(PQexecPrepared(c, "ins", 3, values, lengths, formats, 0), c, "insert");
    });
    pqExec(c, "COMMIT");
    PQfinish(c);
}

int attach(const BenchArgs &args)
{
    const qint64 mb = args.number(QStringLiteral("--mb"), 100);
    const int runs = args.runs(3);
    const QString only = args.text(QStringLiteral("--only"));
    const bool server = args.number(QStringLiteral("--server"), 0) != 0;
    QTemporaryDir tmp(args.text(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_attach-XXXXXX"));
    const QString doc = tmp.filePath(QStringLiteral("document.pdf"));
    if (!writeDocument(doc, mb * 1024 * 1024))
        return 1;
    BenchServer pg;
    QString location = tmp.filePath(QStringLiteral("registro.mdb"));
    if (server) {
        if (!pg.open())
            return 1;
        location = pg.create(QStringLiteral("zelvar_bench_attach_%1").arg(QCoreApplication::applicationPid()));
        if (location.isEmpty())
            return 1;
    }
    QString error;
    std::unique_ptr<engine::Database> db = server ? nullptr : engine::Database::create(location, QString(), &error);
    if (server) {
        // A server register is made in one transaction on a first connection, then opened again
        // through Database::open, the same call the other modes use for files.
        auto made = engine::Database::openServerDatabase(location, &error);
        const bool ok = made && made->beginWrite()
            && made->ensureRegister(zelvarinoTableDef(), QString::fromLatin1(RegisterLocale)) && made->commit();
        // Read before made is reset, because the message comes from that object.
        if (made && !ok)
            error = made->lastError();
        made.reset();
        db = ok ? engine::Database::open(location, &error) : nullptr;
    } else if (db && !CreaZelvarino(*db)) {
        // The comma keeps the order: the message is copied out before reset() destroys the
        // database.
        error = db->lastError(), db.reset();
    }
    // Done before the timing, so that setting up these tables counts for neither side.
    if (!db || !ensureProofTables(*db, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        // The one entry the attachments go to. The block ends the record set before the timed runs
        // begin.
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        rs->addNew();
        rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
        rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta"));
        rs->setValue(QStringLiteral("Data"), QDate(2026, 1, 2));
        rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("Fax"), false);
        if (!rs->update()) {
            std::fprintf(stderr, "%s\n", qPrintable(rs->lastError()));
            return 1;
        }
    }
    const qint64 key = 1;
    const auto ours = [&] {
        if (!addAttachment(*db, key, doc, nullptr, &error))
            std::fprintf(stderr, "ours: %s\n", qPrintable(error));
    };
    // Nothing is deleted between runs: three raw runs of 100 MiB leave 300 MiB of raw chunks in
    // the store.
    const auto raw = [&] { server ? rawServer(location, doc) : rawFile(location, doc); };
    const char *where = server ? "server" : "file";
    if (only == u"ours" || only == u"raw") {
        // The two lambdas have different types, so both are turned into std::function to give the
        // conditional one type.
        const Timing t = timeMs(runs, only == u"ours" ? std::function<void()>(ours) : std::function<void()>(raw));
        // The peak is not reset in this mode, so it covers the whole process, setup included.
        std::printf("attach %lld MiB (%s), %s only: best %.0f ms, median %.0f ms, peak memory %.1f MB\n", mb, where,
                    qPrintable(only), t.best, t.median, peakMemoryMb());
    } else {
        const auto [a, b] = timeBoth(runs, ours, raw);
        // A ratio above 1 means addAttachment is slower: 900 ms against 600 ms prints 1.50.
        std::printf("attach %lld MiB (%s): ours best %.0f ms median %.0f ms; raw best %.0f ms median %.0f ms; "
                    "ratio (best) %.2f\n",
                    mb, where, a.best, a.median, b.best, b.median, a.best / b.best);
    }
    // PostgreSQL will not drop a database that still has connections, so the engine's is closed
    // first.
    db.reset();
    if (server)
        pg.drop(QStringLiteral("zelvar_bench_attach_%1").arg(QCoreApplication::applicationPid()));
    return 0;
}

// Attachments of --kb KiB spread over the entries, written raw (the bytes
// random, the fingerprints not checked by what is timed).
bool addAttachmentsRaw(const QString &path, qint64 count, qint64 kb, qint64 rows)
{
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &h);
    // One transaction for all rows; a commit for each insert would make the setup far slower.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *meta = nullptr, *chunk = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO ZelvarAttachment(id, entry_key, name, kind, size, sha256, chunks, added_utc, "
                          "added_by, added_host) VALUES (?, ?, 'scan.pdf', 'application/pdf', ?, ?, ?, "
                          "'2026-01-02T10:00:00.000Z', 'anna', 'desk-1')",
                       -1, &meta, nullptr);
    sqlite3_prepare_v2(h, "INSERT INTO ZelvarAttachmentChunk(attachment_id, seq, bytes) VALUES (?, ?, randomblob(?))",
                       -1, &chunk, nullptr);
    const qint64 bytes = kb * 1024;
    // Rounds up, so a part chunk counts as one: 2.5 chunks of bytes give 3.
    const qint64 chunks = (bytes + Chunk - 1) / Chunk;
    bool ok = true;
    for (qint64 i = 1; i <= count && ok; ++i) {
        sqlite3_bind_int64(meta, 1, i);
        // Scatters the attachments over keys 1 to rows. With 100000 rows, i = 1 gives key 7920,
        // and i = 13 gives 102947 % 100000 + 1 = 2948. As 7919 and 100000 share no factor, the
        // default 10000 attachments land on different entries.
        sqlite3_bind_int64(meta, 2, 1 + (i * 7919) % rows);
        sqlite3_bind_int64(meta, 3, bytes);
        sqlite3_bind_text(meta, 4, "0", -1, SQLITE_STATIC);
        sqlite3_bind_int64(meta, 5, chunks);
        ok = sqlite3_step(meta) == SQLITE_DONE;
        sqlite3_reset(meta);
        for (qint64 s = 0; s < chunks && ok; ++s) {
            sqlite3_bind_int64(chunk, 1, i);
            sqlite3_bind_int64(chunk, 2, s);
            // Full chunks except the last, which takes what is left: for 2.5 chunks, s = 2 gets
            // half a chunk.
            sqlite3_bind_int64(chunk, 3, std::min(Chunk, bytes - s * Chunk));
            ok = sqlite3_step(chunk) == SQLITE_DONE;
            sqlite3_reset(chunk);
        }
    }
    sqlite3_finalize(meta);
    sqlite3_finalize(chunk);
    // After a failed insert COMMIT is skipped, and closing the connection rolls the transaction
    // back.
    ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
    sqlite3_close(h);
    return ok;
}

// Two registers of the same entries in dir, one with attachments.
bool makeRegisters(const BenchArgs &args, const QTemporaryDir &tmp, QString *plain, QString *with)
{
    const qint64 rows = args.number(QStringLiteral("--rows"), 100000);
    const qint64 count = args.number(QStringLiteral("--count"), 10000);
    const qint64 kb = args.number(QStringLiteral("--kb"), 100);
    *plain = tmp.filePath(QStringLiteral("plain.mdb"));
    *with = tmp.filePath(QStringLiteral("with.mdb"));
    RegisterGeneratorOptions o;
    o.rows = rows;
    QString error;
    if (!generateRegister(*plain, o, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    {
        // The tables are added before the copy, so that both registers have them and differ only
        // in the attachments. The block closes the database before its file is copied.
        auto db = engine::Database::open(*plain, &error);
        if (!db || !ensureProofTables(*db, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
    }
    // QFile::copy does not overwrite, so it fails if the target exists.
    if (!QFile::copy(*plain, *with) || !addAttachmentsRaw(*with, count, kb, rows))
        return false;
    std::printf("register of %lld entries; %lld attachments of %lld KiB: %.2f GB against %.2f GB\n", rows, count, kb,
                double(QFileInfo(*with).size()) / 1e9, double(QFileInfo(*plain).size()) / 1e9);
    return true;
}

int carry(const BenchArgs &args)
{
    QTemporaryDir tmp(args.text(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_attach-XXXXXX"));
    QString plain, with;
    if (!makeRegisters(args, tmp, &plain, &with))
        return 1;
    QString error;
    {
        auto db = engine::Database::open(with, &error);
        // Reset after opening, so the peak printed below less the figure before it is roughly what
        // the backup itself added.
        resetPeakMemory();
        const double before = peakMemoryMb();
        const Timing t = timeMs(1, [&] {
            if (!db->backupTo(tmp.filePath(QStringLiteral("backup.mdb"))))
                std::fprintf(stderr, "%s\n", qPrintable(db->lastError()));
        });
        std::printf("backup: %.0f ms, peak memory %.1f MB (%.1f MB before)\n", t.best, peakMemoryMb(), before);
    }
    if (args.number(QStringLiteral("--server"), 0) == 0)
        return 0;
    BenchServer pg;
    const QString name = QStringLiteral("zelvar_bench_carry_%1").arg(QCoreApplication::applicationPid());
    // An empty address stands for either failure, no connection or no database.
    const QString uri = pg.open() ? pg.create(name) : QString();
    if (uri.isEmpty())
        return 1;
    resetPeakMemory();
    const double before = peakMemoryMb();
    // Declared outside because the timed function returns nothing; the lambda stores the outcome
    // here.
    ServerCopyResult r;
    const Timing t = timeMs(1, [&] { r = copyRegisterToServer(with, uri); });
    std::printf("copy to a server: %s in %.0f ms, peak memory %.1f MB (%.1f MB before)\n",
                r.outcome == ServerCopyResult::Outcome::Copied ? "copied" : qPrintable(r.error), t.best, peakMemoryMb(),
                before);
    pg.drop(name);
    return 0;
}

int registerWork(const BenchArgs &args)
{
    const int runs = args.runs(5);
    QTemporaryDir tmp(args.text(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_attach-XXXXXX"));
    QString plain, with;
    if (!makeRegisters(args, tmp, &plain, &with))
        return 1;

    // Builds the function to time for one file and one step. The path is captured by value, since
    // the closure outlives this call's arguments. Each run opens the database anew, so the time of
    // step 0 is contained in those of steps 1 and 2.
    const auto work = [](const QString &path, int step) {
        return [path, step] {
            QString e;
            auto db = engine::Database::open(path, &e);
            if (!db) {
                std::fprintf(stderr, "%s\n", qPrintable(e));
                return;
            }
            if (step == 0)
                return;
            // Opened for step 2 as well, so the search time includes it.
            auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
            if (step == 1) {
                rs->moveLast();
                // The same scattered positions in both registers: with 100000 records, i = 13 goes
                // to 2947.
                for (int i = 0; i < 200; ++i)
                    rs->setAbsolutePosition(int((qint64(i) * 7919) % rs->recordCount()));
                rs->moveFirst();
                return;
            }
            auto found = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\" "
                                                          "and Data between #01/01/2010# and #12/31/2012#"));
            // Moving to the first hit also shows that the search matched something.
            if (!found || !found->moveFirst())
                std::fprintf(stderr, "search found nothing\n");
        };
    };
    const char *names[] = {"open", "open + record set + 200 moves", "open + search"};
    for (int step = 0; step < 3; ++step) {
        // Each pair swaps which register goes first, and the ratio printed is of medians, where
        // attach() uses the best times.
        const auto [a, b] = timeBoth(runs, work(with, step), work(plain, step));
        std::printf("%s: with attachments best %.1f ms median %.1f ms; without best %.1f ms median %.1f ms; "
                    "ratio (median) %.2f\n",
                    names[step], a.best, a.median, b.best, b.median, a.median / b.median);
    }
    return 0;
}

} // namespace

// A missing or unknown mode prints the usage line and returns 2, while a run that cannot be set up
// returns 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const QString mode = args.text(QStringLiteral("--mode"));
    if (mode == u"attach")
        return attach(args);
    if (mode == u"register")
        return registerWork(args);
    if (mode == u"carry")
        return carry(args);
    std::fprintf(stderr, "bench_attach --mode attach|register|carry [options]: see the program's comment\n");
    return 2;
}
