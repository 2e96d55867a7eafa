#pragma once
// The word-processing and fax settings dialog: edits videoscr.ini. Not modal;
// discarded when closed. Only cmdOK saves; the close box discards the edits.

#include "platform/CommonDialog.h"

#include <QDialog>
#include <memory>

class QLineEdit;

namespace Ui {
class frmImpostaVideoscrittura;
}

namespace zelvar::documents {

struct Videoscrittura;

class frmImpostaVideoscrittura : public QDialog
{
    Q_OBJECT

public:
    // The load step runs here: centre, texts, fields from videoscr.ini.
    explicit frmImpostaVideoscrittura(QWidget *parent = nullptr);
    ~frmImpostaVideoscrittura() override;

    // Shows the open dialog, or a new one, without making it modal.
    static frmImpostaVideoscrittura *Mostra(QWidget *parent);
    // The open dialog, or null.
    static frmImpostaVideoscrittura *openDialog();

    // True when a field differs from what was read or last saved.
    bool hasUnsavedEdits() const;

    void SettaLinguaFormVideoscrittura();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Refused while a dialog of this window runs (the window deletes itself).
    void closeEvent(QCloseEvent *event) override;

private:
    void loadSettings();
    Videoscrittura fields() const;
    void cmdOK_Click();
    void cmdSfoglia_Click();
    void cmdSfoglia2_Click();
    void cmdSfoglia3_Click();
    void cmdHelp_Click();
    // Browses for a program; the chosen path replaces the whole command.
    void browseForProgram(const QString &title, QLineEdit *field);

    std::unique_ptr<Ui::frmImpostaVideoscrittura> ui;
    platform::CommonDialog m_commonDialog1;
    std::unique_ptr<Videoscrittura> m_saved; // as read, or as last saved
};

// A program path as a command the launcher splits back into that one path.
QString programAsCommand(const QString &path);

} // namespace zelvar::documents
