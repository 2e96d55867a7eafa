/*
 * Collects the address of a server register, and one form serves both connecting and copying; the
 * purpose changes the object name, the title and the Confirm caption. The constructor builds the
 * fields without captions, and SettaLinguaFormServer fills them in, so it can run again whenever
 * the texts change. On Confirm the fields become a ServerAddress, then a location string, which
 * must parse before the acceptor sees it. The dialog closes only if the acceptor agrees or none is
 * set.
 */
#include "app/ServerRegisterDialog.h"

#include "platform/DialogButtons.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvar {

using platform::MessageBox;

namespace {

// libpq's sslmode values offered, with their captions; "disable" is not
// offered: a register crosses the office network.
struct SslChoice {
    // Kept as the combo item's data and handed on in the address, apart from the caption, which
    // changes with the language.
    const char *mode;
    int textId;
};
// The combo is filled in this order and SettaLinguaFormServer finds captions by the same index, so
// the two must stay in step. The first entry is the one selected at the start.
constexpr SslChoice sslChoices[] = {{"prefer", 411}, {"require", 412}, {"verify-full", 413}};
// TEXT_IDS: 411 412 413

QLineEdit *lineEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    return e;
}

} // namespace

ServerRegisterDialog::ServerRegisterDialog(QWidget *parent, Purpose purpose)
    : QDialog(parent)
    , m_purpose(purpose)
{
    setObjectName(purpose == Purpose::Connect ? QStringLiteral("frmCollegaServer") : QStringLiteral("frmCopiaServer"));
    auto *layout = new QVBoxLayout(this);
    m_lblSource = new QLabel(this);
    m_lblSource->setObjectName(QStringLiteral("lblFile"));
    m_lblSource->setWordWrap(true);
    m_lblSource->setTextFormat(Qt::PlainText);
    m_lblSource->setVisible(false);
    layout->addWidget(m_lblSource);
    auto *form = new QFormLayout;
    // The label pointer is taken by reference so that the member itself is set. The field must
    // exist already, since it becomes the label's buddy.
    const auto row = [&](QLabel *&label, const char *labelName, QWidget *field) {
        label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setBuddy(field);
        form->addRow(label, field);
    };
    m_server = lineEdit(this, "txtServer", 255);
    m_port = lineEdit(this, "txtPorta", 5);
    // The validator limits typing, but an empty or unfinished text can still be in the field, so
    // address() tests the number again.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    // A placeholder is only a hint and is not part of text(): a field left blank gives port 0, not
    // 5432.
    m_port->setPlaceholderText(QStringLiteral("5432"));
    m_database = lineEdit(this, "txtDatabase", 63);
    m_user = lineEdit(this, "txtUtente", 63);
    m_ssl = new QComboBox(this);
    m_ssl->setObjectName(QStringLiteral("cboSsl"));
    for (const SslChoice &c : sslChoices)
        m_ssl->addItem(QString(), QString::fromLatin1(c.mode));
    row(m_lblServer, "lblServer", m_server);
    row(m_lblPorta, "lblPorta", m_port);
    row(m_lblDatabase, "lblDatabase", m_database);
    row(m_lblUtente, "lblUtente", m_user);
    row(m_lblSsl, "lblSsl", m_ssl);
    layout->addLayout(form);
    const platform::DialogButtons buttons = platform::addConfirmCancel(this, layout);
    m_ok = buttons.confirm;
    m_cancel = buttons.cancel;
    // Confirm leads to cmdConferma_Click instead of straight to accept, so a refused address
    // leaves the dialog open with what was typed.
    connect(buttons.box, &QDialogButtonBox::accepted, this, &ServerRegisterDialog::cmdConferma_Click);
    // Captions are set before adjustSize, which measures them.
    SettaLinguaFormServer();
    setMinimumWidth(460);
    adjustSize();
    CentraForm(this);
}

ServerRegisterDialog::~ServerRegisterDialog() = default;

void ServerRegisterDialog::SettaLinguaFormServer()
{
    setWindowTitle(text(m_purpose == Purpose::Connect ? 404 : 405));
    m_lblServer->setText(text(406));
    m_lblPorta->setText(text(407));
    m_lblDatabase->setText(text(408));
    m_lblUtente->setText(text(409));
    m_lblSsl->setText(text(410));
    for (int i = 0; i < m_ssl->count(); ++i)
        m_ssl->setItemText(i, text(sslChoices[i].textId));
    // Filled even when there is no source; the label is hidden then, so the half sentence is not
    // seen.
    m_lblSource->setText(text(390) + u' ' + m_source);
    m_ok->setText(text(m_purpose == Purpose::Connect ? 415 : 4));
    m_cancel->setText(text(5));
}

void ServerRegisterDialog::setSource(const QString &file)
{
    // Kept in a member because a later change of language rebuilds the label from it.
    m_source = file;
    m_lblSource->setVisible(!file.isEmpty());
    SettaLinguaFormServer();
    adjustSize();
}

void ServerRegisterDialog::setLocation(const QString &location)
{
    // A location that does not parse leaves all the fields as they were.
    const std::optional<engine::PgAddress> a = engine::PgAddress::parse(location);
    if (!a)
        return;
    m_server->setText(a->host);
    // Port 0 means none given and is shown as a blank field, which address() turns back into 0.
    m_port->setText(a->port > 0 ? QString::number(a->port) : QString());
    m_database->setText(a->database);
    m_user->setText(a->user);
    // Of the options just sslmode has a field. A mode that is not in the list, such as disable,
    // leaves the current choice alone.
    for (const auto &[key, value] : a->options)
        if (key == u"sslmode" && m_ssl->findData(value) >= 0)
            m_ssl->setCurrentIndex(m_ssl->findData(value));
}

std::optional<ServerAddress> ServerRegisterDialog::address() const
{
    ServerAddress a;
    a.host = m_server->text().trimmed();
    a.database = m_database->text().trimmed();
    a.user = m_user->text().trimmed();
    a.sslmode = m_ssl->currentData().toString();
    const QString port = m_port->text().trimmed();
    bool ok = true;
    // Blank gives 0 with ok still true; text that is no number, or one too large for an int,
    // clears ok.
    a.port = port.isEmpty() ? 0 : port.toInt(&ok);
    // Host and database are required, while an empty user is let through. A port of 70000 is
    // refused here.
    if (a.host.isEmpty() || a.database.isEmpty() || !ok || a.port < 0 || a.port > 65535)
        return std::nullopt;
    return a;
}

void ServerRegisterDialog::setAcceptor(std::function<bool(const QString &)> acceptor)
{
    m_acceptor = std::move(acceptor);
}

void ServerRegisterDialog::cmdConferma_Click()
{
    const std::optional<ServerAddress> a = address();
    QString why;
    // Without an address the location stays empty and the test below stops before parsing, so why
    // is empty too and the message has no second line.
    const QString location = a ? serverLocation(*a) : QString();
    // What PgAddress would refuse (a parameter's odd characters) is caught
    // here, before anything reaches the server.
    if (!a || !engine::PgAddress::parse(location, &why)) {
        MessageBox::show(this, why.isEmpty() ? text(416) : text(416) + u'\n' + why, text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Exclamation);
        return;
    }
    // False keeps the dialog open with no message from here, so the acceptor has to tell the user
    // what went wrong.
    if (!m_acceptor || m_acceptor(location))
        accept();
}

} // namespace zelvar
