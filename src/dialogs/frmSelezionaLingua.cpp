#include "dialogs/frmSelezionaLingua.h"

#include "dialogs/Flags.h"
#include "resources/Strings.h"
#include "settings/SettingsStore.h"
#include "util/Forms.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace zelvar {

namespace {

frmSelezionaLingua::TestHook &testHook()
{
    static frmSelezionaLingua::TestHook hook;
    return hook;
}

const QString kLinguaCorrente = QStringLiteral("LinguaCorrente");

QLabel *makePicture(QWidget *parent, const char *name, const QPixmap &pm, const QString &accessible,
                    int l, int t, int w, int h)
{
    auto *pic = new QLabel(parent);
    pic->setObjectName(QLatin1String(name));
    pic->setPixmap(pm);
    pic->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pic->setAccessibleName(accessible);
    pic->setGeometry(twipsToPixels(l, t, w, h));
    return pic;
}

QRadioButton *makeOption(QWidget *parent, const char *name, const QString &caption,
                         int l, int t, int w, int h)
{
    auto *opt = new QRadioButton(caption, parent);
    opt->setObjectName(QLatin1String(name));
    QFont f = opt->font();
    f.setPointSizeF(9.75);
    opt->setFont(f);
    opt->setGeometry(twipsToPixels(l, t, w, h));
    return opt;
}

} // namespace

frmSelezionaLingua::frmSelezionaLingua(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
    : QDialog(parent), m_settaLingua(std::move(settaLinguaFormPrincipale))
{
    setObjectName(QStringLiteral("frmSelezionaLingua"));
    setFixedSize(twipsToPixels(0, 0, 2970, 1965).size());

    // The captions are the languages' own names and are never translated.
    Picture1 = makePicture(this, "Picture1", flags::italianFlag(), QStringLiteral("Italiano"), 120, 0, 615, 495);
    optItaliano = makeOption(this, "optItaliano", QStringLiteral("Italiano"), 840, 120, 1935, 255);
    Picture2 = makePicture(this, "Picture2", flags::britishFlag(), QStringLiteral("English"), 120, 480, 615, 495);
    optInglese = makeOption(this, "optInglese", QStringLiteral("English"), 840, 600, 1935, 255);
    Picture3 = makePicture(this, "Picture3", flags::usFlag(), QStringLiteral("English / USA"), 120, 960, 615, 495);
    optUSA = makeOption(this, "optUSA", QStringLiteral("English / USA"), 840, 960, 1935, 375);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsToPixels(600, 1560, 1575, 375));
    cmdOK->setDefault(true);

    // The pictures take no focus; the rest follows the design's order.
    setTabOrder(cmdOK, optUSA);
    setTabOrder(optUSA, optInglese);
    setTabOrder(optInglese, optItaliano);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmSelezionaLingua::cmdOK_Click);

    // Load step.
    setWindowTitle(text(300));
    if (OffsetLingua == 0)
        optItaliano->setChecked(true);
    else if (OffsetLingua == 1000)
        optUSA->setChecked(true);
    CentraForm(this);
}

void frmSelezionaLingua::cmdOK_Click()
{
    if (optItaliano->isChecked())
        OffsetLingua = 0;
    else if (optInglese->isChecked() || optUSA->isChecked())
        OffsetLingua = 1000;
    settings::writeSetting(kLinguaCorrente, QString::number(OffsetLingua));
    if (m_settaLingua)
        m_settaLingua();
    accept();
}

void frmSelezionaLingua::showModal()
{
    if (testHook()) {
        testHook()(this);
        return;
    }
    exec();
}

void frmSelezionaLingua::setTestHook(TestHook hook) { testHook() = std::move(hook); }

namespace lingua {

void showLanguageDialog(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
{
    frmSelezionaLingua dlg(parent, std::move(settaLinguaFormPrincipale));
    dlg.showModal();
}

void applyStartupLanguage(QWidget *parent, std::function<void()> settaLinguaFormPrincipale)
{
    // Any value other than the two the program stores would select texts
    // that do not exist, so it counts as "never chosen".
    const QString stored = settings::readSetting(kLinguaCorrente, QStringLiteral("MAI"));
    if (stored != QLatin1String("0") && stored != QLatin1String("1000")) {
        OffsetLingua = 1000;
        showLanguageDialog(parent, std::move(settaLinguaFormPrincipale));
    }
    const QString chosen = settings::readSetting(kLinguaCorrente, QStringLiteral("0"));
    OffsetLingua = chosen == QLatin1String("1000") ? 1000 : 0;
}

bool installQtTranslations(qint16 offset)
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (offset != 0)
        return true;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qt"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installed = t.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace lingua

} // namespace zelvar
