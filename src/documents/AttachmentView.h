#pragma once
// How an attached document is looked at: its pages drawn by the reader
// child (PDF, TIFF, other images), an e-mail as headers and text, anything
// else in the user's own program. Always from a read-only copy in a folder
// of this session, never from the stored original. No widgets.
#include "documents/RenderChild.h"

#include <QByteArray>
#include <QString>

namespace zelvar::documents {

enum class ViewKind { Pages, Mail, External };

// head: the first bytes of the file (a few dozen do); the content decides
// before the name does, so a PDF named ".dat" is still shown.
ViewKind viewKindOf(const QString &name, const QByteArray &head);

// What the attachments list says of a file's kind, in the current language.
QString kindText(const QString &name);

// A name that is safe as the last part of a path: no folders, no control
// characters, no leading dot or dash, not too long, its suffix kept.
QString safeFileName(const QString &name);

// A new path for a copy named like name, inside a folder of its own in the
// session's folder of copies (made when missing); empty when it cannot be made.
QString viewCopyPath(const QString &name);

// Once the copy is written: read-only for everyone, so that the user's
// program cannot save over it as if it were the register's document.
bool makeReadOnly(const QString &path);

// A page as the windows keep it while they show it: PNG, quickly made.
QByteArray compressedPage(const QImage &image);

// The reader child every window of attached documents runs.
RenderChild documentReader();
// Test seam: another program and limits (empty program: the real child).
void setDocumentReaderForTests(const QString &program, const RenderLimits &limits = {});

} // namespace zelvar::documents
