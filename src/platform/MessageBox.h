#pragma once
// Message boxes, with a seam for tests: queue the next answers, read what was
// shown. Without a queued answer a real modal QMessageBox is shown.

#include <QList>
#include <QString>

class QWidget;

namespace zelvar::platform {

class MessageBox
{
public:
    enum Buttons { Ok, OkCancel, YesNo, RetryCancel };
    enum Icon { NoIcon, Critical, Question, Exclamation, Information };
    enum Answer { AnswerOk, AnswerCancel, AnswerYes, AnswerNo, AnswerRetry };

    struct Shown {
        QString text;
        QString title;
        Buttons buttons;
        Icon icon;
    };

    static Answer show(QWidget *parent, const QString &text, const QString &title,
                       Buttons buttons = Ok, Icon icon = NoIcon);

    // Test seam.
    static void setNextAnswer(Answer a);
    static void queueAnswers(const QList<Answer> &answers);
    static void setTestMode(bool on); // on: never show a real box; unqueued = first button
    static QList<Shown> shown();       // everything shown since the last clear
    static Shown lastShown();
    static void clearShown();
};

} // namespace zelvar::platform
