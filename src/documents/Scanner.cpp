#include "documents/Scanner.h"

#include "resources/Strings.h"

#include "documents/PagesPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QThread>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvar::documents {

namespace {

// SANE keeps global state: one session at a time in the process.
std::mutex g_sane;

// A page as the program will hold it: 600 dpi A4 in colour is about 100 MB.
constexpr qint64 MaxPageBytes = qint64(400) << 20;

struct Session {
    Session()
    {
        SANE_Int version = 0;
        ok = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    ~Session()
    {
        if (ok)
            sane_exit();
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    bool ok = false;
};

struct Device {
    SANE_Handle handle = nullptr;
    ~Device()
    {
        if (handle) {
            sane_cancel(handle);
            sane_close(handle);
        }
    }
};

// The threads of this process, by id.
QSet<QString> processThreads()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// A backend that reads through a thread of its own (SANE's test backend
// among them) stops it with an asynchronous pthread_cancel inside the read
// that hands over the page's last bytes, even when the thread is only
// finishing: killed there, it can die holding a lock of the C library, and
// the next thread the program starts waits for ever. So the last TailBytes
// of a page are read only once the threads the page started are gone,
// which they are as soon as the rest is in the pipe; a second at most.
constexpr qint64 TailBytes = 4096; // no pipe holds less

void awaitPageThreads(const QSet<QString> &before)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1000) {
        const QSet<QString> now = processThreads();
        if (QSet<QString>(now).subtract(before).isEmpty())
            return;
        QThread::msleep(2);
    }
}

QString saneWords(SANE_Status status)
{
    return QString::fromLocal8Bit(sane_strstatus(status));
}

int optionIndex(SANE_Handle h, const char *name)
{
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, i);
        if (d && d->name && qstrcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)
            && SANE_OPTION_IS_SETTABLE(d->cap))
            return i;
    }
    return -1;
}

QStringList stringChoices(const SANE_Option_Descriptor *d)
{
    QStringList out;
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const *s = d->constraint.string_list; s && *s; ++s)
            out << QString::fromLatin1(*s);
    return out;
}

// The first choice of the device whose name contains one of the words.
std::optional<QString> pickChoice(SANE_Handle h, int index, const QStringList &words)
{
    const QStringList choices = stringChoices(sane_get_option_descriptor(h, index));
    for (const QString &w : words)
        for (const QString &c : choices)
            if (c.contains(w, Qt::CaseInsensitive))
                return c;
    return std::nullopt;
}

bool setString(SANE_Handle h, int index, const QString &value)
{
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, index);
    QByteArray v = value.toLatin1();
    v.resize(qMax<qsizetype>(v.size() + 1, d->size), '\0');
    return sane_control_option(h, index, SANE_ACTION_SET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD;
}

// Sets the resolution (a whole number or SANE's fixed point) and reads back
// what the device took.
int setResolution(SANE_Handle h, int dpi)
{
    const int index = optionIndex(h, SANE_NAME_SCAN_RESOLUTION);
    if (index < 0)
        return dpi;
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, index);
    const bool fixed = d->type == SANE_TYPE_FIXED;
    SANE_Word v = fixed ? SANE_FIX(double(dpi)) : SANE_Word(dpi);
    sane_control_option(h, index, SANE_ACTION_SET_VALUE, &v, nullptr);
    if (sane_control_option(h, index, SANE_ACTION_GET_VALUE, &v, nullptr) != SANE_STATUS_GOOD)
        return dpi;
    const int taken = fixed ? int(std::lround(SANE_UNFIX(v))) : int(v);
    return taken > 0 ? taken : dpi;
}

ScanFailure failureOf(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_CANCELLED: return ScanFailure::Cancelled;
    case SANE_STATUS_NO_DOCS: return ScanFailure::FeederEmpty;
    case SANE_STATUS_JAMMED: return ScanFailure::Jammed;
    case SANE_STATUS_COVER_OPEN: return ScanFailure::CoverOpen;
    case SANE_STATUS_NO_MEM: return ScanFailure::TooLarge;
    default: return ScanFailure::DeviceError;
    }
}

// The frame's bytes as an image; null for a layout the program does not take.
QImage imageOf(const QByteArray &data, const SANE_Parameters &p)
{
    const int lines = int(data.size() / p.bytes_per_line);
    const int w = p.pixels_per_line;
    const auto *src = reinterpret_cast<const uchar *>(data.constData());
    if (lines <= 0 || w <= 0)
        return {};
    QImage img;
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        if (p.bytes_per_line < (w + 7) / 8)
            return {};
        img = QImage(w, lines, QImage::Format_Mono);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // SANE: a set bit is black
    } else if (p.format == SANE_FRAME_GRAY && (p.depth == 8 || p.depth == 16)) {
        if (p.bytes_per_line < w * p.depth / 8)
            return {};
        img = QImage(w, lines, p.depth == 8 ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16);
    } else if (p.format == SANE_FRAME_RGB && (p.depth == 8 || p.depth == 16)) {
        if (p.bytes_per_line < w * 3 * p.depth / 8)
            return {};
        img = QImage(w, lines, p.depth == 8 ? QImage::Format_RGB888 : QImage::Format_RGBX64);
    } else {
        return {};
    }
    if (img.isNull())
        return {};
    const int rowBytes = p.format == SANE_FRAME_RGB && p.depth == 16 ? w * 6 : int(img.bytesPerLine());
    for (int y = 0; y < lines; ++y) {
        const uchar *row = src + qint64(y) * p.bytes_per_line;
        if (p.format == SANE_FRAME_RGB && p.depth == 16) {
            // Three 16-bit samples a pixel, in the host's order; Qt wants four.
            auto *dst = reinterpret_cast<quint16 *>(img.scanLine(y));
            const auto *s16 = reinterpret_cast<const quint16 *>(row);
            for (int x = 0; x < w; ++x) {
                dst[4 * x] = s16[3 * x];
                dst[4 * x + 1] = s16[3 * x + 1];
                dst[4 * x + 2] = s16[3 * x + 2];
                dst[4 * x + 3] = 0xffff;
            }
        } else {
            memcpy(img.scanLine(y), row, size_t(qMin<qint64>(rowBytes, p.bytes_per_line)));
        }
    }
    return img;
}

} // namespace

QString scanFailureMessage(const ScanResult &r)
{
    QString m;
    switch (r.failure) {
    case ScanFailure::None: return {};
    case ScanFailure::NoDevice: m = text(765); break;
    case ScanFailure::CannotOpen: m = text(766); break;
    case ScanFailure::NoFeeder: m = text(767); break;
    case ScanFailure::FeederEmpty: m = text(768); break;
    case ScanFailure::Jammed: m = text(769); break;
    case ScanFailure::CoverOpen: m = text(770); break;
    case ScanFailure::DeviceError: m = text(771); break;
    case ScanFailure::TooLarge: m = text(772); break;
    case ScanFailure::Cancelled: return text(738);
    case ScanFailure::WriteFailed: m = text(773); break;
    }
    return r.detail.isEmpty() ? m : m + QStringLiteral(" (") + r.detail + u')';
}

QList<ScanDevice> Scanner::devices(ScanFailure *failure)
{
    const std::lock_guard lock(g_sane);
    QList<ScanDevice> out;
    Session session;
    const SANE_Device **list = nullptr;
    if (session.ok && sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list) {
        for (const SANE_Device **d = list; *d; ++d) {
            const QString vendor = QString::fromLocal8Bit((*d)->vendor), model = QString::fromLocal8Bit((*d)->model);
            out << ScanDevice{QString::fromLocal8Bit((*d)->name), QString(vendor + u' ' + model).trimmed()};
        }
    }
    if (failure)
        *failure = out.isEmpty() ? ScanFailure::NoDevice : ScanFailure::None;
    return out;
}

ScanResult Scanner::scanToPdf(const ScanSettings &s, const QString &pdfPath,
                              const std::function<void(int, int)> &progress)
{
    // A cancel that comes before the worker got here counts; once the scan
    // is over the scanner is ready for the next one.
    struct Rearm {
        std::atomic<bool> &flag;
        ~Rearm() { flag = false; }
    } rearm{cancelled_};
    const std::lock_guard lock(g_sane);
    ScanResult result;
    Session session;
    if (!session.ok) {
        result.failure = ScanFailure::NoDevice;
        return result;
    }
    Device dev;
    const SANE_Status opened = sane_open(s.device.toLocal8Bit().constData(), &dev.handle);
    if (opened != SANE_STATUS_GOOD) {
        dev.handle = nullptr;
        result.failure = s.device.isEmpty() ? ScanFailure::NoDevice : ScanFailure::CannotOpen;
        result.detail = saneWords(opened);
        return result;
    }
    SANE_Handle h = dev.handle;

    static const QStringList modes[] = {{QStringLiteral("Lineart"), QStringLiteral("Binary"), QStringLiteral("Black")},
                                        {QStringLiteral("Gray"), QStringLiteral("Grey")},
                                        {QStringLiteral("Color"), QStringLiteral("Colour")}};
    if (const int mode = optionIndex(h, SANE_NAME_SCAN_MODE); mode >= 0)
        if (const auto choice = pickChoice(h, mode, modes[s.colour]))
            setString(h, mode, *choice);
    const int source = optionIndex(h, SANE_NAME_SCAN_SOURCE);
    if (s.feeder) {
        const auto adf = source < 0 ? std::nullopt
            : pickChoice(h, source, {QStringLiteral("ADF"), QStringLiteral("Feeder"), QStringLiteral("Automatic")});
        if (!adf || !setString(h, source, *adf)) {
            result.failure = ScanFailure::NoFeeder;
            return result;
        }
    } else if (source >= 0) {
        if (const auto flatbed = pickChoice(h, source, {QStringLiteral("Flatbed")}))
            setString(h, source, *flatbed);
    }
    const int dpi = setResolution(h, s.dpi);

    // Dropped on a failure: nothing is left at the path.
    auto pdf = std::make_unique<PagesPdf>(pdfPath);
    auto fail = [&](ScanFailure f, const QString &detail = {}) {
        pdf.reset();
        result.failure = f;
        result.detail = detail;
        return result;
    };

    QByteArray chunk(64 * 1024, '\0');
    for (int page = 0; page < qMax(1, s.maxPages); ++page) {
        if (cancelled_)
            return fail(ScanFailure::Cancelled);
        const QSet<QString> threadsBefore = processThreads();
        const SANE_Status started = sane_start(h);
        if (started == SANE_STATUS_NO_DOCS && s.feeder && page > 0)
            break; // the feeder has run empty: the pile is done
        if (started != SANE_STATUS_GOOD)
            return fail(failureOf(started), saneWords(started));
        SANE_Parameters p{};
        if (sane_get_parameters(h, &p) != SANE_STATUS_GOOD || !p.last_frame || p.bytes_per_line <= 0
            || p.pixels_per_line <= 0)
            return fail(ScanFailure::DeviceError);
        const qint64 expected = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines : -1;
        if (expected > MaxPageBytes)
            return fail(ScanFailure::TooLarge);
        QByteArray data;
        if (expected > 0)
            data.reserve(expected);
        for (;;) {
            // A cancel waits for the end of the page: backends that read
            // through a thread of their own (SANE's test backend among
            // them) stop it mid-page with pthread_cancel, which can leave a
            // lock of the C library held and the program stuck at exit.
            if (cancelled_)
                data.clear();
            SANE_Int want = SANE_Int(chunk.size());
            if (expected > 0 && !cancelled_) {
                const qint64 left = expected - data.size();
                if (left > TailBytes)
                    want = SANE_Int(qMin<qint64>(want, left - TailBytes));
                else
                    awaitPageThreads(threadsBefore);
            }
            SANE_Int got = 0;
            const SANE_Status st = sane_read(h, reinterpret_cast<SANE_Byte *>(chunk.data()), want, &got);
            if (st == SANE_STATUS_EOF)
                break;
            if (st != SANE_STATUS_GOOD)
                return fail(failureOf(st), saneWords(st));
            data.append(chunk.constData(), qMax(0, qMin<SANE_Int>(got, want)));
            if (data.size() > MaxPageBytes) {
                sane_cancel(h);
                return fail(ScanFailure::TooLarge);
            }
            if (progress && expected > 0 && !cancelled_)
                progress(page, int(qMin<qint64>(99, data.size() * 100 / expected)));
        }
        if (cancelled_)
            return fail(ScanFailure::Cancelled);
        const QImage image = imageOf(data, p);
        if (image.isNull())
            return fail(ScanFailure::DeviceError);
        if (!pdf->addPage(image, dpi))
            return fail(ScanFailure::WriteFailed);
        ++result.pages;
        if (progress)
            progress(page, 100);
    }
    if (result.pages == 0)
        return fail(ScanFailure::FeederEmpty);
    QString error;
    if (!pdf->finish(&error))
        return fail(ScanFailure::WriteFailed, error);
    return result;
}

} // namespace zelvar::documents
