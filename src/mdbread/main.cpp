// zelvar-mdbread: reads an Access (Jet 3 / Jet 4 / ACE) file with libmdb
// and writes what it finds as frames (MdbFrames.h) on standard output.
// libmdb was not written for hostile files, so it runs here, in a process
// of its own that the program starts with limits on time, memory and
// output, and whose every frame the program checks before it trusts it.
//
//   zelvar-mdbread [options] -- list <file>          tables, their columns and row counts
//   zelvar-mdbread [options] -- rows <file> <table>  the rows of one table
// options: --codepage N (Jet 3 texts in code page N, not the header's),
//          --limit N (rows, for a preview), --memory-mb N (address space
//          this process may add to what it has at start),
//          --bind-size N (tests only: a smaller text buffer).

#include <glib.h>
// glib first: mdbtools.h uses its types without including it.
#include <mdbtools.h>

#include "MdbFrames.h"

#include <iconv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zelvar::mdbframes;

// The memo length field holds 24 bits; a UTF-8 character can take three
// bytes for each stored byte (a Jet 3 code page) — so every memo the format
// can hold fits, and a buffer found full means libmdb cut the text.
constexpr size_t LongestMemoBytes = size_t(0xFFFFFF) * 3 + 4;
// Any other value lies within one page, its length a 16-bit offset: even a
// damaged one converts to less than this.
constexpr size_t InlineValueBytes = size_t(0xFFFF) * 3 + 4;

void putU32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// The frames' own stream: libmdb prints some of its warnings on stdout,
// which main() turns to stderr, where the parent counts them as warnings.
FILE *g_frames = nullptr;

void frame(char tag, const std::string &payload)
{
    std::string head(1, tag);
    putU32(head, uint32_t(payload.size()));
    std::fwrite(head.data(), 1, head.size(), g_frames);
    std::fwrite(payload.data(), 1, payload.size(), g_frames);
}

int fail(ErrorCode code, const std::string &why)
{
    std::string p(1, char(code));
    p += why;
    frame(Error, p);
    std::fflush(g_frames);
    return 1;
}

// Days since 1970-01-01 of a civil date and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

// The OLE date rule: the day is the integer part with its sign, the time of
// day the absolute value of the fraction; 0 = 1899-12-30 00:00. Rounded to
// the second, carrying into the next day. False outside 0100..9999.
bool oleDate(double v, std::string *out)
{
    if (!std::isfinite(v) || v < -700000.0 || v > 3000000.0)
        return false;
    double dayPart = std::trunc(v);
    int64_t day = int64_t(dayPart);
    int64_t secs = std::llround(std::fabs(v - dayPart) * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    int64_t y;
    unsigned m, d;
    civilFromDays(daysFromCivil(1899, 12, 30) + day, &y, &m, &d);
    if (y < 100 || y > 9999)
        return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02d", y, m, d, int(secs / 3600),
                  int(secs / 60 % 60), int(secs % 60));
    *out = buf;
    return true;
}

void putCell(std::string &row, CellKind kind, const std::string &bytes)
{
    row.push_back(char(kind));
    putU32(row, uint32_t(bytes.size()));
    row += bytes;
}

std::string real(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

struct Options {
    long codePage = 0;
    long limit = -1;
    long memoryMb = 1024;
    size_t bindSize = LongestMemoBytes;
};

// Only this much more address space than the process had at start: under
// AddressSanitizer the start alone reserves terabytes, so an absolute limit
// would stop the program before main. Only the soft limit moves, so that
// the read buffers of a table can be added to it once they are known.
rlim_t g_startSpace = 0;

void limitMemory(long mb, size_t buffers = 0)
{
    if (g_startSpace == 0) {
        unsigned long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        g_startSpace = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    }
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) != 0)
        return;
    const rlim_t wanted = g_startSpace + rlim_t(mb) * 1024 * 1024 + rlim_t(buffers);
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_AS, &r);
}

struct Closer {
    void operator()(MdbHandle *h) const { mdb_close(h); }
};
using Handle = std::unique_ptr<MdbHandle, Closer>;

// Opens the file; ACE files whose pages are encrypted are refused before
// libmdb reads them as garbage. A Jet 4 database password is only a string
// in the header: such files open as any other.
int openFile(const char *path, const Options &o, Handle *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return fail(OpenFailed, std::string("cannot open: ") + std::strerror(errno));
    unsigned char head[0x20] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < sizeof head || head[0] != 0 || head[1] != 1 || std::memcmp(head + 4, "Standard ", 9) != 0)
        return fail(OpenFailed, "not an Access file");
    Handle h(mdb_open(path, MDB_NOFLAGS));
    if (!h)
        return fail(OpenFailed, "libmdb cannot open the file");
    if (h->f->db_key != 0 && h->f->jet_version >= MDB_VER_ACCDB_2007)
        return fail(Encrypted, "the file is encrypted");
    if (h->f->jet_version == MDB_VER_JET3) {
        const long cp = o.codePage > 0 ? o.codePage : (h->f->code_page ? h->f->code_page : 1252);
        const std::string charset = "CP" + std::to_string(cp);
        const iconv_t probe = iconv_open("UTF-8", charset.c_str());
        if (probe == iconv_t(-1))
            return fail(UnknownCodePage, "no converter for " + charset);
        iconv_close(probe);
        setenv("MDB_JET3_CHARSET", charset.c_str(), 1);
        mdb_iconv_close(h.get());
        mdb_iconv_init(h.get());
    }
    std::string p(1, char(h->f->jet_version));
    const unsigned cp = o.codePage > 0 ? unsigned(o.codePage) : h->f->code_page;
    p.push_back(char(cp & 0xFF));
    p.push_back(char(cp >> 8));
    p.push_back(o.codePage > 0 ? 1 : 0);
    frame(File, p);
    std::fflush(g_frames);
    *out = std::move(h);
    return 0;
}

void columnFrames(MdbTableDef *t)
{
    for (unsigned i = 0; i < t->num_cols; ++i) {
        auto *c = static_cast<MdbColumn *>(g_ptr_array_index(t->columns, i));
        std::string p(1, char(c->col_type));
        p.push_back(char(c->col_size & 0xFF));
        p.push_back(char((c->col_size >> 8) & 0xFF));
        p += c->name;
        frame(Column, p);
    }
}

struct TableCloser {
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};
using Table = std::unique_ptr<MdbTableDef, TableCloser>;

Table readTable(MdbCatalogEntry *e)
{
    Table t(mdb_read_table(e));
    if (t && !mdb_read_columns(t.get()))
        t.reset();
    return t;
}

int list(MdbHandle *h)
{
    if (!mdb_read_catalog(h, MDB_TABLE))
        return fail(ReadFailed, "cannot read the catalogue");
    for (unsigned i = 0; i < h->num_catalog; ++i) {
        auto *e = static_cast<MdbCatalogEntry *>(g_ptr_array_index(h->catalog, i));
        if (e->object_type != MDB_TABLE || mdb_is_system_table(e))
            continue;
        Table t = readTable(e);
        if (!t)
            continue; // a damaged table is not offered; the others may still be read

        std::string p;
        putU32(p, t->num_rows);
        p += e->object_name;
        frame(Tag::Table, p);
        columnFrames(t.get());
    }
    std::string end;
    putU32(end, 0);
    putU32(end, 0);
    frame(End, end);
    return 0;
}

// Dates and floating numbers come from their stored bytes: libmdb's own
// text of them loses digits and, for dates, whole ranges of days.
bool storedBytes(MdbHandle *h, MdbColumn *c, int size, unsigned char *out)
{
    if (c->cur_value_len != size || c->cur_value_start < 0 || c->cur_value_start + size > int(h->fmt->pg_size))
        return false;
    std::memcpy(out, h->pg_buf + c->cur_value_start, size_t(size));
    return true;
}

int rows(MdbHandle *h, const char *name, const Options &o)
{
    if (!mdb_read_catalog(h, MDB_TABLE))
        return fail(ReadFailed, "cannot read the catalogue");
    MdbCatalogEntry *entry = nullptr;
    for (unsigned i = 0; i < h->num_catalog; ++i) {
        auto *e = static_cast<MdbCatalogEntry *>(g_ptr_array_index(h->catalog, i));
        if (e->object_type == MDB_TABLE && std::strcmp(e->object_name, name) == 0)
            entry = e;
    }
    if (!entry)
        return fail(NoSuchTable, std::string("no table ") + name);
    Table t = readTable(entry);
    if (!t)
        return fail(ReadFailed, "cannot read the table's definition");
    std::string p;
    putU32(p, t->num_rows);
    p += entry->object_name;
    frame(Tag::Table, p);
    columnFrames(t.get());

    mdb_set_bind_size(h, o.bindSize);
    const unsigned cols = t->num_cols;
    std::vector<std::unique_ptr<char, decltype(&std::free)>> bound;
    std::vector<size_t> sizes(cols);
    std::vector<int> lens(cols, 0);
    size_t total = 0;
    for (unsigned i = 0; i < cols; ++i) {
        auto *c = static_cast<MdbColumn *>(g_ptr_array_index(t->columns, i));
        sizes[i] = c->col_type == MDB_MEMO ? o.bindSize : std::min(o.bindSize, InlineValueBytes);
        total += sizes[i];
    }
    // The buffers are address space, not memory, until a long memo fills one.
    limitMemory(o.memoryMb, total);
    for (unsigned i = 0; i < cols; ++i) {
        bound.emplace_back(static_cast<char *>(std::calloc(sizes[i], 1)), &std::free);
        if (!bound.back())
            return fail(ReadFailed, "no memory for the read buffers");
        mdb_bind_column(t.get(), int(i + 1), bound[i].get(), &lens[i]);
    }
    mdb_rewind_table(t.get());
    uint64_t count = 0;
    std::string row;
    while ((o.limit < 0 || long(count) < o.limit) && mdb_fetch_row(t.get())) {
        if (count >= t->num_rows)
            return fail(ReadFailed, "more rows than the table's row count");
        row.clear();
        for (unsigned i = 0; i < cols; ++i) {
            auto *c = static_cast<MdbColumn *>(g_ptr_array_index(t->columns, i));
            const char *text = bound[i].get();
            const size_t len = strnlen(text, sizes[i]);
            if (len + 4 >= sizes[i])
                return fail(MemoTooLong, std::string("a value of ") + c->name + " fills the read buffer");
            unsigned char raw[8];
            switch (c->col_type) {
            case MDB_BOOL:
                putCell(row, Bool, text[0] == '1' ? "1" : "0");
                break;
            case MDB_DATETIME:
                if (c->cur_value_len == 0) {
                    putCell(row, Null, {});
                } else {
                    double v = 0;
                    std::string iso;
                    if (!storedBytes(h, c, 8, raw))
                        return fail(ReadFailed, std::string("a date of ") + c->name + " is not 8 bytes");
                    std::memcpy(&v, raw, 8); // stored little-endian, as this machine
                    if (oleDate(v, &iso))
                        putCell(row, Date, iso);
                    else
                        putCell(row, BadDate, real(v));
                }
                break;
            case MDB_DOUBLE:
            case MDB_FLOAT:
                if (c->cur_value_len == 0) {
                    putCell(row, Null, {});
                } else {
                    const int size = c->col_type == MDB_DOUBLE ? 8 : 4;
                    if (!storedBytes(h, c, size, raw))
                        return fail(ReadFailed, std::string("a number of ") + c->name + " has another size");
                    double v = 0;
                    float f = 0;
                    if (size == 8)
                        std::memcpy(&v, raw, 8);
                    else
                        std::memcpy(&f, raw, 4), v = f;
                    putCell(row, Real, real(v));
                }
                break;
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
                putCell(row, c->cur_value_len == 0 ? Null : Integer, c->cur_value_len == 0 ? std::string() : text);
                break;
            case MDB_MONEY:
            case MDB_NUMERIC:
                putCell(row, c->cur_value_len == 0 ? Null : Real, c->cur_value_len == 0 ? std::string() : text);
                break;
            case MDB_TEXT:
            case MDB_MEMO:
                putCell(row, len == 0 ? Null : Text, std::string(text, len));
                break;
            default:
                putCell(row, c->cur_value_len == 0 ? Null : Unsupported, {});
                break;
            }
        }
        frame(Row, row);
        std::fflush(g_frames); // the parent's time limit is on silence
        ++count;
    }
    std::string end;
    putU32(end, uint32_t(count & 0xFFFFFFFFu));
    putU32(end, uint32_t(count >> 32));
    frame(End, end);
    return 0;
}

bool number(const char *s, long lo, long hi, long *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || !end || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int framesFd = dup(STDOUT_FILENO);
    g_frames = framesFd >= 0 ? fdopen(framesFd, "wb") : nullptr;
    if (!g_frames || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    std::vector<const char *> words;
    Options o;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long v = 0;
        if (!optionsEnd && a == "--") {
            optionsEnd = true; // a table may be called "--limit"
        } else if (!optionsEnd && i + 1 < argc
                   && (a == "--codepage" || a == "--limit" || a == "--memory-mb" || a == "--bind-size")) {
            if (!number(argv[++i], 0, 1L << 40, &v))
                return fail(BadArguments, "bad number for " + a);
            if (a == "--codepage")
                o.codePage = v;
            else if (a == "--limit")
                o.limit = v;
            else if (a == "--memory-mb")
                o.memoryMb = v;
            else
                o.bindSize = size_t(std::max(v, 16L));
        } else {
            words.push_back(argv[i]);
        }
    }
    limitMemory(o.memoryMb);
    const bool isList = words.size() == 2 && std::strcmp(words[0], "list") == 0;
    const bool isRows = words.size() == 3 && std::strcmp(words[0], "rows") == 0;
    if (!isList && !isRows)
        return fail(BadArguments, "usage: zelvar-mdbread [options] -- list <file> | rows <file> <table>");
    frame(Hello, Magic);
    Handle h;
    if (const int rc = openFile(words[1], o, &h))
        return rc;
    const int rc = isList ? list(h.get()) : rows(h.get(), words[2], o);
    h.reset();
    std::fflush(stdout);
    if (std::fflush(g_frames) != 0)
        return 1;
    return rc;
}
