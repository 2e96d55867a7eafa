#pragma once
// Realistic register files for the benchmarks: 25 years of letters and
// faxes in both directions, numbered per year and direction, with Italian
// authors and addressees and descriptions of 50 to 500 characters.

#include <QDate>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <vector>

struct sqlite3;

namespace zelvar::bench {

struct RegisterGeneratorOptions {
    qint64 rows = 1000000;
    int firstYear = 1999;
    int years = 25;
    quint32 seed = 20260101;
    int minDescription = 50;
    int maxDescription = 500;
};

// One generated row; numbers run per year and direction from 1.
struct GeneratedRow {
    QString autore, destinatario, descrizione, tipo;
    QDate data;
    int direction = 1; // 1 incoming, 2 outgoing
    qint64 number = 0;
    bool fax = false;
};

// The rows of a register in the order they are entered, the same for the
// same options; stops (false) when row() returns false.
bool generateRows(const RegisterGeneratorOptions &options, const std::function<bool(const GeneratedRow &)> &row);

// Creates the file (it must not exist) with CreaZelvarino and fills it.
// Rows are written through the raw SQLite API in large transactions.
bool generateRegister(const QString &path, const RegisterGeneratorOptions &options, QString *error = nullptr);

// Pieces for benchmarks that build their own rows.
QString randomPerson(QRandomGenerator &rng);      // "Rossi Mario"
QString randomAddressee(QRandomGenerator &rng);   // a person or a firm
QString randomDescription(QRandomGenerator &rng, int minChars, int maxChars);

// Every rowid of the register table, read through the raw SQLite API: the
// baseline for the engine's reads of the keys.
std::vector<qint64> rawKeys(sqlite3 *h);

} // namespace zelvar::bench
