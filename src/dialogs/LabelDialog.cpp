/*
 * Lets the user pick a label size, a place on the sheet and an office name, then prints the label
 * or writes it as a PDF. The constructor fills the form from the stored size and the working
 * directory's office name. From then on the widgets hold the choices, and preset(), position() and
 * content() read them afresh at each call. printNow() stores the office name and size first, then
 * takes the PDF or printer path; a false result leaves the dialog open for another try.
 */
#include "dialogs/LabelDialog.h"
#include "ui_LabelDialog.h"

#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/OfficeName.h"
#include "settings/SettingsStore.h"
#include "util/Dates.h"
#include "util/Forms.h"

#include <QPrinter>
#include <QPushButton>

namespace zelvar {

using platform::MessageBox;

namespace {
// The size last printed, per user: one office, one kind of label.
const QString PresetSetting = QStringLiteral("FormatoEtichetta");
}

LabelDialog::LabelDialog(QWidget *parent, const documents::EntryCode &code, const QDate &date, const QString &workDir)
    : QDialog(parent), ui(std::make_unique<Ui::LabelDialog>()), m_code(code), m_date(date), m_workDir(workDir),
      m_CommonDialog1(this)
{
    ui->setupUi(this);
    applyTexts();
    // A missing or non-numeric setting becomes 0, and qBound pulls a stale index back into the
    // list: with 5 presets, a stored 9 selects index 4.
    const int last = settings::readSetting(PresetSetting, QStringLiteral("0")).toInt();
    ui->cboPreset->setCurrentIndex(qBound(0, last, ui->cboPreset->count() - 1));
    ui->txtOffice->setText(settings::readOfficeName(workDir));
    // Called by hand because the signal is connected only on the next line, so restoring the index
    // above does not trigger it.
    presetChanged();
    connect(ui->cboPreset, &QComboBox::currentIndexChanged, this, &LabelDialog::presetChanged);
    connect(ui->cmdStampa, &QPushButton::clicked, this, [this] {
        if (printNow())
            accept();
    });
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &QDialog::reject);
    CentraForm(this);
}

// Defaulted here, where ui_LabelDialog.h is included: unique_ptr needs the complete
// Ui::LabelDialog to delete it.
LabelDialog::~LabelDialog() = default;

void LabelDialog::applyTexts()
{
    setWindowTitle(text(743));
    ui->lblEntry->setText(text(740).arg(m_code.number).arg(m_code.year) + QStringLiteral(" – ")
                          + text(m_code.direction == 2 ? 742 : 741) + QStringLiteral(" – ") + formatUserDate(m_date));
    ui->lblPreset->setText(text(745));
    ui->lblPosition->setText(text(746));
    ui->lblOffice->setText(text(747));
    ui->lblTarget->setText(text(755));
    ui->optPrinter->setText(text(748));
    ui->optPdf->setText(text(749));
    ui->cmdStampa->setText(text(27));
    ui->cmdAnnulla->setText(text(5));
    ui->cboPreset->clear();
    for (const printing::LabelPreset p : printing::labelPresets())
        ui->cboPreset->addItem(printing::labelPresetName(p), int(p));
}

void LabelDialog::presetChanged()
{
    const int places = printing::labelSheet(preset()).positions();
    // Lowering the maximum also lowers the current value: position 10 becomes 8 on a sheet with 8
    // places.
    ui->spnPosition->setMaximum(places);
    ui->spnPosition->setEnabled(places > 1);
    ui->lblPosition->setEnabled(places > 1);
}

printing::LabelPreset LabelDialog::preset() const
{
    return printing::LabelPreset(ui->cboPreset->currentData().toInt());
}

int LabelDialog::position() const
{
    // A disabled box means a single place, hence position 1.
    return ui->spnPosition->isEnabled() ? ui->spnPosition->value() : 1;
}

printing::LabelContent LabelDialog::content() const
{
    return {m_code, m_date, ui->txtOffice->text().trimmed()};
}

bool LabelDialog::printNow()
{
    const printing::LabelContent label = content();
    QString error;
    // Written only when the trimmed name differs from the stored one. A failed write just warns,
    // and the label is still printed with the new name.
    if (label.office != settings::readOfficeName(m_workDir) && !settings::writeOfficeName(m_workDir, label.office, &error))
        MessageBox::show(this, text(756).arg(error), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
    // Stores the list index, not the preset's value, so reordering labelPresets() changes what a
    // saved setting selects. It is kept even if the user cancels below.
    settings::writeSetting(PresetSetting, QString::number(ui->cboPreset->currentIndex()));

    if (ui->optPdf->isChecked()) {
        m_CommonDialog1.setDialogTitle(text(750));
        m_CommonDialog1.setFilter(text(751));
        m_CommonDialog1.setFileName(m_code.text() + QStringLiteral(".pdf"));
        if (!m_CommonDialog1.showSave())
            return false;
        QString path = m_CommonDialog1.fileName();
        if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            path += QStringLiteral(".pdf");
        if (!printing::writeLabelPdf(path, preset(), position(), label, &error)) {
            MessageBox::show(this, error, text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
            return false;
        }
        return true;
    }
    QPrinter printer(QPrinter::HighResolution);
    // Puts the origin at the paper's corner instead of the printable area's.
    printer.setFullPage(true);
    if (!m_CommonDialog1.showPrinter(&printer))
        return false;
    if (!printing::printLabel(printer, preset(), position(), label)) {
        MessageBox::show(this, text(757), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
        return false;
    }
    return true;
}

} // namespace zelvar
