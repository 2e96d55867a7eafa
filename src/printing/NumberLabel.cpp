/*
 * Prints a register number as a label with a QR code on the left and lines of text on the right.
 * Sheet layouts are kept in millimetres; printLabel gives the device the page size, scales the
 * chosen label's rectangle to device pixels and hands it to drawLabel. That function sizes
 * everything from the rectangle it gets, so one drawing serves every preset. writeLabelPdf runs
 * the same path on a PDF file.
 */
#include "printing/NumberLabel.h"

#include "resources/Strings.h"
#include "util/Dates.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

#include <zint.h>

#include <memory>

namespace zelvar::printing {

// Positions count from 1, row by row, and one out of range moves to the nearest end. On the 3 x 8
// sheet position 5 gives i = 4, so column 1 and row 1, with its corner at 70, 37.5 mm.
QRectF LabelSheet::labelRect(int position) const
{
    const int i = qBound(1, position, positions()) - 1;
    return QRectF(QPointF(first.x() + (i % columns) * pitch.width(), first.y() + (i / columns) * pitch.height()),
                  label);
}

// A preset listed here also needs its case in labelSheet and in labelPresetName.
QList<LabelPreset> labelPresets()
{
    return {LabelPreset::Roll62x29, LabelPreset::Roll89x36, LabelPreset::Roll101x54, LabelPreset::SheetA4x24};
}

LabelSheet labelSheet(LabelPreset preset)
{
    // On a roll the page is the label itself, with a single position.
    auto roll = [](double w, double h) {
        return LabelSheet{QSizeF(w, h), QSizeF(w, h), 1, 1, QPointF(0, 0), QSizeF(w, h)};
    };
    switch (preset) {
    case LabelPreset::Roll62x29: return roll(62, 29);
    case LabelPreset::Roll89x36: return roll(89, 36);
    case LabelPreset::Roll101x54: return roll(101, 54);
    case LabelPreset::SheetA4x24:
        // 3 x 8 labels of 70 x 37 mm, edge to edge, 0.5 mm left above and below.
        return LabelSheet{QSizeF(210, 297), QSizeF(70, 37), 3, 8, QPointF(0, 0.5), QSizeF(70, 37)};
    }
    return roll(62, 29);
}

QString labelPresetName(LabelPreset preset)
{
    switch (preset) {
    case LabelPreset::Roll62x29: return text(752).arg(62).arg(29);
    case LabelPreset::Roll89x36: return text(752).arg(89).arg(36);
    case LabelPreset::Roll101x54: return text(752).arg(101).arg(54);
    case LabelPreset::SheetA4x24: return text(753);
    }
    return {};
}

// The rectangles are fractions of the whole symbol, quiet zone included, so the caller can scale
// them to any square. The list is empty when encoding fails.
QList<QRectF> qrModules(const QString &code)
{
    const std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol)
        return {};
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = 2; // error correction M: a label may get a crease or a stain
    symbol->output_options = BARCODE_QUIET_ZONES;
    const QByteArray data = code.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                                     int(data.size()), 0);
    // Codes below ZINT_ERROR include mere warnings, which still leave a symbol. The size checks
    // keep the divisions below from dividing by zero.
    if (rc >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0 || symbol->vector->height <= 0)
        return {};
    const double w = symbol->vector->width, h = symbol->vector->height;
    QList<QRectF> modules;
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
        modules << QRectF(r->x / w, r->y / h, r->width / w, r->height / h);
    return modules;
}

namespace {

// The largest pixel size at which text fits width, from a start size down.
QFont fitted(QFont font, double pixelSize, const QString &s, double width)
{
    // Each step takes a tenth off, rounded down: 100, 90, 81, 72 pixels. There are at most twelve
    // steps, and the size stays at one pixel or more.
    font.setPixelSize(qMax(1, int(pixelSize)));
    for (int i = 0; i < 12 && QFontMetricsF(font).horizontalAdvance(s) > width && font.pixelSize() > 1; ++i)
        font.setPixelSize(qMax(1, int(font.pixelSize() * 0.9)));
    return font;
}

// One line of text at the top of area, which moves below it.
void line(QPainter &p, QRectF *area, QFont font, double pixelSize, const QString &s, bool elide = false)
{
    // An empty text takes no room, so the lines after it move up.
    if (s.isEmpty())
        return;
    // An elided line keeps its size and loses its end; other lines shrink instead.
    font = elide ? [&] { font.setPixelSize(qMax(1, int(pixelSize))); return font; }() : fitted(font, pixelSize, s, area->width());
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QString shown = elide ? fm.elidedText(s, Qt::ElideRight, area->width()) : s;
    // drawText places the baseline, so the ascent is added to keep the letters below the top of
    // the area.
    p.drawText(QPointF(area->left(), area->top() + fm.ascent()), shown);
    area->setTop(area->top() + fm.height() * 1.1);
}

} // namespace

void drawLabel(QPainter &p, const QRectF &rect, const LabelContent &c)
{
    p.save();
    // Smoothed edges would leave grey seams between neighbouring modules.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect, Qt::white);
    const double h = rect.height();
    const double pad = h * 0.06;
    // The height usually sets the side, but not on wide margins of height: a 70 x 37 label has
    // 32.56 free in height and 29.4 as 42% of its width, so 29.4 wins and the code is centred
    // vertically.
    const double side = qMin(h - 2 * pad, rect.width() * 0.42);
    const QRectF qr(rect.left() + pad, rect.top() + (h - side) / 2, side, side);
    for (const QRectF &m : qrModules(c.code.text()))
        p.fillRect(QRectF(qr.left() + m.x() * side, qr.top() + m.y() * side, m.width() * side, m.height() * side),
                   Qt::black);

    QRectF area(qr.right() + pad, rect.top() + pad, rect.right() - qr.right() - 2 * pad, h - 2 * pad);
    QFont font(QStringLiteral("DejaVu Sans"));
    QFont bold = font;
    bold.setBold(true);
    p.setPen(Qt::black);
    line(p, &area, bold, h * 0.11, c.office, true);
    line(p, &area, bold, h * 0.24, text(740).arg(c.code.number).arg(c.code.year));
    line(p, &area, font, h * 0.12, text(c.code.direction == 2 ? 742 : 741));
    line(p, &area, font, h * 0.12, formatUserDate(c.date));
    line(p, &area, font, h * 0.08, c.code.text());
    p.restore();
}

bool printLabel(QPagedPaintDevice &device, LabelPreset preset, int position, const LabelContent &content)
{
    const LabelSheet sheet = labelSheet(preset);
    // A page size is kept upright; a label wider than high is that page turned.
    const bool landscape = sheet.page.width() > sheet.page.height();
    // The 62 x 29 roll becomes an upright 29 x 62 page set to landscape.
    const QPageSize size(landscape ? sheet.page.transposed() : sheet.page, QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    if (!device.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter)))
        return false;
    QPainter p;
    if (!p.begin(&device))
        return false;
    // With no margins the device width spans the whole page. At 600 dpi this gives about 23.6
    // pixels per millimetre, used for both axes.
    const double perMm = device.width() / sheet.page.width();
    const QRectF mm = sheet.labelRect(position);
    drawLabel(p, QRectF(mm.x() * perMm, mm.y() * perMm, mm.width() * perMm, mm.height() * perMm), content);
    return p.end();
}

bool writeLabelPdf(const QString &path, LabelPreset preset, int position, const LabelContent &content, QString *error)
{
    bool ok = false;
    {
        // The writer lives in its own block so that the file is closed before a failed one is
        // removed.
        QPdfWriter pdf(path);
        // Set before printLabel, which derives its scale from the device width in pixels.
        pdf.setResolution(600);
        pdf.setCreator(QStringLiteral("Zelvar"));
        ok = printLabel(pdf, preset, position, content);
    }
    if (!ok) {
        QFile::remove(path);
        if (error)
            *error = text(758).arg(path);
    }
    return ok;
}

} // namespace zelvar::printing
