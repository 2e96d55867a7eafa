#pragma once
// Writes the daily register of a chosen day (yesterday unless changed) into
// the folder chosen once and kept in the settings.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zelvar::printing {

struct DailyRegisterFiles;

class DailyRegisterWindow : public QDialog
{
    Q_OBJECT
public:
    explicit DailyRegisterWindow(QWidget *parent, const QString &databasePath);

    static constexpr const char *FolderSetting = "RegistroGiornaliero";

    bool cmdConferma_Click();
    void cmdSfoglia_Click();
    void SettaLinguaFormRegistroGiornaliero();

private:
    QString m_databasePath;
    QLineEdit *m_day;
    QLineEdit *m_folder;
    QPushButton *m_browse;
    QCheckBox *m_copies; // the attachments' copies too
    QPushButton *m_confirm;
    QPushButton *m_close;
};

} // namespace zelvar::printing
