#pragma once
// A working directory, a real register file and videoscr.ini for the
// document tests.

#include "Files.h"
#include "RegisterFixture.h"
#include "documents/Videoscrittura.h"
#include "engine/Database.h"
#include "register/RegisterTable.h"
#include "settings/Globals.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace testdocs {

using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

// Creates the register file with an empty table Zelvarino.
inline bool createRegister(const QString &path)
{
    QString error;
    if (!zelvar::testing::createRegister(path, &error)) {
        qWarning("create %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

// Stores one row and returns its Indice (-1 on failure).
inline qint32 addRow(const QString &dbPath, const QDate &data, qint32 numero,
                     const QString &entrataUscita, bool fax)
{
    QString error;
    const qint32 indice = zelvar::testing::addEntry(
        dbPath, {QStringLiteral("Rossi"), QStringLiteral("Bianchi"), data, QVariant(), QStringLiteral("1"),
                 entrataUscita, qint64(numero), fax},
        &error);
    if (indice < 0)
        qWarning("add: %s", qPrintable(error));
    return indice;
}

// The fax settings a test needs: a command, a viewer, the archive folder and
// its suffix; the other lines empty.
inline bool writeFaxSettings(const QString &faxDir, const QString &suffix)
{
    zelvar::documents::Videoscrittura v;
    v.comando = QStringLiteral("wp");
    v.aperturaFax = QStringLiteral("viewer");
    v.directoryFax = faxDir;
    v.suffissoFax = suffix;
    return zelvar::documents::writeVideoscrittura(v);
}

// A fresh working directory holding a fax archive folder, with the fax
// settings written for it.
struct FaxDesk {
    QTemporaryDir dir;
    QString fax;

    explicit FaxDesk(const QString &faxFolder)
    {
        QVERIFY(dir.isValid());
        zelvar::DirectoryLavoro = dir.path();
        fax = dir.filePath(faxFolder);
        QVERIFY(QDir().mkpath(fax));
        QVERIFY(writeFaxSettings(fax, QStringLiteral(".tif")));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace testdocs
