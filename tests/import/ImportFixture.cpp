/*
 * Supplies the import tests with Access files, altered copies of them, expected values and a
 * comparable view of a register. Test files are read whole into memory, patched there without
 * changing their length, and written to a temporary directory for the reader to open. Expected
 * values come from a JSON file, while registers are read back through the engine as rows of text.
 * Paths are built on ZELVAR_SOURCE_DIR, which has to be set before the tests run.
 */
#include "ImportFixture.h"

#include "Files.h"
#include "engine/Database.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <cstring>

namespace zelvar::testing {

namespace {

QString dataDir()
{
    return QDir(qEnvironmentVariable("ZELVAR_SOURCE_DIR")).filePath(QStringLiteral("tests/import/data"));
}

QString valueText(const QVariant &v)
{
    // Tested first, because a null of any type would otherwise turn into an empty text and could
    // not be told from one.
    if (v.isNull())
        return QStringLiteral("<null>");
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

QString accessFile(const QString &name)
{
    return QDir(dataDir()).filePath(name);
}

QByteArray accessBytes(const QString &name)
{
    return readAll(accessFile(name));
}

QJsonObject expectedTable(const QString &file, const QString &table)
{
    QFile f(QDir(qEnvironmentVariable("ZELVAR_SOURCE_DIR")).filePath(QStringLiteral("tests/import/expected/expected.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing file or table name falls through as an empty object, so the caller sees no rows
    // instead of an error.
    return QJsonDocument::fromJson(f.readAll()).object().value(file).toObject().value(table).toObject();
}

QString writeCopy(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // A null string means the write failed; callers test for it before they import.
    return writeBytes(path, bytes) ? path : QString();
}

QList<qsizetype> occurrences(const QByteArray &hay, const QByteArray &needle)
{
    QList<qsizetype> at;
    // The search resumes one byte further on, so overlapping matches count too.
    for (qsizetype i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1))
        at << i;
    return at;
}

QByteArray withHeaderCodePage(QByteArray file, quint16 codePage)
{
    // The code page of the unmasked header sits at 0x3C; the test files say 1252.
    const quint16 delta = quint16(1252 ^ codePage);
    // For 1250 the change is 0x04E4 XOR 0x04E2 = 0x0006, so only the low byte changes. For 9999 it
    // is 0x23EB and both bytes change.
    file[0x3C] = char(quint8(file[0x3C]) ^ (delta & 0xFF));
    file[0x3D] = char(quint8(file[0x3D]) ^ (delta >> 8));
    return file;
}

QByteArray withLoopingMemoChains(QByteArray file, int *patched)
{
    // Jet 4 / ACE pages: 4096 bytes; a data or LVAL page has its row count
    // at 12 and row offsets from 14; an LVAL row of a chain begins with the
    // next chunk (page << 8 | row), 0 at the end.
    constexpr qsizetype page = 4096;
    *patched = 0;
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    // One pass collects every chunk pointer and every final chunk; the second pass patches only
    // final chunks that some pointer names. A memo held in a single chunk is thus left alone.
    QSet<quint32> pointedAt;
    QList<qsizetype> lastChunks;
    for (qsizetype p = 0; (p + 1) * page <= file.size(); ++p) {
        const qsizetype base = p * page;
        if (file[base] != 1 || file.mid(base + 4, 4) != "LVAL")
            continue;
        const int rows = u16(base + 12);
        for (int r = 0; r < rows; ++r) {
            const quint16 off = u16(base + 14 + 2 * r);
            // A row offset with either of the top two bits set is no ordinary row, so its bytes
            // are not read as a chunk.
            if (off & 0xC000)
                continue;
            const quint32 next = u32(base + (off & 0x1FFF));
            if (next >> 8)
                pointedAt.insert(next);
            else if (rows == 1)
                lastChunks << p;
        }
    }
    for (const qsizetype p : std::as_const(lastChunks)) {
        if (!pointedAt.contains(quint32(p) << 8))
            continue;
        const qsizetype base = p * page;
        // The row now starts at 4092 and ends with the page, leaving just the 4-byte pointer,
        // which names this page and row 0.
        qToLittleEndian<quint16>(quint16(page - 4), file.data() + base + 14);
        qToLittleEndian<quint32>(quint32(p) << 8, file.data() + base + page - 4);
        ++*patched;
    }
    return file;
}

QByteArray oleDouble(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

ImportOptions importOptions()
{
    ImportOptions o;
    o.reader.program = QStringLiteral(ZELVAR_MDBREAD);
    o.reader.timeoutMs = 60000; // a loaded machine starts a sanitized helper slowly
    return o;
}

QByteArray registerState(const QString &location)
{
    if (!engine::Database::isServerLocation(location))
        return readAll(location);
    // A server register has no file to compare, so its rows stand in for the bytes. The history
    // count is added to catch an event stored without an entry.
    QByteArray out;
    for (const QStringList &e : registerEntries(location))
        out += e.join(u'|').toUtf8() + '\n';
    std::unique_ptr<engine::Database> db = engine::Database::open(location);
    std::vector<QVariantList> rows;
    if (!db || !db->querySql(QStringLiteral("select count(*) from ZelvarHistory"), {}, &rows) || rows.empty())
        return "<no history>";
    return out + "history " + rows[0].value(0).toByteArray();
}

QList<QStringList> registerEntries(const QString &location)
{
    // Tests address the fields by position in this select: 0 is Autore, 2 is Data, 3 is
    // Descrizione, 6 is Zelvarino and 7 is Fax. A failure comes back as one marker row, which
    // cannot pass for an empty register.
    QList<QStringList> out;
    std::unique_ptr<engine::Database> db = engine::Database::open(location);
    if (!db)
        return {{QStringLiteral("<cannot open>")}};
    std::unique_ptr<engine::Cursor> c = db->openCursor(
        QStringLiteral("select Autore, Destinatario, Data, Descrizione, Tipo, EntrataUscita, Zelvarino, Fax "
                       "from Zelvarino"),
        {{QStringLiteral("Zelvarino"), false}, {QStringLiteral("Data"), false}});
    if (!c)
        return {{QStringLiteral("<cannot read>")}};
    while (c->next()) {
        QStringList e;
        for (int i = 0; i < 8; ++i)
            e << valueText(c->value(i));
        out << e;
    }
    return out;
}

} // namespace zelvar::testing
