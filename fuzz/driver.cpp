// libFuzzer driver: one executable per entry (ZELVAR_FUZZ_ENTRY names it).

#include "entries/AllEntries.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

void zelvar::fuzz::propertyBroken(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "zelvar fuzz: property broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Scratch files on a memory file system when there is one: the ini
    // entry writes three files per input.
    if (qEnvironmentVariableIsEmpty("TMPDIR") && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    // Kept for the whole run: the SQL driver and the locale data need it.
    new QCoreApplication(*argc, *argv);
    QLocale::setDefault(zelvar::fuzz::testLocale(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zelvar::fuzz::ZELVAR_FUZZ_ENTRY(data, size);
    return 0;
}
