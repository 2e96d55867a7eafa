#pragma once
// The language dialog and the language steps of the start-up.
#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmSelezionaLingua;
}

namespace zelvar {

// The language dialog. Constructing it runs its load step (title,
// preselection from OffsetLingua, centring); cmdOK stores the choice in
// LinguaCorrente and calls back the main window's SettaLinguaFormPrincipale.
class frmSelezionaLingua : public QDialog
{
    Q_OBJECT
public:
    frmSelezionaLingua(QWidget *parent, std::function<void()> settaLinguaFormPrincipale);
    ~frmSelezionaLingua() override;

private:
    void cmdOK_Click();

    std::unique_ptr<Ui::frmSelezionaLingua> ui;
    std::function<void()> m_settaLingua;
};

namespace lingua {

// Creates the language dialog, shows it modally and discards it.
void showLanguageDialog(QWidget *parent, std::function<void()> settaLinguaFormPrincipale);

// The language step of the start-up: asks for the language when it was
// never chosen (or the stored value is not one of "0" / "1000"), then sets
// OffsetLingua from LinguaCorrente (0 unless it holds "1000").
void applyStartupLanguage(QWidget *parent, std::function<void()> settaLinguaFormPrincipale);

// Qt's own texts (file and printer dialogs, print preview) in the language
// of the offset, from the distribution's Qt translations; English needs
// none. False when the files are not installed (Qt then speaks English).
bool installQtTranslations(qint16 offset);

} // namespace lingua

} // namespace zelvar
