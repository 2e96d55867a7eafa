/*
 * Prepares a font's raw TrueType tables for embedding in a PDF. embeddable tells whether the
 * outlines are there; fontFile gathers the tables, has keepUsedGlyphs empty the outlines not used,
 * and joins them again behind a new directory; charsOfGlyphs reads the character map backwards,
 * from glyph to character. Glyph numbers never change, so the codes in the pages, the widths and
 * the text map stay valid for the reduced font. Table values are read through be16 and be32.
 */
#include "printing/PdfFontFile.h"

#include <QtEndian>

#include <algorithm>

namespace zelvar::printing::pdf {

// Big-endian value at a byte offset, or 0 when it would reach past the end, so a truncated table
// yields zeros instead of a read outside it.
quint16 be16(const QByteArray &t, qsizetype at)
{
    return at + 2 <= t.size() ? qFromBigEndian<quint16>(t.constData() + at) : 0;
}
quint32 be32(const QByteArray &t, qsizetype at)
{
    return at + 4 <= t.size() ? qFromBigEndian<quint32>(t.constData() + at) : 0;
}

// Characters of the font's character map, by glyph (the lowest code
// wins), for the glyphs in want.
std::map<quint32, char32_t> charsOfGlyphs(const QByteArray &cmap, const std::vector<bool> &want)
{
    std::map<quint32, char32_t> out;
    // A font's map may claim every code many times over: the walk stops
    // after as many steps as a full map of every plane needs.
    qint64 budget = 0x110000 * 2;
    // Keeps the first character found for a wanted glyph and returns false once the budget is
    // spent, which ends the whole walk.
    auto found = [&](char32_t c, quint32 g) {
        if (g < want.size() && want[g] && !out.count(g))
            out.emplace(g, c);
        return --budget > 0;
    };
    const quint16 n = be16(cmap, 2);
    qsizetype f12 = -1, f4 = -1;
    for (int i = 0; i < n; ++i) {
        // Encoding records are 8 bytes each from offset 4: platform, encoding and the offset of
        // the subtable.
        const quint16 platform = be16(cmap, 4 + 8 * i), encoding = be16(cmap, 6 + 8 * i);
        const quint32 off = be32(cmap, 8 + 8 * i);
        if (off >= quint32(cmap.size()))
            continue;
        const quint16 format = be16(cmap, off);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        // The first subtable of each format is taken. Format 12 is preferred below, as format 4
        // cannot go beyond U+FFFF.
        if (format == 12 && f12 < 0)
            f12 = off;
        else if (format == 4 && f4 < 0)
            f4 = off;
    }
    if (f12 >= 0) {
        const quint32 groups = be32(cmap, f12 + 12);
        for (quint32 i = 0; i < groups && f12 + 16 + 12 * qsizetype(i) + 12 <= cmap.size(); ++i) {
            const qsizetype g = f12 + 16 + 12 * qsizetype(i);
            const quint32 start = be32(cmap, g), end = std::min<quint32>(be32(cmap, g + 4), 0x10FFFF);
            // A group maps a run of codes to a run of glyphs: from code 0x41 with glyph 36, code
            // 0x43 has glyph 38.
            const quint32 glyph = be32(cmap, g + 8);
            for (quint32 c = start; c <= end && c >= start; ++c)
                if (!found(char32_t(c), glyph + (c - start)))
                    return out;
        }
    } else if (f4 >= 0) {
        const int segs = be16(cmap, f4 + 6) / 2;
        // Four parallel arrays of two-byte values, one per segment; the extra 2 skips a padding
        // word after the end codes.
        const qsizetype ends = f4 + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                        ranges = deltas + 2 * segs;
        for (int s = 0; s < segs; ++s) {
            const quint16 end = be16(cmap, ends + 2 * s), start = be16(cmap, starts + 2 * s);
            const quint16 delta = be16(cmap, deltas + 2 * s), range = be16(cmap, ranges + 2 * s);
            for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
                quint32 g;
                if (range == 0) {
                    // The sum wraps at 16 bits, which is how a delta goes down: 0x41 + 0xFFE3
                    // gives 36.
                    g = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts from its own place in the array: segment 2 with
                    // range 8, second code, reads at ranges + 4 + 8 + 2.
                    const qsizetype at = ranges + 2 * s + range + 2 * (c - start);
                    g = be16(cmap, at);
                    if (g != 0)
                        g = (g + delta) & 0xFFFF;
                }
                // Glyph 0 means no character and is not recorded, but it still uses up budget.
                if (g == 0 ? --budget <= 0 : !found(char32_t(c), g))
                    return out;
            }
        }
    }
    return out;
}

namespace {

// The outlines of the glyphs used (and of the glyphs they are made of)
// and no others: glyph numbers stay as they are, unused ones are empty.
// False when the tables do not read as TrueType outlines.
bool keepUsedGlyphs(std::vector<std::pair<QByteArray, QByteArray>> &tables, std::vector<bool> used)
{
    auto table = [&](const char *tag) -> QByteArray * {
        for (auto &t : tables)
            if (t.first == QByteArray(tag, 4))
                return &t.second;
        return nullptr;
    };
    QByteArray *head = table("head"), *loca = table("loca"), *glyf = table("glyf"), *maxp = table("maxp");
    if (!head || !loca || !glyf || !maxp || head->size() < 54)
        return false;
    const quint32 glyphs = be16(*maxp, 4);
    const bool longOffsets = be16(*head, 50) != 0;
    // Short offsets are stored halved: 150 stands for byte 300.
    auto offset = [&](quint32 g) -> quint32 { return longOffsets ? be32(*loca, 4 * g) : 2u * be16(*loca, 2 * g); };
    // There is one entry more than glyphs, as each glyph ends where the next one starts.
    if (loca->size() < qsizetype(glyphs + 1) * (longOffsets ? 4 : 2))
        return false;
    used.resize(glyphs, false);
    if (glyphs > 0)
        used[0] = true; // the glyph a viewer shows for a missing one
    // Parts of composite glyphs, followed to their own parts.
    std::vector<quint32> todo;
    for (quint32 g = 0; g < glyphs; ++g)
        if (used[g])
            todo.push_back(g);
    // A glyph is marked when it is put on the list, so it is there only once and parts that refer
    // to each other in a circle still end. The used vector is a copy, so the caller's set does not
    // gain these parts.
    while (!todo.empty()) {
        const quint32 g = todo.back();
        todo.pop_back();
        const quint32 from = offset(g), to = offset(g + 1);
        // Empty glyphs have no parts; a contour count of 0 or more is a simple outline, and only a
        // negative one marks a composite.
        if (to <= from || to > quint32(glyf->size()) || qint16(be16(*glyf, from)) >= 0)
            continue;
        // The part records follow the contour count and the bounding box, 10 bytes in all.
        qsizetype at = from + 10;
        for (int parts = 0; parts < 64 && at + 4 <= qsizetype(to); ++parts) {
            const quint16 flags = be16(*glyf, at), part = be16(*glyf, at + 2);
            if (part < glyphs && !used[part]) {
                used[part] = true;
                todo.push_back(part);
            }
            // A record's length depends on its flags: 4 bytes of flags and glyph number, 4 or 2 of
            // placement, then 2, 4 or 8 of scaling. Flag 0x0020 says another record follows.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020))
                break;
        }
    }
    QByteArray newGlyf, newLoca;
    auto put32 = [](QByteArray &out, quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    };
    for (quint32 g = 0; g < glyphs; ++g) {
        // The offset is written for unused glyphs too: with nothing appended, the next offset is
        // the same, which means an empty glyph.
        put32(newLoca, quint32(newGlyf.size()));
        const quint32 from = offset(g), to = offset(g + 1);
        if (used[g] && to > from && to <= quint32(glyf->size())) {
            newGlyf.append(glyf->constData() + from, to - from);
            newGlyf.append(QByteArray((4 - newGlyf.size() % 4) % 4, '\0'));
        }
    }
    put32(newLoca, quint32(newGlyf.size()));
    *glyf = newGlyf;
    *loca = newLoca;
    (*head)[50] = 0;
    (*head)[51] = 1; // long offsets
    return true;
}

} // namespace

// Whether the font's TrueType outlines can be read from its tables.
bool embeddable(const QRawFont &raw)
{
    // Fonts with PostScript outlines have no glyf table and fail here; PdfDocument then draws
    // their glyphs as shapes.
    return raw.fontTable("head").size() >= 54 && !raw.fontTable("loca").isEmpty() && !raw.fontTable("maxp").isEmpty()
           && !raw.fontTable("glyf").isEmpty();
}

// The font program rebuilt from its tables, as a TrueType font file with
// the outlines of the used glyphs only.
QByteArray fontFile(const QRawFont &raw, const std::vector<bool> &used)
{
    // In ascending order of tag, as the font directory must be sorted. Tables the font lacks are
    // left out.
    static const char *const trueType[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                           "hmtx", "loca", "maxp", "name", "post", "prep"};
    std::vector<std::pair<QByteArray, QByteArray>> tables;
    const auto add = [&](const char *tag) {
        QByteArray data = raw.fontTable(tag);
        if (!data.isEmpty())
            tables.emplace_back(QByteArray(tag, 4), std::move(data));
    };
    for (const char *t : trueType)
        add(t);
    if (!keepUsedGlyphs(tables, used))
        return {};
    const quint16 n = quint16(tables.size());
    quint16 pow = 1, log = 0;
    // Finds the largest power of two within n for the directory's search fields: 13 tables give
    // pow 8 and log 3, so the fields are 128, 3 and 80.
    while (pow * 2 <= n) {
        pow *= 2;
        ++log;
    }
    QByteArray out;
    auto put16 = [&](quint16 v) {
        char b[2];
        qToBigEndian(v, b);
        out.append(b, 2);
    };
    auto put32 = [&](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    };
    put32(0x00010000u);
    put16(n);
    put16(quint16(pow * 16));
    put16(log);
    put16(quint16(n * 16 - pow * 16));
    // Table data starts after the 12-byte header and 16 bytes per table: at 220 for 13 tables.
    quint32 offset = 12 + 16 * quint32(n);
    for (auto &[tag, data] : tables) {
        // The directory holds the length before padding, while checksum and offsets use the padded
        // data. The loop at the end must append the tables in this same order.
        const qsizetype len = data.size();
        data.append(QByteArray((4 - len % 4) % 4, '\0'));
        quint32 sum = 0;
        for (qsizetype i = 0; i < data.size(); i += 4)
            sum += be32(data, i);
        out.append(tag);
        put32(sum);
        put32(offset);
        put32(quint32(len));
        offset += quint32(data.size());
    }
    for (const auto &t : tables)
        out.append(t.second);
    return out;
}

// Drops blanks and anything else that is not an ASCII letter, digit or hyphen, so the result can
// stand in a PDF name unescaped: family "My Sans" with style "Bold" gives MySans-Bold.
QByteArray postScriptName(const QRawFont &raw)
{
    QByteArray out;
    const QString full = raw.familyName() + u'-' + raw.styleName();
    for (QChar c : full)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            out.append(char(c.unicode()));
    return out.isEmpty() ? QByteArray("Font") : out;
}

} // namespace zelvar::printing::pdf
