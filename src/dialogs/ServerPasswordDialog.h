#pragma once
// The password of a server register, asked when the server wants one that
// neither libpq's password file nor its environment gave. What is typed
// stays in memory (ServerPasswords) for the program's life: it is never
// written, logged or shown.

#include "engine/RegisterLocation.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;

namespace Ui { class ServerPasswordDialog; }

namespace zelvar {

class ServerPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // location: the server register's address; refused: the last password
    // given was turned down, which the dialog says.
    ServerPasswordDialog(QWidget *parent, const engine::RegisterLocation &location, bool refused);
    ~ServerPasswordDialog() override;

    QString password() const;
    void SettaLinguaFormPassword();

private:
    engine::RegisterLocation m_location;
    bool m_refused = false;
    std::unique_ptr<Ui::ServerPasswordDialog> ui;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

// What came of a step on a server register that may need a password.
enum class PasswordStep { Done, Failed, Cancelled };

// Runs attempt (true when it worked, else *error says why). For a server
// register whose server wants a password it was not given, or refused the
// one given, asks for it, keeps it for the program's life and runs attempt
// again, until it works, fails otherwise, or the user cancels (a refused
// password is then forgotten). A file location runs attempt once.
PasswordStep withServerPassword(QWidget *parent, const engine::RegisterLocation &location,
                                const std::function<bool(QString *error)> &attempt, QString *error);

} // namespace zelvar
