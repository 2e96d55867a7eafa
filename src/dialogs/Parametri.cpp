#include "dialogs/Parametri.h"

#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "resources/Strings.h"
#include "settings/TextFile.h"
#include "util/Forms.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zelvar {

Parametri::Parametri(QWidget *parent, ImpostaSwitches impostaSwitches)
    : QDialog(parent), m_impostaSwitches(std::move(impostaSwitches))
{
    setObjectName(QStringLiteral("Parametri"));

    // The menu bar sits above the client area, which has the design size.
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    mnuFile = menuBar->addMenu(QString());
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileFine = mnuFile->addAction(QString());
    mnuFileFine->setObjectName(QStringLiteral("mnuFileFine"));

    auto *client = m_client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twipsToPixels(0, 0, 4140, 1500).size());

    chk1 = new QCheckBox(client);
    chk1->setObjectName(QStringLiteral("chk1"));
    chk1->setGeometry(twipsToPixels(240, 120, 3375, 255));
    chk2 = new QCheckBox(client);
    chk2->setObjectName(QStringLiteral("chk2"));
    chk2->setGeometry(twipsToPixels(240, 600, 3975, 255));
    cmdConferma = new QPushButton(client);
    cmdConferma->setObjectName(QStringLiteral("cmdConferma"));
    cmdConferma->setGeometry(twipsToPixels(480, 1080, 1335, 255));
    cmdAnnulla = new QPushButton(client);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    cmdAnnulla->setGeometry(twipsToPixels(2400, 1080, 1335, 255));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(chk1, chk2);
    setTabOrder(chk2, cmdConferma);
    setTabOrder(cmdConferma, cmdAnnulla);
    chk1->setFocus();

    connect(cmdConferma, &QPushButton::clicked, this, &Parametri::cmdConferma_Click);
    connect(cmdAnnulla, &QPushButton::clicked, this, &QDialog::reject);
    connect(mnuFileFine, &QAction::triggered, this, &QDialog::reject);

    // Load step. The window is centred once its texts have given it its size.
    SettaLinguaFormParametri();
    CentraForm(this);
}

void Parametri::adattaAlTesto()
{
    // The design was drawn for a small 8-point system font. Where the user's
    // font needs more room, the boxes and the window grow to the right
    // rather than cut the captions.
    const QRect client = twipsToPixels(0, 0, 4140, 1500);
    int width = client.width();
    const std::pair<QCheckBox *, QRect> boxes[] = {{chk1, twipsToPixels(240, 120, 3375, 255)},
                                                   {chk2, twipsToPixels(240, 600, 3975, 255)}};
    for (const auto &[box, design] : boxes) {
        const int needed = box->sizeHint().width();
        QRect r = design;
        if (needed > design.width()) {
            r.setWidth(needed);
            width = std::max(width, r.right() + 1 + design.left());
        }
        box->setGeometry(r);
    }
    m_client->setFixedSize(width, client.height());
    adjustSize();
}

void Parametri::SettaLinguaFormParametri()
{
    setWindowTitle(text(250));
    chk1->setText(text(251));
    chk2->setText(text(252));
    cmdConferma->setText(text(4));
    cmdAnnulla->setText(text(5));
    mnuFile->setTitle(text(253));
    mnuFileFine->setText(text(12));
    adattaAlTesto();
}

void Parametri::Prepara(const QString &Lavoro)
{
    m_lavoro = Lavoro;
    bool perAnno = false, inOut = false;
    if (settings::readParametriIni(Lavoro, &perAnno, &inOut)) {
        chk1->setChecked(perAnno);
        chk2->setChecked(inOut);
    }
}

void Parametri::Avvia(const QString &Lavoro)
{
    Prepara(Lavoro);
    const platform::OpenDialogGuard open(parentWidget());
    exec();
}

void Parametri::AggiornaParametri(const QString &appodir)
{
    if (!settings::writeParametriIni(appodir, chk1->isChecked(), chk2->isChecked()))
        platform::MessageBox::show(this, text(121), text(31), platform::MessageBox::Ok);
}

void Parametri::cmdConferma_Click()
{
    if (m_impostaSwitches)
        m_impostaSwitches(chk1->isChecked(), chk2->isChecked());
    AggiornaParametri(m_lavoro);
    accept();
}

} // namespace zelvar
