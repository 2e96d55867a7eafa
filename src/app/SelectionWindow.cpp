/*
 * Lists the navigator's recordset in a sortable table and keeps the two in step. When the
 * navigator moves or closes its recordset, navigatorMoved reloads or refreshes the model and
 * selectCurrent highlights the current record; a double click or Enter goes the other way through
 * activateRow. Rows are matched by key throughout, because sorting makes a table row differ from a
 * recordset position. Mostra keeps one such window per main window and places it on first use, and
 * the export writes the model's rows to a CSV file with progress and Cancel.
 */
#include "app/SelectionWindow.h"
#include "ui_SelectionWindow.h"

#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "platform/RecordNavigator.h"
#include "register/Register.h"
#include "resources/Strings.h"

#include <QFileInfo>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace zelvar {

using platform::MessageBox;

namespace {
// Multiplying after each key makes the result depend on the order as well as the keys, so 1, 2 and
// 2, 1 differ.
quint64 keyFingerprint(const std::vector<qint64> &keys)
{
    quint64 h = 1469598103934665603ULL; // FNV-1a over the keys in order
    for (const qint64 k : keys) {
        h ^= quint64(k);
        h *= 1099511628211ULL;
    }
    return h;
}
} // namespace

SelectionWindow::SelectionWindow(QWidget *mainWindow, platform::RecordNavigator *navigator)
    : QWidget(mainWindow, Qt::Window)
    , m_nav(navigator)
    , m_model(new SelectionModel(this))
    , m_CommonDialog1(this)
    , ui(std::make_unique<Ui::SelectionWindow>())
{
    ui->setupUi(this);
    ui->grdSelezione->setModel(m_model);
    // The selection's own order until the user picks a column. Connected
    // before the view's own sorting, so the busy pointer shows while it sorts.
    ui->grdSelezione->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(ui->grdSelezione->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [] { platform::BusyCursor::show(); });
    ui->grdSelezione->setSortingEnabled(true);
    // Rows of one height keep a million of them cheap to lay out and scroll.
    ui->grdSelezione->verticalHeader()->hide();
    ui->grdSelezione->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->grdSelezione->verticalHeader()->setDefaultSectionSize(ui->grdSelezione->fontMetrics().height() + 6);
    // The description takes whatever width the other columns leave.
    ui->grdSelezione->horizontalHeader()->setStretchLastSection(true);
    ui->grdSelezione->horizontalHeader()->setSectionResizeMode(SelectionModel::Descrizione, QHeaderView::Stretch);
    ui->grdSelezione->installEventFilter(this);

    connect(ui->grdSelezione, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { activateRow(i.row()); });
    connect(ui->cmdEsporta, &QPushButton::clicked, this, &SelectionWindow::cmdEsporta_Click);
    // Slots run in the order they were connected, so this one runs after the view has sorted: it
    // takes back the busy pointer shown by the first connection and finds the current record's new
    // row.
    connect(ui->grdSelezione->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        platform::BusyCursor::restore();
        selectCurrent();
    });
    // Without a navigator the list simply stays empty. A closed recordset goes through the same
    // slot as a move, which checks whether there is still an open one.
    if (m_nav) {
        connect(m_nav, &platform::RecordNavigator::reposition, this, &SelectionWindow::navigatorMoved);
        connect(m_nav, &platform::RecordNavigator::recordsetClosed, this, &SelectionWindow::navigatorMoved);
    }

    // The order matters: the texts and rows must be in place for the columns to be measured, and
    // ownSize adds up those measured widths.
    SettaLinguaFormSelezione();
    navigatorMoved();
    resize(ownSize());
}

// Reads the column widths as they stand, so sizeColumns must have run before it. The scroll bar,
// frame and margins are added so that they do not eat into the description's share.
QSize SelectionWindow::ownSize() const
{
    // Every column at its measured width and the description at a readable
    // one, within the screen.
    int width = 0;
    for (int c = 0; c < SelectionModel::ColumnCount; ++c)
        if (c != SelectionModel::Descrizione)
            width += ui->grdSelezione->columnWidth(c);
    width += ui->grdSelezione->fontMetrics().averageCharWidth() * kDescriptionChars + 2 * ui->grdSelezione->frameWidth()
        + ui->grdSelezione->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->grdSelezione);
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right();
    QSize size(width, 420);
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    return size;
}

SelectionWindow::~SelectionWindow() = default;

QTableView *SelectionWindow::grdSelezione() const
{
    return ui->grdSelezione;
}

// Takes the list's size without its window frame and works with the frame added. For example, on a
// 1920 x 1040 screen with the main window at 100,100 and 1000 x 700 in size, a 900 x 450 list
// finds 820 free on the right, 100 on the left and 240 below. Neither side fits, but 240 is at
// least kFewestRows, so it goes to 100,800 with its height cut to 240.
QRect SelectionWindow::placeBeside(const QRect &main, const QRect &screen, const QSize &size, const QSize &frame)
{
    // Beside the main window where the list fits whole; else under or over
    // it, as tall as the room there when that shows a fair number of rows;
    // else on the side with more room, over part of the main window rather
    // than partly off the screen.
    constexpr int kFewestRows = 200;
    const QSize outer = size + frame;
    const int right = screen.right() - main.right(), left = main.left() - screen.left();
    const int below = screen.bottom() - main.bottom(), above = main.top() - screen.top();
    // QRect::right() is the last pixel inside the rectangle, so the first free one is one further.
    // This place on the right stands unless a branch below changes it.
    QRect r(QPoint(main.right() + 1, main.top()), outer);
    if (right < outer.width() && left >= outer.width()) {
        r.moveLeft(main.left() - outer.width());
    } else if (right < outer.width() && std::max(below, above) >= kFewestRows) {
        const bool under = below >= above;
        r.setHeight(std::min(outer.height(), under ? below : above));
        r.moveTopLeft(QPoint(main.left(), under ? main.bottom() + 1 : main.top() - r.height()));
    } else if (right < left) {
        r.moveLeft(main.left() - outer.width());
    }
    // The inner max keeps the upper bound from falling below the lower one, which clamp requires,
    // when the window is wider than the screen; the left edge then stays visible. The next line
    // does the same for the height.
    r.moveLeft(std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - r.height())));
    // The position is that of the frame and the size that of the inside, which is how
    // QWidget::move and resize take them.
    return QRect(r.topLeft(), r.size() - frame);
}

SelectionWindow *SelectionWindow::Mostra(QWidget *mainWindow, platform::RecordNavigator *navigator)
{
    auto *w = mainWindow->findChild<SelectionWindow *>(QStringLiteral("SelectionWindow"), Qt::FindDirectChildrenOnly);
    const bool first = !w;
    if (first)
        w = new SelectionWindow(mainWindow, navigator);
    // An existing window may have been left behind by the navigator, so it is brought up to date
    // before it is shown.
    w->navigatorMoved();
    // Placed only when newly made; later calls leave the window where the user put it.
    if (first) {
        const QRect main = mainWindow->frameGeometry();
        const QRect screen = mainWindow->screen() ? mainWindow->screen()->availableGeometry() : QRect();
        // The frame is measured on the main window, since the list's own is not known until it has
        // been shown. Without a usable screen the list goes to the right of the main window, with
        // no limits applied.
        const QRect place = screen.isValid() ? placeBeside(main, screen, w->ownSize(),
                                                           main.size() - mainWindow->geometry().size())
                                             : QRect(QPoint(main.right() + 1, main.top()), w->size());
        w->resize(place.size());
        w->move(place.topLeft());
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void SelectionWindow::SettaLinguaFormSelezione()
{
    setWindowTitle(titleText(392));
    ui->cmdEsporta->setText(text(393));
    ui->lblConteggio->setText(recordCountText(m_model->rowCount()).trimmed());
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, SelectionModel::ColumnCount - 1);
    m_model->refreshRows(); // directions and types are words of the language
    // Measured again because titles and code words differ in length from one language to another.
    sizeColumns();
}

void SelectionWindow::sizeColumns()
{
    // Measured on the first rows only, so sizing costs the same for any
    // number of rows (Qt's own sizing reads every row of a hidden view); the
    // description takes at most a readable width.
    constexpr int kMeasuredRows = 64;
    QHeaderView *header = ui->grdSelezione->horizontalHeader();
    // With 10 rows all 10 are measured, with a million only 64; a wider value further down does
    // not widen its column.
    const int rows = std::min(m_model->rowCount(), kMeasuredRows);
    QStyleOptionViewItem option;
    option.initFrom(ui->grdSelezione);
    option.font = ui->grdSelezione->font();
    for (int c = 0; c < SelectionModel::ColumnCount; ++c) {
        int w = header->sectionSizeHint(c);
        for (int r = 0; r < rows; ++r)
            w = std::max(w, ui->grdSelezione->itemDelegateForIndex(m_model->index(r, c))
                                ->sizeHint(option, m_model->index(r, c))
                                .width());
        // The description takes the width left (its section stretches); a
        // long addressee is cut at a readable width, as it is in the main window.
        if (c == SelectionModel::Descrizione)
            continue;
        if (c == SelectionModel::Destinatario)
            w = std::min(w, ui->grdSelezione->fontMetrics().averageCharWidth() * kAddresseeChars);
        // The focus margin is added on both sides, after the addressee's limit, so that column can
        // end up wider than the limit by two margins.
        ui->grdSelezione->setColumnWidth(
            c, w + 2 * ui->grdSelezione->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->grdSelezione));
    }
}

// Decides between a full reload and a cheap refresh by comparing the recordset's address, count
// and keys with those last loaded. Both ways end in selectCurrent.
void SelectionWindow::navigatorMoved()
{
    const engine::Recordset *rs = m_nav ? m_nav->recordset() : nullptr;
    // -1 stands for no open recordset, which keeps it apart from an open one with 0 records.
    const int count = rs && rs->isOpen() ? rs->recordCount() : -1;
    // Catches what address and count miss: the same recordset object holding as many records as
    // before, but other ones or in another order.
    const quint64 keys = rs && rs->isOpen() ? keyFingerprint(rs->keys()) : 0;
    if (rs != m_shown || count != m_shownCount || keys != m_shownKeys) {
        // Another selection, or entries deleted: the list starts again.
        platform::BusyCursor busy;
        m_model->setSource(rs);
        m_shown = rs;
        m_shownCount = count;
        m_shownKeys = keys;
        ui->lblConteggio->setText(recordCountText(m_model->rowCount()).trimmed());
        // Comes after setSource, as it measures the rows the model now holds.
        sizeColumns();
    } else {
        m_model->refreshRows();
    }
    selectCurrent();
}

// Moves the highlight to the navigator's record and never moves the navigator itself. With no
// current record, or one the model does not hold, nothing stays selected.
void SelectionWindow::selectCurrent()
{
    const engine::Recordset *rs = m_nav ? m_nav->recordset() : nullptr;
    const qint64 key = rs && rs->hasCurrent() ? rs->currentKey() : -1;
    const int row = key >= 0 ? m_model->rowOfKey(key) : -1;
    if (row < 0) {
        ui->grdSelezione->clearSelection();
        return;
    }
    const QModelIndex i = m_model->index(row, 0);
    ui->grdSelezione->selectionModel()->setCurrentIndex(i,
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ui->grdSelezione->scrollTo(i);
}

void SelectionWindow::activateRow(int row)
{
    if (!m_nav || !m_nav->isEnabled() || !m_nav->recordset())
        return;
    // Goes from row to key to position: if sorting has put key 42 in row 0 and the recordset holds
    // it at position 7, the navigator moves to 7. A negative position means the recordset does not
    // have the key, and no move is made.
    const int pos = m_nav->recordset()->positionOf(m_model->keyAt(row));
    if (pos >= 0)
        m_nav->moveTo(pos);
    // Puts the highlight back on the navigator's record, also when no move took place.
    selectCurrent();
}

bool SelectionWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->grdSelezione && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(event)->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && ui->grdSelezione->currentIndex().isValid()) {
            activateRow(ui->grdSelezione->currentIndex().row());
            // True keeps the key from the table, which would otherwise handle it as well. With no
            // current row the key goes on as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionWindow::cmdEsporta_Click()
{
    const engine::Recordset *rows = m_model->rows();
    if (!rows)
        return;
    m_CommonDialog1.setDialogTitle(titleText(393));
    m_CommonDialog1.setFilter(QStringLiteral("CSV (*.csv)|*.csv"));
    // The dialog object is kept between exports, so the name from the last one is cleared.
    m_CommonDialog1.setFileName(QString());
    if (!m_CommonDialog1.showSave())
        return;
    QString path = m_CommonDialog1.fileName();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // Asked after the suffix is added, so that the question concerns the file really written:
    // "list" has become "list.csv", a name the user did not type.
    if (QFileInfo::exists(path)
        && MessageBox::show(this, text(390) + u' ' + path + u' ' + text(391), text(ProgramTitle), MessageBox::YesNo)
            != MessageBox::AnswerYes)
        return;
    QProgressDialog progress(titleText(393), text(64), 0, 100, this);
    // Being modal, the dialog handles pending events in setValue, which is how a click on Cancel
    // gets noticed during the export.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QString error;
    const bool ok = exportSelectionCsv(*rows, path, [&progress](qsizetype done, qsizetype total) {
        // Multiplied before dividing, or whole numbers would give 0 until the end: 50 of 200 gives
        // 25. A total of 0 counts as finished and avoids a division by zero.
        progress.setValue(total > 0 ? int(done * 100 / total) : 100);
        return !progress.wasCanceled();
    }, &error);
    // Closes the progress dialog before a message can appear over it.
    progress.reset();
    // A failure that comes with no error text ends without a message.
    if (!ok && !error.isEmpty())
        MessageBox::show(this, text(394) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
}

} // namespace zelvar
