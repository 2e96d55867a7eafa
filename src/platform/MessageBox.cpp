/*
 * Shows a modal message and maps the button pressed to the program's own answer values. Each call
 * is recorded and clears the busy pointer before anything else, even when no box appears. A queued
 * answer is then returned first, test mode falls back to the first button, and otherwise a real
 * QMessageBox is built, captioned and run.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

#include "platform/OpenDialogs.h"
#include "resources/Strings.h"

namespace zelvar::platform {

namespace {
QList<MessageBox::Answer> g_queue;
QList<MessageBox::Shown> g_shown;
bool g_testMode = false;

// Gives the answer for an unqueued message in test mode, so a YesNo question counts as Yes there,
// not as a refusal.
MessageBox::Answer firstButton(MessageBox::Buttons b)
{
    switch (b) {
    case MessageBox::Ok:
    case MessageBox::OkCancel: return MessageBox::AnswerOk;
    case MessageBox::YesNo: return MessageBox::AnswerYes;
    case MessageBox::RetryCancel: return MessageBox::AnswerRetry;
    }
    return MessageBox::AnswerOk;
}
} // namespace

MessageBox::Answer MessageBox::show(QWidget *parent, const QString &text, const QString &title,
                                    Buttons buttons, Icon icon)
{
    g_shown.append({text, title, buttons, icon});
    // A busy pointer must never hide behind a message.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (!g_queue.isEmpty())
        return g_queue.takeFirst();
    if (g_testMode)
        return firstButton(buttons);

    QMessageBox box(parent);
    // The texts break lines with a lone CR, which a label does not honour.
    QString shownText = text;
    // The pair goes first: replacing lone CRs before it would turn one CR LF into two line breaks.
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Without this Qt guesses the format, and a text containing tags could be rendered as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.setText(shownText);
    box.setWindowTitle(title);
    switch (icon) {
    case NoIcon: box.setIcon(QMessageBox::NoIcon); break;
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    // Button captions follow the program's language, not the system's.
    // TEXT_IDS: 30 5 154 155 156
    const auto caption = [&box](QMessageBox::StandardButton b, int id) {
        // button() returns null for a button the box does not have, so all five captions can be
        // tried on every box.
        if (QAbstractButton *button = box.button(b))
            button->setText(zelvar::text(id));
    };
    caption(QMessageBox::Ok, 30);
    caption(QMessageBox::Cancel, 5);
    caption(QMessageBox::Yes, 154);
    caption(QMessageBox::No, 155);
    caption(QMessageBox::Retry, 156);
    const OpenDialogGuard open(parent);
    switch (box.exec()) {
    case QMessageBox::Ok: return AnswerOk;
    case QMessageBox::Yes: return AnswerYes;
    case QMessageBox::No: return AnswerNo;
    case QMessageBox::Retry: return AnswerRetry;
    // Cancel ends here, as does any other result; a YesNo box has no Cancel, so there it counts as
    // No.
    default: return buttons == YesNo ? AnswerNo : AnswerCancel;
    }
}

void MessageBox::setNextAnswer(Answer a) { g_queue.append(a); }
void MessageBox::queueAnswers(const QList<Answer> &answers) { g_queue.append(answers); }
void MessageBox::setTestMode(bool on) { g_testMode = on; if (!on) g_queue.clear(); }
QList<MessageBox::Shown> MessageBox::shown() { return g_shown; }
// With nothing recorded, an empty entry is returned, since last() must not be called on an empty
// list.
MessageBox::Shown MessageBox::lastShown() { return g_shown.isEmpty() ? Shown{{}, {}, Ok, NoIcon} : g_shown.last(); }
void MessageBox::clearShown() { g_shown.clear(); }

} // namespace zelvar::platform
