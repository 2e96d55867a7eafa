// Attachments stored in the register, on files and (test_attachments_server)
// on server registers: the bytes read back as they went in, their history,
// removal that keeps them, the check of their fingerprints, and what a
// changed source, a failing one, a cancel, a kill or a second desk leaves.

#include "RegisterFixture.h"
#include "ServerRegisters.h"

#include "engine/AttachmentStore.h"
#include "engine/Database.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "resources/Strings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/time.h>

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Test sizes are written as multiples of the store's own chunk size, so they stay on its
// boundaries if that constant changes. The exception is 524289 in foreignChunkIsRefused_data,
// which is spelled out in SQL and must stay above this value.
constexpr qint64 Chunk = engine::AttachmentChunkBytes;

// Makes test bytes with a 32-bit xorshift generator, keeping the low byte of each state. The same
// size and seed give the same bytes, and a shorter array is a prefix of a longer one. Chunks of
// one array differ from each other, so a lost or misplaced chunk shows up in a comparison. A start
// state of zero would yield only zeros; the small seeds used here stay clear of it.
QByteArray pattern(qint64 size, int seed = 1)
{
    // The loop writes each byte, so filling the array first would be wasted work. Size 0 gives an
    // empty array.
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        // The commas sequence the three steps, each working on the result of the one before;
        // quint32 drops the bits shifted out at the top.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// Computes the SHA-256 here, apart from the store, as 64 lowercase hex digits, so that a
// fingerprint can be compared as text. Empty input has a digest too, which the "empty" row relies
// on.
QString hex(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// A device that fails after handing over some bytes.
class FailingDevice final : public QIODevice
{
public:
    // Opens itself, so a test can hand it over at once; a QIODevice that is not open refuses reads
    // before readData is reached.
    explicit FailingDevice(qint64 goodBytes) : m_left(goodBytes) { open(QIODevice::ReadOnly); }
    // A sequential device cannot be rewound, and its full length is not known before it is read.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // In a QIODevice, -1 means an error while 0 only means no data for now, so the failure has
        // to be -1 to be told from a short source.
        if (m_left <= 0) {
            setErrorString(QStringLiteral("read error"));
            return -1;
        }
        // Hands out less than was asked for when little is left: with 3 good bytes and a request
        // for 4096 it returns 3, and the next call fails.
        const qint64 n = qMin(max, m_left);
        memset(data, 'x', size_t(n));
        m_left -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_left;
};

} // namespace

// QTest runs init() before and cleanup() after each test function, and again for each row of its
// _data slot, so every row starts with a new register holding two entries and no attachments. The
// temporary directory is shared by the whole run. onServer() separates the cases that only make
// sense on a file or on a server.
class TestAttachments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept beside the open register so that a second desk, the killer process and serverExec can
    // reach the same one.
    QString m_location;
    // The test's own desk. Tests that need the register closed reset it, so code after that must
    // open it again before using it.
    std::unique_ptr<engine::Database> m_db;
    // Keys of the two entries, read back by init(). Attachments mostly go to the first; the second
    // shows that they do not spill over to another entry.
    qint64 m_first = -1, m_second = -1;
    // Goes into the file names, so registers do not collide in the shared directory: the first is
    // r0.zdb, and a backup taken in that test is backup1.zdb, because init() has already counted
    // up.
    int m_made = 0;

    // Replaces a file of the same name and returns its full path; the file is closed by then. It
    // ends the run with qFatal because QVERIFY contains a plain return, which does not compile in
    // a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A table name cannot be bound as a parameter, so it is pasted into the SQL; pass only
    // literals.
    qint64 rows(const char *table)
    {
        std::vector<QVariantList> out;
        if (!m_db->querySql(QStringLiteral("SELECT count(*) FROM ") + QLatin1StringView(table), {}, &out))
            qFatal("%s", qPrintable(m_db->lastError()));
        return out.front().value(0).toLongLong();
    }

    // Gives -1 when the history cannot be read, so a failed read is not mistaken for an empty
    // history in a comparison with 0.
    int historyCount(qint64 key)
    {
        QList<HistoryEvent> h;
        return historyOfEntry(*m_db, key, &h) ? int(h.size()) : -1;
    }

private Q_SLOTS:
    void init()
    {
        QString error;
        m_location = registerLocation(m_dir.filePath(QStringLiteral("r%1.zdb").arg(m_made++)), &error);
        QVERIFY2(!m_location.isEmpty(), qPrintable(error));
        m_db = createRegister(m_location, &error);
        QVERIFY2(m_db, qPrintable(error));
        Entry a, b;
        a.numero = 1;
        b.numero = 2;
        b.entrataUscita = QStringLiteral("2");
        QVERIFY2(addEntries(*m_db, {a, b}, &error), qPrintable(error));
        // The keys are read back, not assumed; the ordering makes m_first the lower one, which is
        // the entry with numero 1.
        auto rs = m_db->openRecordset(QStringLiteral("select Indice from Zelvarino order by Indice"));
        QVERIFY(rs && rs->moveFirst());
        m_first = rs->value(0).toLongLong();
        QVERIFY(rs->moveNext());
        m_second = rs->value(0).toLongLong();
        // With the clock fixed, addedUtc can be compared exactly in storedAndReadBack.
        setHistoryTimeForTests(QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC));
    }
    // Runs after a failed test as well. The fixed time is tied to no register, so it is reset
    // separately; m_db may already be null here, which reset() accepts.
    void cleanup()
    {
        setHistoryTimeForTests({});
        m_db.reset();
    }

    void storedAndReadBack_data()
    {
        // QTest checks the type of each value against its column, hence qint64(0) and not a plain
        // 0. The sizes sit around the point where a chunk fills: Chunk + 1 leaves a single byte
        // over, 3 * Chunk + 17 leaves 17.
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("a chunk less one") << Chunk - 1;
        QTest::newRow("a chunk") << Chunk;
        QTest::newRow("a chunk and one") << Chunk + 1;
        QTest::newRow("three chunks and some") << 3 * Chunk + 17;
    }
    void storedAndReadBack()
    {
        QFETCH(qint64, size);
        const QByteArray bytes = pattern(size);
        const QString path = writeFile(QStringLiteral("letter.bin"), bytes);
        AttachmentInfo a;
        QString error;
        QList<qint64> told;
        // Returning false cancels an add, so a wrong total in any report makes this one fail.
        QVERIFY2(addAttachment(*m_db, m_first, path, &a, &error, [&](qint64 done, qint64 total) {
                     told << done;
                     return total == size;
                 }),
                 qPrintable(error));
        QCOMPARE(a.size, size);
        QCOMPARE(a.sha256, hex(bytes));
        QCOMPARE(a.name, QStringLiteral("letter.bin"));
        QCOMPARE(a.entryKey, m_first);
        QCOMPARE(a.addedUtc, QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC));
        QCOMPARE(a.addedBy.user, currentWorkstation().user);
        QVERIFY(!a.removed);
        // An add may finish without a report, as an empty file might; then 0 stands in. Otherwise
        // the last report must be the full size.
        QCOMPARE(told.isEmpty() ? 0 : told.last(), size);

        QList<AttachmentInfo> list;
        QVERIFY(attachmentsOf(*m_db, m_first, &list, &error));
        QCOMPARE(list, QList<AttachmentInfo>{a});
        // The list still holds the first entry's attachment here, so this also shows that the call
        // replaces what was in it.
        QVERIFY(attachmentsOf(*m_db, m_second, &list, &error));
        QVERIFY(list.isEmpty());

        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY2(readAttachment(*m_db, a.id, sink, &error), qPrintable(error));
        QVERIFY(sink.data() == bytes);
        const QString copy = m_dir.filePath(QStringLiteral("copy.bin"));
        QVERIFY2(exportAttachment(*m_db, a.id, copy, &error), qPrintable(error));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == bytes);

        // Read again by another desk.
        auto other = engine::Database::open(m_location, &error);
        QVERIFY2(other, qPrintable(error));
        AttachmentCheck c;
        QVERIFY(verifyAttachment(*other, a.id, &c, &error));
        QCOMPARE(c.state, AttachmentState::Unchanged);
        QCOMPARE(c.info, a);
    }

    // Adds one attachment from a path and one from a device, then removes the first. Removal takes
    // it out of the usual list and adds a history event, but its record, fingerprint and bytes
    // remain readable by id.
    void historyAndRemoval()
    {
        const QByteArray bytes = pattern(Chunk + 5, 7);
        AttachmentInfo a, b;
        QString error;
        QVERIFY2(addAttachment(*m_db, m_first, writeFile(QStringLiteral("fax.tif"), bytes), &a, &error), qPrintable(error));
        QBuffer pdf;
        pdf.setData(QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"));
        pdf.open(QIODevice::ReadOnly);
        // The name comes with folders in front; only the last part, scan.pdf, may be stored.
        QVERIFY2(addAttachment(*m_db, m_first, pdf, QStringLiteral("/some/folder/scan.pdf"), &b, &error), qPrintable(error));
        QCOMPARE(b.name, QStringLiteral("scan.pdf"));
        QCOMPARE(b.kind, QStringLiteral("application/pdf"));
        QVERIFY(b.id > a.id);

        QList<HistoryEvent> h;
        QVERIFY(historyOfEntry(*m_db, m_first, &h, &error));
        QCOMPARE(h.size(), 2); // newest first; the entries were added without history
        QCOMPARE(h[1].action, HistoryEvent::Action::Attached);
        // The fax was added first, so it is at index 1, behind the scan. The event carries id,
        // name, size and fingerprint, so it can be read without the attachment's own record.
        QCOMPARE(h[1].attachment, (AttachmentNote{a.id, QStringLiteral("fax.tif"), bytes.size(), hex(bytes)}));
        QCOMPARE(h[1].number, 1);

        QVERIFY2(removeAttachment(*m_db, a.id, &error), qPrintable(error));
        QList<AttachmentInfo> list;
        QVERIFY(attachmentsOf(*m_db, m_first, &list, &error));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].id, b.id);
        // The last argument asks for removed attachments too. The removed one comes first, ahead
        // of the scan with its higher id.
        QVERIFY(attachmentsOf(*m_db, m_first, &list, &error, true));
        QCOMPARE(list.size(), 2);
        QVERIFY(list[0].removed);
        QCOMPARE(list[0].removedBy.user, currentWorkstation().user);
        QCOMPARE(list[0].sha256, a.sha256);
        // Still in the register, byte for byte.
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY(readAttachment(*m_db, a.id, sink, &error));
        QVERIFY(sink.data() == bytes);
        QVERIFY(historyOfEntry(*m_db, m_first, &h, &error));
        QCOMPARE(h.size(), 3);
        QCOMPARE(h[0].action, HistoryEvent::Action::Detached);
        QCOMPARE(h[0].attachment.sha256, a.sha256);

        // Removing twice is answered like an id that never existed, and neither attempt may write
        // history: the count stays at 3.
        AttachmentFailure why = AttachmentFailure::None;
        QVERIFY(!removeAttachment(*m_db, a.id, &error, &why));
        QCOMPARE(why, AttachmentFailure::NotFound);
        QVERIFY(!removeAttachment(*m_db, 999999, &error, &why));
        QCOMPARE(why, AttachmentFailure::NotFound);
        QCOMPARE(historyCount(m_first), 3);
    }

    // Whatever stops an add, nothing of it stays: no row, no chunk, no history.
    void nothingPartialStored_data()
    {
        // The test body matches this string to pick its interference. A row with an unknown string
        // would run an undisturbed add and fail on QVERIFY(!ok).
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("failure");
        QTest::newRow("grown while read") << "grow" << int(AttachmentFailure::SourceChanged);
        QTest::newRow("rewritten while read") << "rewrite" << int(AttachmentFailure::SourceChanged);
        QTest::newRow("cancelled") << "cancel" << int(AttachmentFailure::Cancelled);
        QTest::newRow("source fails") << "fail" << int(AttachmentFailure::SourceFailed);
        QTest::newRow("no such entry") << "entry" << int(AttachmentFailure::NotFound);
        QTest::newRow("name with a NUL") << "nul" << int(AttachmentFailure::SourceFailed);
        QTest::newRow("register refuses") << "refuse" << int(AttachmentFailure::StoreFailed);
    }
    void nothingPartialStored()
    {
        QFETCH(QString, how);
        QFETCH(int, failure);
        if (how == u"refuse" && !onServer())
            QSKIP("a file that refuses halfway is a full disk: tests/fulldisk");
        const QString path = writeFile(QStringLiteral("moving.bin"), pattern(3 * Chunk));
        int calls = 0;
        std::unique_ptr<engine::Database> other;
        // Interferes on the first report only, while the add is under way; later reports just let
        // it go on. The source is three chunks long so that there is work left after that report.
        const auto progress = [&](qint64, qint64) {
            if (++calls != 1)
                return true;
            if (how == u"grow") {
                QFile f(path);
                f.open(QIODevice::Append);
                f.write("more");
            } else if (how == u"rewrite") {
                // Same size, new bytes, a new time as any writer leaves.
                QFile f(path);
                // ReadWrite keeps the contents. WriteOnly alone would truncate the file, and the
                // row would then test a changed size instead of changed bytes.
                f.open(QIODevice::ReadWrite);
                f.seek(2 * Chunk);
                f.write("changed");
                // Closing flushes the buffered write. Left to the destructor, that write would
                // come after utimes and set the modification time to now.
                f.close();
                // Access and modification time, both well in the past, so the new time differs
                // from the old one even where the file system keeps coarse times.
                const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
                ::utimes(QFile::encodeName(path).constData(), times);
            } else if (how == u"refuse") {
                // The server ends the session halfway.
                serverExec(m_location, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                                      "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
            }
            return how != u"cancel";
        };
        AttachmentInfo a;
        QString error;
        AttachmentFailure why = AttachmentFailure::None;
        bool ok = false;
        if (how == u"fail") {
            // One whole chunk reads well and the error comes 3 bytes into the second, when there
            // is already something to undo.
            FailingDevice dev(Chunk + 3);
            ok = addAttachment(*m_db, m_first, dev, QStringLiteral("x"), &a, &error, progress, &why);
        } else if (how == u"nul") {
            QBuffer named;
            named.setData("bytes");
            named.open(QIODevice::ReadOnly);
            // QStringLiteral takes its length from the array, so the NUL and the text after it
            // stay in the name; a conversion from const char * would stop at "a".
            ok = addAttachment(*m_db, m_first, named, QStringLiteral("a\0b.pdf"), &a, &error, progress, &why);
        } else {
            ok = addAttachment(*m_db, how == u"entry" ? 424242 : m_first, path, &a, &error, progress, &why);
        }
        QVERIFY(!ok);
        QCOMPARE(int(why), failure);
        // Compares only the part of the message before its first colon, since what follows depends
        // on the failure.
        QVERIFY2(error.startsWith(text(833).section(u':', 0, 0)), qPrintable(error));
        // Another desk's view, and this one's after its failure.
        other = engine::Database::open(m_location, &error);
        QVERIFY2(other, qPrintable(error));
        // The second desk sees only what was committed, while m_db would also show rows of a
        // transaction left open. In the "refuse" row m_db's session was ended by the server, so
        // its answering here also shows that it recovers.
        for (engine::Database *db : {m_db.get(), other.get()}) {
            std::vector<QVariantList> out;
            QVERIFY2(db->querySql(QStringLiteral("SELECT (SELECT count(*) FROM ZelvarAttachment), "
                                                 "(SELECT count(*) FROM ZelvarAttachmentChunk)"),
                                  {}, &out),
                     qPrintable(db->lastError()));
            QCOMPARE(out.front().value(0).toLongLong(), 0);
            QCOMPARE(out.front().value(1).toLongLong(), 0);
            QList<HistoryEvent> h;
            QVERIFY(historyOfEntry(*db, m_first, &h, &error));
            QCOMPARE(h.size(), 0);
        }
        // And the next add goes through.
        QVERIFY2(addAttachment(*m_db, m_first, writeFile(QStringLiteral("ok.bin"), "fine"), &a, &error), qPrintable(error));
    }

    void damagedBytesAreFound_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("state");
        // The test pairs seq = 1 with the second stretch of Chunk bytes. The attachment is 2 *
        // Chunk + 9 long, so that is a full chunk in the middle, with the 9 bytes after it.
        QTest::newRow("a byte changed") << "UPDATE ZelvarAttachmentChunk SET bytes = ? WHERE seq = 1"
                                        << int(AttachmentState::Changed);
        QTest::newRow("a chunk gone") << "DELETE FROM ZelvarAttachmentChunk WHERE seq = 1" << int(AttachmentState::Missing);
        QTest::newRow("the fingerprint changed") << "UPDATE ZelvarAttachment SET sha256 = ?"
                                                 << int(AttachmentState::Changed);
        QTest::newRow("the size changed") << "UPDATE ZelvarAttachment SET size = size - 1" << int(AttachmentState::Changed);
    }
    void damagedBytesAreFound()
    {
        QFETCH(QString, damage);
        QFETCH(int, state);
        const QByteArray bytes = pattern(2 * Chunk + 9, 3);
        AttachmentInfo a, good;
        QString error;
        QVERIFY(addAttachment(*m_db, m_first, writeFile(QStringLiteral("d.bin"), bytes), &a, &error));
        QVariantList params;
        // The parameters follow from the placeholder in the statement; the two statements without
        // one run with an empty list.
        if (damage.contains(u"bytes = ?")) {
            QByteArray changed = bytes.mid(Chunk, Chunk);
            // Flips one bit and keeps the length, so neither a size nor a chunk count gives the
            // damage away, only the fingerprint.
            changed[10] = char(changed[10] ^ 1);
            params << changed;
        } else if (damage.contains(u"sha256 = ?")) {
            params << hex("other");
        }
        QVERIFY2(m_db->executeSql(damage, params), qPrintable(m_db->lastError()));
        // Added after the damage on purpose: the updates of ZelvarAttachment have no WHERE and
        // would hit this one as well.
        QVERIFY(addAttachment(*m_db, m_second, writeFile(QStringLiteral("g.bin"), "good"), &good, &error));

        QList<AttachmentCheck> checks;
        // Damage is a finding, not a failure: the call succeeds and each attachment's state tells
        // the result, so one bad attachment does not hide the good one after it.
        QVERIFY2(verifyAttachments(*m_db, &checks, &error), qPrintable(error));
        QCOMPARE(checks.size(), 2);
        QCOMPARE(int(checks[0].state), state);
        QCOMPARE(checks[1].state, AttachmentState::Unchanged);

        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        AttachmentFailure why = AttachmentFailure::None;
        QVERIFY(!readAttachment(*m_db, a.id, sink, &error, {}, &why));
        QCOMPARE(why, AttachmentFailure::Damaged);
        const QString copy = m_dir.filePath(QStringLiteral("damaged-copy.bin"));
        QVERIFY(!exportAttachment(*m_db, a.id, copy, &error, {}, &why));
        QCOMPARE(why, AttachmentFailure::Damaged);
        // The fingerprint can only be judged once the bytes have been read, yet a failed export
        // must leave no file under the requested name.
        QVERIFY(!QFile::exists(copy));
    }

    // Bytes stored as text by another program, or more of them than the
    // program writes in a chunk, are not taken for ours (nor read whole).
    void foreignChunkIsRefused_data()
    {
        // An empty serverSql marks a row that cannot happen on a server; the test skips it there.
        QTest::addColumn<QString>("fileSql");
        QTest::addColumn<QString>("serverSql");
        QTest::newRow("text") << "UPDATE ZelvarAttachmentChunk SET bytes = 'plain text'" << QString();
        // 524289 is 512 * 1024 + 1, one byte more than 512 KiB.
        QTest::newRow("too long") << "UPDATE ZelvarAttachmentChunk SET bytes = zeroblob(524289)"
                                  << "UPDATE ZelvarAttachmentChunk SET bytes = decode(repeat('00', 524289), 'hex')";
    }
    void foreignChunkIsRefused()
    {
        QFETCH(QString, fileSql);
        QFETCH(QString, serverSql);
        if (onServer() && serverSql.isEmpty())
            QSKIP("a server's column is bytea: it holds nothing else");
        AttachmentInfo a;
        QString error;
        QVERIFY(addAttachment(*m_db, m_first, writeFile(QStringLiteral("t.txt"), "plain text"), &a, &error));
        // In the "text" row the new value has the same characters as the file, so only its storage
        // type can give it away.
        QVERIFY2(m_db->executeSql(onServer() ? serverSql : fileSql), qPrintable(m_db->lastError()));
        QList<AttachmentCheck> checks;
        // Unlike damaged bytes, a foreign chunk makes the whole check fail instead of giving that
        // attachment a state.
        QVERIFY(!verifyAttachments(*m_db, &checks, &error));
        QVERIFY2(error.contains(u"not bytes"), qPrintable(error));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY(!readAttachment(*m_db, a.id, sink, &error));
        // The chunk must be refused before any of it reaches the sink.
        QCOMPARE(sink.size(), 0);
    }

    // Two threads, each with its own connection, add to the same entry at the same time. Both must
    // succeed, so one writer has to wait for the other instead of giving up, and the chunks of the
    // two must not mix.
    void twoDesksAttachAtOnce()
    {
        const QByteArray one = pattern(6 * Chunk, 11), two = pattern(5 * Chunk, 12);
        const QString p1 = writeFile(QStringLiteral("one.bin"), one), p2 = writeFile(QStringLiteral("two.bin"), two);
        bool ok1 = false, ok2 = false;
        QString e1, e2;
        // The inner lambda copies the path and the pointers, because the parameters of the outer
        // one are gone when the thread starts. The connection is opened inside the thread that
        // uses it.
        const auto desk = [&](const QString &path, bool *ok, QString *error) {
            return QThread::create([this, path, ok, error] {
                auto db = engine::Database::open(m_location, error);
                *ok = db && addAttachment(*db, m_first, path, nullptr, error);
            });
        };
        std::unique_ptr<QThread> t1(desk(p1, &ok1, &e1)), t2(desk(p2, &ok2, &e2));
        t1->start();
        t2->start();
        QVERIFY(t1->wait(60000) && t2->wait(60000));
        QVERIFY2(ok1, qPrintable(e1));
        QVERIFY2(ok2, qPrintable(e2));
        QList<AttachmentInfo> list;
        QString error;
        QVERIFY(attachmentsOf(*m_db, m_first, &list, &error));
        QCOMPARE(list.size(), 2);
        // Which desk finishes first is not fixed, so both lists are sorted before they are
        // compared.
        QStringList sums{list[0].sha256, list[1].sha256};
        sums.sort();
        QStringList expected{hex(one), hex(two)};
        expected.sort();
        QCOMPARE(sums, expected);
        QList<AttachmentCheck> checks;
        QVERIFY(verifyAttachments(*m_db, &checks, &error));
        QCOMPARE(checks.size(), 2);
        QCOMPARE(checks[0].state, AttachmentState::Unchanged);
        QCOMPARE(checks[1].state, AttachmentState::Unchanged);
        QCOMPARE(historyCount(m_first), 2);
    }

    void killedHalfwayLeavesNothing()
    {
        const QString path = writeFile(QStringLiteral("big.bin"), pattern(4 * Chunk, 5));
        m_db.reset(); // a file's writer must be able to take its lock
        QProcess p;
        // Arguments in the order the killer program expects: register, entry key, file.
        p.start(QStringLiteral(ZELVAR_ATTACHKILLER), {m_location, QString::number(m_first), path});
        QVERIFY(p.waitForStarted());
        QByteArray said;
        // The macro evaluates its expression again on each poll, and each read returns only new
        // output; collecting it finds the word even if it arrives in pieces. The killer prints it
        // from its progress callback, so the add has begun by then.
        QTRY_VERIFY2_WITH_TIMEOUT((said += p.readAllStandardOutput()).contains("halfway"),
                                  p.readAllStandardError().constData(), 30000);
        // A kill, not a terminate: the process gets no chance to roll back or close anything
        // itself.
        p.kill();
        QVERIFY(p.waitForFinished());
        QString error;
        m_db = engine::Database::open(m_location, &error);
        QVERIFY2(m_db, qPrintable(error));
        QVERIFY(m_db->quickCheck());
        // A server ends the killed session's transaction when it notices the
        // connection gone; its rows were never visible.
        QTRY_COMPARE_WITH_TIMEOUT(rows("ZelvarAttachmentChunk"), 0, 10000);
        QCOMPARE(rows("ZelvarAttachment"), 0);
        QCOMPARE(historyCount(m_first), 0);
        AttachmentInfo a;
        // The same file goes in afterwards, so the dead process has left no lock in the way
        // either.
        QVERIFY2(addAttachment(*m_db, m_first, path, &a, &error), qPrintable(error));
    }

    // A backup holds the attachments as the register does.
    void backupCarriesAttachments()
    {
        if (onServer())
            QSKIP("a server register is backed up by the server's tools");
        const QByteArray bytes = pattern(3 * Chunk + 1, 9);
        AttachmentInfo a;
        QString error;
        QVERIFY(addAttachment(*m_db, m_first, writeFile(QStringLiteral("b.bin"), bytes), &a, &error));
        const QString copy = m_dir.filePath(QStringLiteral("backup%1.zdb").arg(m_made));
        // Taken while the register is open, with no reopening after the add.
        QVERIFY2(m_db->backupTo(copy), qPrintable(m_db->lastError()));
        auto db = engine::Database::open(copy, &error);
        QVERIFY2(db, qPrintable(error));
        QList<AttachmentCheck> checks;
        QVERIFY(verifyAttachments(*db, &checks, &error));
        QCOMPARE(checks.size(), 1);
        // The whole record is compared, id included, so an id noted from the register also finds
        // the attachment in its backup.
        QCOMPARE(checks[0].info, a);
        QCOMPARE(checks[0].state, AttachmentState::Unchanged);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY(readAttachment(*db, a.id, sink, &error));
        QVERIFY(sink.data() == bytes);
    }

    // A register made before attachments opens and takes them.
    void olderRegisterTakesAttachments()
    {
        // Dropping both tables gives the shape of an older register. On the same connection,
        // listing must then give an empty list and not an error, and the first add must bring the
        // tables back.
        QVERIFY(m_db->executeSql(QStringLiteral("DROP TABLE ZelvarAttachmentChunk")));
        QVERIFY(m_db->executeSql(QStringLiteral("DROP TABLE ZelvarAttachment")));
        QList<AttachmentInfo> list;
        QString error;
        QVERIFY2(attachmentsOf(*m_db, m_first, &list, &error), qPrintable(error));
        QVERIFY(list.isEmpty());
        AttachmentInfo a;
        QVERIFY2(!attachmentInfo(*m_db, 1, &a, &error), "no attachment in a register without them");
        QVERIFY2(addAttachment(*m_db, m_first, writeFile(QStringLiteral("n.txt"), "new"), &a, &error), qPrintable(error));
        QVERIFY(attachmentsOf(*m_db, m_first, &list, &error));
        QCOMPARE(list.size(), 1);
    }

    // A server register whose attachment tables carry something of another's
    // is refused, as for its other tables.
    void serverObjectsOnAttachmentTablesRefused_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<int>("kind");
        // The planted SQL uses lower-case names because PostgreSQL folds unquoted ones that way.
        // This trigger passes rows through unchanged and the policy lets all rows through: the
        // presence of such an object is refused, whatever its effect.
        QTest::newRow("trigger") << "CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$; "
                                    "CREATE TRIGGER spy BEFORE INSERT ON zelvarattachmentchunk FOR EACH ROW EXECUTE FUNCTION spy()"
                                 << int(engine::FileProblem::Kind::Trigger);
        QTest::newRow("rule") << "CREATE RULE quiet AS ON INSERT TO zelvarattachment DO INSTEAD NOTHING"
                              << int(engine::FileProblem::Kind::Rule);
        QTest::newRow("policy") << "CREATE POLICY p ON zelvarattachmentchunk USING (true)"
                                << int(engine::FileProblem::Kind::Policy);
        QTest::newRow("row security") << "ALTER TABLE zelvarattachment ENABLE ROW LEVEL SECURITY"
                                      << int(engine::FileProblem::Kind::RowSecurity);
        QTest::newRow("index") << "CREATE INDEX zelvarattachment_other ON zelvarattachment(name)"
                               << int(engine::FileProblem::Kind::ForeignIndex);
    }
    void serverObjectsOnAttachmentTablesRefused()
    {
        if (!onServer())
            QSKIP("a file's check refuses every trigger and foreign index (test_hostile)");
        QFETCH(QString, plant);
        QFETCH(int, kind);
        // Closed first, so that this desk holds no lock the planted statements would have to wait
        // for and the open below checks the register afresh.
        m_db.reset();
        QString error;
        QVERIFY2(serverExec(m_location, plant, &error), qPrintable(error));
        engine::FileProblem problem;
        auto db = engine::Database::open(m_location, &error, &problem);
        // The refusal comes from opening itself, before any attachment is touched, and the
        // problem's kind names what was found.
        QVERIFY(!db);
        QCOMPARE(int(problem.kind), kind);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAttachments)
#include "test_attachments.moc"
