#pragma once
// The report of an Access import: what came of it, the rows refused and
// why, Save as a text file, and for refused rows the choice to import the
// others.

#include <QDialog>

#include <memory>

namespace Ui { class ImportReportDialog; }

namespace zelvar {

class ImportReportDialog : public QDialog
{
    Q_OBJECT
public:
    // offerOthers: Import the others and Cancel in place of Close.
    ImportReportDialog(QWidget *parent, const QString &message, const QString &report, bool offerOthers);
    ~ImportReportDialog() override;

    void cmdSalvaRapporto_Click();

private:
    QString m_report;
    std::unique_ptr<Ui::ImportReportDialog> ui;
};

} // namespace zelvar
