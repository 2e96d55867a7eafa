/*
 * Lets the user choose the language and carries the choice through the program. OffsetLingua holds
 * it while running, 0 for Italian and 1000 for English, and the LinguaCorrente setting keeps it
 * between runs. At start-up the setting is checked, the dialog is shown if needed, and the offset
 * is then taken from the setting. Qt's own texts are switched separately by installQtTranslations.
 */
#include "dialogs/frmSelezionaLingua.h"
#include "ui_frmSelezionaLingua.h"

#include "dialogs/Flags.h"
#include "resources/Strings.h"
#include "settings/SettingsStore.h"
#include "util/Forms.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace zelvar {

namespace {

const QString kLinguaCorrente = QStringLiteral("LinguaCorrente");

} // namespace

frmSelezionaLingua::frmSelezionaLingua(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
    : QDialog(parent)
    , ui(std::make_unique<Ui::frmSelezionaLingua>())
    , m_settaLingua(std::move(settaLinguaFormPrincipale))
{
    ui->setupUi(this);
    ui->Picture1->setPixmap(flags::italianFlag());
    ui->Picture2->setPixmap(flags::britishFlag());
    ui->Picture3->setPixmap(flags::usFlag());
    // A form's font sizes are whole points; the design has 9.75.
    for (QRadioButton *option : {ui->optItaliano, ui->optInglese, ui->optUSA}) {
        QFont f = option->font();
        f.setPointSizeF(9.75);
        option->setFont(f);
    }
    ui->cmdOK->setFocus();

    connect(ui->cmdOK, &QPushButton::clicked, this, &frmSelezionaLingua::cmdOK_Click);

    // Load step.
    setWindowTitle(text(300));
    // Both English options stand for 1000, so the offset cannot tell them apart, and 1000
    // preselects the US one.
    if (OffsetLingua == 0)
        ui->optItaliano->setChecked(true);
    else if (OffsetLingua == 1000)
        ui->optUSA->setChecked(true);
    CentraForm(this);
}

frmSelezionaLingua::~frmSelezionaLingua() = default;

void frmSelezionaLingua::cmdOK_Click()
{
    if (ui->optItaliano->isChecked())
        OffsetLingua = 0;
    else if (ui->optInglese->isChecked() || ui->optUSA->isChecked())
        OffsetLingua = 1000;
    // The offset is set and stored before the callback, so that captions renewed there already
    // follow the new language.
    settings::writeSetting(kLinguaCorrente, QString::number(OffsetLingua));
    if (m_settaLingua)
        m_settaLingua();
    accept();
}

namespace lingua {

void showLanguageDialog(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
{
    frmSelezionaLingua dlg(parent, std::move(settaLinguaFormPrincipale));
    dlg.exec();
}

void applyStartupLanguage(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
{
    // Any value other than the two the program stores would select texts
    // that do not exist, so it counts as "never chosen".
    const QString stored = settings::readSetting(kLinguaCorrente, QStringLiteral("MAI"));
    // The offset is set first because the dialog takes its own texts and preselection from it, so
    // it opens in English.
    if (stored != QLatin1String("0") && stored != QLatin1String("1000")) {
        OffsetLingua = 1000;
        showLanguageDialog(parent, std::move(settaLinguaFormPrincipale));
    }
    // Read again because the dialog stores a value only on OK. If it is closed otherwise with
    // nothing stored, the default "0" applies and the program starts in Italian.
    const QString chosen = settings::readSetting(kLinguaCorrente, QStringLiteral("0"));
    OffsetLingua = chosen == QLatin1String("1000") ? 1000 : 0;
}

bool installQtTranslations(qint16 offset)
{
    // Holds the one translator installed here, so repeated calls replace it and do not pile up.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Tested after the removal, so that changing to English also drops the Italian texts.
    if (offset != 0)
        return true;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qt"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Qt does not take ownership of an installed translator, so the static pointer keeps it for
    // the next call to delete. A failed load returns earlier and unique_ptr frees the object.
    installed = t.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace lingua

} // namespace zelvar
