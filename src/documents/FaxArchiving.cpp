/*
 * Files a received fax under its entry's archive name and ties the copy to the entry in the
 * register. The order matters: settings, copy, fingerprint, attachment; a failure in the first two
 * ends the work, one in the last two is told but leaves the archived file in place.
 */
#include "documents/FaxArchiving.h"

#include "documents/ArchiveName.h"
#include "documents/FileCopy.h"
#include "documents/Videoscrittura.h"
#include "platform/MessageBox.h"
#include "register/Attachments.h"
#include "register/Proof.h"
#include "resources/Strings.h"

namespace zelvar::documents {

using platform::MessageBox;

bool faxSettingsPresent()
{
    return readVideoscrittura(VideoscritturaLines, nullptr);
}

void archiveConfirmedFax(QWidget *parent, const QString &commandLine, const QDate &data,
                         qint32 zelvarino, engine::Database *db, qint64 indice)
{
    Videoscrittura v;
    if (!readVideoscrittura(VideoscritturaLines, &v)) {
        MessageBox::show(parent, text(134), text(ProgramTitle));
        return;
    }
    const QString target = archivePath(v.directoryFax, data, zelvarino, v.suffissoFax);
    // Starts as a failure, so an outcome that is never set cannot pass for a copy.
    settings::SafeWrite outcome = settings::SafeWrite::Failed;
    copyReplacing(commandLine, target, nullptr, &outcome);
    switch (outcome) {
    case settings::SafeWrite::Done:
        break;
    case settings::SafeWrite::TargetIsLink:
    case settings::SafeWrite::TargetAppeared:
        MessageBox::show(parent, text(322).arg(target), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
        return;
    case settings::SafeWrite::Failed:
        MessageBox::show(parent, text(130) + QStringLiteral(" (") + commandLine + QStringLiteral(")."),
                         text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
        return;
    }
    QString why;
    // Without a register or with a negative key both steps are skipped. The attachment is tried
    // only when the fingerprint was stored.
    if (db && indice >= 0 && !storeFingerprint(*db, indice, target, &why))
        MessageBox::show(parent, text(379) + u' ' + why, text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
    // The archived copy, ours and just checked, goes into the register with the entry too.
    else if (db && indice >= 0 && !addAttachment(*db, indice, target, nullptr, &why))
        MessageBox::show(parent, why, text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
    // Shown after a register failure as well, because the copy itself is in the archive by now.
    MessageBox::show(parent, text(131) + QString::number(zelvarino), text(ProgramTitle), MessageBox::Ok,
                     MessageBox::Information);
}

} // namespace zelvar::documents
