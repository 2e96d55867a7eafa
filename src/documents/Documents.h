#pragma once
// Letter texts and archived faxes of a register row, opened in the user's own
// programs. Each call reads the row from the register handed over (the one
// the main window shows), reads videoscr.ini afresh and reports every
// outcome by a message box.

#include "platform/OpenRegister.h"

#include <QtGlobal>

class QWidget;

namespace zelvar::documents {

// Letter text of an outgoing row (Indice = Numero): made from the master
// text on first use, then opened with the word-processing command.
void ApriTesto(QWidget *parent, const platform::OpenRegister &reg, qint32 Numero);

// Archived fax of an incoming fax row, shown with the fax viewer command.
void ApriFax(QWidget *parent, const platform::OpenRegister &reg, qint32 Numero);

} // namespace zelvar::documents
