#pragma once
// One preview, print or PDF run of the print-list dialog: the staging copy of
// the descriptions through a connection of its own (with its Retry/Cancel
// loops), the template for the direction and language, the date formula,
// and the list drawn by our report engine on the chosen destination.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPrinter;
class QWidget;

namespace zelvar::printing {

// Numbered as the old report control numbered them; Pdf is ours.
enum class Destination { Preview = 0, Printer = 1, Pdf = 2 };

struct RunRequest {
    QString databasePath;  // the dialog's register database path
    bool incoming = true;  // opt1 selected
    QString fromText;      // txtDaData as typed
    QString toText;        // txtAData as typed
    Destination destination = Destination::Preview;
    QPrinter *printer = nullptr; // chosen in printer set-up; null: the system's default printer
    QString pdfPath;             // Pdf: the file to write
};

// What a run handed to the report engine (kept for tests).
struct RunRecord {
    QString templateName;  // bare name
    QString templatePath;  // where it was found
    QString title;         // report window title
    int destination = -1;
    QString formula;       // the program's selection formula
    QStringList headings;
    std::vector<QStringList> rows; // as they print
    int pages = 0;                 // pages drawn (0 when nothing was drawn)
};

class ReportRun
{
public:
    static constexpr const char *StagingStatement = "update Zelvarino set AppoggioPerStampaNote = Descrizione";

    // True when the list reached its destination.
    static bool run(QWidget *parent, const RunRequest &request);

    // Test seam: with capture on, preview and printer runs stop where the
    // window would open or the printer would start, after recording what
    // they would show. PDF runs always write their file.
    static void setCaptureForTests(bool on);
    static std::optional<RunRecord> lastRun();
    static void clearLastRun();
};

} // namespace zelvar::printing
