/*
 * Presents a recordset as a table of fixed columns for a view, and writes the same columns to a
 * CSV file. setSource takes a clone of the recordset; data then reads rows by key in blocks as the
 * view asks for them, and cellText turns the stored values into text for both the view and the
 * export. The cached blocks are found by row position, so a change of source, order or contents
 * has to clear m_blocks first. A failed read or sort leaves its reason in m_lastError.
 */
#include "register/SelectionModel.h"

#include "register/RegisterTable.h"

#include "resources/Strings.h"
#include "util/CsvWriter.h"
#include "util/Dates.h"

namespace zelvar {

namespace {
// With 128 rows to a block and 64 blocks, at most 8192 rows are held at once.
constexpr int kBlockRows = 128;
constexpr size_t kMaxBlocks = 64;
constexpr int kDescriptionChars = 80;
// The place in this list is the model's column number, and the title is text 380 plus that number,
// so field, enumerator and title must keep the same order.
constexpr QLatin1StringView kColumnFields[SelectionModel::ColumnCount]
    = {RegisterColumn::Zelvarino, RegisterColumn::Data,   RegisterColumn::EntrataUscita, RegisterColumn::Tipo,
       RegisterColumn::Autore,    RegisterColumn::Destinatario, RegisterColumn::Fax,     RegisterColumn::Descrizione};

// Finds a model column in the recordset's own column order, which may differ. With -1 for a
// missing field, cellText gives empty text and applySort leaves the order alone.
int columnOf(const engine::Recordset &rs, int column)
{
    const QStringList &cols = rs.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].compare(kColumnFields[column], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString shortDescription(const QString &d)
{
    // The first line, up to a width that keeps the list readable.
    qsizetype end = d.indexOf(u'\n');
    // Whichever line end comes first counts: "a\r\nb" is cut at 1, giving "a" and the ellipsis
    // with no stray carriage return.
    const qsizetype cr = d.indexOf(u'\r');
    if (cr >= 0 && (end < 0 || cr < end))
        end = cr;
    QString s = end >= 0 ? d.left(end) : d;
    if (s.size() > kDescriptionChars)
        s = s.left(kDescriptionChars);
    // Marks a cut by line or by width. The mark comes on top of the 80 characters, so the result
    // can be 81 long.
    if (s.size() < d.size())
        s += QChar(0x2026);
    return s;
}
} // namespace

SelectionModel::SelectionModel(QObject *parent) : QAbstractTableModel(parent) {}
SelectionModel::~SelectionModel() = default;

QString SelectionModel::columnTitle(int column)
{
    // TEXT_IDS: 380-387
    return column >= 0 && column < ColumnCount ? text(380 + column) : QString();
}

int SelectionModel::columnOfField(const QString &field)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (field.compare(kColumnFields[c], Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// A code outside the known ones is returned as stored, so that an odd value stays visible.
QString SelectionModel::codeText(int column, const QString &code)
{
    if (column == Direzione)
        return code == QLatin1String("1") ? text(388) : code == QLatin1String("2") ? text(389) : code;
    if (column == Tipo)
        return code == QLatin1String("1") ? text(48)
            : code == QLatin1String("2")  ? text(49)
            : code == QLatin1String("3")  ? text(50)
                                          : code;
    return code;
}

void SelectionModel::setSource(const engine::Recordset *source)
{
    beginResetModel();
    m_blocks.clear();
    m_lastError.clear();
    // A null or closed source leaves the model empty. The sort column chosen earlier outlives the
    // change of source and is applied to the new rows; if that fails, the model is emptied too.
    m_rs = source && source->isOpen() ? source->clone() : nullptr;
    if (m_rs && m_sortColumn >= 0 && !applySort())
        m_rs.reset();
    endResetModel();
}

// For values changed in place: cached rows are dropped and read again, while the keys and their
// order stay. Without rows there is no last index to announce.
void SelectionModel::refreshRows()
{
    m_blocks.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int SelectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_rs || !m_rs->isOpen() ? 0 : m_rs->recordCount();
}

int SelectionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags SelectionModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

qint64 SelectionModel::keyAt(int row) const
{
    if (!m_rs || row < 0 || row >= rowCount())
        return -1;
    return m_rs->keys()[size_t(row)];
}

int SelectionModel::rowOfKey(qint64 key) const
{
    return m_rs && m_rs->isOpen() ? m_rs->positionOf(key) : -1;
}

// Row 300 lies in block 2, which starts at row 256, so it is entry 44 there. The pointer holds
// only until m_blocks is cleared, which a call for another row can do, so it must be used at once.
const QVariantList *SelectionModel::rowAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const int block = row / kBlockRows;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        // No order of use is kept, so a full cache is emptied whole; blocks still in view are read
        // again on demand.
        if (m_blocks.size() >= kMaxBlocks)
            m_blocks.clear();
        std::vector<QVariantList> rows;
        const int first = block * kBlockRows;
        const int last = std::min(rowCount(), first + kBlockRows);
        rows.resize(size_t(last - first));
        for (int r = first; r < last; ++r)
            // A row gone or unreadable shows empty; the main window says why
            // when it moves there.
            if (!m_rs->readRow(m_rs->keys()[size_t(r)], &rows[size_t(r - first)]))
                m_lastError = m_rs->lastError();
        // Rows that failed to read are cached with the others and not tried again until the blocks
        // are cleared.
        it = m_blocks.emplace(block, std::move(rows)).first;
    }
    return &it->second[size_t(row % kBlockRows)];
}

QString SelectionModel::cellText(const engine::Recordset &rs, const QVariantList &row, int c, bool fullDescription)
{
    // A field the recordset lacks, a row shorter than its columns and a Null all end as empty
    // text.
    const int i = columnOf(rs, c);
    const QVariant v = i >= 0 && i < row.size() ? row[i] : QVariant();
    if (v.isNull())
        return {};
    switch (c) {
    case Data: {
        // The time of a date-time is dropped. A value that yields no date keeps its own text.
        const QString s = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date().toString(Qt::ISODate)
                                                                     : v.toDate().toString(Qt::ISODate);
        return s.isEmpty() ? v.toString() : s;
    }
    case Direzione:
    case Tipo:
        return codeText(c, v.toString());
    case Fax:
        // data compares this text with "1" for the check box, so a Null, being empty text, shows
        // unchecked.
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Descrizione:
        return fullDescription ? v.toString() : shortDescription(v.toString());
    default:
        return v.toString();
    }
}

QStringList SelectionModel::rowTexts(const engine::Recordset &rs, const QVariantList &row, bool fullDescription)
{
    QStringList out;
    out.reserve(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c)
        out << cellText(rs, row, c, fullDescription);
    return out;
}

QVariant SelectionModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && role == Qt::TextAlignmentRole && index.column() == Numero)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Roles not served here are turned away before rowAt, so they never cause a read.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::ToolTipRole))
        return {};
    const QVariantList *row = rowAt(index.row());
    if (!row)
        return {};
    const int c = index.column();
    if (c == Fax) {
        if (role == Qt::CheckStateRole)
            return cellText(*m_rs, *row, Fax, false) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::CheckStateRole)
        return {};
    if (role == Qt::ToolTipRole)
        return c == Descrizione ? QVariant(cellText(*m_rs, *row, Descrizione, true)) : QVariant();
    const QString t = cellText(*m_rs, *row, c, false);
    if (c == Data) {
        // Shown in the user's own date format, exported in ISO form.
        const QDate d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? formatUserDate(d) : t;
    }
    return t;
}

QVariant SelectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnTitle(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SelectionModel::applySort()
{
    const int column = columnOf(*m_rs, m_sortColumn);
    // A sort column missing from this recordset is no failure: the rows keep the order they have.
    if (column < 0)
        return true;
    if (!m_rs->sortBy(column, m_sortOrder == Qt::DescendingOrder)) {
        m_lastError = m_rs->lastError();
        return false;
    }
    return true;
}

void SelectionModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || (column == m_sortColumn && order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    // Without a recordset the choice is only remembered, and setSource applies it later.
    if (!m_rs)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (the selection) keep their entry.
    const QModelIndexList old = persistentIndexList();
    // Keys are collected before applySort, because keyAt goes by the row positions that sorting
    // changes.
    std::vector<qint64> oldKeys;
    oldKeys.reserve(size_t(old.size()));
    for (const QModelIndex &i : old)
        oldKeys.push_back(keyAt(i.row()));
    m_blocks.clear();
    const bool ok = applySort();
    QModelIndexList now;
    now.reserve(old.size());
    for (qsizetype i = 0; i < old.size(); ++i) {
        // An index on row 0 whose key moves to row 4 becomes row 4, same column. After a failed
        // sort, or for a key no longer found, it becomes invalid.
        const int row = ok ? rowOfKey(oldKeys[size_t(i)]) : -1;
        now << (row >= 0 ? index(row, old[i].column()) : QModelIndex());
    }
    changePersistentIndexList(old, now);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The layout change is completed first, then the model is emptied in a reset of its own, as
    // setSource does when its sort fails.
    if (!ok) {
        beginResetModel();
        m_rs.reset();
        endResetModel();
    }
}

// Writes all rows in the order of rs.keys(), with full descriptions. *error is written without a
// check, so it must not be null; when progress asks to stop, the result is false and *error stays
// empty.
bool exportSelectionCsv(const engine::Recordset &rs, const QString &path,
                        const std::function<bool(qsizetype, qsizetype)> &progress, QString *error)
{
    error->clear();
    CsvWriter out(path);
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    QStringList header;
    for (int c = 0; c < SelectionModel::ColumnCount; ++c)
        header << SelectionModel::columnTitle(c);
    if (!out.writeRow(header)) {
        *error = out.errorString();
        return false;
    }
    const std::vector<qint64> &keys = rs.keys();
    const qsizetype total = qsizetype(keys.size());
    QVariantList row;
    for (qsizetype i = 0; i < total; ++i) {
        // For 2500 rows progress is told 0, 1000 and 2000 here, then 2500 after the loop.
        if (progress && i % 1000 == 0 && !progress(i, total)) {
            out.cancel();
            return false;
        }
        // Unlike the view, which shows an unreadable row as empty, the export gives up, so no
        // entry is left out unnoticed.
        if (!rs.readRow(keys[size_t(i)], &row)) {
            *error = rs.lastError();
            out.cancel();
            return false;
        }
        QStringList cells = SelectionModel::rowTexts(rs, row, true);
        for (QString &cell : cells)
            cell = CsvWriter::spreadsheetCell(cell);
        if (!out.writeRow(cells)) {
            *error = out.errorString();
            return false;
        }
    }
    // The last chance to stop before commit. For an empty selection it is the only call, with 0 of
    // 0.
    if (progress && !progress(total, total)) {
        out.cancel();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace zelvar
