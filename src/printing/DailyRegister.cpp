#include "printing/DailyRegister.h"

#include "printing/ReportData.h"
#include "printing/ReportRenderer.h"
#include "util/Clock.h"
#include "util/CsvWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QTemporaryFile>

#include <cerrno>
#include <unistd.h>

namespace zelvar::printing {

namespace {

bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

enum class Created { Ok, Exists, Failed };

// Writes bytes into a file that must not exist yet: a temporary file of its
// own beside it (created new, never through a link), flushed to disk, read
// back and compared, then linked under its name, which fails rather than
// replaces.
Created createFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return Created::Exists;
    QTemporaryFile temp(QFileInfo(path).absolutePath() + QStringLiteral("/.zelvar-XXXXXX.part"));
    if (!temp.open()) {
        setError(error, path + QStringLiteral(": ") + temp.errorString());
        return Created::Failed;
    }
    const bool written = temp.write(bytes) == bytes.size() && temp.flush() && ::fsync(temp.handle()) == 0;
    const bool same = written && temp.seek(0) && temp.readAll() == bytes;
    if (!same) {
        setError(error, path + QStringLiteral(": the file was not written whole."));
        return Created::Failed;
    }
    const QByteArray from = QFile::encodeName(temp.fileName()), to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST)
            return Created::Exists;
        // A file system without hard links: rename, which QFile refuses onto an existing name.
        temp.close();
        if (!QFile::rename(temp.fileName(), path)) {
            if (QFileInfo::exists(path))
                return Created::Exists;
            setError(error, path + QStringLiteral(": cannot be created."));
            return Created::Failed;
        }
        temp.setAutoRemove(false);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return Created::Ok;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString dailyTemplatePath(int languageOffset)
{
    return languageOffset == 1000 ? QStringLiteral(":/zelvar/templates/GiornEN.rpt")
                                  : QStringLiteral(":/zelvar/templates/Giornale.rpt");
}

QString dailyRegisterBaseName(const QDate &day, int copy)
{
    QString name = QStringLiteral("Zelvar_") + day.toString(Qt::ISODate);
    if (copy > 1)
        name += u'_' + QString::number(copy);
    return name;
}

bool writeDailyRegister(const QString &databasePath, const QDate &day, const QString &folder, int languageOffset,
                        DailyRegisterFiles *out, QString *error)
{
    if (!day.isValid())
        return setError(error, QStringLiteral("No day given."));
    if (!QFileInfo(folder).isDir())
        return setError(error, QStringLiteral("The folder does not exist: ") + folder);
    const QString formula = QStringLiteral("{Zelvarino.Data} in date(%1,%2,%3) to date(%1,%2,%3)")
                                .arg(day.year())
                                .arg(day.month())
                                .arg(day.day());
    std::optional<PreparedReport> report = prepareReport(dailyTemplatePath(languageOffset), databasePath, formula, error);
    if (!report)
        return false;
    report->tpl.title += u' ' + day.toString(report->tpl.dateFormat);

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        ReportRenderer renderer(report->tpl, report->cells, today().toString(report->tpl.dateFormat));
        if (!renderer.renderPdf(&buffer, QPageSize(QPageSize::A4), {report->tpl.title, QStringLiteral("Zelvar"), 300},
                                error))
            return false;
    }
    QString csvText;
    QStringList headings;
    for (const ReportColumn &c : report->tpl.columns)
        headings << c.heading;
    csvText += CsvWriter::row(headings);
    for (const QStringList &r : report->cells)
        csvText += CsvWriter::row(r);
    // The record: every cell exactly as the register holds it.
    const QByteArray csv = CsvWriter::fileBytes(csvText);

    const QDir dir(folder);
    for (int copy = 1; copy < 1000; ++copy) {
        const QString base = dailyRegisterBaseName(day, copy);
        const QString pdfName = base + QStringLiteral(".pdf"), csvName = base + QStringLiteral(".csv"),
                      sumsName = base + QStringLiteral(".sha256");
        if (dir.exists(pdfName) || dir.exists(csvName) || dir.exists(sumsName))
            continue;
        const QByteArray sums = (sha256Hex(pdf) + QStringLiteral("  ") + pdfName + QStringLiteral("\r\n")
                                 + sha256Hex(csv) + QStringLiteral("  ") + csvName + QStringLiteral("\r\n"))
                                    .toUtf8();
        // The sums file last: it stands for a complete hand-over.
        const std::pair<QString, const QByteArray *> files[] = {{pdfName, &pdf}, {csvName, &csv}, {sumsName, &sums}};
        QStringList made;
        Created c = Created::Ok;
        for (const auto &[name, bytes] : files) {
            c = createFile(dir.filePath(name), *bytes, error);
            if (c != Created::Ok)
                break;
            made << dir.filePath(name);
        }
        if (c == Created::Ok) {
            out->pdf = dir.filePath(pdfName);
            out->csv = dir.filePath(csvName);
            out->sums = dir.filePath(sumsName);
            out->copy = copy;
            out->entries = int(report->cells.size());
            return true;
        }
        // Another desk took this copy number meanwhile, or the write failed:
        // what this run made of it goes.
        for (const QString &m : std::as_const(made)) {
            QFile::setPermissions(m, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(m);
        }
        if (c == Created::Failed)
            return false;
    }
    return setError(error, QStringLiteral("Too many copies of the daily register of ") + day.toString(Qt::ISODate));
}

} // namespace zelvar::printing
