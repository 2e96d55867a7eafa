#pragma once
// The readers of the child zelvar-render on a file from outside (PDF, TIFF,
// any image): every page comes out opaque, within the pixel budget whatever
// the file declares, and the barcode reader takes every page. Small limits,
// so that one input stays quick.

#include "entries/Support.h"

#include "render/DocumentReaders.h"

namespace zelvar::fuzz {

inline void renderEntry(const uint8_t *data, size_t size)
{
    render::ReadLimits limits;
    limits.dpi = 36;
    limits.maxPages = 4;
    limits.maxPixelsPerPage = 1'000'000;
    limits.maxSide = 4000;
    limits.allocationLimitMb = 32;
    int seen = 0;
    render::readPages(bytes(data, size), limits, [&](int index, const QImage &page) {
        ZF_CHECK(index == seen);
        ZF_CHECK(!page.isNull() && page.format() == QImage::Format_RGB32);
        ZF_CHECK(qint64(page.width()) * page.height() <= limits.maxPixelsPerPage);
        ZF_CHECK(page.width() <= limits.maxSide && page.height() <= limits.maxSide);
        render::readCodes(page);
        ++seen;
        return true;
    });
    ZF_CHECK(seen <= limits.maxPages);
}

} // namespace zelvar::fuzz
