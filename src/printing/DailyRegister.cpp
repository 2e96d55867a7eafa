/*
 * Writes one day of the register into a folder as a PDF, a CSV and a file of SHA-256 sums, on
 * request with copies of the attachments. The rows are read once and both documents are built in
 * memory before anything reaches the folder. Then the first free copy number is taken: the
 * attachments go first, the PDF and CSV next, the sums last. A name that turns out to be taken
 * moves the run on to the next number, any other failure ends it, and in both cases what the
 * attempt had made is removed again.
 */
#include "printing/DailyRegister.h"

#include "printing/ReportData.h"
#include "register/Attachments.h"
#include "resources/Strings.h"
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

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace zelvar::printing {

namespace {

// Returns false every time, so that a caller can set the reason and leave in one statement; a null
// error is allowed.
bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Exists leaves the error text unset and sends the caller to the next copy number; Failed comes
// with a reason and ends the run.
enum class Created { Ok, Exists, Failed };

// Writes bytes into a file that must not exist yet: a temporary file of its
// own beside it (created new, never through a link), flushed to disk, read
// back and compared, then linked under its name, which fails rather than
// replaces.
Created createFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // exists() follows links and says no for one that points nowhere, hence the separate question
    // about a link.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return Created::Exists;
    // Has to lie in the same folder as the target, because a hard link cannot reach across file
    // systems.
    QTemporaryFile temp(QFileInfo(path).absolutePath() + QStringLiteral("/.zelvar-XXXXXX.part"));
    if (!temp.open()) {
        setError(error, path + QStringLiteral(": ") + temp.errorString());
        return Created::Failed;
    }
    // The order matters: flush() hands Qt's buffer to the system, and only then can fsync() bring
    // those bytes to the disk.
    const bool written = temp.write(bytes) == bytes.size() && temp.flush() && ::fsync(temp.handle()) == 0;
    const bool same = written && temp.seek(0) && temp.readAll() == bytes;
    if (!same) {
        setError(error, path + QStringLiteral(": the file was not written whole."));
        return Created::Failed;
    }
    const QByteArray from = QFile::encodeName(temp.fileName()), to = QFile::encodeName(path);
    // After this the content has two names. The temporary one goes when temp is destroyed, and the
    // file lives on under path.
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
        // The temporary name has become path, so nothing is left under it for the destructor to
        // remove.
        temp.setAutoRemove(false);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return Created::Ok;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A stored name as one plain file name: no folders, no control characters,
// no leading dot.
QString plainName(const QString &name)
{
    // Keeps what follows the last slash: "in/.a:b.pdf" becomes ".a:b.pdf", then ".a_b.pdf", and
    // finally "a_b.pdf". A name made of dots alone comes out empty, which is why writeCopies puts
    // the attachment's number in front.
    QString out = QFileInfo(name).fileName();
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control || c == u'/' || c == u'\\' || c == u':')
            c = u'_';
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    return out.left(120);
}

// TEXT_IDS: 845 847
QString describe(const QList<AttachmentInfo> &list, int languageOffset)
{
    QStringList parts;
    // One attachment reads like "scan.pdf (2048 byte) SHA-256 ..." with a note in brackets when it
    // was removed; an entry without attachments gets an empty cell.
    for (const AttachmentInfo &a : list)
        parts << a.name + QStringLiteral(" (") + QString::number(a.size) + QStringLiteral(" byte) SHA-256 ") + a.sha256
                + (a.removed ? QStringLiteral(" [") + rawText(847 + languageOffset) + u']' : QString());
    return parts.join(QStringLiteral("; "));
}

// The day's rows as they print, each entry's attachments after its own
// cells in a last column.
bool readDay(const QString &databasePath, const QString &formula, int languageOffset,
             std::optional<PreparedReport> *report, std::vector<QList<AttachmentInfo>> *attached, QString *error)
{
    std::unique_ptr<ReportStream> stream =
        ReportStream::open(dailyTemplatePath(languageOffset), databasePath, formula, error);
    if (!stream)
        return false;
    report->emplace();
    (*report)->tpl = stream->tpl();
    (*report)->formula = formula;
    std::vector<qint64> keys;
    QStringList cells;
    QString why;
    while (stream->next(&cells, &why)) {
        (*report)->cells.push_back(cells);
        // Read straight after next(), while the stream stands on the row just delivered. Keys and
        // cells grow together, so index i means the same entry in both.
        keys.push_back(stream->currentKey().toLongLong());
    }
    // next() returns false at the end of the rows and on an error alike; only the text in why
    // tells a full day from one cut short.
    if (!why.isEmpty())
        return setError(error, why);
    // The stream is finished before the database is opened again for the attachments.
    stream->close();
    std::unique_ptr<engine::Database> db = engine::Database::open(databasePath, &why);
    if (!db)
        return setError(error, why);
    attached->assign(keys.size(), {});
    // Each row gets exactly one more cell, empty or not, to match the one column added to the
    // template below.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!attachmentsOf(*db, keys[i], &(*attached)[i], error, true))
            return false;
        (*report)->cells[i] << describe((*attached)[i], languageOffset);
    }
    // Half of the widest column's room: the others keep theirs.
    ReportColumn column;
    // The language offset shifts the text number: with 1000 the heading is text 1845 instead of
    // 845.
    column.heading = rawText(845 + languageOffset);
    column.wrap = true;
    QList<ReportColumn> &columns = (*report)->tpl.columns;
    const auto widest = std::max_element(columns.begin(), columns.end(),
                                         [](const ReportColumn &a, const ReportColumn &b) { return a.width < b.width; });
    // A widest column of 40 is split into 20 and 20, so the total width of the table stays the
    // same. A template without columns gives the new one a width of 1.
    column.width = widest == columns.end() ? 1 : widest->width / 2;
    if (widest != columns.end())
        widest->width -= column.width;
    // Added only after the last use of widest, as a growing list can leave the iterator pointing
    // at freed memory.
    columns << column;
    return true;
}

// Removes the files directly in the folder, hidden ones included, and then the folder, which rmdir
// takes away only when it is empty. The files were made read-only, so the owner gets write
// permission back first.
void removeCopies(const QString &path)
{
    QDir d(path);
    for (const QString &f : d.entryList(QDir::Files | QDir::Hidden)) {
        QFile::setPermissions(d.filePath(f), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(d.filePath(f));
    }
    QDir().rmdir(path);
}

// The attachments' bytes into a new folder beside the files, each checked
// against its fingerprint on the way; *sums their lines of the sums file.
Created writeCopies(const QString &databasePath, const std::vector<QList<AttachmentInfo>> &attached, const QDir &dir,
                    const QString &folderName, QString *sums, int *copied, QString *error)
{
    // mkdir fails on a name that is there, a link included: nothing is written through one.
    if (!QDir(dir).mkdir(folderName))
        return QFileInfo(dir.filePath(folderName)).exists() || QFileInfo(dir.filePath(folderName)).isSymLink()
            ? Created::Exists
            : (setError(error, dir.filePath(folderName) + QStringLiteral(": cannot be created.")), Created::Failed);
    const QString folder = dir.filePath(folderName);
    QString why;
    std::unique_ptr<engine::Database> db = engine::Database::open(databasePath, &why);
    // From here on ok carries the first failure through both loops: nothing more is exported, and
    // the folder made above is removed at the end.
    bool ok = db != nullptr;
    for (const QList<AttachmentInfo> &list : attached)
        for (const AttachmentInfo &a : list) {
            if (!ok)
                break;
            // The number keeps two attachments with the same stored name apart, for instance
            // 17_scan.pdf and 18_scan.pdf.
            const QString name = QString::number(a.id) + u'_' + plainName(a.name);
            ok = exportAttachment(*db, a.id, folder + u'/' + name, &why);
            // Only a finished export gets its line in the sums and is counted. The path in that
            // line starts at the folder name, so it holds relative to the sums file.
            if (ok) {
                QFile::setPermissions(folder + u'/' + name,
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
                *sums += a.sha256 + QStringLiteral("  ") + folderName + u'/' + name + QStringLiteral("\r\n");
                ++*copied;
            }
        }
    if (!ok) {
        removeCopies(folder);
        setError(error, why);
        return Created::Failed;
    }
    return Created::Ok;
}

} // namespace

QString dailyTemplatePath(int languageOffset)
{
    return languageOffset == 1000 ? QStringLiteral(":/zelvar/templates/GiornEN.rpt")
                                  : QStringLiteral(":/zelvar/templates/Giornale.rpt");
}

// The first copy has no number in its name; the second ends in _2.
QString dailyRegisterBaseName(const QDate &day, int copy)
{
    QString name = QStringLiteral("Zelvar_") + day.toString(Qt::ISODate);
    if (copy > 1)
        name += u'_' + QString::number(copy);
    return name;
}

// Fills out only on success. Without copies the attachments are still listed in the PDF and CSV,
// but their bytes are not written.
bool writeDailyRegister(const QString &databasePath, const QDate &day, const QString &folder, int languageOffset,
                        DailyRegisterFiles *out, QString *error, bool copies)
{
    if (!day.isValid())
        return setError(error, QStringLiteral("No day given."));
    if (!QFileInfo(folder).isDir())
        return setError(error, QStringLiteral("The folder does not exist: ") + folder);
    // Both ends of the range are the same day, so %1, %2 and %3 each stand twice and are filled by
    // one arg() apiece.
    const QString formula = QStringLiteral("{Zelvarino.Data} in date(%1,%2,%3) to date(%1,%2,%3)")
                                .arg(day.year())
                                .arg(day.month())
                                .arg(day.day());
    std::optional<PreparedReport> report;
    std::vector<QList<AttachmentInfo>> attached;
    if (!readDay(databasePath, formula, languageOffset, &report, &attached, error))
        return false;
    // Done before rendering, as the title with the day goes into the pages and into the PDF's own
    // title.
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
    // Taken after readDay added its column, so the headings have a cell for the attachments just
    // like the rows.
    for (const ReportColumn &c : report->tpl.columns)
        headings << c.heading;
    csvText += CsvWriter::row(headings);
    for (const QStringList &r : report->cells)
        csvText += CsvWriter::row(r);
    // The record: every cell exactly as the register holds it.
    const QByteArray csv = CsvWriter::fileBytes(csvText);

    const QDir dir(folder);
    // Numbers 1 to 999 are tried. The PDF and CSV bytes stay the same for each; the sums are made
    // anew because they contain the file names.
    for (int copy = 1; copy < 1000; ++copy) {
        const QString base = dailyRegisterBaseName(day, copy);
        const QString pdfName = base + QStringLiteral(".pdf"), csvName = base + QStringLiteral(".csv"),
                      sumsName = base + QStringLiteral(".sha256"), copiesName = base + QStringLiteral("_allegati");
        // One taken name rules out the number for all, so a set never mixes files of two runs.
        // This look reserves nothing: mkdir and createFile decide when two desks write at once.
        if (dir.exists(pdfName) || dir.exists(csvName) || dir.exists(sumsName) || QFileInfo(dir.filePath(copiesName)).exists()
            || QFileInfo(dir.filePath(copiesName)).isSymLink())
            continue;
        // Declared inside the loop, so that lines and counts from an abandoned number do not reach
        // the next one.
        QString copiedSums;
        int copied = 0;
        if (copies) {
            const Created c = writeCopies(databasePath, attached, dir, copiesName, &copiedSums, &copied, error);
            if (c == Created::Exists)
                continue; // another desk took this copy number meanwhile
            if (c == Created::Failed)
                return false;
        }
        const QByteArray sums = (sha256Hex(pdf) + QStringLiteral("  ") + pdfName + QStringLiteral("\r\n")
                                 + sha256Hex(csv) + QStringLiteral("  ") + csvName + QStringLiteral("\r\n") + copiedSums)
                                    .toUtf8();
        // The sums file last: it stands for a complete hand-over.
        const std::pair<QString, const QByteArray *> files[] = {{pdfName, &pdf}, {csvName, &csv}, {sumsName, &sums}};
        // Holds only files this run created itself; one found to exist already is not in the list
        // and so is not removed below.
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
            out->attachments = copies ? dir.filePath(copiesName) : QString();
            out->attachmentCopies = copied;
            return true;
        }
        // The folder is this attempt's own, since writeCopies answered Ok. It goes even when only
        // the number was taken, because the next attempt writes the copies again under a new name.
        if (copies)
            removeCopies(dir.filePath(copiesName));
        // Another desk took this copy number meanwhile, or the write failed:
        // what this run made of it goes.
        for (const QString &m : std::as_const(made)) {
            QFile::setPermissions(m, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(m);
        }
        // Created::Exists falls through to the next number instead; for Failed the reason is
        // already in error.
        if (c == Created::Failed)
            return false;
    }
    return setError(error, QStringLiteral("Too many copies of the daily register of ") + day.toString(Qt::ISODate));
}

} // namespace zelvar::printing
