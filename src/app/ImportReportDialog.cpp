/*
 * Shows a message and the full text of an import report, and lets the user save that text. The
 * buttons depend on offerOthers, and the dialog's result is the answer: accepted means import the
 * others, rejected means cancel or close. Saving works from the copy in m_report and leaves the
 * dialog open.
 */
#include "app/ImportReportDialog.h"
#include "ui_ImportReportDialog.h"

#include "platform/CommonDialog.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/TextFile.h"

#include <QPushButton>

namespace zelvar {

using platform::MessageBox;

ImportReportDialog::ImportReportDialog(QWidget *parent, const QString &message, const QString &report,
                                       bool offerOthers)
    : QDialog(parent)
    , m_report(report)
    , ui(std::make_unique<Ui::ImportReportDialog>())
{
    ui->setupUi(this);
    setWindowTitle(text(593));
    ui->lblMessaggio->setText(message);
    ui->txtRapporto->setPlainText(report);
    // ActionRole triggers neither accepted nor rejected, so this button needs its own connection
    // below.
    QPushButton *save = ui->buttons->addButton(text(592), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("cmdSalvaRapporto"));
    if (offerOthers) {
        ui->buttons->addButton(text(591), QDialogButtonBox::AcceptRole)
            ->setObjectName(QStringLiteral("cmdImportaAltre"));
        ui->buttons->addButton(text(5), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cmdAnnulla"));
    } else {
        ui->buttons->addButton(text(605), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cmdChiudi"));
    }
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ImportReportDialog::cmdSalvaRapporto_Click);
}

ImportReportDialog::~ImportReportDialog() = default;

void ImportReportDialog::cmdSalvaRapporto_Click()
{
    platform::CommonDialog file(this);
    file.setDialogTitle(text(593));
    file.setFilter(text(594));
    if (!file.showSave() || file.fileName().isEmpty())
        return;
    QString error;
    // The writer takes lines, so "a\nb" is handed over as two. A failed write is reported and the
    // dialog stays, so another name can be tried.
    if (!settings::writeLines(file.fileName(), m_report.split(u'\n'), &error))
        MessageBox::show(this, text(602) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
}

} // namespace zelvar
