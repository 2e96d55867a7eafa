/*
 * Copies the open register to a file the user names. BackupRegister turns away a server register
 * or a missing file first, offers a name from defaultBackupName, has mayWriteOver clear the chosen
 * target and only then lets the database make the copy. Each failure ends in a message, while a
 * cancelled dialog or a refused overwrite ends quietly.
 */
#include "app/RegisterBackup.h"

#include "engine/Database.h"
#include "platform/BusyCursor.h"
#include "platform/CommonDialog.h"
#include "platform/MessageBox.h"
#include "register/Register.h"
#include "resources/Strings.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {

using platform::MessageBox;

bool mayWriteOver(QWidget *parent, const QString &target, const QString &inUse, int before, int after)
{
    if (!QFileInfo::exists(target))
        return true;
    // Tested before the question is put, so that no Yes can write over the register in use.
    if (engine::RegisterLocation(target).sameRegister(engine::RegisterLocation(inUse))) {
        MessageBox::show(parent, text(802), text(ProgramTitle));
        return false;
    }
    return MessageBox::show(parent, text(before) + u' ' + target + u' ' + text(after), text(ProgramTitle),
                            MessageBox::YesNo)
        == MessageBox::AnswerYes;
}

// Only the last suffix is split off: reg.2024.mdb at 14:07:09 on 5 March 2024 gives
// reg.2024_2024-03-05_140709.mdb in the same folder. A name without a suffix gets mdb.
QString defaultBackupName(const QString &registerPath, const QDateTime &when)
{
    const QFileInfo info(registerPath);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("mdb") : info.suffix();
    return info.dir().filePath(info.completeBaseName() + u'_' + when.toString(QStringLiteral("yyyy-MM-dd_HHmmss"))
                               + u'.' + suffix);
}

void BackupRegister(QWidget *parent, platform::CommonDialog &dialog, const platform::OpenRegister &reg)
{
    // A server register is copied by the server's own tools, by whoever
    // looks after the server: say so rather than try.
    if (reg.location.isServer()) {
        MessageBox::show(parent, text(399).arg(reg.location.displayName()), text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Information);
        return;
    }
    const QString registerPath = reg.location.text();
    if (registerPath.isEmpty() || !QFileInfo::exists(registerPath)) {
        MessageBox::show(parent, text(397) + u' ' + registerPath, text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Critical);
        return;
    }
    dialog.setDialogTitle(titleText(395));
    dialog.setFilter(text(116));
    dialog.setFileName(defaultBackupName(registerPath, QDateTime::currentDateTime()));
    if (!dialog.showSave())
        return;
    const QString target = dialog.fileName();
    if (target.isEmpty())
        return;
    if (!mayWriteOver(parent, target, registerPath, 390, 391)) // TEXT_IDS: 390 391
        return;
    QString error;
    bool ok = false;
    {
        // The block ends the busy pointer's life before the result is shown. error holds the
        // reason from whichever step failed, getting the database or copying it.
        platform::BusyCursor busy;
        engine::Database *db = reg.database(&error);
        if (db) {
            ok = db->backupTo(target);
            if (!ok)
                error = db->lastError();
        }
    }
    if (ok)
        MessageBox::show(parent, text(396) + u' ' + target, text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Information);
    else
        MessageBox::show(parent, text(397) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
}

} // namespace zelvar
