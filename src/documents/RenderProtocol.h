#pragma once
// What passes from the document reader child (zelvar-render) to the program:
// a magic line, then frames of one kind byte, a 4-byte big-endian length and
// that many payload bytes. Kinds: 'P' a page as PNG, 'C' the codes read on
// that page (UTF-8, one a line), 'E' a failure word, 'D' the end (page count
// in decimal). Header only: the child and the program share it.
#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace zelvar::documents::render {

inline constexpr char Magic[] = "ZELVAR-RENDER 1\n";
inline constexpr int MagicSize = int(sizeof(Magic)) - 1;
inline constexpr int FrameHeaderSize = 5;

enum FrameKind : char { PageFrame = 'P', CodesFrame = 'C', ErrorFrame = 'E', DoneFrame = 'D' };

// Failure words of the 'E' frame.
inline constexpr char ErrUnknownFormat[] = "format";
inline constexpr char ErrDamaged[] = "damaged";
inline constexpr char ErrTooLarge[] = "toolarge";
inline constexpr char ErrCannotOpen[] = "open";

inline QByteArray frame(char kind, const QByteArray &payload)
{
    QByteArray out(FrameHeaderSize, '\0');
    out[0] = kind;
    qToBigEndian<quint32>(quint32(payload.size()), out.data() + 1);
    out += payload;
    return out;
}

// The length a frame header announces (the header must be complete).
inline quint32 frameLength(const char *header)
{
    return qFromBigEndian<quint32>(header + 1);
}

} // namespace zelvar::documents::render
