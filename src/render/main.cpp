// zelvar-render: reads one document from outside and writes its pages and
// the codes on them to stdout (documents/RenderProtocol.h). It runs as a
// child of the program with limits of its own, so that a file that crashes,
// hangs or bloats a reader harms only this process.
//
//   zelvar-render [--no-pages] [--codes] [--dpi N] [--max-pages N]
//                 [--max-input-mb N] [--memory-mb N] [--cpu-seconds N] FILE
//
// Memory: an address-space limit (RLIMIT_AS) of --memory-mb. AddressSanitizer
// reserves terabytes of address space for its shadow, so a sanitized build
// cannot live under RLIMIT_AS: there the same figure becomes ASan's own
// resident-memory limit (hard_rss_limit_mb), which aborts the child.
#include "documents/RenderProtocol.h"
#include "render/DocumentReaders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZELVAR_RENDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVAR_RENDER_ASAN 1
#endif
#endif

namespace {

using namespace zelvar::documents::render;

struct Options {
    bool pages = true;
    bool codes = false;
    int dpi = 150;
    int maxPages = 2000;
    long maxInputMb = 512;
    long memoryMb = 1536;
    long cpuSeconds = 60;
    const char *file = nullptr;
};

bool parseNumber(const char *text, long lo, long hi, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        long v = 0;
        auto value = [&](long lo, long hi) { return i + 1 < argc && parseNumber(argv[++i], lo, hi, &v); };
        if (!std::strcmp(a, "--no-pages")) o->pages = false;
        else if (!std::strcmp(a, "--codes")) o->codes = true;
        else if (!std::strcmp(a, "--dpi")) { if (!value(10, 600)) return false; o->dpi = int(v); }
        else if (!std::strcmp(a, "--max-pages")) { if (!value(1, 100000)) return false; o->maxPages = int(v); }
        else if (!std::strcmp(a, "--max-input-mb")) { if (!value(1, 1L << 20)) return false; o->maxInputMb = v; }
        else if (!std::strcmp(a, "--memory-mb")) { if (!value(64, 1L << 20)) return false; o->memoryMb = v; }
        else if (!std::strcmp(a, "--cpu-seconds")) { if (!value(1, 86400)) return false; o->cpuSeconds = v; }
        else if (a[0] == '-' || o->file) return false;
        else o->file = a;
    }
    return o->file != nullptr;
}

void limitSelf(const Options &o)
{
    // Gone with the program; no core files, no files written at all.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
    // A library writing a cache file of its own (fontconfig's, most likely)
    // now and then ended the child with SIGXFSZ: it gets an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cpu{rlim_t(o.cpuSeconds), rlim_t(o.cpuSeconds + 1)};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef ZELVAR_RENDER_ASAN
    const rlim_t bytes = rlim_t(o.memoryMb) << 20;
    const rlimit as{bytes, bytes};
    setrlimit(RLIMIT_AS, &as);
#endif
}

bool put(char kind, const QByteArray &payload)
{
    const QByteArray f = frame(kind, payload);
    return std::fwrite(f.constData(), 1, size_t(f.size()), stdout) == size_t(f.size()) && std::fflush(stdout) == 0;
}

int fail(const char *word)
{
    put(ErrorFrame, QByteArray(word));
    return 1;
}

} // namespace

#ifdef ZELVAR_RENDER_ASAN
// Read by ASan before main: the memory limit in the form a sanitized build
// can keep (see above); --memory-mb has no effect there. Leaks are not
// looked for: the child ends after one file, and what Qt PDF leaves at exit
// would turn every read into a failure.
extern "C" const char *__asan_default_options()
{
    return "hard_rss_limit_mb=1536:detect_leaks=0";
}
#endif

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: zelvar-render [--no-pages] [--codes] [--dpi N] [--max-pages N] "
                             "[--max-input-mb N] [--memory-mb N] [--cpu-seconds N] FILE\n");
        return 2;
    }
    limitSelf(o);
    QCoreApplication app(argc, argv);
    if (std::fwrite(Magic, 1, MagicSize, stdout) != size_t(MagicSize))
        return 1;

    QFile file(QString::fromLocal8Bit(o.file));
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrCannotOpen);
    if (file.size() > qint64(o.maxInputMb) << 20)
        return fail(ErrTooLarge);
    const QByteArray bytes = file.readAll();
    file.close();

    zelvar::render::ReadLimits limits;
    limits.dpi = o.dpi;
    limits.maxPages = o.maxPages;
    int pages = 0;
    bool written = true;
    const auto outcome = zelvar::render::readPages(bytes, limits, [&](int, const QImage &image) {
        if (o.pages) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setCompression(1);
            if (!writer.write(image) || !put(PageFrame, png))
                return written = false;
        }
        if (o.codes && !put(CodesFrame, zelvar::render::readCodes(image).join(u'\n').toUtf8()))
            return written = false;
        ++pages;
        return true;
    });
    if (!written)
        return 1;
    using zelvar::render::ReadOutcome;
    switch (outcome) {
    case ReadOutcome::Ok: break;
    case ReadOutcome::UnknownFormat: return fail(ErrUnknownFormat);
    case ReadOutcome::TooManyPages: return fail(ErrTooLarge);
    case ReadOutcome::Damaged:
    case ReadOutcome::Stopped: return fail(ErrDamaged);
    }
    return put(DoneFrame, QByteArray::number(pages)) ? 0 : 1;
}
