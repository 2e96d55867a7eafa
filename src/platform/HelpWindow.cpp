/*
 * Loads help HTML into the form's browser and scrolls to its contents anchor.
 */
#include "platform/HelpWindow.h"
#include "ui_HelpWindow.h"

namespace zelvar::platform {

HelpWindow::HelpWindow(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::HelpWindow>())
{
    ui->setupUi(this);
}

// Defined here, where Ui::HelpWindow is complete, as unique_ptr needs to delete it.
HelpWindow::~HelpWindow() = default;

void HelpWindow::showPage(const QString &html)
{
    ui->helpBrowser->setHtml(html);
    ui->helpBrowser->scrollToAnchor(QStringLiteral("contents"));
}

} // namespace zelvar::platform
