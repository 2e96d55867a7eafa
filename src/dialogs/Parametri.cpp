/*
 * Shows two numbering switches in a modal dialog and, on Confirm, passes the choice to the
 * callback, to parametri.ini and, where it differs, to the register's rule. The boxes start from
 * the register's rule when one is set and otherwise from the file, so setRegisterRule has to run
 * before Prepara or Avvia. Setting the captions and setting the rule both end in fitCaptions,
 * which lays the form out again from the designed sizes that the constructor keeps.
 */
#include "dialogs/Parametri.h"
#include "ui_Parametri.h"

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

#include <algorithm>
#include <utility>

namespace zelvar {

Parametri::Parametri(QWidget *parent, ImpostaSwitches impostaSwitches)
    : QDialog(parent), ui(std::make_unique<Ui::Parametri>()), m_impostaSwitches(std::move(impostaSwitches))
{
    ui->setupUi(this);
    // The menu bar sits above the client area, which has the design size.
    ui->frame->setMenuBar(ui->menuBar);
    // Taken before the first fitCaptions moves anything. Each later fit starts again from these
    // sizes, so repeated calls do not add up their growth.
    m_clientDesigned = ui->client->size();
    m_chk1Designed = ui->chk1->geometry();
    m_chk2Designed = ui->chk2->geometry();
    ui->chk1->setFocus();

    connect(ui->cmdConferma, &QPushButton::clicked, this, &Parametri::cmdConferma_Click);
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->mnuFileFine, &QAction::triggered, this, &QDialog::reject);

    // Load step. The window is centred once its texts have given it its size.
    SettaLinguaFormParametri();
    CentraForm(this);
}

Parametri::~Parametri() = default;

void Parametri::fitCaptions()
{
    // The design was drawn for a small 8-point system font. Where the user's
    // font needs more room, the boxes and the window grow to the right
    // rather than cut the captions.
    int width = m_clientDesigned.width();
    const std::pair<QCheckBox *, QRect> boxes[] = {{ui->chk1, m_chk1Designed}, {ui->chk2, m_chk2Designed}};
    for (const auto &[box, design] : boxes) {
        const int needed = box->sizeHint().width();
        QRect r = design;
        if (needed > design.width()) {
            r.setWidth(needed);
            // QRect::right() is left + width - 1, hence the + 1; the left margin is repeated on
            // the right. A box designed at left 10 that needs 150 ends at right() 159, so the
            // window becomes at least 159 + 1 + 10 = 170 wide.
            width = std::max(width, r.right() + 1 + design.left());
        }
        box->setGeometry(r);
    }
    // The register's rule is said below the buttons, as wide as the window.
    int height = m_clientDesigned.height();
    ui->lblRegola->setVisible(m_register.has_value());
    if (m_register) {
        const int margin = m_chk1Designed.left();
        ui->lblRegola->setText(text(666).arg(m_register->name));
        const int h = ui->lblRegola->heightForWidth(width - 2 * margin);
        ui->lblRegola->setGeometry(margin, height, width - 2 * margin, h);
        height += h + margin / 2;
    }
    ui->client->setFixedSize(width, height);
    adjustSize();
}

void Parametri::SettaLinguaFormParametri()
{
    setWindowTitle(text(250));
    ui->chk1->setText(text(251));
    ui->chk2->setText(text(252));
    ui->cmdConferma->setText(text(4));
    ui->cmdAnnulla->setText(text(5));
    ui->mnuFile->setTitle(text(253));
    ui->mnuFileFine->setText(text(12));
    fitCaptions();
}

void Parametri::Prepara(const QString &Lavoro)
{
    m_lavoro = Lavoro;
    bool perAnno = false, inOut = false;
    // A register's rule keeps the file from being read at all. Without a rule, a failed read
    // leaves both boxes as they were.
    if (m_register) {
        ui->chk1->setChecked(m_register->rule.perAnno);
        ui->chk2->setChecked(m_register->rule.inOut);
    } else if (settings::readParametriIni(Lavoro, &perAnno, &inOut)) {
        ui->chk1->setChecked(perAnno);
        ui->chk2->setChecked(inOut);
    }
}

void Parametri::setRegisterRule(std::optional<RegisterRule> rule)
{
    m_register = std::move(rule);
    fitCaptions();
}

void Parametri::Avvia(const QString &Lavoro)
{
    Prepara(Lavoro);
    const platform::OpenDialogGuard open(parentWidget());
    exec();
}

void Parametri::AggiornaParametri(const QString &appodir)
{
    if (!settings::writeParametriIni(appodir, ui->chk1->isChecked(), ui->chk2->isChecked()))
        platform::MessageBox::show(this, text(121), text(ProgramTitle), platform::MessageBox::Ok);
}

void Parametri::cmdConferma_Click()
{
    // An empty std::function would throw when called, so a dialog made without a callback skips
    // this step.
    if (m_impostaSwitches)
        m_impostaSwitches(ui->chk1->isChecked(), ui->chk2->isChecked());
    AggiornaParametri(m_lavoro);
    const engine::NumberingRule chosen{ui->chk1->isChecked(), ui->chk2->isChecked()};
    // The register is asked only when the choice differs from the rule it was shown with. A
    // missing change function counts as a failure, just like one that returns false.
    if (m_register && chosen != m_register->rule && !(m_register->change && m_register->change(chosen)))
        platform::MessageBox::show(this, text(667).arg(m_register->name), text(ProgramTitle), platform::MessageBox::Ok,
                                   platform::MessageBox::Critical);
    accept();
}

} // namespace zelvar
