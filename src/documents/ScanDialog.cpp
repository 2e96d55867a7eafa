/*
 * Lets the user pick a scanner and settings, then scans into one PDF while showing progress. The
 * constructor fills the choices and looks for devices on a worker; scanning stays disabled until
 * devicesFound() reports at least one. startScan() copies the settings and hands them to a second
 * worker job, whose progress and result come back as queued calls on the GUI thread. m_busy,
 * changed only through setBusy(), decides whether a scan may start and whether reject() cancels or
 * closes.
 */
#include "documents/ScanDialog.h"
#include "ui_ScanDialog.h"

#include "platform/Worker.h"
#include "resources/Strings.h"
#include "util/Forms.h"

#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace zelvar::documents {

namespace {

using platform::onWorker;

constexpr int Resolutions[] = {75, 100, 150, 200, 300, 600};
// Must be one of Resolutions: otherwise findData() gives -1, nothing is selected and settings()
// reads a dpi of 0.
constexpr int DefaultResolution = 200;
// A ceiling, not a target: the scan ends sooner when the feeder runs empty after at least one
// page.
constexpr int FeederMaxPages = 500;

} // namespace

ScanDialog::ScanDialog(QWidget *parent, const QString &pdfPath)
    : QDialog(parent), ui(std::make_unique<Ui::ScanDialog>()), m_pdfPath(pdfPath),
      m_scanner(std::make_shared<Scanner>())
{
    ui->setupUi(this);
    applyTexts();
    connect(ui->cmdScan, &QPushButton::clicked, this, &ScanDialog::startScan);
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &ScanDialog::reject);
    ui->cmdScan->setEnabled(false);
    ui->lblStatus->setText(text(739));
    const QPointer<ScanDialog> self(this);
    onWorker([self] {
        ScanFailure failure = ScanFailure::None;
        const QList<ScanDevice> found = Scanner::devices(&failure);
        // Posted to qApp, which outlives the dialog; self is tested only on the GUI thread, where
        // the dialog is destroyed, so it can't vanish between test and call.
        QMetaObject::invokeMethod(qApp, [self, found] {
            if (self)
                self->devicesFound(found);
        }, Qt::QueuedConnection);
    });
    CentraForm(this);
}

ScanDialog::~ScanDialog() = default;

void ScanDialog::applyTexts()
{
    setWindowTitle(text(774));
    ui->lblDevice->setText(text(775));
    ui->lblResolution->setText(text(776));
    ui->lblColour->setText(text(777));
    const QStringList colours = text(778).split(u'|');
    // The item data is the number settings() casts back to ScanSettings::Colour, so the order of
    // the words in the text must follow that enum. value() gives an empty label if a word is
    // absent.
    for (int i = 0; i < 3; ++i)
        ui->cboColour->addItem(colours.value(i), i);
    ui->cboColour->setCurrentIndex(ScanSettings::Gray);
    const QStringList sources = text(779).split(u'|');
    ui->optFlatbed->setText(sources.value(0));
    ui->optFeeder->setText(sources.value(1));
    for (int dpi : Resolutions)
        ui->cboResolution->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    ui->cboResolution->setCurrentIndex(ui->cboResolution->findData(DefaultResolution));
    ui->cmdScan->setText(text(774));
    ui->cmdAnnulla->setText(text(5));
    ui->barProgress->setFormat(text(759).arg(1));
}

void ScanDialog::devicesFound(const QList<ScanDevice> &devices)
{
    ui->cboDevice->clear();
    // The name travels as item data because sane_open() needs it, while the label is only for
    // reading: label "Desk" with name "test:0" shows "Desk (test:0)".
    for (const ScanDevice &d : devices)
        ui->cboDevice->addItem(d.label.isEmpty() ? d.name : d.label + QStringLiteral(" (") + d.name + u')', d.name);
    ui->lblStatus->setText(devices.isEmpty() ? text(765) : QString());
    ui->cmdScan->setEnabled(!devices.isEmpty());
}

ScanSettings ScanDialog::settings() const
{
    ScanSettings s;
    s.device = ui->cboDevice->currentData().toString();
    s.dpi = ui->cboResolution->currentData().toInt();
    s.colour = ScanSettings::Colour(ui->cboColour->currentData().toInt());
    s.feeder = ui->optFeeder->isChecked();
    s.maxPages = s.feeder ? FeederMaxPages : 1;
    return s;
}

void ScanDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : {static_cast<QWidget *>(ui->cboDevice), static_cast<QWidget *>(ui->cboResolution),
                       static_cast<QWidget *>(ui->cboColour), static_cast<QWidget *>(ui->optFlatbed),
                       static_cast<QWidget *>(ui->optFeeder), static_cast<QWidget *>(ui->cmdScan)})
        w->setEnabled(!busy);
}

void ScanDialog::startScan()
{
    // Callers can reach this without the button, so its disabled state is not enough.
    if (m_busy || ui->cboDevice->count() == 0)
        return;
    setBusy(true);
    ui->lblStatus->clear();
    ui->barProgress->setValue(0);
    ui->barProgress->setFormat(text(759).arg(1));
    const QPointer<ScanDialog> self(this);
    const std::shared_ptr<Scanner> scanner = m_scanner;
    // Read here because widgets may be touched only on the GUI thread; the worker gets copies.
    const ScanSettings s = settings();
    const QString path = m_pdfPath;
    onWorker([self, scanner, s, path] {
        const ScanResult r = scanner->scanToPdf(s, path, [self](int page, int percent) {
            QMetaObject::invokeMethod(qApp, [self, page, percent] {
                if (self)
                    self->pageProgress(page, percent);
            }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(qApp, [self, r] {
            if (self)
                self->scanEnded(r);
        }, Qt::QueuedConnection);
    });
}

void ScanDialog::pageProgress(int page, int percent)
{
    // Pages count from 0 in the scanner: page 2 at 40 percent shows as page 3.
    ui->barProgress->setFormat(text(759).arg(page + 1));
    ui->barProgress->setValue(percent);
}

void ScanDialog::scanEnded(const ScanResult &result)
{
    // Stored before accept(), so whoever accept() wakes already finds the outcome in result().
    m_result = result;
    setBusy(false);
    if (result.ok()) {
        accept();
        return;
    }
    ui->lblStatus->setText(scanFailureMessage(result));
}

void ScanDialog::reject()
{
    // Cancel during a scan stops it (at the end of its page) and the dialog
    // stays to say so; otherwise it closes.
    if (m_busy) {
        // m_busy stays set until scanEnded() arrives, so pressing again merely repeats the
        // request.
        m_scanner->cancel();
        return;
    }
    QDialog::reject();
}

} // namespace zelvar::documents
