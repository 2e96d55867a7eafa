#pragma once
// Writes the daily register of a chosen day (yesterday unless changed) into
// the folder chosen once and kept in the settings.

#include <QDialog>

#include <memory>

namespace Ui { class DailyRegisterWindow; }

namespace zelvar::printing {

struct DailyRegisterFiles;

class DailyRegisterWindow : public QDialog
{
    Q_OBJECT
public:
    // databasePath: the register the day is read from. The report reads it
    // through a cursor of its own (one snapshot from first row to last).
    DailyRegisterWindow(QWidget *parent, const QString &databasePath);
    ~DailyRegisterWindow() override;

    static constexpr const char *FolderSetting = "RegistroGiornaliero";

    bool cmdConferma_Click();
    void cmdSfoglia_Click();
    void SettaLinguaFormRegistroGiornaliero();

private:
    QString m_databasePath;
    std::unique_ptr<Ui::DailyRegisterWindow> ui;
};

} // namespace zelvar::printing
