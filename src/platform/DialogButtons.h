#pragma once
// Confirm and Cancel at the foot of a dialog of ours, named as the program's
// dialogs name them (cmdConferma, the default button, and cmdAnnulla).
// Cancel rejects the dialog; what Confirm does is the dialog's own.

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace zelvar::platform {

struct DialogButtons {
    QDialogButtonBox *box = nullptr;
    QPushButton *confirm = nullptr;
    QPushButton *cancel = nullptr;
};

inline DialogButtons addConfirmCancel(QDialog *dialog, QBoxLayout *layout)
{
    DialogButtons b;
    b.box = new QDialogButtonBox(dialog);
    b.confirm = b.box->addButton(QString(), QDialogButtonBox::AcceptRole);
    b.confirm->setObjectName(QStringLiteral("cmdConferma"));
    b.confirm->setDefault(true);
    b.cancel = b.box->addButton(QString(), QDialogButtonBox::RejectRole);
    b.cancel->setObjectName(QStringLiteral("cmdAnnulla"));
    layout->addWidget(b.box);
    QObject::connect(b.box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return b;
}

} // namespace zelvar::platform
