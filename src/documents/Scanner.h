#pragma once
// Scanning through SANE into one PDF: a device, a resolution, a colour
// mode, flatbed or feeder. The calls block (a network scanner may take its
// time to answer): run them on a worker thread; cancel() may be called from
// any thread and takes effect at the end of the page being read. No widgets.
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace zelvar::documents {

struct ScanDevice {
    QString name;     // what SANE opens, e.g. "test:0"
    QString label;    // vendor and model, for the user
};

struct ScanSettings {
    enum Colour { Lineart, Gray, Color };
    QString device;
    int dpi = 200;
    Colour colour = Gray;
    bool feeder = false;
    // Flatbed: this many passes. Feeder: until it is empty, at most this many.
    int maxPages = 1;
};

enum class ScanFailure {
    None,
    NoDevice,       // SANE knows no scanner
    CannotOpen,     // the chosen one does not open (gone, busy, no permission)
    NoFeeder,       // a feeder was asked for on a flatbed-only scanner
    FeederEmpty,    // nothing in the feeder
    Jammed,
    CoverOpen,
    DeviceError,
    TooLarge,       // a page beyond what the program takes in memory
    Cancelled,
    WriteFailed,    // the PDF could not be written
};

struct ScanResult {
    ScanFailure failure = ScanFailure::None;
    int pages = 0;
    QString detail;   // SANE's own words, where it gave any
    bool ok() const { return failure == ScanFailure::None; }
};

QString scanFailureMessage(const ScanResult &result);

class Scanner
{
public:
    // The scanners SANE finds; *failure NoDevice when there is none.
    static QList<ScanDevice> devices(ScanFailure *failure = nullptr);

    // Scans into a PDF at pdfPath, one page a sheet at the scanner's
    // resolution. progress(page, percent of that page) on the calling
    // thread. On any failure no file is left at pdfPath.
    ScanResult scanToPdf(const ScanSettings &settings, const QString &pdfPath,
                         const std::function<void(int page, int percent)> &progress = {});

    // Also before the scan has begun on its worker.
    void cancel() { cancelled_ = true; }

private:
    std::atomic<bool> cancelled_{false};
};

} // namespace zelvar::documents
