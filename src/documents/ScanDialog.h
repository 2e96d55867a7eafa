#pragma once
// "Scan…": choose a scanner and how to scan, watch the pages come, cancel.
// The pages go into one PDF at the path the caller gives. SANE runs on a
// worker thread, so a slow or silent scanner never freezes the window.
#include "documents/Scanner.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ScanDialog;
}

namespace zelvar::documents {

class ScanDialog : public QDialog
{
    Q_OBJECT
public:
    ScanDialog(QWidget *parent, const QString &pdfPath);
    ~ScanDialog() override;

    ScanSettings settings() const;
    bool busy() const { return m_busy; }
    const ScanResult &result() const { return m_result; }

    // Starts the scan with the chosen settings (the Scan button).
    void startScan();

    void reject() override;

private:
    void applyTexts();
    void devicesFound(const QList<ScanDevice> &devices);
    void pageProgress(int page, int percent);
    void scanEnded(const ScanResult &result);
    void setBusy(bool busy);

    std::unique_ptr<Ui::ScanDialog> ui;
    QString m_pdfPath;
    // Shared with the worker, which may outlive a dialog closed mid-page.
    std::shared_ptr<Scanner> m_scanner;
    ScanResult m_result;
    bool m_busy = false;
};

} // namespace zelvar::documents
