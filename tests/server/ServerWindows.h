#pragma once
// What the window suites of server registers share: the test server's
// address as a user types it, the password dialog answered, the run's
// password taken away from the environment.

#include "MainWindowFixture.h"
#include "Shots.h"
#include "Languages.h"
#include "ServerRegisters.h"
#include "dialogs/ServerPasswordDialog.h"
#include "engine/RegisterLocation.h"
#include "engine/PgAddress.h"
#include "engine/ServerPasswords.h"
#include "register/ServerRegister.h"
#include "app/ServerRegisterDialog.h"

#include <QComboBox>
#include <QMenu>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

namespace zelvar::testing {

using engine::PgAddress;

// What a user types for the test server's database.
struct Typed {
    QString host, port, database, user;
    int ssl = 0; // index of the SSL choice
};

inline Typed typedFor(const QString &uri)
{
    const std::optional<PgAddress> a = PgAddress::parse(uri);
    if (!a)
        return {};
    return {a->host, QString::number(a->port), a->database, a->user};
}

inline void fill(ServerRegisterDialog *d, const Typed &t)
{
    child<QLineEdit>(d, "txtServer")->setText(t.host);
    child<QLineEdit>(d, "txtPorta")->setText(t.port);
    child<QLineEdit>(d, "txtDatabase")->setText(t.database);
    child<QLineEdit>(d, "txtUtente")->setText(t.user);
    child<QComboBox>(d, "cboSsl")->setCurrentIndex(t.ssl);
}

inline QString iniLine(const Workplace &wp)
{
    QString line;
    return settings::readDatabaseIni(wp.work, &line) ? line : u"<none>"_s;
}

// The start of a message of ours naming a register, up to its reason.
inline QString messageFor(int id, const QString &named)
{
    return text(id).section(u"%2"_s, 0, 0).arg(named);
}

inline QVariantList tablesOn(const ServerDatabase &s)
{
    return s.values(u"SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public' AND tablename = 'Zelvarino'"_s);
}

// The run's password is taken away for a test, as on a desk that has none
// in its environment or password file.
struct NoPasswordFromEnvironment {
    QByteArray saved = qgetenv("PGPASSWORD");
    NoPasswordFromEnvironment() { qunsetenv("PGPASSWORD"); }
    ~NoPasswordFromEnvironment() { qputenv("PGPASSWORD", saved); }
    QString password() const { return QString::fromUtf8(saved); }
};

// Types a password into the next password dialog and notes what it showed.
struct PasswordAnswer {
    QString password; // empty: Cancel
    bool refusedShown = false;
    bool masked = false;
};

inline std::shared_ptr<ModalRun> answerPassword(PasswordAnswer *a)
{
    return whenModalOpens<ServerPasswordDialog>([a](ServerPasswordDialog *d) {
        a->refusedShown = child<QLabel>(d, "lblRifiutata")->isVisible();
        auto *field = child<QLineEdit>(d, "txtPassword");
        a->masked = field->echoMode() == QLineEdit::Password;
        if (a->password.isEmpty()) {
            button(d, "cmdAnnulla")->click();
            return;
        }
        QTest::keyClicks(field, a->password);
        button(d, "cmdConferma")->click();
    });
}


} // namespace zelvar::testing
