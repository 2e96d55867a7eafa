#pragma once
// Reading a document from outside through the child zelvar-render: the
// child parses and draws, the program receives PNG pages and the codes read
// on them, each frame checked before it is believed. Whatever the file does
// to the child (crash, hang, endless output, lies in the frames) ends as a
// RenderFailure with a message of ours. No widgets: a window runs it on a
// worker thread.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelvar::documents {

enum class RenderFailure {
    None,
    CannotStart,    // the child program is missing or does not start
    CannotOpen,     // the child cannot open the file
    UnknownFormat,
    Damaged,
    TooLarge,       // input or page count beyond the limits
    TimedOut,
    Crashed,        // the child died or stopped without its end frame
    TooMuchOutput,
    Garbled,        // frames that do not follow the protocol
    Cancelled,
};

struct RenderLimits {
    int seconds = 60;                        // wall clock; the child is killed past it
    qint64 maxOutputBytes = qint64(512) << 20;
    int maxPages = 2000;
    int maxSide = 20000;                     // pixels, either side of one page
    qint64 maxPixelsPerPage = 40'000'000;
    int dpi = 150;
    int memoryMb = 1536;
    int maxInputMb = 512;
};

struct RenderedPage {
    int index = 0;
    QImage image;        // null when only codes were asked for
    QStringList codes;   // the texts of the barcodes read on the page
};

struct RenderResult {
    RenderFailure failure = RenderFailure::None;
    QList<RenderedPage> pages;
    bool ok() const { return failure == RenderFailure::None; }
};

// What the user is told, in the current language.
QString renderFailureMessage(RenderFailure failure);

class RenderChild
{
public:
    enum Want { Pages = 1, Codes = 2 };

    // program: the child; tests put stand-ins there.
    explicit RenderChild(QString program = defaultProgram());

    // zelvar-render beside the running program.
    static QString defaultProgram();

    void setLimits(const RenderLimits &limits) { limits_ = limits; }
    const RenderLimits &limits() const { return limits_; }

    // Every page to onPage as soon as it is checked (return false to stop:
    // Cancelled). Pages held by the caller only, so memory is the caller's.
    RenderFailure run(const QString &file, int want, const std::function<bool(const RenderedPage &)> &onPage,
                      const std::function<bool()> &cancelled = {}) const;

    // Every page collected.
    RenderResult render(const QString &file, int want = Pages, const std::function<bool()> &cancelled = {}) const;

private:
    QString program_;
    RenderLimits limits_;
};

} // namespace zelvar::documents
