#pragma once
// CSV as RFC 4180 has it: fields separated by commas, rows ended by CR LF, a
// field quoted when it holds a comma, a quote, CR or LF (quotes doubled).
//
// As a file: UTF-8 with a byte-order mark, every CSV file of the program
// alike: Excel, which most offices open a CSV file with, reads one without
// the mark in the ANSI code page and garbles every accent, while the mark
// is no part of any cell and CSV readers skip it. The file appears under its
// name only when commit() succeeds; until then, and after a failure or
// cancel(), whatever was there before stays untouched.

#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace zelvar {

class CsvWriter
{
public:
    static QString field(const QString &value);
    // One row with its CR LF.
    static QString row(const QStringList &values);
    // Rows as the bytes of a CSV file, the byte-order mark first.
    static QByteArray fileBytes(const QString &rows);
    // A cell for a file meant for spreadsheets: one that a spreadsheet
    // would take as a formula (it begins with =, +, -, @, a tab or a CR)
    // gets a leading apostrophe, so that it shows as the text it is.
    static QString spreadsheetCell(const QString &value);

    explicit CsvWriter(const QString &path);
    ~CsvWriter();
    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    bool open();
    bool writeRow(const QStringList &fields);
    // Flushes, checks and renames into place.
    bool commit();
    void cancel();
    QString errorString() const { return m_error; }

private:
    bool fail();
    QSaveFile m_file;
    QString m_error;
    bool m_failed = false;
};

} // namespace zelvar
