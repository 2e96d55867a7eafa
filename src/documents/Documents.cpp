/*
 * Opens the letter text or the archived fax that belongs to one register row. Both entry points
 * take the same path: read the row, check that it is of the right direction, read the settings,
 * derive the file's path from the row's date and number, and start the configured program. They
 * differ when the file is missing: a letter is created on the spot, a fax is only reported.
 */
#include "documents/Documents.h"

#include "documents/ArchiveName.h"
#include "documents/FileCopy.h"
#include "documents/Videoscrittura.h"
#include "engine/Database.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/RetryStep.h"
#include "register/RegisterSteps.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace zelvar::documents {

using platform::MessageBox;

namespace {

// Cancelled stays apart from NotFound because the callers return silently on it, while for a
// missing row each shows its own message.
enum class Outcome { Found, NotFound, Cancelled };

// Reads the entry whose Indice is number from the register. Open and query
// failures offer Retry/Cancel.
Outcome readEntryOffering(QWidget *parent, const platform::OpenRegister &reg, qint32 number, EntryFields *entry)
{
    // Fetched again at every try. Past the retry it is not null and open, which the dereference
    // below relies on.
    engine::Database *db = nullptr;
    if (!platform::runWithRetry(parent, text(137) + reg.location.displayName() + text(138), [&] {
            QString ignored;
            db = reg.database(&ignored);
            return db && db->isOpen();
        }))
        return Outcome::Cancelled;

    EntryRead read = EntryRead::Failed;
    const bool done = platform::runWithRetry(parent, text(139), [&] {
        // Only a failed read is worth another try; a row that is not there is a valid answer and
        // ends the loop.
        read = readEntry(*db, number, entry);
        return read != EntryRead::Failed;
    });
    if (!done)
        return Outcome::Cancelled;
    return read == EntryRead::Found ? Outcome::Found : Outcome::NotFound;
}

void launch(QWidget *parent, const QString &command, const QString &path)
{
    if (!platform::Launcher::startDetached(command, path))
        MessageBox::show(parent, text(148) + u' ' + command, text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Exclamation);
}

// Tests by opening, so a file that is there but cannot be read counts as absent.
bool exists(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

void ApriTesto(QWidget *parent, const platform::OpenRegister &reg, qint32 Numero)
{
    EntryFields entry;
    switch (readEntryOffering(parent, reg, Numero, &entry)) {
    case Outcome::Cancelled:
        return;
    case Outcome::NotFound:
        MessageBox::show(parent, text(109), text(ProgramTitle));
        return;
    case Outcome::Found:
        break;
    }
    // Any other direction has no letter text, and the call ends without a message.
    if (entry.entrataUscita != QLatin1String("2"))
        return;

    Videoscrittura v;
    // Four lines are asked for because four settings are used below: directory, suffisso, master
    // and comando. ApriFax() needs the full set.
    if (!readVideoscrittura(4, &v)) {
        MessageBox::show(parent, text(113) + QChar(13) + text(114), text(ProgramTitle));
        return;
    }
    const QString path = archivePath(v.directory, archiveNameOf(entry.data, entry.zelvarino), v.suffisso);

    // An existing letter is opened as it is and never written over. A missing one starts from the
    // master, or empty when no master is set or its copy fails.
    if (!exists(path)) {
        if (v.master.isEmpty()) {
            if (!createEmptyFile(path)) {
                MessageBox::show(parent, text(110), text(ProgramTitle));
                return;
            }
        } else if (settings::copyFileSafely(v.master, path, false) == settings::SafeWrite::Done) {
            // A read-only master must not give a letter that cannot be saved.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        } else {
            MessageBox::show(parent, text(111), text(ProgramTitle));
            if (!createEmptyFile(path)) {
                MessageBox::show(parent, text(112), QString());
                return;
            }
        }
    }
    launch(parent, v.comando, path);
}

void ApriFax(QWidget *parent, const platform::OpenRegister &reg, qint32 Numero)
{
    EntryFields entry;
    switch (readEntryOffering(parent, reg, Numero, &entry)) {
    case Outcome::Cancelled:
        return;
    case Outcome::NotFound:
        MessageBox::show(parent, text(90), text(ProgramTitle));
        return;
    case Outcome::Found:
        break;
    }
    // Only incoming rows marked as fax go on; the others end without a message.
    if (entry.entrataUscita != QLatin1String("1") || !entry.fax)
        return;

    Videoscrittura v;
    if (!readVideoscrittura(VideoscritturaLines, &v)) {
        MessageBox::show(parent, text(92) + QChar(13) + text(93), text(94));
        return;
    }
    const QString path = archivePath(v.directoryFax, archiveNameOf(entry.data, entry.zelvarino), v.suffissoFax);

    // A zero-length fax counts as present; only its existence matters.
    if (!QFileInfo(path).isFile()) {
        MessageBox::show(parent, text(91) + path + u')', text(ProgramTitle));
        return;
    }
    launch(parent, v.aperturaFax, path);
}

} // namespace zelvar::documents
