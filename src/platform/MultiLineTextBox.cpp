/*
 * Keeps typed, composed and pasted text within a maximum length. The three input handlers ask the
 * same routine how many characters still fit: a key that does not fit is refused with a beep,
 * while composed or pasted text is cut to size. A maximum of zero or less means no limit.
 */
#include "platform/MultiLineTextBox.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <limits>

namespace zelvar::platform {

MultiLineTextBox::MultiLineTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

qsizetype MultiLineTextBox::room() const
{
    if (m_maxLength <= 0)
        return std::numeric_limits<qsizetype>::max();
    const QTextCursor c = textCursor();
    // characterCount() includes the final paragraph separator, so an empty document counts 1.
    const qsizetype length = document()->characterCount() - 1;
    // Selected text is about to be replaced, so it frees its space: limit 10, length 10 and 3
    // selected give 7 kept and room for 3.
    const qsizetype kept = length - (c.selectionEnd() - c.selectionStart());
    return std::max<qsizetype>(0, m_maxLength - kept);
}

void MultiLineTextBox::keyPressEvent(QKeyEvent *event)
{
    // Keys that insert text: a printable character or a line break.
    const bool inserts = !isReadOnly()
                         && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                             || (!event->text().isEmpty() && event->text().at(0).isPrint()
                                 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))));
    // A line break needs one place even if its event carries no text, hence the minimum of 1.
    if (inserts && room() < std::max<qsizetype>(1, event->text().size())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MultiLineTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    const qsizetype left = room();
    if (event->commitString().size() > left) {
        // Only the committed text is shortened; the preedit text and replacement range pass
        // through unchanged.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(event->commitString().left(left), event->replacementStart(),
                            event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void MultiLineTextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || m_maxLength <= 0) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString pasted = source->text();
    const qsizetype left = room();
    if (pasted.size() > left) {
        pasted.truncate(left);
        QApplication::beep();
    }
    if (!pasted.isEmpty())
        insertPlainText(pasted);
}

} // namespace zelvar::platform
