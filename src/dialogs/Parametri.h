#pragma once
// The general-parameters dialog (the numbering switches, parametri.ini).
#include "engine/Database.h"

#include <QDialog>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Parametri;
}

namespace zelvar {

// The general-parameters dialog. Constructing it runs its load step
// (centring, texts). Avvia reads parametri.ini of the given directory into
// the boxes and shows the dialog modally; cmdConferma hands the switches to
// the main window through the callback and rewrites the file.
class Parametri : public QDialog
{
    Q_OBJECT
public:
    using ImpostaSwitches = std::function<void(bool perAnno, bool inOut)>;

    Parametri(QWidget *parent, ImpostaSwitches impostaSwitches);
    ~Parametri() override;

    void Avvia(const QString &Lavoro);

    // The numbering rule of the register in use, when it has one: the boxes
    // show it rather than parametri.ini, and Confirm changes it for every
    // desk through change (false: it could not be changed).
    struct RegisterRule {
        QString name; // the register as messages name it
        engine::NumberingRule rule;
        std::function<bool(const engine::NumberingRule &)> change;
    };
    // Before Avvia or Prepara.
    void setRegisterRule(std::optional<RegisterRule> rule);

    // Avvia without the modal loop: keeps the directory and sets the boxes.
    // Avvia = Prepara + exec(); tests call Prepara and then show().
    void Prepara(const QString &Lavoro);

    // Writes the two switches to parametri.ini of appodir; says so when it cannot.
    void AggiornaParametri(const QString &appodir);
    // Every caption in the language of OffsetLingua.
    void SettaLinguaFormParametri();

    QString directory() const { return m_lavoro; }

private:
    void cmdConferma_Click();
    void fitCaptions();

    std::unique_ptr<Ui::Parametri> ui;
    // The form's sizes, before any growing for the captions.
    QSize m_clientDesigned;
    QRect m_chk1Designed;
    QRect m_chk2Designed;

    ImpostaSwitches m_impostaSwitches;
    QString m_lavoro;
    std::optional<RegisterRule> m_register;
};

} // namespace zelvar
