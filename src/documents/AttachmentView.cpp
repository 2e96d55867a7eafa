/*
 * Decides how an attachment is to be viewed, gives its kind in words, prepares a path for a
 * temporary copy and supplies the reader child for documents. The decision on viewing puts the
 * first bytes before the name, while the description goes by the suffix alone. viewCopyPath only
 * makes the folder and returns the path; writing the file and calling makeReadOnly is left to the
 * caller.
 */
#include "documents/AttachmentView.h"

#include "resources/Strings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <memory>

namespace zelvar::documents {

namespace {

constexpr int MaxNameLength = 120;
// While this is empty, documentReader returns a default RenderChild and the limits below are not
// used.
QString g_readerProgram;
RenderLimits g_readerLimits;

// The length is passed in because some signatures contain a zero byte: strlen would see only 3 of
// the 4 bytes of "II*\0". A head shorter than the signature never matches, and the size test keeps
// memcmp within the data.
bool startsWith(const QByteArray &head, const char *magic, qsizetype size)
{
    return head.size() >= size && memcmp(head.constData(), magic, size_t(size)) == 0;
}

QString suffixOf(const QString &name)
{
    return QFileInfo(name).suffix().toLower();
}

} // namespace

ViewKind viewKindOf(const QString &name, const QByteArray &head)
{
    // A known signature wins over the suffix, so a file called "letter.eml" that begins with
    // "%PDF-" is shown as pages. Mail is recognised by its suffix only.
    if (startsWith(head, "%PDF-", 5) || startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4)
        || startsWith(head, "\x89PNG\r\n\x1a\n", 8) || startsWith(head, "\xff\xd8\xff", 3)
        || startsWith(head, "GIF8", 4))
        return ViewKind::Pages;
    // The reader child decides what the bytes are; a name is only a hint.
    const QString s = suffixOf(name);
    for (const char *paged : {"pdf", "tif", "tiff", "png", "jpg", "jpeg", "gif", "bmp"})
        if (s == QLatin1String(paged))
            return ViewKind::Pages;
    if (s == QLatin1String("eml"))
        return ViewKind::Mail;
    return ViewKind::External;
}

QString kindText(const QString &name)
{
    const QString s = suffixOf(name);
    if (s == QLatin1String("pdf"))
        return text(910);
    if (s == QLatin1String("tif") || s == QLatin1String("tiff"))
        return text(911);
    for (const char *image : {"png", "jpg", "jpeg", "gif", "bmp"})
        if (s == QLatin1String(image))
            return text(912);
    if (s == QLatin1String("eml"))
        return text(913);
    return s.isEmpty() ? text(914) : text(915).arg(s.toUpper());
}

QString safeFileName(const QString &name)
{
    // Both kinds of slash are cut whatever the platform, as the name may come from another system.
    // "C:\docs\-a:b.pdf" becomes "-a:b.pdf", then "-a_b.pdf" and, without its leading dash,
    // "a_b.pdf".
    QString base = name.section(u'/', -1).section(u'\\', -1);
    for (QChar &c : base)
        if (c.category() == QChar::Other_Control || c == u':')
            c = u'_';
    while (base.startsWith(u'.') || base.startsWith(u'-') || base.startsWith(u' '))
        base.remove(0, 1);
    if (base.size() > MaxNameLength) {
        // The suffix survives the cut, itself held to 16 characters. A 200-character name ending
        // in ".pdf" keeps its first 116 characters, and with ".pdf" that makes 120.
        const QString suffix = QFileInfo(base).suffix().left(16);
        base = base.left(MaxNameLength - suffix.size() - 1) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    // A name of which nothing is left, such as "...", still needs a file name.
    return base.trimmed().isEmpty() ? QStringLiteral("document") : base;
}

QString viewCopyPath(const QString &name)
{
    // One folder for the session, removed when the program ends.
    static std::unique_ptr<QTemporaryDir> session;
    // Tried again on a later call if the folder could not be created before. The caller gets an
    // empty path on failure.
    if (!session || !session->isValid())
        session = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelvar-view-XXXXXX"));
    if (!session->isValid())
        return {};
    static int serial = 0;
    // Each call gets its own numbered folder, so two attachments of the same name do not collide
    // and each copy keeps its readable name.
    const QString folder = session->filePath(QString::number(++serial));
    if (!QDir().mkdir(folder))
        return {};
    return folder + u'/' + safeFileName(name);
}

bool makeReadOnly(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

QByteArray compressedPage(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // PNG loses nothing at any level; a low one favours speed over size. A failed write gives an
    // empty array rather than a partial image.
    writer.setCompression(1);
    return writer.write(image) ? png : QByteArray();
}

RenderChild documentReader()
{
    if (g_readerProgram.isEmpty())
        return RenderChild();
    RenderChild child(g_readerProgram);
    child.setLimits(g_readerLimits);
    return child;
}

void setDocumentReaderForTests(const QString &program, const RenderLimits &limits)
{
    g_readerProgram = program;
    g_readerLimits = limits;
}

} // namespace zelvar::documents
