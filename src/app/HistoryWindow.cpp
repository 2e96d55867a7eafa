/*
 * Shows the recorded events of an entry as a two-level tree, one top row per event and under it
 * one row per changed field. There are two ways in: showEntry asks by the entry's key, while
 * cmdCerca_Click asks by the number, year and direction in the search boxes. Both end in fill,
 * which empties the tree, runs the matching query on the register handle the window holds and
 * builds the rows. The helpers above the class turn stored field names, dates and codes into words
 * as each row is made.
 */
#include "app/HistoryWindow.h"
#include "ui_HistoryWindow.h"

#include "platform/BusyCursor.h"
#include "register/SelectionModel.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Checks.h"
#include "util/Dates.h"

#include <QComboBox>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace zelvar {

using platform::MessageBox;

namespace {

// The words for what an event did. An import or attachment event also names its file and the
// SHA-256 recorded with it, so the file can be told from another of the same name.
QString actionText(const HistoryEvent &e)
{
    switch (e.action) {
    case HistoryEvent::Action::New: return text(360);
    case HistoryEvent::Action::Edit: return text(361);
    case HistoryEvent::Action::Delete: return text(362);
    case HistoryEvent::Action::Imported: return text(598).arg(e.source.fileName + QStringLiteral(", SHA-256 ") + e.source.sha256);
    case HistoryEvent::Action::Attached:
    case HistoryEvent::Action::Detached: // TEXT_IDS: 831 832
        // An attachment of 2048 bytes called a.pdf puts "a.pdf, 2048 byte, SHA-256 " and the hash
        // into the text.
        return text(e.action == HistoryEvent::Action::Attached ? 831 : 832)
            .arg(e.attachment.name + QStringLiteral(", ") + QString::number(e.attachment.size)
                 + QStringLiteral(" byte, SHA-256 ") + e.attachment.sha256);
    }
    // Reached only by an action with no case above; the event is then listed with its number, year
    // and direction alone.
    return {};
}

// A field as the selection list names it, codes in words.
QString fieldTitle(const QString &field)
{
    // A negative column means the selection list does not have this field; its stored name is
    // shown instead.
    const int c = SelectionModel::columnOfField(field);
    return c < 0 ? field : SelectionModel::columnTitle(c);
}

// A stored value as the main window shows it: the date in the user's
// format, the Fax box as yes or no, codes in words.
QString shown(const QString &field, const QString &value, bool isNull)
{
    // Null gets a dash of its own, so it can be told from an empty value.
    if (isNull)
        return QStringLiteral("—");
    const int column = SelectionModel::columnOfField(field);
    if (column == SelectionModel::Data) {
        // Only the first ten characters are read, so "2024-03-05 00:00:00" counts as 2024-03-05.
        // What does not parse is shown as stored.
        const QDate d = QDate::fromString(value.left(10), Qt::ISODate);
        return d.isValid() ? formatUserDate(d) : value;
    }
    if (column == SelectionModel::Fax)
        return value == u"1" ? text(154) : value == u"0" ? text(155) : value;
    return SelectionModel::codeText(column, value);
}

// The choices of the direction box: either, incoming, outgoing.
const QString kDirections[] = {QString(), QStringLiteral("1"), QStringLiteral("2")};

} // namespace

HistoryWindow::HistoryWindow(QWidget *parent, platform::OpenRegister reg)
    : QDialog(parent)
    , m_register(std::move(reg))
    , ui(std::make_unique<Ui::HistoryWindow>())
{
    ui->setupUi(this);
    // The items start without words because SettaLinguaFormCronologia sets them by index, so they
    // must exist before it is called. The code kept as item data is what a search reads back.
    for (const QString &code : kDirections)
        ui->cboDirezione->addItem(QString(), code);
    connect(ui->cmdCerca, &QPushButton::clicked, this, &HistoryWindow::cmdCerca_Click);
    connect(ui->cmdFine, &QPushButton::clicked, this, &QDialog::accept);
    SettaLinguaFormCronologia();
}

HistoryWindow::~HistoryWindow() = default;

QTreeWidget *HistoryWindow::lstStoria() const
{
    return ui->lstStoria;
}

// May be called again when the language changes. It replaces titles and labels only: rows already
// in the tree keep the words they were built with until the next fill.
void HistoryWindow::SettaLinguaFormCronologia()
{
    setWindowTitle(text(353));
    ui->lblNumero->setText(text(363));
    ui->lblAnno->setText(text(364));
    ui->lblDirezione->setText(text(502));
    ui->cboDirezione->setItemText(0, text(47));
    ui->cboDirezione->setItemText(1, SelectionModel::codeText(SelectionModel::Direzione, kDirections[1]));
    ui->cboDirezione->setItemText(2, SelectionModel::codeText(SelectionModel::Direzione, kDirections[2]));
    ui->cmdCerca->setText(text(61));
    ui->cmdFine->setText(text(12));
    ui->lstStoria->setHeaderLabels({text(354), text(355), text(356), text(357), text(358), text(359)});
}

// Fills the search boxes even when there is no key to look up, and then empties the list and
// counts as success. A direction that is not among the choices gives -1 from findData, which max
// turns into item 0, either direction.
bool HistoryWindow::showEntry(qint64 key, qint64 number, int year, const QString &direction)
{
    ui->txtNumero->setText(number > 0 ? QString::number(number) : QString());
    ui->txtAnno->setText(year > 0 ? QString::number(year) : QString());
    // The entry's own direction, so that searching its number again finds it
    // and not the other series' entry of that number.
    ui->cboDirezione->setCurrentIndex(std::max(0, ui->cboDirezione->findData(direction)));
    if (key < 0) {
        ui->lstStoria->clear();
        return true;
    }
    return fill(true, key, 0, 0, {});
}

bool HistoryWindow::cmdCerca_Click()
{
    if (!SoloCifre(ui->txtNumero->text()) || !SoloCifre(ui->txtAnno->text()) || ui->txtNumero->text().isEmpty()
        || ui->txtAnno->text().isEmpty()) {
        MessageBox::show(this, text(290), text(291));
        return false;
    }
    return fill(false, -1, ui->txtNumero->text().toLongLong(), ui->txtAnno->text().toInt(),
                ui->cboDirezione->currentData().toString());
}

// byKey decides which arguments count: the key alone, or number, year and direction. The tree is
// emptied first, so a failed query leaves no rows of an earlier one.
bool HistoryWindow::fill(bool byKey, qint64 key, qint64 number, int year, const QString &direction)
{
    ui->lstStoria->clear();
    QList<HistoryEvent> events;
    QString error;
    {
        platform::BusyCursor busy;
        engine::Database *db = m_register.database(&error);
        const bool ok = db
            && (byKey ? historyOfEntry(*db, key, &events, &error)
                      : historyOfNumber(*db, number, year, &events, &error, direction));
        // The pointer goes back before the message box, which waits for the user.
        platform::BusyCursor::restore();
        if (!ok) {
            MessageBox::show(this, text(366) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return false;
        }
    }
    for (const HistoryEvent &e : std::as_const(events)) {
        auto *top = new QTreeWidgetItem(ui->lstStoria);
        // Events carry UTC; the row shows it in this computer's time zone, and the tooltip holds
        // the event's own local text.
        const QDateTime at = e.utc.toLocalTime();
        top->setText(0, formatUserDate(at.date()) + u' ' + at.time().toString(QStringLiteral("HH:mm:ss")));
        top->setToolTip(0, e.local);
        top->setText(1, e.who.user + u'@' + e.who.host);
        // Number, year and direction come from the event, not from the search boxes, as in
        // "(12/2024, " and the word for the direction.
        top->setText(2, actionText(e) + QStringLiteral(" (") + QString::number(e.number) + u'/'
                            + QString::number(e.year) + QStringLiteral(", ")
                            + SelectionModel::codeText(SelectionModel::Direzione, e.direction) + u')');
        for (const FieldChange &c : e.changes) {
            auto *child = new QTreeWidgetItem(top);
            child->setText(3, fieldTitle(c.field));
            child->setText(4, shown(c.field, c.before, c.beforeNull));
            child->setText(5, shown(c.field, c.after, c.afterNull));
        }
    }
    // Expanded before the columns are measured, since rows under a closed item would not count
    // towards the widths.
    ui->lstStoria->expandAll();
    for (int c = 0; c < 5; ++c)
        ui->lstStoria->resizeColumnToContents(c);
    return true;
}

} // namespace zelvar
