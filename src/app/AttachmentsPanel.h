#pragma once
// The documents attached to the entry the main window shows: the list (name,
// size, kind, added when and by whom) and Add…, Scan…, View, Save a copy…
// and Remove; files dropped on the window are attached too. It works on the
// main window's own handle of the register, asked afresh for every command,
// in steps with a progress dialog and Cancel for large documents.
#include "platform/CommonDialog.h"
#include "register/Attachments.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class AttachmentsPanel;
}

namespace zelvar {

class AttachmentsPanel : public QWidget
{
    Q_OBJECT
public:
    // The entry attachments go to: none while no stored entry is shown.
    struct Target {
        engine::Database *db = nullptr;
        qint64 key = -1;
        bool valid() const { return db && key >= 0; }
    };

    AttachmentsPanel(QWidget *parent, std::function<Target()> target);
    ~AttachmentsPanel() override;

    void applyTexts();
    // Reads the list again when the entry shown is another one, or always.
    void refresh(bool always = false);

    const QList<AttachmentInfo> &attachments() const { return m_list; }
    bool hasEntry() const { return m_shown.valid(); }

    // Attaches each file in turn under its own name; what fails is said.
    // True when every one was stored.
    bool addFiles(const QStringList &paths);
    void addFromDialog();
    // "Scan…": the pages of a scan become one PDF attached to the entry.
    void scan();
    void viewSelected();
    void saveSelected();
    void removeSelected();
    void select(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stores one document under name from path; false (and said) on failure.
    bool addOne(const QString &path, const QString &name);
    void reload();
    const AttachmentInfo *selected() const;
    void updateButtons();
    // The target, or said that there is none.
    Target current();

    std::unique_ptr<Ui::AttachmentsPanel> ui;
    std::function<Target()> m_target;
    Target m_shown;
    QString m_shownRegister;
    QList<AttachmentInfo> m_list;
    platform::CommonDialog m_CommonDialog1;
};

} // namespace zelvar
