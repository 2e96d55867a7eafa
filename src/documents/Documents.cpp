#include "documents/Documents.h"

#include "documents/ArchiveName.h"
#include "documents/FileCopy.h"
#include "documents/Videoscrittura.h"
#include "engine/Database.h"
#include "platform/BusyCursor.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace zelvar::documents {

using platform::MessageBox;

namespace {

struct Riga {
    QVariant data;
    QVariant zelvarino;
    QString entrataUscita;
    bool fax = false;
};

enum class Esito { Trovato, NonTrovato, Annullato };

// Reads the row whose Indice is numero through a connection of its own,
// closed again before returning. Open and query failures offer Retry/Cancel.
Esito leggiRiga(QWidget *parent, qint32 numero, Riga *riga)
{
    std::unique_ptr<engine::Database> db;
    for (;;) {
        platform::BusyCursor busy;
        db = engine::Database::open(NomeDatabase);
        if (db && db->isOpen())
            break;
        db.reset();
        if (MessageBox::show(parent, text(137) + NomeDatabase + text(138), QString(),
                             MessageBox::RetryCancel, MessageBox::Critical)
            != MessageBox::AnswerRetry)
            return Esito::Annullato;
    }

    const QString query = QStringLiteral("select * from Zelvarino where Indice =") + QString::number(numero);
    std::unique_ptr<engine::Recordset> rs;
    for (;;) {
        platform::BusyCursor busy;
        rs = db->openRecordset(query, engine::RecordsetType::Dynaset);
        if (rs)
            break;
        if (MessageBox::show(parent, text(139), QString(), MessageBox::RetryCancel,
                             MessageBox::Critical)
            != MessageBox::AnswerRetry) {
            db->close();
            return Esito::Annullato;
        }
    }

    Esito esito = Esito::NonTrovato;
    {
        platform::BusyCursor busy;
        if (rs->hasCurrent()) {
            riga->data = rs->value(QStringLiteral("Data"));
            riga->zelvarino = rs->value(QStringLiteral("Zelvarino"));
            riga->entrataUscita = rs->value(QStringLiteral("EntrataUscita")).toString();
            riga->fax = rs->value(QStringLiteral("Fax")).toBool();
            esito = Esito::Trovato;
        }
        rs->close();
        rs.reset();
        db->close();
    }
    return esito;
}

void avvia(QWidget *parent, const QString &comando, const QString &path)
{
    if (!platform::Launcher::startDetached(comando, path))
        MessageBox::show(parent, text(148) + u' ' + comando, text(31), MessageBox::Ok,
                         MessageBox::Exclamation);
}

bool esiste(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

void ApriTesto(QWidget *parent, qint32 Numero)
{
    Riga riga;
    switch (leggiRiga(parent, Numero, &riga)) {
    case Esito::Annullato:
        return;
    case Esito::NonTrovato:
        MessageBox::show(parent, text(109), text(31));
        return;
    case Esito::Trovato:
        break;
    }
    if (riga.entrataUscita != QLatin1String("2"))
        return;

    Videoscrittura v;
    if (!readVideoscrittura(4, &v)) {
        MessageBox::show(parent, text(113) + QChar(13) + text(114), text(31));
        return;
    }
    const QString path = archivePath(v.directory, archiveNameOf(riga.data, riga.zelvarino), v.suffisso);

    if (!esiste(path)) {
        if (v.master.isEmpty()) {
            if (!createEmptyFile(path)) {
                MessageBox::show(parent, text(110), text(31));
                return;
            }
        } else if (settings::copyFileSafely(v.master, path, false) == settings::SafeWrite::Done) {
            // A read-only master must not give a letter that cannot be saved.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        } else {
            MessageBox::show(parent, text(111), text(31));
            if (!createEmptyFile(path)) {
                MessageBox::show(parent, text(112), QString());
                return;
            }
        }
    }
    avvia(parent, v.comando, path);
}

void ApriFax(QWidget *parent, qint32 Numero)
{
    Riga riga;
    switch (leggiRiga(parent, Numero, &riga)) {
    case Esito::Annullato:
        return;
    case Esito::NonTrovato:
        MessageBox::show(parent, text(90), text(31));
        return;
    case Esito::Trovato:
        break;
    }
    if (riga.entrataUscita != QLatin1String("1") || !riga.fax)
        return;

    Videoscrittura v;
    if (!readVideoscrittura(VideoscritturaLines, &v)) {
        MessageBox::show(parent, text(92) + QChar(13) + text(93), text(94));
        return;
    }
    const QString path = archivePath(v.directoryFax, archiveNameOf(riga.data, riga.zelvarino), v.suffissoFax);

    // A zero-length fax counts as present; only its existence matters.
    if (!QFileInfo(path).isFile()) {
        MessageBox::show(parent, text(91) + path + u')', text(31));
        return;
    }
    avvia(parent, v.aperturaFax, path);
}

} // namespace zelvar::documents
