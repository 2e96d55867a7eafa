/*
 * Runs the reader program as a separate process and turns its output into pages. run() polls the
 * child in short waits, passing what it wrote to FrameReader, which cuts the stream into frames,
 * checks them against the limits and hands whole pages to the callback. A limit passed, a
 * malformed stream, a cancel or the deadline kills the child. render() is the collecting form,
 * which gives all the pages or none.
 */
#include "documents/RenderChild.h"

#include "documents/RenderProtocol.h"
#include "resources/Strings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImageReader>
#include <QProcess>

namespace zelvar::documents {

namespace {

using namespace render;

// Reads the frames as they come and checks each against the limits; the
// first fault decides the outcome.
class FrameReader
{
public:
    // Limits and callback are held by reference and must outlive the reader.
    FrameReader(const RenderLimits &limits, int want, const std::function<bool(const RenderedPage &)> &onPage)
        : limits_(limits), want_(want), onPage_(onPage)
    {
    }

    // Takes more bytes; false once something is wrong (see failure()).
    bool feed(const QByteArray &bytes)
    {
        total_ += bytes.size();
        if (total_ > limits_.maxOutputBytes)
            return fault(RenderFailure::TooMuchOutput);
        buffer_ += bytes;
        while (failure_ == RenderFailure::None && step()) {
        }
        return failure_ == RenderFailure::None;
    }

    // The outcome once the child has ended normally with this exit code.
    RenderFailure finish(int exitCode)
    {
        if (failure_ != RenderFailure::None)
            return failure_;
        // Asked before the exit code: a child that named its error may also end with a non-zero
        // code, which would otherwise read as a crash.
        if (!childError_.isEmpty())
            return childFailure();
        if (!done_ || exitCode != 0)
            return RenderFailure::Crashed;
        flushPage();
        if (failure_ != RenderFailure::None)
            return failure_;
        return buffer_.size() > pos_ ? RenderFailure::Garbled : RenderFailure::None;
    }

    RenderFailure failure() const { return failure_; }

private:
    // Keeps the first failure. A caller may therefore report Garbled after a nested call has
    // already set Cancelled or TooLarge, without hiding it. It returns false so that callers can
    // return it directly.
    bool fault(RenderFailure f)
    {
        if (failure_ == RenderFailure::None)
            failure_ = f;
        return false;
    }

    RenderFailure childFailure() const
    {
        if (childError_ == ErrUnknownFormat)
            return RenderFailure::UnknownFormat;
        if (childError_ == ErrDamaged)
            return RenderFailure::Damaged;
        if (childError_ == ErrTooLarge)
            return RenderFailure::TooLarge;
        if (childError_ == ErrCannotOpen)
            return RenderFailure::CannotOpen;
        return RenderFailure::Garbled;
    }

    // One magic line or one whole frame; false when more bytes are needed.
    bool step()
    {
        const qint64 left = buffer_.size() - pos_;
        if (!magicSeen_) {
            // A short start is awaited as long as it matches the beginning of the magic; the first
            // differing byte fails at once.
            if (left < MagicSize)
                return QByteArray(Magic).startsWith(buffer_.mid(pos_)) ? false : fault(RenderFailure::Garbled);
            if (buffer_.mid(pos_, MagicSize) != QByteArray(Magic, MagicSize))
                return fault(RenderFailure::Garbled);
            pos_ += MagicSize;
            magicSeen_ = true;
            return true;
        }
        if (left < FrameHeaderSize)
            return false;
        const char kind = buffer_.at(pos_);
        const quint32 length = frameLength(buffer_.constData() + pos_);
        // The announced length is checked before any of it is awaited.
        if (qint64(length) > limits_.maxOutputBytes)
            return fault(RenderFailure::TooMuchOutput);
        // Nothing may follow a done or an error frame, not even a frame of a known kind.
        if (done_ || !childError_.isEmpty())
            return fault(RenderFailure::Garbled);
        if (left < FrameHeaderSize + qint64(length))
            return false;
        const QByteArray payload = buffer_.mid(pos_ + FrameHeaderSize, length);
        pos_ += FrameHeaderSize + length;
        compact();
        return take(kind, payload);
    }

    // Consumed bytes are removed once they pass 1 MiB rather than after each frame, which would
    // move the rest of the buffer every time.
    void compact()
    {
        if (pos_ > (1 << 20)) {
            buffer_.remove(0, pos_);
            pos_ = 0;
        }
    }

    // The order expected depends on want_. With pages and codes, each page frame is followed by
    // exactly one codes frame; with codes alone, each codes frame makes a page without an image;
    // with pages alone, a codes frame is a fault.
    bool take(char kind, const QByteArray &payload)
    {
        switch (kind) {
        case PageFrame: {
            if (!(want_ & RenderChild::Pages) || !flushPage())
                return fault(RenderFailure::Garbled);
            QImage image;
            if (!decodePng(payload, &image))
                return false;
            // pages_ counts the pages handed over so far, so it is the 0-based index of this one;
            // flushPage() has to come first.
            pending_ = RenderedPage{pages_, image, {}};
            hasPending_ = true;
            codesTaken_ = false;
            return true;
        }
        case CodesFrame: {
            if (!(want_ & RenderChild::Codes))
                return fault(RenderFailure::Garbled);
            if (!(want_ & RenderChild::Pages)) {
                if (!flushPage())
                    return false;
                pending_ = RenderedPage{pages_, {}, {}};
                hasPending_ = true;
            } else if (!hasPending_ || codesTaken_) {
                return fault(RenderFailure::Garbled);
            }
            codesTaken_ = true;
            const QString text = QString::fromUtf8(payload);
            if (!text.isEmpty())
                pending_.codes = text.split(u'\n');
            return true;
        }
        case ErrorFrame:
            childError_ = payload.left(32);
            return true;
        case DoneFrame: {
            // The last page is still pending here and must be counted before the total is
            // compared.
            if (!flushPage())
                return false;
            bool ok = false;
            const int count = payload.toInt(&ok);
            if (!ok || count != pages_)
                return fault(RenderFailure::Garbled);
            done_ = true;
            return true;
        }
        default:
            return fault(RenderFailure::Garbled);
        }
    }

    // Hands the page over once it is whole (its codes came, if asked for).
    bool flushPage()
    {
        if (!hasPending_)
            return true;
        if ((want_ & RenderChild::Codes) && !codesTaken_)
            return fault(RenderFailure::Garbled);
        hasPending_ = false;
        // Counted before the callback: with a limit of 3, the fourth page fails and is not handed
        // over.
        if (++pages_ > limits_.maxPages)
            return fault(RenderFailure::TooLarge);
        if (onPage_ && !onPage_(pending_))
            return fault(RenderFailure::Cancelled);
        pending_ = {};
        return true;
    }

    bool decodePng(const QByteArray &png, QImage *image)
    {
        QBuffer b;
        b.setData(png);
        b.open(QIODevice::ReadOnly);
        QImageReader reader(&b, "png");
        reader.setDecideFormatFromContent(false);
        // The size comes from the PNG header, so an oversized image is refused before its pixels
        // are decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > limits_.maxSide || size.height() > limits_.maxSide
            || qint64(size.width()) * size.height() > limits_.maxPixelsPerPage)
            return fault(RenderFailure::Garbled);
        if (!reader.read(image) || image->size() != size)
            return fault(RenderFailure::Garbled);
        return true;
    }

    const RenderLimits &limits_;
    const int want_;
    const std::function<bool(const RenderedPage &)> &onPage_;
    QByteArray buffer_;
    // Start of the bytes in buffer_ that are not yet consumed.
    qint64 pos_ = 0;
    qint64 total_ = 0;
    bool magicSeen_ = false;
    bool done_ = false;
    QByteArray childError_;
    RenderedPage pending_;
    bool hasPending_ = false;
    bool codesTaken_ = false;
    int pages_ = 0;
    RenderFailure failure_ = RenderFailure::None;
};

} // namespace

QString renderFailureMessage(RenderFailure failure)
{
    switch (failure) {
    case RenderFailure::None: return {};
    case RenderFailure::CannotStart: return text(730);
    case RenderFailure::CannotOpen: return text(731);
    case RenderFailure::UnknownFormat: return text(732);
    case RenderFailure::Damaged: return text(733);
    case RenderFailure::TooLarge: return text(734);
    case RenderFailure::TimedOut: return text(735);
    case RenderFailure::Crashed:
    // A child that crashed and one that wrote nonsense give the user the same message.
    case RenderFailure::Garbled: return text(736);
    case RenderFailure::TooMuchOutput: return text(737);
    case RenderFailure::Cancelled: return text(738);
    }
    return {};
}

RenderChild::RenderChild(QString program)
    : program_(std::move(program))
{
}

QString RenderChild::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zelvar-render");
}

// Blocks until the child has ended or been killed, and calls onPage on the calling thread. Pages
// go out as they come, so some may have been delivered before a failure is returned; onPage
// returning false ends the run as Cancelled.
RenderFailure RenderChild::run(const QString &file, int want, const std::function<bool(const RenderedPage &)> &onPage,
                               const std::function<bool()> &cancelled) const
{
    QStringList args;
    if (!(want & Pages))
        args << QStringLiteral("--no-pages");
    if (want & Codes)
        args << QStringLiteral("--codes");
    args << QStringLiteral("--dpi") << QString::number(limits_.dpi)
         << QStringLiteral("--max-pages") << QString::number(limits_.maxPages)
         << QStringLiteral("--max-input-mb") << QString::number(limits_.maxInputMb)
         << QStringLiteral("--memory-mb") << QString::number(limits_.memoryMb)
         // A second guard for a child past its deadline that the kill
         // below somehow missed; later than the deadline, so that a hang
         // reads as one.
         << QStringLiteral("--cpu-seconds") << QString::number(limits_.seconds + 2)
         // A name starting with '-' must not read as an option.
         << QDir::current().absoluteFilePath(file);

    QProcess child;
    child.setProgram(program_);
    child.setArguments(args);
    child.setStandardInputFile(QProcess::nullDevice());
    // The child's error output goes to this process's own, which keeps its messages out of the
    // frames on standard output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Begun before the start, so the time the child takes to start counts against its limit.
    const QDeadlineTimer deadline(qint64(limits_.seconds) * 1000);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(qMax<qint64>(1000, deadline.remainingTime())))
        return RenderFailure::CannotStart;

    FrameReader reader(limits_, want, onPage);
    auto stop = [&child](RenderFailure f) {
        child.kill();
        child.waitForFinished(5000);
        return f;
    };
    for (;;) {
        if (cancelled && cancelled())
            return stop(RenderFailure::Cancelled);
        if (deadline.hasExpired())
            return stop(RenderFailure::TimedOut);
        // Taken before the read: a child that ends in between leaves output behind, and the loop
        // stops only when it was already gone and a read came back empty.
        const bool running = child.state() != QProcess::NotRunning;
        // At most 100 ms, so a cancel is noticed soon; at least 1, since a negative timeout would
        // wait without end.
        if (running)
            child.waitForReadyRead(int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime()))));
        const QByteArray bytes = child.readAllStandardOutput();
        if (!bytes.isEmpty() && !reader.feed(bytes))
            return stop(reader.failure());
        if (!running && bytes.isEmpty())
            break;
    }
    child.waitForFinished(1000);
    if (child.exitStatus() != QProcess::NormalExit)
        return reader.failure() != RenderFailure::None ? reader.failure() : RenderFailure::Crashed;
    return reader.finish(child.exitCode());
}

RenderResult RenderChild::render(const QString &file, int want, const std::function<bool()> &cancelled) const
{
    RenderResult result;
    result.failure = run(file, want, [&result](const RenderedPage &p) {
        result.pages << p;
        return true;
    }, cancelled);
    // Pages received before a failure are dropped, so a caller does not take a part of a file for
    // the whole.
    if (!result.ok())
        result.pages.clear();
    return result;
}

} // namespace zelvar::documents
