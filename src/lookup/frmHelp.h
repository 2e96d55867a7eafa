#pragma once
// The code lookup window: the user searches a table of a database for a
// fragment of text and picks a record; its first field goes to the caller's
// text box or label.

#include "util/DataSource.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace Ui { class frmHelp; }

namespace zelvar::engine {
class Database;
}

namespace zelvar::lookup {

class frmHelp : public QDialog
{
    Q_OBJECT
public:
    explicit frmHelp(QWidget *parent = nullptr);
    ~frmHelp() override;

    // dati: the navigator or an open database (anything else: message 880
    // and no window). Campi and Titoli are lists separated by ","; the first
    // field is the code written into o (a QLineEdit's text or a QLabel's
    // caption; other widgets receive nothing). NomeDelDatabase replaces the
    // name taken from dati; Filtro is a condition of the query language
    // added to every search. Returns when the window has closed.
    void Avvia(const DataRef &dati, const QString &NomeTabella, const QString &Campi,
               const QString &Titoli, QWidget *o,
               const std::optional<QString> &NomeDelDatabase = std::nullopt,
               const std::optional<QString> &Filtro = std::nullopt);

    // Shows the window as it stands, without Avvia: load step, then modal.
    void Mostra();

    // Columns and headings from the stored titles.
    void ImpostaGriglia();

    // The grid in its own terms: row 0 the headings, column 0 the row
    // numbers, rows 1..n the records.
    int gridRows() const;
    int gridCols() const;
    QString gridText(int row, int col) const;
    int gridCurrentRow() const; // 1..n, 0 when there is no record row
    int titleCount() const { return m_titleCount; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void search();
    void choose();
    void load();
    void applyTexts();
    void applyLayout(const QSize &clientSize);
    void runModal();
    void unload();

    std::unique_ptr<Ui::frmHelp> ui;

    QPointer<QWidget> m_target;
    engine::Database *m_database = nullptr;
    std::unique_ptr<engine::Database> m_ownedDatabase; // opened by a search
    QString m_databaseName;
    QStringList m_fields; // pieces from index 1
    QStringList m_titles; // pieces from index 1
    int m_titleCount = 0;
    QString m_table;
    QString m_filter;
};

} // namespace zelvar::lookup
