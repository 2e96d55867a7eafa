#include "app/HistoryWindow.h"

#include "platform/BusyCursor.h"
#include "register/SelectionModel.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Checks.h"
#include "util/Dates.h"

#include <QComboBox>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zelvar {

using platform::MessageBox;

namespace {

QString actionText(const HistoryEvent &e)
{
    switch (e.action) {
    case HistoryEvent::Action::New: return text(360);
    case HistoryEvent::Action::Edit: return text(361);
    case HistoryEvent::Action::Delete: return text(362);
    case HistoryEvent::Action::Imported: return text(598).arg(e.source.fileName + QStringLiteral(", SHA-256 ") + e.source.sha256);
    case HistoryEvent::Action::Attached:
    case HistoryEvent::Action::Detached: // TEXT_IDS: 831 832
        return text(e.action == HistoryEvent::Action::Attached ? 831 : 832)
            .arg(e.attachment.name + QStringLiteral(", ") + QString::number(e.attachment.size)
                 + QStringLiteral(" byte, SHA-256 ") + e.attachment.sha256);
    }
    return {};
}

// A field as the selection list names it, codes in words.
QString fieldTitle(const QString &field)
{
    const int c = SelectionModel::columnOfField(field);
    return c < 0 ? field : SelectionModel::columnTitle(c);
}

// A stored value as the main window shows it: the date in the user's
// format, the Fax box as yes or no, codes in words.
QString shown(const QString &field, const QString &value, bool isNull)
{
    if (isNull)
        return QStringLiteral("—");
    const int column = SelectionModel::columnOfField(field);
    if (column == SelectionModel::Data) {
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

HistoryWindow::HistoryWindow(QWidget *parent, const QString &databasePath)
    : QDialog(parent)
    , m_databasePath(databasePath)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    auto *layout = new QVBoxLayout(this);
    auto *search = new QHBoxLayout;
    auto *lblNumber = new QLabel(this);
    lblNumber->setObjectName(QStringLiteral("lblNumero"));
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("txtNumero"));
    m_number->setMaxLength(10);
    lblNumber->setBuddy(m_number);
    auto *lblYear = new QLabel(this);
    lblYear->setObjectName(QStringLiteral("lblAnno"));
    m_year = new QLineEdit(this);
    m_year->setObjectName(QStringLiteral("txtAnno"));
    m_year->setMaxLength(4);
    lblYear->setBuddy(m_year);
    auto *lblDirection = new QLabel(this);
    lblDirection->setObjectName(QStringLiteral("lblDirezione"));
    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("cboDirezione"));
    for (const QString &code : kDirections)
        m_direction->addItem(QString(), code);
    lblDirection->setBuddy(m_direction);
    m_find = new QPushButton(this);
    m_find->setObjectName(QStringLiteral("cmdCerca"));
    search->addWidget(lblNumber);
    search->addWidget(m_number);
    search->addWidget(lblYear);
    search->addWidget(m_year);
    search->addWidget(lblDirection);
    search->addWidget(m_direction);
    search->addWidget(m_find);
    search->addStretch();
    layout->addLayout(search);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstStoria"));
    m_list->setColumnCount(6);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(true);
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("cmdFine"));
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_find, &QPushButton::clicked, this, &HistoryWindow::cmdCerca_Click);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    SettaLinguaFormCronologia();
    resize(820, 460);
}

void HistoryWindow::SettaLinguaFormCronologia()
{
    setWindowTitle(text(353));
    findChild<QLabel *>(QStringLiteral("lblNumero"))->setText(text(363));
    findChild<QLabel *>(QStringLiteral("lblAnno"))->setText(text(364));
    findChild<QLabel *>(QStringLiteral("lblDirezione"))->setText(text(502));
    m_direction->setItemText(0, text(47));
    m_direction->setItemText(1, SelectionModel::codeText(SelectionModel::Direzione, kDirections[1]));
    m_direction->setItemText(2, SelectionModel::codeText(SelectionModel::Direzione, kDirections[2]));
    m_find->setText(text(61));
    m_close->setText(text(12));
    m_list->setHeaderLabels({text(354), text(355), text(356), text(357), text(358), text(359)});
}

bool HistoryWindow::showEntry(qint64 key, qint64 number, int year, const QString &direction)
{
    m_number->setText(number > 0 ? QString::number(number) : QString());
    m_year->setText(year > 0 ? QString::number(year) : QString());
    // The entry's own direction, so that searching its number again finds it
    // and not the other series' entry of that number.
    m_direction->setCurrentIndex(std::max(0, m_direction->findData(direction)));
    if (key < 0) {
        m_list->clear();
        return true;
    }
    return fill(true, key, 0, 0, {});
}

bool HistoryWindow::cmdCerca_Click()
{
    if (!SoloCifre(m_number->text()) || !SoloCifre(m_year->text()) || m_number->text().isEmpty()
        || m_year->text().isEmpty()) {
        MessageBox::show(this, text(290), text(291));
        return false;
    }
    return fill(false, -1, m_number->text().toLongLong(), m_year->text().toInt(), m_direction->currentData().toString());
}

bool HistoryWindow::fill(bool byKey, qint64 key, qint64 number, int year, const QString &direction)
{
    m_list->clear();
    QList<HistoryEvent> events;
    QString error;
    {
        platform::BusyCursor busy;
        std::unique_ptr<engine::Database> db = engine::Database::open(m_databasePath, &error);
        const bool ok = db
            && (byKey ? historyOfEntry(*db, key, &events, &error)
                      : historyOfNumber(*db, number, year, &events, &error, direction));
        platform::BusyCursor::restore();
        if (!ok) {
            MessageBox::show(this, text(366) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return false;
        }
    }
    for (const HistoryEvent &e : std::as_const(events)) {
        auto *top = new QTreeWidgetItem(m_list);
        const QDateTime at = e.utc.toLocalTime();
        top->setText(0, formatUserDate(at.date()) + u' ' + at.time().toString(QStringLiteral("HH:mm:ss")));
        top->setToolTip(0, e.local);
        top->setText(1, e.who.user + u'@' + e.who.host);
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
    m_list->expandAll();
    for (int c = 0; c < 5; ++c)
        m_list->resizeColumnToContents(c);
    return true;
}

} // namespace zelvar
