/*
 * Writes images one after another into a single PDF through a painter that stays open across
 * pages. The first addPage() opens the file and starts the painter, later ones begin a new page,
 * and finish() closes both and puts the file in place. A failure to open, begin or add a page
 * sticks: further pages are refused and finish() fails.
 */
#include "documents/PagesPdf.h"

#include <QPageSize>
#include <QPdfWriter>

namespace zelvar::documents {

PagesPdf::PagesPdf(const QString &path)
    : m_file(path)
{
}

PagesPdf::~PagesPdf()
{
    if (m_painter.isActive())
        m_painter.end();
    // The writer draws into m_file, so the painter ends first, then the writer goes, and the file
    // is dropped last.
    m_pdf.reset();
    m_file.cancelWriting();
}

bool PagesPdf::addPage(const QImage &image, int dpi)
{
    if (m_failed || image.isNull() || dpi <= 0)
        return false;
    // Pixels to millimetres: 1654 pixels at 200 dpi are 1654 * 25.4 / 200, about 210 mm, the width
    // of A4.
    const QPageSize size(QSizeF(image.width() * 25.4 / dpi, image.height() * 25.4 / dpi), QPageSize::Millimeter,
                         QString(), QPageSize::ExactMatch);
    if (!m_pdf) {
        if (!m_file.open(QIODevice::WriteOnly))
            return !(m_failed = true);
        m_pdf = std::make_unique<QPdfWriter>(&m_file);
        m_pdf->setCreator(QStringLiteral("Zelvar"));
        m_pdf->setResolution(dpi);
        m_pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
        m_pdf->setPageSize(size);
        if (!m_painter.begin(m_pdf.get()))
            return !(m_failed = true);
    } else {
        // Set before newPage(), as the size applies to the page begun next, not to the current
        // one.
        m_pdf->setResolution(dpi);
        m_pdf->setPageSize(size);
        if (!m_pdf->newPage())
            return !(m_failed = true);
    }
    m_painter.drawImage(QRectF(0, 0, m_pdf->width(), m_pdf->height()), image);
    ++m_pages;
    return true;
}

bool PagesPdf::finish(QString *error)
{
    const bool ended = !m_painter.isActive() || m_painter.end();
    m_pdf.reset();
    if (m_failed || m_pages == 0 || !ended || !m_file.commit()) {
        if (error)
            *error = m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace zelvar::documents
