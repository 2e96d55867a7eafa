/*
 * Runs a modal search over one database table and hands the first field of the picked record to a
 * widget of the caller. Avvia stores the data source, table, field and heading lists and filter,
 * then load resets the controls and runModal starts the dialog; Mostra does only the last two
 * steps. A search needs an open database or a name to open one by, builds its query from the
 * stored values and fills the grid. Choosing a row writes the code and closes the window, and
 * closing lets go of the database. The stored lists begin at index 1, so an index in them is also
 * a grid column, column 0 being the row numbers.
 */
#include "lookup/frmHelp.h"
#include "ui_frmHelp.h"

#include "engine/Database.h"
#include "lookup/LookupRules.h"
#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "resources/Strings.h"
#include "util/DbLookup.h"
#include "util/Forms.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>

namespace zelvar::lookup {

using platform::MessageBox;

namespace {

// Design client size of the window, twips.
constexpr int DesignWidth = 5790;
constexpr int DesignHeight = 5010;
// Smallest client size that keeps every control of the resize rule visible.
constexpr int MinWidth = 3300;
constexpr int MinHeight = 3000;

QSize twipsSize(int w, int h) { return QSize(twipsToPixels(double(w)), twipsToPixels(double(h))); }

void placeTwips(QWidget *w, const QRect &twips)
{
    w->setGeometry(twipsToPixels(twips.x(), twips.y(), twips.width(), twips.height()));
}

// Builds a row-number cell in button colours, so that column 0 looks like a heading. The flags
// leave out editing, and the caller's table takes ownership of the item.
QTableWidgetItem *fixedCell(const QString &text, const QPalette &palette)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setBackground(palette.button());
    item->setForeground(palette.buttonText());
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

frmHelp::frmHelp(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::frmHelp>())
{
    ui->setupUi(this);
    setMinimumSize(twipsSize(MinWidth, MinHeight));
    // 9.75 points, which a form's font cannot hold.
    QFont resocontoFont(QStringLiteral("MS Sans Serif"));
    resocontoFont.setPointSizeF(9.75);
    resocontoFont.setItalic(true);
    ui->lblResoconto->setFont(resocontoFont);
    QPalette navy = ui->lblResoconto->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    ui->lblResoconto->setPalette(navy);
    ui->Griglia->verticalHeader()->setDefaultSectionSize(ui->Griglia->fontMetrics().height() + 6);
    ui->Griglia->horizontalHeader()->setSectionsClickable(false);
    // Lets eventFilter see the grid's keys before the grid does, so that Enter can pick a record.
    ui->Griglia->installEventFilter(this);

    connect(ui->cmdAvvia, &QPushButton::clicked, this, &frmHelp::search);
    connect(ui->txtRadice, &QLineEdit::returnPressed, this, &frmHelp::search);
    connect(ui->cmdOk, &QPushButton::clicked, this, &frmHelp::choose);
    connect(ui->Griglia, &QTableWidget::cellDoubleClicked, this, [this](int, int) { choose(); });
    connect(ui->cmdAnnulla, &QPushButton::clicked, this, &frmHelp::reject);

    // Gives the window a complete layout from the start; Avvia and Mostra run load again before
    // showing it.
    load();
}

frmHelp::~frmHelp() = default;

// Puts the window back to its empty design state, dropping the text, rows and message of an
// earlier run. Stored titles must be in place before the call, because ImpostaGriglia reads them.
void frmHelp::load()
{
    ui->txtRadice->clear();
    ui->lblResoconto->clear();
    ui->Griglia->clearContents();
    ui->Griglia->setRowCount(0);
    ui->cmdOk->setEnabled(false);

    resize(twipsSize(DesignWidth, DesignHeight));
    // "Radice:" in the fonts that stand in for MS Sans Serif needs a little
    // more than the 852 twips drawn for it: the label takes the room up to
    // the text box, less a small gap.
    placeTwips(ui->lblRadice, QRect(0, 240, 912, 252));
    placeTwips(ui->txtRadice, QRect(960, 240, 3252, 288));
    placeTwips(ui->cmdAvvia, QRect(4320, 240, 1452, 492));
    placeTwips(ui->lblResoconto, QRect(960, 600, 3252, 252));
    placeTwips(ui->Griglia, QRect(0, 960, 5775, 3255));
    placeTwips(ui->cmdOk, QRect(120, 4320, 2892, 612));
    placeTwips(ui->cmdAnnulla, QRect(3120, 4320, 2652, 612));

    CentraForm(this);
    // Column widths come from the grid's width at this moment, 5775 twips by design. Later resizes
    // move and stretch the grid but leave its columns alone.
    ImpostaGriglia();
    applyTexts();
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
    applyLayout(size());
}

void frmHelp::applyTexts()
{
    ui->lblRadice->setText(text(889));
    ui->cmdAnnulla->setText(text(5));
    ui->cmdAvvia->setText(text(888));
    setWindowTitle(text(887));
}

// Makes one column per heading plus column 0 for the row numbers: with two headings n is 2 and the
// grid has 3 columns, the headings standing in 1 and 2.
void frmHelp::ImpostaGriglia()
{
    const int n = m_titleCount;
    const int w = qRound(pixelsToTwips(ui->Griglia->width()));
    const QList<int> widths = columnWidthsTwips(w, n);
    ui->Griglia->setColumnCount(n + 1);
    ui->Griglia->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
    for (int j = 1; j <= n; ++j)
        ui->Griglia->setHorizontalHeaderItem(j, new QTableWidgetItem(m_titles.value(j)));
    for (int j = 0; j < widths.size(); ++j)
        ui->Griglia->setColumnWidth(j, twipsToPixels(double(widths.at(j))));
}

void frmHelp::Avvia(const DataRef &dati, const QString &NomeTabella, const QString &Campi,
                    const QString &Titoli, QWidget *o,
                    const std::optional<QString> &NomeDelDatabase,
                    const std::optional<QString> &Filtro)
{
    m_ownedDatabase.reset();
    if (dati.isControl()) {
        // Both the handle and the name are kept, so that a search can open the database by name
        // when the handle is missing or not open.
        m_database = dati.control()->database();
        m_databaseName = dati.control()->databaseName();
    } else if (dati.isDatabase()) {
        m_database = dati.database();
    } else {
        MessageBox::show(parentWidget(), text(880), QString(), MessageBox::Ok, MessageBox::Critical);
        return;
    }
    if (NomeDelDatabase)
        m_databaseName = *NomeDelDatabase;
    m_filter = Filtro.value_or(QString());

    // Held through a QPointer: if the widget is destroyed while the window is open, the pointer
    // turns null and choose writes nothing.
    m_target = o;
    int fieldCount = 0;
    SpezzaStringa(Campi, QStringLiteral(","), m_fields, fieldCount);
    SpezzaStringa(Titoli, QStringLiteral(","), m_titles, m_titleCount);
    // Index 0 is unused, so ten pieces take eleven entries, 0 to 10. The heading count is cut to
    // ten as well, to agree with the list.
    m_fields = m_fields.mid(0, MaxPieces + 1);
    m_titles = m_titles.mid(0, MaxPieces + 1);
    m_titleCount = qMin(m_titleCount, MaxPieces);
    m_table = NomeTabella;

    load();
    runModal();
}

void frmHelp::Mostra()
{
    load();
    runModal();
}

void frmHelp::runModal()
{
    const platform::OpenDialogGuard open(parentWidget());
    exec();
}

void frmHelp::search()
{
    platform::BusyCursor busy;

    bool openedHere = false;
    if (!m_database || !m_database->isOpen()) {
        if (m_databaseName.isEmpty()) {
            MessageBox::show(this, text(879), QString(), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        QString error;
        // Its own handle only when the caller named a database rather than hand an open one.
        m_ownedDatabase = engine::Database::open(m_databaseName, &error);
        if (!m_ownedDatabase) {
            // The failed open has already replaced the owned handle, so a pointer to the earlier
            // one must not survive.
            m_database = nullptr;
            MessageBox::show(this, text(151) + u' ' + error, QString(), MessageBox::Ok,
                             MessageBox::Critical);
            return;
        }
        m_database = m_ownedDatabase.get();
        openedHere = true;
    }
    // Ends a handle this search opened and leaves one from the caller untouched. The plain pointer
    // is cleared first, so it never points to a destroyed database.
    const auto closeIfOpenedHere = [&] {
        if (openedHere) {
            m_database = nullptr;
            m_ownedDatabase.reset();
        }
    };

    // The number of headings decides how many fields are asked for: with fields "A,B,C" and two
    // headings only A and B go into the query.
    const int n = m_titleCount;
    QStringList fields = m_fields.mid(1, n);
    while (fields.size() < n)
        fields.append(QString());
    const QString query = buildLookupQuery(m_table, fields, m_database->tableDef(m_table),
                                           ui->txtRadice->text(), m_filter);

    std::unique_ptr<engine::Recordset> rs =
        m_database->openRecordset(query, engine::RecordsetType::Dynaset);
    if (!rs) {
        // The message is copied before the close, which may destroy the database that holds it.
        const QString error = m_database->lastError();
        closeIfOpenedHere();
        MessageBox::show(this, text(151) + u' ' + error, QString(), MessageBox::Ok,
                         MessageBox::Critical);
        return;
    }
    if (rs->eof()) {
        rs->close();
        MessageBox::show(this, text(878), QString(), MessageBox::Ok, MessageBox::NoIcon);
        return;
    }

    ui->cmdOk->setEnabled(true);
    // A DAO-style dynaset counts only the records visited, so the full count needs a move to the
    // last one; moveFirst then goes back for the filling loop.
    rs->moveLast();
    const int r = rs->recordCount();
    if (r == 1)
        ui->lblResoconto->setText(text(877));
    else
        ui->lblResoconto->setText(text(876) + u' ' + u' ' + QString::number(r) + u' ' + text(875));

    const int columns = qMin(n, int(rs->columns().size()));
    ui->Griglia->clearContents();
    ui->Griglia->setRowCount(r);
    rs->moveFirst();
    // Counts from 1 as the user sees it, while the widget and the recordset count from 0. The
    // third record goes to widget row 2 with "3" in column 0 and its first field, value(0), in
    // column 1.
    for (int i = 1; i <= r && !rs->eof(); ++i) {
        ui->Griglia->setItem(i - 1, 0, fixedCell(QString::number(i), palette()));
        for (int j = 1; j <= columns; ++j)
            ui->Griglia->setItem(i - 1, j, new QTableWidgetItem(valueAsText(rs->value(j - 1))));
        rs->moveNext();
    }
    rs->close();
    closeIfOpenedHere();

    // Selects the last record found; r is at least 1 here because an empty result has returned
    // earlier. With the focus on the grid, Enter picks that record at once.
    ui->Griglia->setCurrentCell(r - 1, ui->Griglia->columnCount() > 1 ? 1 : 0);
    ui->Griglia->setFocus();
}

void frmHelp::choose()
{
    // Enter and double click in the grid arrive here without passing the button, so its state is
    // checked again.
    if (!ui->cmdOk->isEnabled())
        return;
    const int row = ui->Griglia->currentRow();
    // Column 1 holds the code and exists only when there is a heading. Without it, or without a
    // current row, the window closes and the target keeps its text.
    if (row >= 0 && ui->Griglia->columnCount() > 1) {
        const QTableWidgetItem *item = ui->Griglia->item(row, 1);
        const QString code = item ? item->text() : QString();
        if (auto *box = qobject_cast<QLineEdit *>(m_target.data()))
            box->setText(code);
        else if (auto *label = qobject_cast<QLabel *>(m_target.data()))
            label->setText(code);
    }
    accept();
}

// Accepting, cancelling and closing the window all pass through here, so the database is let go on
// each of these ways out. Returning early keeps the window open.
void frmHelp::done(int result)
{
    // Opened by ApriRicercaCodici the window deletes itself on close: not
    // while one of its messages runs (a close, Esc or Cancel can still
    // arrive through the accessibility bus).
    if (platform::OpenDialogGuard::anyOpen(this))
        return;
    unload();
    QDialog::done(result);
}

void frmHelp::unload()
{
    // The caller's database may go away once the window is closed.
    m_database = nullptr;
    m_ownedDatabase.reset();
}

void frmHelp::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyLayout(event->size());
}

// Moves the grid, the buttons and the text box to where lookupLayoutTwips puts them; the two
// labels stay where load placed them.
void frmHelp::applyLayout(const QSize &clientSize)
{
    // The rule works on the outer size; where the window system draws no
    // frame the two are the same.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    // Frame pixels are added before the conversion: a client width of 386 with 8 pixels of frame
    // is converted as 394.
    const int W = qRound(pixelsToTwips(clientSize.width() + frame.width()));
    const int H = qRound(pixelsToTwips(clientSize.height() + frame.height()));
    const LookupLayout l = lookupLayoutTwips(W, H);
    placeTwips(ui->Griglia, l.griglia);
    placeTwips(ui->cmdOk, l.cmdOk);
    placeTwips(ui->cmdAnnulla, l.cmdAnnulla);
    placeTwips(ui->cmdAvvia, l.cmdAvvia);
    placeTwips(ui->txtRadice, l.txtRadice);
}

bool frmHelp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Griglia && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose();
            // Reporting the key as handled stops it here, so it does not go on to the dialog and
            // press a default button as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int frmHelp::gridRows() const { return ui->Griglia->rowCount() + 1; }

int frmHelp::gridCols() const { return ui->Griglia->columnCount(); }

// Row 0 reads the header and row 3 reads widget row 2. A cell or heading that does not exist gives
// an empty string.
QString frmHelp::gridText(int row, int col) const
{
    if (row == 0) {
        const QTableWidgetItem *h = ui->Griglia->horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *item = ui->Griglia->item(row - 1, col);
    return item ? item->text() : QString();
}

// Qt reports -1 when no row is current, which becomes 0 here.
int frmHelp::gridCurrentRow() const { return ui->Griglia->currentRow() + 1; }

} // namespace zelvar::lookup
