#pragma once
// The number label to stick on a paper letter: the office's name, the
// register number and year, the direction, the date, and a QR code of the
// entry's code (documents/EntryCode.h) that the filing of scanned letters
// reads back. Drawn on any paged device: a printer, a label printer's roll,
// an A4 sheet of labels, a PDF file. No widgets.
#include "documents/EntryCode.h"

#include <QDate>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPagedPaintDevice;

namespace zelvar::printing {

enum class LabelPreset { Roll62x29, Roll89x36, Roll101x54, SheetA4x24 };

// Where the labels of a preset sit, in millimetres: a roll has one label a
// page, its page the label's size; a sheet has columns x rows of them.
struct LabelSheet {
    QSizeF page;
    QSizeF label;
    int columns = 1;
    int rows = 1;
    QPointF first;   // top left corner of the first label
    QSizeF pitch;    // from one label's corner to the next one's
    int positions() const { return columns * rows; }
    // The rectangle of position (1-based, across then down).
    QRectF labelRect(int position) const;
};

QList<LabelPreset> labelPresets();
LabelSheet labelSheet(LabelPreset preset);
QString labelPresetName(LabelPreset preset);

struct LabelContent {
    documents::EntryCode code;
    QDate date;
    QString office;
};

// The QR symbol of text as dark modules in the unit square, its quiet zone
// included; empty when the text cannot be encoded.
QList<QRectF> qrModules(const QString &text);

// One label drawn into rect (painter units), at any scale.
void drawLabel(QPainter &painter, const QRectF &rect, const LabelContent &content);

// One label at position of the preset's page on the device, whose page size
// and margins are set here (a printer must be in full-page mode).
bool printLabel(QPagedPaintDevice &device, LabelPreset preset, int position, const LabelContent &content);
bool writeLabelPdf(const QString &path, LabelPreset preset, int position, const LabelContent &content,
                   QString *error = nullptr);

} // namespace zelvar::printing
