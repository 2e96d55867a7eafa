#pragma once
// Access files for the import tests: the files Access wrote (tests/import/
// data, with their licences), copies of them patched at test time with
// same-length byte changes, the values a second reader (mdb-reader) saw,
// and registers — files or, in the _server run, server databases.

#include "RegisterFixture.h"
#include "ServerRegisters.h"
#include "register/AccessImport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace zelvar::testing {

QString accessFile(const QString &name); // a file of tests/import/data
QByteArray accessBytes(const QString &name);
// The expected values of expected.json: file -> table -> {rowCount, columns, rows}.
QJsonObject expectedTable(const QString &file, const QString &table);

// Writes bytes as a file in dir; its path.
QString writeCopy(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

// Every place the needle occurs (patches must find what they change).
QList<qsizetype> occurrences(const QByteArray &hay, const QByteArray &needle);

// A Jet file's header code page, set through its RC4 mask: the mask is a
// fixed key stream, so the stored bytes change by old XOR new.
QByteArray withHeaderCodePage(QByteArray file, quint16 codePage);

// Makes every multi-page memo chain end in a 4-byte chunk that points at
// itself: a reader that follows the chain without bound never ends.
QByteArray withLoopingMemoChains(QByteArray file, int *patched);

QByteArray oleDouble(double v);

// Options that run the helper built with the tests.
ImportOptions importOptions();

// What stays the same when an import stores nothing: a file's bytes, or a
// server register's rows and history, as text.
QByteArray registerState(const QString &location);

// The register's entries in number order, each field as text.
QList<QStringList> registerEntries(const QString &location);

} // namespace zelvar::testing
