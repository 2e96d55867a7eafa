#pragma once
// A working directory, a settings store and a register file of their own for
// every main-window test.

#include "Files.h"
#include "ModalDialogs.h"
#include "RegisterFixture.h"
#include "app/frmZelvarino.h"
#include "dialogs/frmSelezionaLingua.h"
#include "engine/Database.h"
#include "platform/CommonDialog.h"
#include "platform/HelpViewer.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/RecordNavigator.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SettingsStore.h"
#include "settings/TextFile.h"
#include "util/Clock.h"
#include "util/Dates.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace zelvar::testing {

using platform::MessageBox;

struct Workplace {
    QTemporaryDir root;
    QString work;
    QString store;
    QString db;

    Workplace()
    {
        work = root.path() + QStringLiteral("/lavoro");
        store = root.path() + QStringLiteral("/store");
        QDir().mkpath(work);
        QDir().mkpath(store);
        settings::setStoreDirForTests(store);
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        platform::CommonDialog::setTestMode(true);
        platform::CommonDialog::clearAsked();
        platform::HelpViewer::setTestMode(true);
        platform::HelpViewer::clearOpened();
        platform::Launcher::setDryRun(true);
        platform::Launcher::clearStarted();
        OffsetLingua = 0;
        NomeDatabase.clear();
        DirectoryLavoro.clear();
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        setTodayForTests([] { return QDate(2026, 3, 15); });
    }
    ~Workplace()
    {
        QDir::setCurrent(QDir::tempPath());
        setTodayForTests({});
    }

    // A configured working directory with a fresh register.
    void configure(bool perAnno = false, bool inOut = false, const QString &lingua = QStringLiteral("0"))
    {
        settings::writeSetting(QStringLiteral("Directory"), work);
        settings::writeSetting(QStringLiteral("LinguaCorrente"), lingua);
        settings::writeParametriIni(work, perAnno, inOut);
        QString error;
        db = registerLocation(work + QStringLiteral("/registro.mdb"), &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
        createRegister(db);
        settings::writeDatabaseIni(work, db);
    }

    // configure() with its defaults, and the main window started on it.
    std::unique_ptr<frmZelvarino> startWindow()
    {
        configure();
        auto w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        return w;
    }

    static void createRegister(const QString &path)
    {
        QString error;
        QVERIFY2(testing::createRegister(path, &error), qPrintable(error));
    }

    // Adds a row directly through the engine.
    static void addRow(const QString &path, const QString &autore, const QDate &data, const QString &eu,
                       qint64 numero, const QString &tipo = QStringLiteral("1"), bool fax = false,
                       const QString &destinatario = QStringLiteral("Ditta"))
    {
        QString error;
        QVERIFY2(addEntry(path, {autore, destinatario, data, QVariant(), tipo, eu, numero, fax}, &error) >= 0,
                 qPrintable(error));
    }
};

// A main window on a workplace of its own: the caller configures wp and adds
// its rows, then start() opens the window on them.
struct StartedWindow {
    Workplace wp;
    std::unique_ptr<frmZelvarino> w;
    void start()
    {
        w = std::make_unique<frmZelvarino>();
        w->Avvia(QString());
        MessageBox::clearShown();
    }
};

// The texts of the messages shown, in order.
inline QStringList shownTexts()
{
    QStringList out;
    for (const MessageBox::Shown &s : MessageBox::shown())
        out << s.text;
    return out;
}

template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QString::fromLatin1(name));
}

inline QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

// Enabled state of Add, Search, Delete, Confirm, Cancel as a string "11000".
inline QString buttonStates(QWidget *w)
{
    QString s;
    for (const char *n : {"cmdAdd", "cmdRicerca", "cmdDelete", "cmdConferma", "cmdAnnulla"})
        s += button(w, n)->isEnabled() ? u'1' : u'0';
    return s;
}

} // namespace zelvar::testing
