#pragma once
// Archiving a fax file handed to the program on its command line, once its
// incoming entry is stored. Ending the program is the caller's part.

#include <QDate>
#include <QString>

class QWidget;

namespace zelvar::engine { class Database; }

namespace zelvar::documents {

// videoscr.ini holds all seven lines (otherwise the flow cannot start).
bool faxSettingsPresent();

// Copies the file named by commandLine into the fax directory under the
// entry's archive name (an existing file of that name is replaced) and
// reports the outcome. The source file is only read. With the open register
// the entry was stored in and the entry's key, the copy's fingerprint is
// stored with the entry and the copy becomes the entry's attachment.
void archiveConfirmedFax(QWidget *parent, const QString &commandLine, const QDate &data,
                         qint32 zelvarino, engine::Database *db = nullptr, qint64 indice = -1);

} // namespace zelvar::documents
