#pragma once
// The read-only history of an entry, newest first: every store, edit and
// delete with when, who and each field's value before and after. Entries
// that are gone are found by register number and year.

#include "platform/OpenRegister.h"
#include "register/Proof.h"

#include <QDialog>

#include <memory>

class QTreeWidget;

namespace Ui { class HistoryWindow; }

namespace zelvar {

class HistoryWindow : public QDialog
{
    Q_OBJECT
public:
    HistoryWindow(QWidget *parent, platform::OpenRegister reg);
    ~HistoryWindow() override;

    // The history of the entry with this key (-1: none shown), with its
    // number, year and direction ("1" in, "2" out) in the search boxes.
    bool showEntry(qint64 key, qint64 number, int year, const QString &direction = {});
    // The history of every entry that had the typed number in the typed
    // year, in the direction chosen (or either).
    bool cmdCerca_Click();

    void SettaLinguaFormCronologia();
    QTreeWidget *lstStoria() const;

private:
    bool fill(bool byKey, qint64 key, qint64 number, int year, const QString &direction);

    platform::OpenRegister m_register;
    std::unique_ptr<Ui::HistoryWindow> ui;
};

} // namespace zelvar
