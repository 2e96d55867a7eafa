#pragma once
// "Back up this register...": a checked copy of the register file under a
// name the user picks (by default the register's name with the date and
// time), never over another file without asking.

#include "platform/OpenRegister.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace zelvar {

namespace platform { class CommonDialog; }

// Whether a register file may be written at target: never over the
// register in use (message 802), over another file only when the user
// answers Yes to the question of texts before and after, around the name.
bool mayWriteOver(QWidget *parent, const QString &target, const QString &inUse, int before, int after);

// The name offered for a copy of registerPath taken at 'when'.
QString defaultBackupName(const QString &registerPath, const QDateTime &when);

// Asks for the name, makes the copy from the open register and says how it went.
void BackupRegister(QWidget *parent, platform::CommonDialog &dialog, const platform::OpenRegister &reg);

} // namespace zelvar
