#include "dialogs/ServerPasswordDialog.h"

#include "engine/Database.h"
#include "engine/PgAddress.h"
#include "engine/ServerPasswords.h"
#include "platform/BusyCursor.h"
#include "platform/DialogButtons.h"
#include "platform/OpenDialogs.h"
#include "resources/Strings.h"
#include "util/Forms.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvar {

ServerPasswordDialog::ServerPasswordDialog(QWidget *parent, const QString &location, bool refused)
    : QDialog(parent)
    , m_location(location)
    , m_refused(refused)
{
    setObjectName(QStringLiteral("frmPasswordServer"));
    auto *layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("lblRichiesta"));
    m_prompt->setWordWrap(true);
    // The names come from database.ini: shown as they are, never as markup.
    m_prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(m_prompt);
    m_refusedNote = new QLabel(this);
    m_refusedNote->setObjectName(QStringLiteral("lblRifiutata"));
    m_refusedNote->setWordWrap(true);
    m_refusedNote->setVisible(refused);
    m_refusedNote->setStyleSheet(QStringLiteral("color: #a00000;"));
    layout->addWidget(m_refusedNote);
    auto *form = new QFormLayout;
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblPassword"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    // Masked, and kept out of the clipboard and of input-method history.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_label->setBuddy(m_password);
    form->addRow(m_label, m_password);
    layout->addLayout(form);
    const platform::DialogButtons buttons = platform::addConfirmCancel(this, layout);
    m_ok = buttons.confirm;
    m_cancel = buttons.cancel;
    connect(buttons.box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    SettaLinguaFormPassword();
    setMinimumWidth(420);
    adjustSize();
    CentraForm(this);
}

ServerPasswordDialog::~ServerPasswordDialog()
{
    m_password->clear();
}

QString ServerPasswordDialog::password() const
{
    return m_password->text();
}

void ServerPasswordDialog::SettaLinguaFormPassword()
{
    setWindowTitle(text(418));
    const std::optional<engine::PgAddress> a = engine::PgAddress::parse(m_location);
    m_prompt->setText(text(419).arg(a ? a->user : QString(), a ? a->displayName() : QString()));
    m_refusedNote->setText(text(420));
    m_label->setText(text(421));
    m_ok->setText(text(4));
    m_cancel->setText(text(5));
}

PasswordStep withServerPassword(QWidget *parent, const QString &location,
                                const std::function<bool(QString *error)> &attempt, QString *error)
{
    QString why;
    bool refused = false;
    for (;;) {
        why.clear();
        if (attempt(&why))
            return PasswordStep::Done;
        if (!engine::Database::isServerLocation(location) || !engine::ServerPasswords::isPasswordFailure(why)) {
            if (error)
                *error = why;
            return PasswordStep::Failed;
        }
        // A remembered password that fails now was changed on the server.
        refused = refused || !engine::ServerPasswords::lookup(location).isEmpty();
        const bool busy = platform::BusyCursor::isBusy();
        platform::BusyCursor::restore();
        ServerPasswordDialog dlg(parent, location, refused);
        int answer = QDialog::Rejected;
        {
            const platform::OpenDialogGuard open(parent);
            answer = dlg.exec();
        }
        if (answer != QDialog::Accepted) {
            engine::ServerPasswords::forget(location);
            return PasswordStep::Cancelled;
        }
        engine::ServerPasswords::remember(location, dlg.password());
        if (busy)
            platform::BusyCursor::show();
    }
}

} // namespace zelvar
