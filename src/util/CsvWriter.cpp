/*
 * Turns lists of text into CSV rows and writes them through a QSaveFile, which holds the output in
 * a temporary file until it is committed. An instance runs open(), then writeRow() for each row,
 * then commit(). The first failure is latched in m_failed, so later writes and the commit return
 * false without touching the file.
 */
#include "util/CsvWriter.h"

namespace zelvar {

QString CsvWriter::field(const QString &value)
{
    const bool quote = value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n');
    if (!quote)
        return value;
    // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString CsvWriter::row(const QStringList &values)
{
    QStringList out;
    out.reserve(values.size());
    for (const QString &v : values)
        out << field(v);
    return out.join(u',') + QStringLiteral("\r\n");
}

namespace {
const char byteOrderMark[] = "\xEF\xBB\xBF";
}

QByteArray CsvWriter::fileBytes(const QString &rows)
{
    return QByteArray(byteOrderMark) + rows.toUtf8();
}

QString CsvWriter::spreadsheetCell(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar c = value.front();
    if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
        return u'\'' + value;
    return value;
}

CsvWriter::CsvWriter(const QString &path) : m_file(path) {}

CsvWriter::~CsvWriter()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
}

bool CsvWriter::fail()
{
    // The text is taken before cancelWriting(), which sets an error of its own, and only for the
    // first failure.
    if (!m_failed)
        m_error = m_file.errorString();
    m_failed = true;
    if (m_file.isOpen())
        m_file.cancelWriting();
    return false;
}

bool CsvWriter::open()
{
    m_failed = false;
    m_error.clear();
    if (!m_file.open(QIODevice::WriteOnly))
        return fail();
    // The count is given because the array also holds a terminating zero, which must not reach the
    // file.
    if (m_file.write(byteOrderMark, 3) != 3)
        return fail();
    return true;
}

bool CsvWriter::writeRow(const QStringList &fields)
{
    if (m_failed || !m_file.isOpen())
        return false;
    const QByteArray bytes = row(fields).toUtf8();
    if (m_file.write(bytes) != bytes.size())
        return fail();
    return true;
}

bool CsvWriter::commit()
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (!m_file.flush())
        return fail();
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

void CsvWriter::cancel()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
    m_failed = true;
}

} // namespace zelvar
