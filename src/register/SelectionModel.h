#pragma once
// The current selection as a table: one row per entry of a record set, read
// on demand by key (a few blocks of rows are kept), so a selection of any
// size opens at once. Read-only; sorting reorders the list, never the
// record set the main window moves on.

#include "engine/Database.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <unordered_map>

namespace zelvar {

class SelectionModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Numero, Data, Direzione, Tipo, Autore, Destinatario, Fax, Descrizione, ColumnCount };

    explicit SelectionModel(QObject *parent = nullptr);
    ~SelectionModel() override;

    // Shows the rows of source (a copy of its keys; source itself is not
    // moved). Null or closed: an empty list. The chosen sort order stays.
    void setSource(const engine::Recordset *source);
    // Reads the rows again (they may have been edited).
    void refreshRows();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    qint64 keyAt(int row) const;   // -1 out of range
    int rowOfKey(qint64 key) const; // -1 when not listed
    QString lastError() const { return m_lastError; }
    const engine::Recordset *rows() const { return m_rs && m_rs->isOpen() ? m_rs.get() : nullptr; }

    // The texts of one row as the list and the export show them; full
    // description when the description is not to be shortened.
    static QStringList rowTexts(const engine::Recordset &rs, const QVariantList &row, bool fullDescription);
    static QString cellText(const engine::Recordset &rs, const QVariantList &row, int column, bool fullDescription);
    static QString columnTitle(int column);
    // The list's column of a register field, -1 for a field it does not show.
    static int columnOfField(const QString &field);
    // A stored direction or type code in words; any other value as stored.
    static QString codeText(int column, const QString &code);

private:
    const QVariantList *rowAt(int row) const;
    bool applySort();

    std::unique_ptr<engine::Recordset> m_rs;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    mutable std::unordered_map<int, std::vector<QVariantList>> m_blocks;
    mutable QString m_lastError;
};

// Writes the rows of rs, in its order, to a CSV file at path: a header row in
// the program's language, dates in ISO form, the whole description.
// progress(done, total) is called now and then; false from it cancels the
// export and leaves no file. False on failure or cancel (error says which,
// empty on cancel).
bool exportSelectionCsv(const engine::Recordset &rs, const QString &path,
                        const std::function<bool(qsizetype, qsizetype)> &progress, QString *error);

} // namespace zelvar
