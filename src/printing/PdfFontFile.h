#pragma once
// The TrueType side of the PDF writer: reading a font's tables and
// rebuilding the font program with the glyphs a document uses.

#include <QByteArray>
#include <QRawFont>

#include <map>
#include <vector>

namespace zelvar::printing::pdf {

// Big-endian numbers of a font table; 0 past its end.
quint16 be16(const QByteArray &t, qsizetype at);
quint32 be32(const QByteArray &t, qsizetype at);

// Characters of the font's character map, by glyph (the lowest code
// wins), for the glyphs in want.
std::map<quint32, char32_t> charsOfGlyphs(const QByteArray &cmap, const std::vector<bool> &want);

// Whether the font's TrueType outlines can be read from its tables.
bool embeddable(const QRawFont &raw);

// The font program rebuilt from its tables, as a TrueType font file with
// the outlines of the used glyphs only; empty when the tables do not read
// as TrueType outlines.
QByteArray fontFile(const QRawFont &raw, const std::vector<bool> &used);

// The font's name as a PDF name: letters, digits and "-" only.
QByteArray postScriptName(const QRawFont &raw);

} // namespace zelvar::printing::pdf
