#pragma once
// The window the help viewer shows a help file in: one page, its links
// followed inside it, never handed to another program.

#include <QDialog>

#include <memory>

namespace Ui { class HelpWindow; }

namespace zelvar::platform {

class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    // Shows the page of a help file at its contents anchor.
    void showPage(const QString &html);

private:
    std::unique_ptr<Ui::HelpWindow> ui;
};

} // namespace zelvar::platform
