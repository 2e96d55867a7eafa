/*
 * Reads an Access file through a separate helper process, whose standard output is a stream of
 * tagged frames. run starts the helper, passes its output to a FrameReader and stops it on
 * silence, too much output, a bad stream or a cancel. FrameReader accepts frames only in order:
 * greeting, file, table, columns, rows, end. It either lists tables or passes the rows of one
 * table to the caller's sink. Both write to the same AccessReadResult, and once the stream has
 * failed its first reason is kept. The two public functions differ in the helper's command and the
 * reader's mode.
 */
#include "register/AccessReader.h"

#include "mdbread/MdbFrames.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>

namespace zelvar {

namespace {

namespace mf = mdbframes;

// A row of several memos as long as the format allows: any longer frame is
// damage (and the output limit comes first for all but huge files).
constexpr qint64 LongestFrame = qint64(512) * 1024 * 1024;
// This much of the helper's error output is kept for messages. The rest is still read and counted,
// and a total above LongestStderr stops the helper.
constexpr qint64 KeptStderr = 16 * 1024;
constexpr qint64 LongestStderr = 16 * 1024 * 1024;

// Least significant byte first: 05 01 00 00 gives 5 + 256 = 261. The unsigned cast keeps bytes
// above 127 from being extended with their sign. The caller must have checked that four bytes are
// there.
quint32 u32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

bool utf8(const QByteArray &bytes, QString *out)
{
    QStringDecoder d(QStringDecoder::Utf8);
    *out = d.decode(bytes);
    return !d.hasError();
}

// Reads the helper's frames as they come, checking each.
class FrameReader
{
public:
    // A table pointer selects row mode; without one the reader lists, and tables must be set
    // instead.
    FrameReader(const QString &wanted, AccessTable *table, QList<AccessTable> *tables, const AccessRowSink &onRow,
                AccessReadResult *result)
        : m_rows(table != nullptr), m_wanted(wanted), m_table(table), m_tables(tables), m_onRow(onRow),
          m_result(result)
    {
    }

    // False when the stream is wrong or the sink stopped (m_result says which).
    bool feed(const QByteArray &bytes)
    {
        m_buffer.append(bytes);
        qsizetype at = 0;
        bool ok = true;
        // A frame is one tag byte, four length bytes and the payload. With an 8-byte payload it
        // takes 13 bytes; if only 10 have come, the loop breaks and they wait in the buffer for
        // the next call.
        while (ok && m_buffer.size() - at >= 5) {
            const char tag = m_buffer.at(at);
            const quint32 length = u32(m_buffer.constData() + at + 1);
            // Tested before waiting for the payload, so that a damaged length fails at once
            // instead of gathering data.
            if (length > LongestFrame)
                return damaged(QStringLiteral("a frame of %1 bytes").arg(length));
            if (m_buffer.size() - at - 5 < qsizetype(length))
                break;
            ok = frame(tag, m_buffer.mid(at + 5, length));
            at += 5 + length;
        }
        m_buffer.remove(0, at);
        return ok;
    }

    // After the helper ended normally: the stream must be whole.
    bool finish()
    {
        if (!m_buffer.isEmpty())
            return damaged(QStringLiteral("the stream ends inside a frame"));
        if (!m_ended)
            return damaged(QStringLiteral("the stream ends without its last frame"));
        return true;
    }

    bool failed() const { return m_failed; }

private:
    bool damaged(const QString &why)
    {
        return fail(AccessFailure::Damaged, why);
    }

    bool fail(AccessFailure f, const QString &why)
    {
        // Only the first failure is recorded, since later ones are mostly its consequences.
        if (!m_failed) {
            m_result->failure = f;
            m_result->detail = why;
        }
        m_failed = true;
        return false;
    }

    bool frame(char tag, const QByteArray &p)
    {
        if (m_ended)
            return damaged(QStringLiteral("frames after the last one"));
        if (!m_hello)
            return tag == mf::Hello && p == QByteArray(mf::Magic) ? (m_hello = true)
                                                                 : damaged(QStringLiteral("no greeting"));
        switch (tag) {
        case mf::Error: return error(p);
        case mf::File:
            // The code page comes low byte first: E4 04 is 228 + 4 * 256 = 1252.
            if (p.size() != 4 || m_file)
                return damaged(QStringLiteral("a wrong file frame"));
            m_file = true;
            m_result->file.jetVersion = quint8(p.at(0));
            m_result->file.codePage = quint8(p.at(1)) | quint8(p.at(2)) << 8;
            return true;
        case mf::Table: {
            QString name;
            // Four bytes of row count and at least one of name. In row mode exactly one table may
            // come, and its name must equal the one asked for.
            if (!m_file || p.size() < 5 || !utf8(p.mid(4), &name) || (m_rows && (m_haveTable || name != m_wanted)))
                return damaged(QStringLiteral("a wrong table frame"));
            AccessTable t;
            t.name = name;
            t.rowCount = u32(p.constData());
            m_haveTable = true;
            if (m_rows)
                *m_table = t;
            else
                m_tables->append(t);
            return true;
        }
        case mf::Column: {
            AccessColumn c;
            // Columns belong to the table frame last received, and none may follow a row, because
            // rows are checked against the finished column list.
            if (!m_haveTable || m_rowCount > 0 || p.size() < 4 || !utf8(p.mid(3), &c.name))
                return damaged(QStringLiteral("a wrong column frame"));
            c.type = quint8(p.at(0));
            c.size = quint8(p.at(1)) | quint8(p.at(2)) << 8;
            (m_rows ? *m_table : m_tables->last()).columns.append(c);
            return true;
        }
        case mf::Row: return row(p);
        case mf::End: {
            if (p.size() != 8 || !m_file)
                return damaged(QStringLiteral("a wrong last frame"));
            // The total is 64 bits, low half first. When listing, no rows are accepted, so it must
            // be 0.
            const qint64 n = qint64(u32(p.constData())) | qint64(u32(p.constData() + 4)) << 32;
            if (n != m_rowCount)
                return damaged(QStringLiteral("the helper counted %1 rows, %2 came").arg(n).arg(m_rowCount));
            m_ended = true;
            return true;
        }
        default: return damaged(QStringLiteral("an unknown frame"));
        }
    }

    bool error(const QByteArray &p)
    {
        const QString why = QString::fromUtf8(p.mid(1));
        // An empty payload is taken as code 0, so that no byte is read from it.
        switch (p.isEmpty() ? 0 : quint8(p.at(0))) {
        case mf::OpenFailed: return fail(AccessFailure::NotAccess, why);
        case mf::Encrypted: return fail(AccessFailure::Encrypted, why);
        case mf::UnknownCodePage: return fail(AccessFailure::UnknownCodePage, why);
        case mf::NoSuchTable: return fail(AccessFailure::NoSuchTable, why);
        case mf::MemoTooLong: return fail(AccessFailure::MemoTooLong, why);
        default: return damaged(why);
        }
    }

    bool row(const QByteArray &p)
    {
        if (!m_rows || !m_haveTable)
            return damaged(QStringLiteral("a row outside a table"));
        QList<AccessCell> cells;
        cells.reserve(m_table->columns.size());
        qsizetype at = 0;
        while (at < p.size()) {
            if (p.size() - at < 5)
                return damaged(QStringLiteral("a cut cell"));
            AccessCell c;
            c.kind = quint8(p.at(at));
            const quint32 n = u32(p.constData() + at + 1);
            // A cell is a kind byte, four length bytes and its text, so "12" takes 7 bytes.
            // Unsupported must remain the highest kind for this test to hold, and a null cell may
            // carry no text.
            if (c.kind > mf::Unsupported || p.size() - at - 5 < qsizetype(n) || (c.kind == mf::Null && n))
                return damaged(QStringLiteral("a wrong cell"));
            if (!utf8(p.mid(at + 5, n), &c.text))
                return damaged(QStringLiteral("a text that is not UTF-8"));
            cells.append(c);
            at += 5 + n;
        }
        if (cells.size() != m_table->columns.size())
            return damaged(QStringLiteral("a row of %1 cells for %2 columns").arg(cells.size()).arg(m_table->columns.size()));
        ++m_rowCount;
        m_result->rows = m_rowCount;
        // Checked before the sink is called, so a surplus row never reaches the caller.
        if (m_rowCount > m_table->rowCount)
            return damaged(QStringLiteral("more rows than the table's row count"));
        if (!m_onRow(cells))
            return fail(AccessFailure::Cancelled, {});
        return true;
    }

    const bool m_rows;
    const QString m_wanted; // the table asked for, when reading rows
    AccessTable *m_table;
    QList<AccessTable> *m_tables;
    // A reference, not a copy: the sink must outlive the reader.
    const AccessRowSink &m_onRow;
    AccessReadResult *m_result;
    QByteArray m_buffer;
    bool m_hello = false, m_file = false, m_haveTable = false, m_ended = false, m_failed = false;
    qint64 m_rowCount = 0;
};

AccessReadResult run(const QString &file, const QStringList &words, const AccessReadOptions &o, FrameReader *reader,
                     AccessReadResult *result)
{
    QProcess p;
    const QString program = o.program.isEmpty() ? defaultAccessReaderProgram() : o.program;
    QStringList args{QStringLiteral("--memory-mb"), QString::number(o.memoryMb)};
    if (o.codePage > 0)
        args << QStringLiteral("--codepage") << QString::number(o.codePage);
    if (o.limitRows >= 0)
        args << QStringLiteral("--limit") << QString::number(o.limitRows);
    if (o.bindSize > 0)
        args << QStringLiteral("--bind-size") << QString::number(o.bindSize);
    args << QStringLiteral("--") << words; // names from the file are never options
    // Unless the caller sets a limit, it grows with the file: 2 MiB allows 16 * 2 + 16 = 48 MiB of
    // output.
    const qint64 outputLimit = o.outputBytes > 0 ? o.outputBytes : 16 * QFileInfo(file).size() + 16 * 1024 * 1024;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) {
        result->failure = AccessFailure::CannotStart;
        result->detail = program + QStringLiteral(": ") + p.errorString();
        return *result;
    }
    // The limit is on silence: a helper that stops sending (libmdb in a loop)
    // is stopped, a long table that keeps coming is not.
    QDeadlineTimer deadline(o.timeoutMs);
    qint64 output = 0, errors = 0;
    QByteArray kept;
    auto stop = [&](AccessFailure f, const QString &why) {
        p.kill();
        p.waitForFinished(5000);
        // A failure already recorded, such as a damaged stream, is more exact than the reason for
        // stopping and is kept.
        if (result->ok() || result->failure == AccessFailure::Cancelled) {
            result->failure = f;
            result->detail = why;
        }
        return *result;
    };
    auto drain = [&]() -> bool {
        const QByteArray err = p.readAllStandardError();
        errors += err.size();
        if (kept.size() < KeptStderr)
            kept.append(err.left(KeptStderr - kept.size()));
        const QByteArray out = p.readAllStandardOutput();
        output += out.size();
        // Only standard output renews the time. A helper that writes nothing but warnings still
        // runs into the deadline.
        if (!out.isEmpty())
            deadline.setRemainingTime(o.timeoutMs);
        return reader->feed(out);
    };
    while (p.state() != QProcess::NotRunning) {
        // Waits at most 50 ms, so that the deadline and idle are looked at regularly. The lower
        // bound matters too: an endless deadline has -1 left, which QProcess would take as waiting
        // without limit.
        p.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
        if (!drain())
            return result->failure == AccessFailure::Cancelled ? stop(AccessFailure::Cancelled, {}) : stop(result->failure, result->detail);
        if (output > outputLimit || errors > LongestStderr)
            return stop(AccessFailure::TooMuchOutput, QStringLiteral("%1 bytes of output").arg(output + errors));
        if (deadline.hasExpired())
            return stop(AccessFailure::TimedOut, QStringLiteral("no end within %1 ms").arg(o.timeoutMs));
        if (o.idle && !o.idle())
            return stop(AccessFailure::Cancelled, {});
    }
    // The helper may have written its last frames just before it ended, after the loop's last
    // read. A failure found in them goes before the exit code, as an error frame names the cause.
    drain();
    if (reader->failed())
        return *result;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        result->failure = AccessFailure::Damaged;
        result->detail = QStringLiteral("the helper ended with %1: %2")
                             .arg(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1)
                             .arg(QString::fromLocal8Bit(kept.left(2000)));
        return *result;
    }
    reader->finish();
    // On success detail holds warnings instead of a reason; importAccessTable copies them into its
    // report.
    if (result->ok() && !kept.isEmpty())
        result->detail = QString::fromLocal8Bit(kept.left(2000)); // warnings of a file read whole
    return *result;
}

} // namespace

int AccessTable::indexOf(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == column)
            return i;
    return -1;
}

QString defaultAccessReaderProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zelvar-mdbread"));
}

AccessReadResult listAccessTables(const QString &file, const AccessReadOptions &options, QList<AccessTable> *tables)
{
    tables->clear();
    AccessReadResult result;
    // Never called, since a row frame in list mode is already damage. It has a name because the
    // reader keeps a reference to it.
    const AccessRowSink none = [](const QList<AccessCell> &) { return false; };
    FrameReader reader(QString(), nullptr, tables, none, &result);
    run(file, {QStringLiteral("list"), file}, options, &reader, &result);
    // Tables received before a failure are dropped, so the caller never sees a partial list.
    if (!result.ok())
        tables->clear();
    return result;
}

AccessReadResult readAccessRows(const QString &file, const QString &table, const AccessReadOptions &options,
                                AccessTable *definition, const AccessRowSink &onRow)
{
    AccessReadResult result;
    *definition = {};
    FrameReader reader(table, definition, nullptr, onRow, &result);
    run(file, {QStringLiteral("rows"), file, table}, options, &reader, &result);
    // Too many rows are caught as they arrive; this finds too few. With a limit a short count is
    // expected: 20 rows of a table of 100 are fine when limitRows is 20.
    if (result.ok() && options.limitRows < 0 && result.rows != definition->rowCount) {
        result.failure = AccessFailure::Damaged;
        result.detail = QStringLiteral("%1 rows read, the table says %2").arg(result.rows).arg(definition->rowCount);
    }
    return result;
}

} // namespace zelvar
