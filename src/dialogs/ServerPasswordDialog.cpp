/*
 * Asks for the password of a server register and repeats a step until it works, fails for another
 * reason or the user gives up. withServerPassword drives it: it runs the caller's attempt, opens
 * the dialog on a password failure and puts the answer into ServerPasswords before the next
 * attempt. The attempt is not handed the password, so that store is the only link between the two
 * here.
 */
#include "dialogs/ServerPasswordDialog.h"
#include "ui_ServerPasswordDialog.h"

#include "engine/Database.h"
#include "engine/ServerPasswords.h"
#include "platform/BusyCursor.h"
#include "platform/DialogButtons.h"
#include "platform/OpenDialogs.h"
#include "resources/Strings.h"
#include "util/Forms.h"

#include <QLineEdit>
#include <QPushButton>

namespace zelvar {

ServerPasswordDialog::ServerPasswordDialog(QWidget *parent, const engine::RegisterLocation &location, bool refused)
    : QDialog(parent)
    , m_location(location)
    , m_refused(refused)
    , ui(std::make_unique<Ui::ServerPasswordDialog>())
{
    ui->setupUi(this);
    ui->lblRifiutata->setVisible(refused);
    const platform::DialogButtons buttons = platform::addConfirmCancel(this, ui->layout);
    m_ok = buttons.confirm;
    m_cancel = buttons.cancel;
    connect(buttons.box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Needs m_ok and m_cancel, which it gives their captions, so the buttons must exist by now.
    // The size is adjusted after the texts, and centring comes last because it depends on the
    // size.
    SettaLinguaFormPassword();
    adjustSize();
    CentraForm(this);
}

ServerPasswordDialog::~ServerPasswordDialog()
{
    ui->txtPassword->clear();
}

QString ServerPasswordDialog::password() const
{
    return ui->txtPassword->text();
}

void ServerPasswordDialog::SettaLinguaFormPassword()
{
    setWindowTitle(text(418));
    // Only a valid server location is named in the request; otherwise the second placeholder is
    // filled with an empty string.
    const bool known = m_location.isServer() && m_location.isValid();
    ui->lblRichiesta->setText(
        text(419).arg(m_location.serverAddress().user, known ? m_location.displayName() : QString()));
    ui->lblRifiutata->setText(text(420));
    ui->lblPassword->setText(text(421));
    m_ok->setText(text(4));
    m_cancel->setText(text(5));
}

PasswordStep withServerPassword(QWidget *parent, const engine::RegisterLocation &location,
                                const std::function<bool(QString *error)> &attempt, QString *error)
{
    QString why;
    bool refused = false;
    for (;;) {
        why.clear();
        if (attempt(&why))
            return PasswordStep::Done;
        // Asking again helps only with a password failure on a server. Anything else ends the loop
        // with the reason copied out, if the caller wants it; a cancel leaves *error untouched.
        if (!location.isServer() || !engine::ServerPasswords::isPasswordFailure(why)) {
            if (error)
                *error = why;
            return PasswordStep::Failed;
        }
        // A remembered password that fails now was changed on the server.
        refused = refused || !engine::ServerPasswords::lookup(location.text()).isEmpty();
        // The busy state is noted before it is lifted for the dialog, so that the cursor comes
        // back for the next attempt only if it was shown before.
        const bool busy = platform::BusyCursor::isBusy();
        platform::BusyCursor::restore();
        ServerPasswordDialog dlg(parent, location, refused);
        int answer = QDialog::Rejected;
        {
            // The inner block ends the guard's life with the modal loop, before the answer is
            // handled and the attempt runs again.
            const platform::OpenDialogGuard open(parent);
            answer = dlg.exec();
        }
        if (answer != QDialog::Accepted) {
            engine::ServerPasswords::forget(location.text());
            return PasswordStep::Cancelled;
        }
        engine::ServerPasswords::remember(location.text(), dlg.password());
        if (busy)
            platform::BusyCursor::show();
    }
}

} // namespace zelvar
