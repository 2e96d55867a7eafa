/*
 * Builds the text of the About box from the string table, the program version and the current
 * database name, and shows it in a label. The text builder and the version formatter are static,
 * so both work without a window.
 */
#include "dialogs/frmInformazioniSu.h"
#include "engine/RegisterLocation.h"
#include "ui_frmInformazioniSu.h"

#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Forms.h"

#include <QLocale>

namespace zelvar {

// Works on the magnitude and puts the sign in front by hand, since -5 / 100 is 0 and would lose
// it. With a point as separator, 5 gives ".05", 200 gives "2.00" and -123 gives "-1.23".
QString frmInformazioniSu::formatVersione(int hundredths)
{
    // "##.#0": integer digits only as needed (none for zero), always two decimals.
    const int magnitude = hundredths < 0 ? -hundredths : hundredths;
    const int whole = magnitude / 100;
    const int cents = magnitude % 100;
    QString s;
    if (hundredths < 0)
        s += u'-';
    if (whole != 0)
        s += QString::number(whole);
    s += QLocale().decimalPoint();
    s += QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    return s;
}

QString frmInformazioniSu::testoInformazioni()
{
    const QChar CR(u'\r');
    return text(860) + CR + text(861) + CR + text(862) + CR + text(863) + CR + text(859) + CR + CR
         + text(ProgramTitle) + QStringLiteral(". ") + text(864) + u' ' + formatVersione(VersioneProgramma)
         + QStringLiteral("  ") + text(869) + CR + CR
         + text(865) + u' ' + engine::RegisterLocation(NomeDatabase).displayName();
}

frmInformazioniSu::frmInformazioniSu(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmInformazioniSu>())
{
    ui->setupUi(this);
    ui->cmdOK->setFocus();
    connect(ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // Load step.
    setWindowTitle(text(867));
    ui->cmdOK->setText(text(30));
    const QString info = testoInformazioni();
    // testoInformazioni joins its lines with carriage returns, while the label breaks lines at
    // line feeds. The accessible description is taken from the label afterwards and so has the
    // line feeds too.
    ui->lblInformazioni->setText(QString(info).replace(u'\r', u'\n'));
    ui->lblInformazioni->setAccessibleName(text(867));
    ui->lblInformazioni->setAccessibleDescription(ui->lblInformazioni->text());
    CentraForm(this);
}

frmInformazioniSu::~frmInformazioniSu() = default;

} // namespace zelvar
