/*
 * Draws three flags as square pixmaps. Each public function passes a paint routine that works in
 * its own design units, and drawFlag maps those units onto a 3:2 area, clips to it and adds the
 * frame. The routines rely on painting order, since later shapes cover earlier ones.
 */
#include "dialogs/Flags.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace zelvar::flags {

namespace {

// Paints a flag designed in a (designW x designH) coordinate system into a
// 3:2 rectangle centred in a square pixmap, clipped and framed.
QPixmap drawFlag(int size, qreal designW, qreal designH, const std::function<void(QPainter &)> &paint)
{
    QPixmap pm(size, size);
    // A new pixmap starts with undefined pixels, so the bands above and below the flag need this
    // fill to be transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free on each side for the frame. A size of 32 gives w = 30, h = 20 and an
    // area starting at (1, 6).
    const qreal w = size - 2.0;
    const qreal h = w * 2.0 / 3.0;
    const QRectF area(1.0, (size - h) / 2.0, w, h);
    p.save();
    p.setClipRect(area);
    p.translate(area.topLeft());
    // The two axes scale separately. A 60 x 30 design at size 32 gets 0.5 across and about 0.67
    // down, so its shapes come out slightly stretched in height.
    p.scale(area.width() / designW, area.height() / designH);
    paint(p);
    // Drops the clip and the scaling; the frame lies just outside the area and would otherwise be
    // cut away.
    p.restore();
    p.setPen(QPen(QColor(64, 64, 64), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area.adjusted(-0.5, -0.5, 0.5, 0.5));
    return pm;
}

} // namespace

QPixmap italianFlag(int size)
{
    return drawFlag(size, 3, 2, [](QPainter &p) {
        p.fillRect(QRectF(0, 0, 1, 2), QColor(0x00, 0x92, 0x46));
        p.fillRect(QRectF(1, 0, 1, 2), QColor(0xF1, 0xF2, 0xF1));
        p.fillRect(QRectF(2, 0, 1, 2), QColor(0xCE, 0x2B, 0x37));
    });
}

QPixmap britishFlag(int size)
{
    // The usual 60 x 30 construction; the red saltire is counterchanged by
    // clipping it to four triangles around the centre.
    return drawFlag(size, 60, 30, [](QPainter &p) {
        const QColor blue(0x01, 0x21, 0x69), red(0xC8, 0x10, 0x2E), white(Qt::white);
        p.fillRect(QRectF(0, 0, 60, 30), blue);
        QPainterPath diagonals;
        diagonals.moveTo(0, 0);
        diagonals.lineTo(60, 30);
        diagonals.moveTo(60, 0);
        diagonals.lineTo(0, 30);
        p.strokePath(diagonals, QPen(white, 6));

        QPainterPath triangles;
        triangles.addPolygon(QPolygonF({{30, 15}, {60, 15}, {60, 30}}));
        triangles.addPolygon(QPolygonF({{30, 15}, {30, 30}, {0, 30}}));
        triangles.addPolygon(QPolygonF({{30, 15}, {0, 15}, {0, 0}}));
        triangles.addPolygon(QPolygonF({{30, 15}, {30, 0}, {60, 0}}));
        p.save();
        // Each triangle has half a diagonal as one edge, so just one side of the red line shows: 2
        // of its 4 units, against 3 units of white on each side. The restore below lifts this clip
        // before the cross is drawn.
        p.setClipPath(triangles, Qt::IntersectClip);
        p.strokePath(diagonals, QPen(red, 4));
        p.restore();

        QPainterPath cross;
        cross.moveTo(30, 0);
        cross.lineTo(30, 30);
        cross.moveTo(0, 15);
        cross.lineTo(60, 15);
        p.strokePath(cross, QPen(white, 10, Qt::SolidLine, Qt::FlatCap));
        p.strokePath(cross, QPen(red, 6, Qt::SolidLine, Qt::FlatCap));
    });
}

QPixmap usFlag(int size)
{
    // 190 x 100: thirteen stripes, the canton over seven of them, and the
    // fifty stars in nine alternating rows of six and five.
    return drawFlag(size, 190, 100, [](QPainter &p) {
        const QColor red(0xB2, 0x22, 0x34), blue(0x3C, 0x3B, 0x6E), white(Qt::white);
        const qreal stripe = 100.0 / 13.0;
        // Each stripe runs 0.01 into the next, which is painted over it, so that no seam shows
        // between them.
        for (int i = 0; i < 13; ++i)
            p.fillRect(QRectF(0, i * stripe, 190, stripe + 0.01), i % 2 == 0 ? red : white);
        const qreal cantonW = 76, cantonH = stripe * 7;
        p.fillRect(QRectF(0, 0, cantonW, cantonH), blue);
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        // Six-star rows sit at odd multiples of dx (1 to 11) and five-star rows at even ones (2 to
        // 10), which staggers them: 5 x 6 + 4 x 5 = 50.
        const qreal dx = cantonW / 12.0, dy = cantonH / 10.0;
        for (int row = 0; row < 9; ++row) {
            const bool six = row % 2 == 0;
            for (int col = 0; col < (six ? 6 : 5); ++col) {
                const qreal x = dx * (six ? 1 + 2 * col : 2 + 2 * col);
                const qreal y = dy * (1 + row);
                p.drawEllipse(QPointF(x, y), 2.6, 2.6);
            }
        }
    });
}

} // namespace zelvar::flags
