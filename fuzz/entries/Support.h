#pragma once
// Shared pieces of the fuzz entry points. Each entry is one inline function
// taking the raw input, so the libFuzzer drivers in fuzz/ and the replay test
// in tests/fuzzregress run exactly the same code on the same bytes.

#include <QByteArray>
#include <QDir>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zelvar::fuzz {

// Called when an entry finds one of its properties broken. The drivers
// abort, so that libFuzzer keeps the input; the replay test records it.
void propertyBroken(const char *what, const char *file, int line);

inline QString utf8Text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The three date orders the program meets: day-month-year (Italian),
// month-day-year (US English), year-month-day (Japanese).
inline const QLocale &testLocale(int i)
{
    static const QLocale locales[3] = {QLocale(QLocale::Italian, QLocale::Italy),
                                       QLocale(QLocale::English, QLocale::UnitedStates),
                                       QLocale(QLocale::Japanese, QLocale::Japan)};
    return locales[i % 3];
}

// A scratch folder for the whole run of the process.
inline const QString &scratchDir()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelvar-fuzz-XXXXXX"));
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

} // namespace zelvar::fuzz

#define ZF_CHECK(cond)                                                                             \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::zelvar::fuzz::propertyBroken(#cond, __FILE__, __LINE__);                             \
    } while (0)
