#pragma once
// A PDF file written directly, for lists of many pages: filled rectangles,
// lines and glyph runs, nothing else. Qt's PDF writer puts every glyph in
// the page stream as its own positioned text operation and compresses each
// page at zlib's default level; on a long list that is most of the run.
// Here a line of text is one operation whose glyphs advance by the font's
// own widths, with a correction only where the layout placed a glyph
// elsewhere, and pages are compressed at a faster level.
//
// Drawing units are device pixels at the given resolution, origin at the
// top left of the printable area, y downwards, as a QPainter on a paged
// device draws. TrueType fonts are embedded with the glyphs used and a map
// from glyphs back to text, so the text can be selected and extracted; the
// glyphs of a font whose outlines cannot be read are drawn as shapes. A
// line drawn with the box of a character no font has carries its text as
// the actual text of what is drawn, so that it still reads back.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QLineF>
#include <QPageLayout>
#include <QPaintDevice>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QPainterPath;

namespace zelvar::printing {

class PdfDocument
{
public:
    // dpi: drawing units per inch; the printable area is the layout's, in
    // whole units, as a paged device gives it.
    PdfDocument(QIODevice *out, const QPageLayout &layout, int dpi);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    void setTitle(const QString &title) { m_title = title; }
    void setCreator(const QString &creator) { m_creator = creator; }

    // For font metrics and text layout in drawing units.
    QPaintDevice *metrics() const;
    // The printable area in drawing units.
    QSizeF paintSize() const;

    // Starts a page (the first one too). False when the output failed.
    bool newPage();
    void fillRect(const QRectF &r, const QColor &c);
    void strokeLines(const QList<QLineF> &lines, const QColor &c, double width);
    // Glyphs of one font at absolute positions, in the order they read
    // (right-to-left text too): a reader maps them back to text through the
    // font's character map.
    void glyphs(const QRawFont &font, const QList<quint32> &ids, const QList<QPointF> &positions, const QColor &c);
    // What is drawn up to endActualText stands for text: a reader takes it
    // instead of mapping the glyphs back, for glyphs that map back to
    // nothing (a character no installed font has, drawn as the font's
    // missing-glyph box).
    void beginActualText(const QString &text);
    void endActualText();

    // Writes the fonts, the page tree and the cross-reference table. False,
    // with the reason, when a font cannot be embedded or the output failed.
    bool finish(QString *error = nullptr);

private:
    struct Font;
    class Metrics;

    int newObject();      // reserves a number
    bool beginObject(int n);
    void write(const QByteArray &b);
    bool writeStream(int n, const QByteArray &dict, const QByteArray &data); // compressed
    bool writeStreamObject(int n, const QByteArray &dict, const QByteArray &body);
    static QByteArray compressed(const QByteArray &data);
    bool writePendingPage();
    bool endPage();
    int fontFor(const QRawFont &raw); // index in m_fonts
    bool writeFont(Font &f, int index, QString *error);
    void setFill(const QColor &c);
    // An embedded font's missing glyph, invisible, for a reader to hang an
    // actual text on where the glyphs are drawn as shapes.
    void invisibleGlyph(const QPointF &at, double size);
    void fillPath(const QPainterPath &path);

    QIODevice *m_out;
    QSizeF m_pagePt;
    QPointF m_originPt; // of the printable area, on whole drawing units as a paged device puts it
    QSizeF m_paint;
    int m_dpi;
    QString m_title, m_creator;
    std::unique_ptr<Metrics> m_metrics;
    bool m_failed = false;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets; // per object number - 1; -1 until written
    std::vector<int> m_pages;      // page object numbers
    int m_pagesObject = 0;
    bool m_inPage = false;
    struct PendingPage {
        int content = 0, page = 0;
        QByteArray dict; // of the page object
    };
    std::optional<PendingPage> m_pending; // the page before, being compressed
    class Compressor;
    std::unique_ptr<Compressor> m_compressor;
    QByteArray m_content;
    QList<int> m_pageFonts; // font indexes used on the page
    std::vector<std::unique_ptr<Font>> m_fonts;
    // Text state within the page's content.
    int m_textFont = -1;
    double m_textSize = 0;
    QRgb m_fill = 0;
    bool m_fillSet = false;
    bool m_inActualText = false;
};

} // namespace zelvar::printing
