#pragma once
// CSV as RFC 4180 has it: fields separated by commas, rows ended by CR LF, a
// field quoted when it holds a comma, a quote, CR or LF (quotes doubled).
//
// As a file: UTF-8 with a byte-order mark, so that spreadsheets take the
// accents right. The file appears under its name only when commit()
// succeeds; until then, and after a failure or cancel(), whatever was there
// before stays untouched.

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
