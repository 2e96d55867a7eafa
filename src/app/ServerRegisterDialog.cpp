/*
 * Collects the address of a server register in a modal-style form and hands it over as an engine
 * location. The constructor fills the SSL list and the buttons before it sets the captions, which
 * need both. On Confirm the fields are read into an address, turned into a location and checked,
 * and only a valid one reaches the acceptor, whose answer decides whether the dialog closes.
 * Setting a source file runs the captions again, since one of them contains the file name.
 */
#include "app/ServerRegisterDialog.h"
#include "ui_ServerRegisterDialog.h"

#include "platform/DialogButtons.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Forms.h"

#include <QIntValidator>

namespace zelvar {

using platform::MessageBox;

namespace {

// libpq's sslmode values offered, with their captions; "disable" is not
// offered: a register crosses the office network.
struct SslChoice {
    const char *mode;
    int textId;
};
// Captions are looked up here by combo row, so the rows must keep the order of this table.
constexpr SslChoice sslChoices[] = {{"prefer", 411}, {"require", 412}, {"verify-full", 413}};
// TEXT_IDS: 411 412 413

} // namespace

ServerRegisterDialog::ServerRegisterDialog(QWidget *parent, Purpose purpose)
    : QDialog(parent)
    , m_purpose(purpose)
    , ui(std::make_unique<Ui::ServerRegisterDialog>())
{
    ui->setupUi(this);
    setObjectName(purpose == Purpose::Connect ? QStringLiteral("frmCollegaServer") : QStringLiteral("frmCopiaServer"));
    ui->lblFile->setVisible(false);
    ui->txtPorta->setValidator(new QIntValidator(1, 65535, ui->txtPorta));
    // The mode is stored as item data and the caption stays empty until the language step, so
    // changing the language never alters the value that is read back.
    for (const SslChoice &c : sslChoices)
        ui->cboSsl->addItem(QString(), QString::fromLatin1(c.mode));
    const platform::DialogButtons buttons = platform::addConfirmCancel(this, ui->layout);
    m_ok = buttons.confirm;
    m_cancel = buttons.cancel;
    // Confirm goes to the check instead of straight to accept(), which lets a refused address keep
    // the dialog open.
    connect(buttons.box, &QDialogButtonBox::accepted, this, &ServerRegisterDialog::cmdConferma_Click);
    SettaLinguaFormServer();
    adjustSize();
    CentraForm(this);
}

ServerRegisterDialog::~ServerRegisterDialog() = default;

void ServerRegisterDialog::SettaLinguaFormServer()
{
    setWindowTitle(text(m_purpose == Purpose::Connect ? 404 : 405));
    ui->lblServer->setText(text(406));
    ui->lblPorta->setText(text(407));
    ui->lblDatabase->setText(text(408));
    ui->lblUtente->setText(text(409));
    ui->lblSsl->setText(text(410));
    for (int i = 0; i < ui->cboSsl->count(); ++i)
        ui->cboSsl->setItemText(i, text(sslChoices[i].textId));
    ui->lblFile->setText(text(390) + u' ' + m_source);
    m_ok->setText(text(m_purpose == Purpose::Connect ? 415 : 4));
    m_cancel->setText(text(5));
}

void ServerRegisterDialog::setSource(const QString &file)
{
    m_source = file;
    ui->lblFile->setVisible(!file.isEmpty());
    SettaLinguaFormServer();
    adjustSize();
}

void ServerRegisterDialog::setLocation(const engine::RegisterLocation &location)
{
    if (!location.isServer() || !location.isValid())
        return;
    const engine::ServerAddress &a = location.serverAddress();
    ui->txtServer->setText(a.host);
    // Port 0 means none was given: it shows as an empty field, which address() reads back as 0.
    ui->txtPorta->setText(a.port > 0 ? QString::number(a.port) : QString());
    ui->txtDatabase->setText(a.database);
    ui->txtUtente->setText(a.user);
    // A mode that is not in the list, such as "disable", leaves the present choice as it is.
    if (const int i = ui->cboSsl->findData(a.sslmode); !a.sslmode.isEmpty() && i >= 0)
        ui->cboSsl->setCurrentIndex(i);
}

std::optional<engine::ServerAddress> ServerRegisterDialog::address() const
{
    engine::ServerAddress a;
    a.host = ui->txtServer->text().trimmed();
    a.database = ui->txtDatabase->text().trimmed();
    a.user = ui->txtUtente->text().trimmed();
    a.sslmode = ui->cboSsl->currentData().toString();
    const QString port = ui->txtPorta->text().trimmed();
    // Starts true because an empty port skips toInt: "" gives 0 and passes, "abc" clears the flag
    // and yields nullopt. The user may stay empty.
    bool ok = true;
    a.port = port.isEmpty() ? 0 : port.toInt(&ok);
    if (a.host.isEmpty() || a.database.isEmpty() || !ok || a.port < 0 || a.port > 65535)
        return std::nullopt;
    return a;
}

void ServerRegisterDialog::setAcceptor(Acceptor acceptor)
{
    m_acceptor = std::move(acceptor);
}

void ServerRegisterDialog::cmdConferma_Click()
{
    const std::optional<engine::ServerAddress> a = address();
    // An incomplete address becomes a default location, so both kinds of bad input meet the same
    // check below.
    const engine::RegisterLocation location = a ? engine::RegisterLocation::ofServer(*a) : engine::RegisterLocation();
    // What the engine would refuse (a parameter's odd characters) is caught
    // here, before anything reaches the server.
    const QString why = location.error();
    if (!location.isValid()) {
        MessageBox::show(this, why.isEmpty() ? text(416) : text(416) + u'\n' + why, text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Exclamation);
        return;
    }
    // Without an acceptor a valid address closes the dialog at once.
    if (!m_acceptor || m_acceptor(location))
        accept();
}

} // namespace zelvar
