#pragma once
// The current selection as a list beside the main window: the row of the
// entry the navigator shows is selected and follows it; a double-click or
// Enter moves the navigator there; the list exports as CSV. Read-only.

#include "platform/CommonDialog.h"
#include "register/SelectionModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTableView;

namespace Ui { class SelectionWindow; }

namespace zelvar::platform { class RecordNavigator; }

namespace zelvar {

class SelectionWindow : public QWidget
{
    Q_OBJECT
public:
    SelectionWindow(QWidget *mainWindow, platform::RecordNavigator *navigator);
    ~SelectionWindow() override;

    // The one list of a main window: made on first use, shown beside it.
    static SelectionWindow *Mostra(QWidget *mainWindow, platform::RecordNavigator *navigator);
    // Where a list of this size (frame: what the window frame adds) opens
    // beside a main window at main, on the screen's available area.
    static QRect placeBeside(const QRect &main, const QRect &screen, const QSize &size, const QSize &frame);
    // Every column but the description at its measured width, the
    // description at a readable one, within the screen.
    QSize ownSize() const;

    void SettaLinguaFormSelezione();
    SelectionModel *model() const { return m_model; }
    QTableView *grdSelezione() const;

    // Moves the navigator to the entry of a list row.
    void activateRow(int row);
    // Asks for a file name and exports the list in its present order.
    void cmdEsporta_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kDescriptionChars = 40;
    static constexpr int kAddresseeChars = 40;
    void navigatorMoved();
    void selectCurrent();
    void sizeColumns();

    QPointer<platform::RecordNavigator> m_nav;
    // Which selection the list shows: a new one can take the old one's place
    // in memory, so its keys are compared too.
    const engine::Recordset *m_shown = nullptr;
    int m_shownCount = -1;
    quint64 m_shownKeys = 0;
    SelectionModel *m_model;
    platform::CommonDialog m_CommonDialog1;
    std::unique_ptr<Ui::SelectionWindow> ui;
};

} // namespace zelvar
