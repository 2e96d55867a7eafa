#pragma once
// The daily register: the entries of one day in both directions, in number
// order, written as PDF (our report engine, a built-in template in the
// program's language) and as CSV, with a file of their SHA-256 sums.
// Written once: files are created new and left read-only, and a day already
// handed over gets a numbered copy beside it, never an overwrite.

#include <QDate>
#include <QString>

namespace zelvar::printing {

struct DailyRegisterFiles {
    QString pdf;
    QString csv;
    QString sums; // "<sha256>  <file name>" lines (CR LF), as sha256sum -c reads them
    int copy = 1; // 1 = the first for that day; 2, 3... numbered copies
    int entries = 0;
};

// The built-in template for a language offset (0 Italian, 1000 English).
QString dailyTemplatePath(int languageOffset);

// Base name of the files of a day and copy: "Zelvar_2026-12-20", "Zelvar_2026-12-20_2".
QString dailyRegisterBaseName(const QDate &day, int copy);

bool writeDailyRegister(const QString &databasePath, const QDate &day, const QString &folder, int languageOffset,
                        DailyRegisterFiles *out, QString *error = nullptr);

} // namespace zelvar::printing
