#pragma once
// A multi-line text box whose length limit holds for what the user types or
// pastes, as a text box's maximum length always did: a text the program
// puts in (a stored description) is shown whole, never cut. Tab moves on
// along the tab order; a tab character can still be pasted.

#include <QPlainTextEdit>

namespace zelvar::platform {

class MultiLineTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget *parent = nullptr);

    // 0: no limit.
    void setMaxLength(int n) { m_maxLength = n; }
    int maxLength() const { return m_maxLength; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // How many characters an insertion may add in place of the selection.
    qsizetype room() const;

    int m_maxLength = 0;
};

} // namespace zelvar::platform
