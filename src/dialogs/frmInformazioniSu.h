#pragma once
// The About box.
#include <QDialog>

#include <memory>

namespace Ui {
class frmInformazioniSu;
}

namespace zelvar {

// The About box. Constructing it runs its load step: title, button caption,
// the information text built afresh from the current globals, centring.
class frmInformazioniSu : public QDialog
{
    Q_OBJECT
public:
    explicit frmInformazioniSu(QWidget *parent = nullptr);
    ~frmInformazioniSu() override;

    // The information text with its lines joined by single carriage returns,
    // from the current OffsetLingua, VersioneProgramma and NomeDatabase.
    static QString testoInformazioni();

    // The version in hundredths as "##.#0" with the user's decimal separator.
    static QString formatVersione(int hundredths);

private:
    std::unique_ptr<Ui::frmInformazioniSu> ui;
};

} // namespace zelvar
