#include "printing/DailyRegisterWindow.h"

#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "printing/DailyRegister.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/Dates.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvar::printing {

using platform::MessageBox;

DailyRegisterWindow::DailyRegisterWindow(QWidget *parent, const QString &databasePath)
    : QDialog(parent)
    , m_databasePath(databasePath)
{
    setObjectName(QStringLiteral("DailyRegisterWindow"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_day = new QLineEdit(this);
    m_day->setObjectName(QStringLiteral("txtGiorno"));
    m_day->setMaxLength(10);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("txtCartella"));
    m_browse = new QPushButton(QStringLiteral("…"), this);
    m_browse->setObjectName(QStringLiteral("cmdSfoglia"));
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_browse);
    auto *lblDay = new QLabel(this);
    lblDay->setObjectName(QStringLiteral("lblGiorno"));
    auto *lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblCartella"));
    lblDay->setBuddy(m_day);
    lblFolder->setBuddy(m_folder);
    form->addRow(lblDay, m_day);
    form->addRow(lblFolder, folderRow);
    m_copies = new QCheckBox(this);
    m_copies->setObjectName(QStringLiteral("chkAllegati"));
    form->addRow(QString(), m_copies);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("cmdConferma"));
    m_confirm->setDefault(true);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("cmdFine"));
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    m_day->setText(formatUserDate(today().addDays(-1)));
    m_folder->setText(settings::readSetting(QLatin1String(FolderSetting), QString()));
    connect(m_browse, &QPushButton::clicked, this, &DailyRegisterWindow::cmdSfoglia_Click);
    connect(m_confirm, &QPushButton::clicked, this, &DailyRegisterWindow::cmdConferma_Click);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    SettaLinguaFormRegistroGiornaliero();
    setMinimumWidth(460);
}

void DailyRegisterWindow::SettaLinguaFormRegistroGiornaliero()
{
    setWindowTitle(titleText(352));
    findChild<QLabel *>(QStringLiteral("lblGiorno"))->setText(text(374));
    findChild<QLabel *>(QStringLiteral("lblCartella"))->setText(text(375));
    m_copies->setText(text(846));
    m_confirm->setText(text(4));
    m_close->setText(text(12));
}

void DailyRegisterWindow::cmdSfoglia_Click()
{
    const QString dir = QFileDialog::getExistingDirectory(this, text(375), m_folder->text());
    if (!dir.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(dir));
}

bool DailyRegisterWindow::cmdConferma_Click()
{
    const std::optional<QDate> day = parseUserDate(m_day->text());
    if (!day) {
        MessageBox::show(this, text(290), text(291));
        m_day->setFocus();
        return false;
    }
    const QString folder = m_folder->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        MessageBox::show(this, text(378) + u' ' + folder, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        m_folder->setFocus();
        return false;
    }
    settings::writeSetting(QLatin1String(FolderSetting), folder);
    DailyRegisterFiles files;
    QString error;
    bool ok;
    {
        platform::BusyCursor busy;
        ok = writeDailyRegister(m_databasePath, *day, folder, OffsetLingua, &files, &error, m_copies->isChecked());
        platform::BusyCursor::restore();
    }
    if (!ok) {
        MessageBox::show(this, text(378) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    QString message = text(376) + u'\n' + files.pdf + u'\n' + files.csv + u'\n' + files.sums;
    if (!files.attachments.isEmpty())
        message += u'\n' + files.attachments;
    if (files.copy > 1)
        message = text(377) + u' ' + QString::number(files.copy) + QStringLiteral(".\n") + message;
    MessageBox::show(this, message, text(ProgramTitle), MessageBox::Ok, MessageBox::Information);
    return true;
}

} // namespace zelvar::printing
