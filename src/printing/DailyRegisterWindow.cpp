/*
 * Lets the user pick a day and a folder and has writeDailyRegister make that day's files there.
 * The constructor fills both boxes, with yesterday and the folder last stored in the settings.
 * Confirming checks the day first and the folder second, stores the folder, runs the write and
 * reports the result. The window stays open afterwards, so further days can be written one after
 * another.
 */
#include "printing/DailyRegisterWindow.h"
#include "ui_DailyRegisterWindow.h"

#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "printing/DailyRegister.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/Dates.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace zelvar::printing {

using platform::MessageBox;

DailyRegisterWindow::DailyRegisterWindow(QWidget *parent, const QString &databasePath)
    : QDialog(parent)
    , m_databasePath(databasePath)
    , ui(std::make_unique<Ui::DailyRegisterWindow>())
{
    ui->setupUi(this);
    ui->txtGiorno->setText(formatUserDate(today().addDays(-1)));
    ui->txtCartella->setText(settings::readSetting(QLatin1String(FolderSetting), QString()));
    connect(ui->cmdSfoglia, &QPushButton::clicked, this, &DailyRegisterWindow::cmdSfoglia_Click);
    connect(ui->cmdConferma, &QPushButton::clicked, this, &DailyRegisterWindow::cmdConferma_Click);
    connect(ui->cmdFine, &QPushButton::clicked, this, &QDialog::accept);
    SettaLinguaFormRegistroGiornaliero();
}

// Defaulted here, where the generated ui header is included, because unique_ptr can only delete a
// complete type and the class header merely declares it.
DailyRegisterWindow::~DailyRegisterWindow() = default;

void DailyRegisterWindow::SettaLinguaFormRegistroGiornaliero()
{
    setWindowTitle(titleText(352));
    ui->lblGiorno->setText(text(374));
    ui->lblCartella->setText(text(375));
    ui->chkAllegati->setText(text(846));
    ui->cmdConferma->setText(text(4));
    ui->cmdFine->setText(text(12));
}

void DailyRegisterWindow::cmdSfoglia_Click()
{
    const QString dir = QFileDialog::getExistingDirectory(this, text(375), ui->txtCartella->text());
    // An empty result means the choice was cancelled, and the box then keeps its text.
    if (!dir.isEmpty())
        ui->txtCartella->setText(QDir::toNativeSeparators(dir));
}

bool DailyRegisterWindow::cmdConferma_Click()
{
    const std::optional<QDate> day = parseUserDate(ui->txtGiorno->text());
    if (!day) {
        MessageBox::show(this, text(290), text(291));
        ui->txtGiorno->setFocus();
        return false;
    }
    const QString folder = ui->txtCartella->text();
    // The folder must already exist; a missing one is refused here, not created.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        MessageBox::show(this, text(378) + u' ' + folder, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        ui->txtCartella->setFocus();
        return false;
    }
    // Stored before the write, so the choice is remembered even when writing fails.
    settings::writeSetting(QLatin1String(FolderSetting), folder);
    DailyRegisterFiles files;
    QString error;
    bool ok;
    {
        platform::BusyCursor busy;
        ok = writeDailyRegister(m_databasePath, *day, folder, OffsetLingua, &files, &error, ui->chkAllegati->isChecked());
        platform::BusyCursor::restore();
    }
    if (!ok) {
        MessageBox::show(this, text(378) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    QString message = text(376) + u'\n' + files.pdf + u'\n' + files.csv + u'\n' + files.sums;
    if (!files.attachments.isEmpty())
        message += u'\n' + files.attachments;
    // The first copy needs no notice; for copy 2 the message gains a first line ending in "2."
    // above the file names.
    if (files.copy > 1)
        message = text(377) + u' ' + QString::number(files.copy) + QStringLiteral(".\n") + message;
    MessageBox::show(this, message, text(ProgramTitle), MessageBox::Ok, MessageBox::Information);
    return true;
}

} // namespace zelvar::printing
