#pragma once
// Page images into one PDF, a page each at the size the image has at its
// resolution: the pages of a scan, or those of a scanned pile that belong to
// one entry. The file appears only once finish() succeeds; a PagesPdf
// dropped before that leaves nothing at the path.
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>

#include <memory>

class QPdfWriter;

namespace zelvar::documents {

class PagesPdf
{
public:
    explicit PagesPdf(const QString &path);
    ~PagesPdf();
    PagesPdf(const PagesPdf &) = delete;
    PagesPdf &operator=(const PagesPdf &) = delete;

    bool addPage(const QImage &image, int dpi);
    int pages() const { return m_pages; }
    // False (with *error when asked) when nothing was added or it cannot be written.
    bool finish(QString *error = nullptr);

private:
    QSaveFile m_file;
    std::unique_ptr<QPdfWriter> m_pdf;
    QPainter m_painter;
    int m_pages = 0;
    bool m_failed = false;
};

} // namespace zelvar::documents
