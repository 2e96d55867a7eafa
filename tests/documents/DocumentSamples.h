#pragma once
// Documents for the reader tests: PDFs drawn with Qt, multi-page TIFFs
// written by hand (Qt writes one page only), each page with a black square
// at a place of its own, so that a page read in the wrong order or drawn
// wrong shows.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

namespace zelvar::testing {

// Where page i's square sits, as fractions of the page.
inline QRectF sampleSquare(int i)
{
    return QRectF(0.1 + 0.2 * (i % 4), 0.1 + 0.15 * (i % 5), 0.15, 0.1);
}

inline bool writeSamplePdf(const QString &path, int pages)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(72);
    QPainter p(&pdf);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            pdf.newPage();
        const QRectF r = sampleSquare(i);
        const double w = p.device()->width(), h = p.device()->height();
        p.fillRect(QRectF(r.x() * w, r.y() * h, r.width() * w, r.height() * h), Qt::black);
    }
    return p.end();
}

inline QImage samplePage(int i, QSize size = QSize(400, 560))
{
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(255);
    const QRectF r = sampleSquare(i);
    QPainter p(&img);
    p.fillRect(QRectF(r.x() * size.width(), r.y() * size.height(), r.width() * size.width(),
                      r.height() * size.height()), Qt::black);
    return img;
}

// An uncompressed 8-bit grey TIFF, one IFD a page.
inline QByteArray sampleTiff(const QList<QImage> &pages)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    auto put16 = [&out](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    auto put32 = [&out](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    qsizetype linkAt = 4;
    for (const QImage &page : pages) {
        const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
        const quint32 strip = quint32(out.size());
        for (int y = 0; y < g.height(); ++y)
            out.append(reinterpret_cast<const char *>(g.constScanLine(y)), g.width());
        if (out.size() % 2)
            out.append('\0');
        qToLittleEndian(quint32(out.size()), out.data() + linkAt);
        const quint32 w = quint32(g.width()), h = quint32(g.height());
        const quint32 entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                      {273, 4, strip}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
        put16(quint16(std::size(entries)));
        for (const auto &e : entries) {
            put16(quint16(e[0]));
            put16(quint16(e[1]));
            put32(1);
            if (e[1] == 3) {
                put16(quint16(e[2]));
                put16(0);
            } else {
                put32(e[2]);
            }
        }
        linkAt = out.size();
        put32(0);
    }
    return out;
}

// An image in a file format of Qt's ("png", "jpeg", ...).
inline QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, format).write(image);
    return bytes;
}

// A page read back shows page i's square: dark inside, light around it.
inline bool showsSquare(const QImage &image, int i)
{
    const QRectF r = sampleSquare(i);
    const QPoint inside(int((r.center().x()) * image.width()), int(r.center().y() * image.height()));
    const QPoint outside(int((r.right() + 0.03) * image.width()), int(r.center().y() * image.height()));
    return qGray(image.pixel(inside)) < 60 && qGray(image.pixel(outside)) > 200;
}

} // namespace zelvar::testing
