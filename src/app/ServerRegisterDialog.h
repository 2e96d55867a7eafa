#pragma once
// Where a server register is: host, port, database, user and the use of
// SSL, typed for "Connect to a server register…" and for "Copy this
// register to a server…". The dialog checks what was typed; what is done
// with the address is the caller's acceptor, and the dialog stays open
// while that fails.

#include "engine/RegisterLocation.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace Ui { class ServerRegisterDialog; }

namespace zelvar {

class ServerRegisterDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Purpose { Connect, Copy };
    ServerRegisterDialog(QWidget *parent, Purpose purpose);
    ~ServerRegisterDialog() override;

    // The register file a copy starts from, named at the top of the dialog.
    void setSource(const QString &file);
    // Fills the fields from a server location (the one in use, say).
    void setLocation(const engine::RegisterLocation &location);
    // The typed address; nullopt while it is incomplete or the port no number.
    std::optional<engine::ServerAddress> address() const;
    // Runs on Confirm with the typed address as a location; true closes the dialog.
    using Acceptor = std::function<bool(const engine::RegisterLocation &location)>;
    void setAcceptor(Acceptor acceptor);

    void SettaLinguaFormServer();

public Q_SLOTS:
    void cmdConferma_Click();

private:
    Purpose m_purpose;
    Acceptor m_acceptor;
    QString m_source;
    std::unique_ptr<Ui::ServerRegisterDialog> ui;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace zelvar
