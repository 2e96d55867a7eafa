/*
 * Turns an input into a damaged register file on disk and drives the start-up check, the engine's
 * readers and one append over it. The two healthy registers are built once per process and kept as
 * bytes; a run patches a copy and writes it out. Wrong behaviour is reported through ZF_CHECK,
 * while trouble with the fixture or the scratch file ends in qFatal, so the two are not confused.
 * All runs share one scratch path, so two at once in a process would overwrite each other's file.
 */
#pragma once
// Damaged register files: a healthy register (of the current or the older
// layout) with bytes overwritten as the input says, then the start-up check
// and upgrade, and every table read through the engine. Input: one byte
// choosing the layout, then patches of [offset: 2 bytes, little-endian, in
// units of 8 bytes][length: 1 byte][bytes].

#include "entries/Support.h"

#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QFile>

namespace zelvar::fuzz {

namespace regfile {

inline QByteArray makeRegister(bool oldLayout)
{
    const QString path = scratchDir() + (oldLayout ? QStringLiteral("/old.mdb") : QStringLiteral("/new.mdb"));
    QFile::remove(path);
    {
        // This block ends before the file is read back, so the recordset and the database are
        // destroyed first and nothing they still hold is missing from the bytes.
        auto db = engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"));
        if (!db || !(oldLayout ? createOldLayoutZelvarino(*db) : CreaZelvarino(*db)))
            qFatal("fuzz fixture: cannot make the register");
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        // The rows differ a little: dates 5, 6 and 7 March 1999, EntrataUscita 1, 2, 1, numbers 1,
        // 2, 3, and Fax true in the middle row alone.
        for (int i = 0; i < 3; ++i) {
            rs->addNew();
            rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi %1").arg(i));
            rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta"));
            rs->setValue(QStringLiteral("Data"), QDate(1999, 3, 5 + i));
            rs->setValue(oldLayout ? QStringLiteral("Note") : QStringLiteral("Descrizione"), QStringLiteral("nota"));
            rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
            rs->setValue(QStringLiteral("EntrataUscita"), QString::number(1 + i % 2));
            rs->setValue(QStringLiteral("Zelvarino"), qint64(i + 1));
            rs->setValue(QStringLiteral("Fax"), i == 1);
            if (!rs->update())
                qFatal("fuzz fixture: %s", qPrintable(rs->lastError()));
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fuzz fixture: cannot read the register");
    return f.readAll();
}

inline const QByteArray &base(bool oldLayout)
{
    // Both layouts are built on the first call, whichever is asked for. The reference returned
    // stays valid for later runs, so callers must patch a copy.
    static const QByteArray current = makeRegister(false);
    static const QByteArray old = makeRegister(true);
    return oldLayout ? old : current;
}

} // namespace regfile

inline void registerFileEntry(const uint8_t *data, size_t size)
{
    // Just the lowest bit of the first byte counts. An empty input gives the current layout,
    // undamaged.
    const bool oldLayout = size > 0 && (data[0] & 1);
    QByteArray file = regfile::base(oldLayout);
    // A patch needs its three header bytes; one or two bytes left at the end are ignored.
    for (size_t i = 1; i + 3 <= size;) {
        // Bytes 0x10 0x00 give 16, so offset 128; the farthest reachable offset is 65535 * 8 =
        // 524280.
        const qsizetype at = qsizetype(data[i] | (data[i + 1] << 8)) * 8;
        const size_t len = data[i + 2];
        i += 3;
        // A length larger than the rest of the input is cut to it: 200 with 10 bytes left takes
        // 10.
        const size_t take = std::min(len, size - i);
        // A patch starting at or past the end is dropped. One that crosses the end replaces the
        // bytes up to it and appends the rest: in a file of 4096 bytes, 20 bytes at 4088 give
        // 4108.
        if (at < file.size())
            file.replace(at, std::min<qsizetype>(qsizetype(take), file.size() - at),
                         QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(take)));
        i += take;
    }
    const QString path = scratchDir() + QStringLiteral("/damaged.mdb");
    // A journal left beside the file by an earlier run must not act on the new bytes, or the
    // outcome would depend on more than this input.
    QFile::remove(path + QStringLiteral("-journal"));
    {
        // The file object is closed at the end of the block, which flushes its buffer before the
        // check opens the same path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
            qFatal("fuzz: cannot write the register");
    }

    QString error;
    const StartupCheck check = checkAndUpgradeRegister(path, &error);
    ZF_CHECK(check == StartupCheck::Ok || !error.isEmpty());

    std::unique_ptr<engine::Database> db = engine::Database::open(path, &error);
    // A register that passed the check has to open. One that failed is tried as well, so the
    // readers below also meet damage the check turned down.
    if (check == StartupCheck::Ok)
        ZF_CHECK(db != nullptr);
    if (!db) {
        ZF_CHECK(!error.isEmpty());
        return;
    }
    // Names come from the damaged file, so a name without a readable definition is skipped rather
    // than counted as a broken property.
    for (const QString &name : db->tableNames()) {
        const std::optional<engine::TableDef> def = db->tableDef(name);
        if (!def)
            continue;
        std::unique_ptr<engine::Recordset> rs = db->openRecordset(name, engine::RecordsetType::Snapshot);
        if (!rs) {
            ZF_CHECK(!db->lastError().isEmpty());
            continue;
        }
        // The values are dropped: what is tested is that walking the rows and decoding each column
        // comes through.
        for (bool more = rs->moveFirst(); more; more = rs->moveNext())
            for (int c = 0; c < rs->columns().size(); ++c)
                rs->value(c);
    }
    // Past this point the Zelvarino table is expected to be usable, which holds only for a
    // register that passed the check.
    if (check == StartupCheck::Ok) {
        std::optional<QVariant> last;
        if (!db->lastValueOf(QStringLiteral("select Zelvarino from Zelvarino order by zelvarino"), &last))
            ZF_CHECK(!db->lastError().isEmpty());
        // A new entry either is stored or is refused with a reason.
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        if (rs && rs->addNew()) {
            rs->setValue(QStringLiteral("Autore"), QStringLiteral("Nuovo"));
            rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta"));
            rs->setValue(QStringLiteral("Data"), QDate(2026, 3, 15));
            rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
            rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("2"));
            rs->setValue(QStringLiteral("Fax"), false);
            if (!rs->update())
                ZF_CHECK(!rs->lastError().isEmpty());
        }
    }
}

} // namespace zelvar::fuzz
