#pragma once
// The daily register: the entries of one day in both directions, in number
// order, written as PDF (our report engine, a built-in template in the
// program's language) and as CSV, with a file of their SHA-256 sums, the
// entries' attachments listed with their fingerprints.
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
    QString attachments; // the folder of the copies; empty when none were written
    int attachmentCopies = 0;
};

// The built-in template for a language offset (0 Italian, 1000 English).
QString dailyTemplatePath(int languageOffset);

// Base name of the files of a day and copy: "Zelvar_2026-12-20", "Zelvar_2026-12-20_2".
QString dailyRegisterBaseName(const QDate &day, int copy);

// Each entry's attachments are listed in a last column, with their sizes
// and fingerprints (removed ones said so). With copies, their bytes are
// also written into a folder beside the files (base name + "_allegati"),
// each checked against its fingerprint, and summed in the sums file.
bool writeDailyRegister(const QString &databasePath, const QDate &day, const QString &folder, int languageOffset,
                        DailyRegisterFiles *out, QString *error = nullptr, bool copies = false);

} // namespace zelvar::printing
