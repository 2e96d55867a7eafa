#include "render/DocumentReaders.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

// text() as UTF-8, the form ZXing moves to.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cmath>

namespace zelvar::render {

namespace {

// A PDF may carry junk before its header; readers look in the first KiB.
bool looksLikePdf(const QByteArray &bytes)
{
    return bytes.left(1024).contains("%PDF-");
}

// The largest size of the same shape within the pixel budget and the
// longest side (a declared size is the file's word, never taken as it
// stands); each side at least one pixel.
QSize boundedSize(QSizeF wanted, const ReadLimits &limits)
{
    if (!(wanted.width() >= 1 && wanted.height() >= 1) || !std::isfinite(wanted.width() * wanted.height()))
        return {};
    const double area = wanted.width() * wanted.height();
    if (area > double(limits.maxPixelsPerPage))
        wanted *= std::sqrt(double(limits.maxPixelsPerPage) / area);
    const double longest = qMax(wanted.width(), wanted.height());
    if (longest > limits.maxSide)
        wanted *= limits.maxSide / longest;
    return QSize(qBound(1, int(wanted.width()), limits.maxSide), qBound(1, int(wanted.height()), limits.maxSide));
}

// Pages leave as opaque RGB on white, the same whatever the source held.
QImage flattened(const QImage &image, const ReadLimits &limits)
{
    QImage src = image;
    const QSize bounded = boundedSize(QSizeF(src.size()), limits);
    if (bounded.isEmpty())
        return {};
    if (bounded != src.size())
        src = src.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(src.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, src);
    p.end();
    return out;
}

ReadOutcome readPdf(const QByteArray &bytes, const ReadLimits &limits,
                    const std::function<bool(int, const QImage &)> &page)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || doc.error() != QPdfDocument::Error::None)
        return ReadOutcome::Damaged;
    const int count = doc.pageCount();
    if (count <= 0)
        return ReadOutcome::Damaged;
    if (count > limits.maxPages)
        return ReadOutcome::TooManyPages;
    for (int i = 0; i < count; ++i) {
        const QSizeF points = doc.pagePointSize(i);
        const QSize size = boundedSize(points * (limits.dpi / 72.0), limits);
        if (size.isEmpty())
            return ReadOutcome::Damaged;
        const QImage image = doc.render(i, size);
        if (image.isNull())
            return ReadOutcome::Damaged;
        const QImage flat = flattened(image, limits);
        if (flat.isNull())
            return ReadOutcome::Damaged;
        if (!page(i, flat))
            return ReadOutcome::Stopped;
    }
    return ReadOutcome::Ok;
}

ReadOutcome readImages(const QByteArray &bytes, const ReadLimits &limits,
                       const std::function<bool(int, const QImage &)> &page)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(limits.allocationLimitMb);
    QByteArray format;
    {
        QImageReader probe(&buffer);
        format = probe.format();
    }
    if (format.isEmpty())
        return ReadOutcome::UnknownFormat;
    // Only TIFF's pages are pages; the frames of an animation are not. Each
    // page through a reader of its own: Qt's TIFF reader does not move on to
    // the next page once it has read one.
    for (int i = 0;; ++i) {
        if (i >= limits.maxPages)
            return ReadOutcome::TooManyPages;
        buffer.seek(0);
        QImageReader reader(&buffer, format);
        reader.setDecideFormatFromContent(false);
        if (i > 0 && !reader.jumpToImage(i))
            return ReadOutcome::Ok;
        QImage image;
        if (!reader.read(&image) || image.isNull())
            return i == 0 ? ReadOutcome::Damaged : ReadOutcome::Ok;
        const QImage flat = flattened(image, limits);
        if (flat.isNull())
            return ReadOutcome::Damaged;
        if (!page(i, flat))
            return ReadOutcome::Stopped;
        if (format != "tiff")
            return ReadOutcome::Ok;
    }
}

} // namespace

ReadOutcome readPages(const QByteArray &bytes, const ReadLimits &limits,
                      const std::function<bool(int, const QImage &)> &page)
{
    if (bytes.isEmpty())
        return ReadOutcome::UnknownFormat;
    return looksLikePdf(bytes) ? readPdf(bytes, limits, page) : readImages(bytes, limits, page);
}

QStringList readCodes(const QImage &page)
{
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return {};
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::Code128);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (r.isValid())
            texts << QString::fromStdString(r.text());
    }
    return texts;
}

} // namespace zelvar::render
