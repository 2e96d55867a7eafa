#pragma once
// The stream zelvar-mdbread writes on its standard output and the parent
// reads (register/AccessReader.cpp): frames of one tag byte, a 32-bit
// little-endian length and that many bytes. Shared by both sides so that
// the tags cannot drift apart; no Qt and no libmdb here.

#include <cstdint>

namespace zelvar::mdbframes {

inline constexpr char Magic[] = "ZMDB1"; // payload of the first frame

enum Tag : char {
    Hello = 'Z',  // Magic
    File = 'F',   // u8 jet version, u16 code page in use, u8 0/1 code page overridden
    Table = 'T',  // u32 row count, name (UTF-8)
    Column = 'C', // u8 type (libmdb's codes), u16 size, name (UTF-8); after its Table
    Row = 'R',    // one cell per column: u8 kind, u32 length, bytes
    End = 'E',    // u64 rows written
    Error = 'X',  // u8 ErrorCode, message (UTF-8, for the log only)
};

enum CellKind : std::uint8_t {
    Null = 0,
    Text = 1,    // UTF-8
    Integer = 2, // decimal digits with sign
    Real = 3,    // %.17g
    Bool = 4,    // "0" or "1"
    Date = 5,    // yyyy-MM-ddTHH:mm:ss, by the OLE date rule
    BadDate = 6, // the stored double (%.17g) outside 0100-01-01..9999-12-31
    Unsupported = 7, // a type the import does not take (OLE object, binary, ...)
};

enum ErrorCode : std::uint8_t {
    BadArguments = 1,
    OpenFailed = 2,
    Encrypted = 3,
    NoSuchTable = 4,
    MemoTooLong = 5,
    ReadFailed = 6,
    UnknownCodePage = 7, // a Jet 3 code page this system cannot convert
};

// Jet's own column type codes, as libmdb names them.
enum MdbType : std::uint8_t {
    MdbBool = 0x01, MdbByte = 0x02, MdbInt = 0x03, MdbLong = 0x04, MdbMoney = 0x05,
    MdbFloat = 0x06, MdbDouble = 0x07, MdbDateTime = 0x08, MdbBinary = 0x09,
    MdbText = 0x0a, MdbOle = 0x0b, MdbMemo = 0x0c, MdbRepId = 0x0f, MdbNumeric = 0x10,
};

} // namespace zelvar::mdbframes
