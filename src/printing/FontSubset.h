#pragma once
// A TrueType font cut down to the glyphs a PDF file uses, and what the file
// needs to know of it: its name, and the characters its glyphs stand for.
// The tables come from the font as the system has it (QRawFont); nothing
// here trusts their offsets and counts.

#include <QByteArray>
#include <QRawFont>

#include <map>
#include <vector>

namespace zelvar::printing {

// The big-endian number at a byte of a font table; 0 past its end.
quint16 be16(const QByteArray &t, qsizetype at);

// Characters of the font's character map, by glyph (the lowest code
// wins), for the glyphs in want.
std::map<quint32, char32_t> charsOfGlyphs(const QByteArray &cmap, const std::vector<bool> &want);

// Whether the font's TrueType outlines can be read from its tables.
bool embeddable(const QRawFont &raw);

// The font program rebuilt from its tables, as a TrueType font file with
// the outlines of the used glyphs only; empty when the tables do not read
// as TrueType outlines.
QByteArray fontFile(const QRawFont &raw, const std::vector<bool> &used);

// The font's name as a PDF file names it: letters, digits and hyphens.
QByteArray postScriptName(const QRawFont &raw);

} // namespace zelvar::printing
