#include "dialogs/frmInformazioniSu.h"

#include "resources/Strings.h"
#include "settings/Globals.h"
#include "util/Forms.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace zelvar {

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
         + text(31) + QStringLiteral(". ") + text(864) + u' ' + formatVersione(VersioneProgramma)
         + QStringLiteral("  ") + text(869) + CR + CR
         + text(865) + u' ' + NomeDatabase;
}

frmInformazioniSu::frmInformazioniSu(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInformazioniSu"));
    setFixedSize(twipsToPixels(0, 0, 6330, 4185).size());

    lblInformazioni = new QLabel(this);
    lblInformazioni->setObjectName(QStringLiteral("lblInformazioni"));
    lblInformazioni->setGeometry(twipsToPixels(0, 0, 6255, 3015));
    lblInformazioni->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInformazioni->setWordWrap(true);
    // The database path is shown as it stands, never interpreted as markup.
    lblInformazioni->setTextFormat(Qt::PlainText);

    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsToPixels(2400, 3600, 1215, 495));
    cmdOK->setDefault(true);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // Load step.
    setWindowTitle(text(867));
    cmdOK->setText(text(30));
    const QString info = testoInformazioni();
    lblInformazioni->setText(QString(info).replace(u'\r', u'\n'));
    lblInformazioni->setAccessibleName(text(867));
    lblInformazioni->setAccessibleDescription(lblInformazioni->text());
    CentraForm(this);
}

} // namespace zelvar
