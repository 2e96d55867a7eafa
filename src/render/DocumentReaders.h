#pragma once
// The readers of documents from outside, run inside the child zelvar-render
// (and by the fuzz target): PDF pages through Qt PDF, TIFF pages and other
// images through QImageReader, barcodes through ZXing. Nothing here trusts
// the bytes: every size comes from the limits, not from the file.
#include <QByteArray>
#include <QImage>
#include <QStringList>

#include <functional>

namespace zelvar::render {

struct ReadLimits {
    int dpi = 150;                          // PDF pages are drawn at this resolution
    int maxPages = 2000;
    qint64 maxPixelsPerPage = 40'000'000;   // larger pages are scaled down to this
    int maxSide = 20000;                    // and longer sides too, whatever the shape
    int allocationLimitMb = 256;            // QImageReader's own limit for one image
};

enum class ReadOutcome { Ok, UnknownFormat, Damaged, TooManyPages, Stopped };

// Calls page(index, image) for every page in order; page returns false to stop.
ReadOutcome readPages(const QByteArray &bytes, const ReadLimits &limits,
                      const std::function<bool(int, const QImage &)> &page);

// The texts of the QR and Code 128 symbols on one page, in reading order.
QStringList readCodes(const QImage &page);

} // namespace zelvar::render
