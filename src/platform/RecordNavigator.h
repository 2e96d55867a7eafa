#pragma once
// The data-bound record navigator: a record source (table name or query
// text) on a database path, the current record set and record, bound fields
// that show the current record and are written back on store, and a bar
// with first / previous / next / last buttons and a caption.

#include "engine/Database.h"
#include "engine/RegisterLocation.h"
#include "util/DataSource.h"
#include "register/RegisterTable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;

namespace zelvar::platform {

class RecordNavigator : public QWidget, public lookup::DataSource
{
    Q_OBJECT
public:
    explicit RecordNavigator(QWidget *parent = nullptr);
    ~RecordNavigator() override;

    void setDatabaseName(const QString &path)
    {
        m_databaseName = path;
        m_location = engine::RegisterLocation(path);
    }
    QString databaseName() const override { return m_databaseName; }
    const engine::RegisterLocation &location() const { return m_location; }
    // The register the record set shown belongs to: a new database name
    // takes effect only at the next refresh.
    const engine::RegisterLocation &openLocation() const { return m_db ? m_openedAt : m_location; }
    QString openDatabaseName() const { return openLocation().text(); }
    void setRecordSource(const QString &source) { m_recordSource = source; }
    QString recordSource() const { return m_recordSource; }
    void setCaption(const QString &caption);
    QString caption() const;

    // Bound controls: the control shows the field of the current record.
    void bind(QLineEdit *edit, const QString &field);
    void bind(QPlainTextEdit *edit, const QString &field);
    void bind(QCheckBox *box, const QString &field);
    // The field a control is bound to (empty when not bound).
    QString boundField(const QWidget *control) const;

    // The one rule for writing: every store, and every move with edits
    // pending, asks the owner first. Store writes the edited fields; Keep
    // writes nothing and stays on the record; Discard writes nothing (a move
    // goes on and shows the next record). Without a gate edits are stored.
    enum class StoreCause { Confirm, Move };
    enum class Edits { Store, Keep, Discard };
    using StoreGate = std::function<Edits(StoreCause)>;
    void setStoreGate(StoreGate gate) { m_gate = std::move(gate); }

    // Opens the record source again (dynaset) and shows its first record.
    bool refresh();
    // Writes the bound controls into the current record: all of them into a
    // record begun with addNew; into the shown one only those whose text
    // differs from what was loaded, so a field nobody edited keeps its stored
    // value exactly. Without an open transaction it runs in one.
    bool store();
    // Loads the bound controls again from the current record.
    bool reload();
    // Whether the current record as stored now holds what the bound
    // controls show (after a store whose answer was lost on the way), holds
    // something else, or cannot be read.
    enum class Stored { Yes, No, Unknown };
    Stored storedAsShown();
    // Begins a new record; the bound controls become empty.
    bool addNew();
    void cancelNew();

    bool moveFirst();
    bool movePrevious();
    bool moveNext();
    bool moveLast();
    // Moves to a position of the record set, with the rules of every move.
    bool moveTo(int position);

    // Called with every database handle the navigator opens, before its use.
    void setDatabaseOpened(std::function<void(engine::Database &)> opened) { m_opened = std::move(opened); }

    engine::Database *database() const override { return m_db.get(); }
    // The database of databaseName(), opened first when it is not (a new
    // name closes the record set of the old one): nullptr with *error
    // when it cannot be opened.
    engine::Database *openDatabase(QString *error);
    // The definition of a table of the open database (opened first when
    // needed): false when it cannot be read, with lastError; a table that
    // is not there leaves *def empty.
    bool readTableDef(const QString &table, std::optional<engine::TableDef> *def);
    engine::Recordset *recordset() const { return m_rs.get(); }
    void closeRecordset();
    QString lastError() const { return m_lastError; }
    // What the register's own check found when it could not be opened.
    engine::FileProblem openProblem() const { return m_db ? engine::FileProblem{} : m_openProblem; }

    // Edits typed into bound controls since the last load or store.
    bool isDirty() const { return m_dirty; }

    // Turns the text of a bound control into the value the engine stores.
    static QVariant controlValue(const engine::Field &field, const QString &text);

Q_SIGNALS:
    // After every move, once the bound controls show the new record.
    void reposition();
    // A store before a move failed; the move did not happen.
    void storeFailed(const QString &error);
    // The record moved to cannot be read (a damaged file, a row gone).
    void readFailed(const QString &error);
    // The record set was closed, or a refresh could not open a new one:
    // nothing is shown until the next refresh.
    void recordsetClosed();

private:
    struct Binding {
        QPointer<QWidget> control;
        QString field;
        QString loaded; // the control's text after the last load or store
    };
    bool ensureDatabase();
    void loadControls();
    void clearControls();
    bool storeBeforeMove();
    bool writeControls();
    void rememberLoaded();
    bool afterMove(bool ok, int before);
    // A read that failed because a server ended the session is asked once
    // more: outside a transaction the engine connects again, and a read
    // changes nothing.
    bool askAgain(const QString &error) const;
    QString controlText(const Binding &b) const;
    void setControlText(const Binding &b, const QVariant &v);
    void watch(QWidget *control);

    QString m_databaseName;
    engine::RegisterLocation m_location;
    QString m_recordSource = RegisterTableName;
    std::unique_ptr<engine::Database> m_db;
    engine::RegisterLocation m_openedAt;
    std::function<void(engine::Database &)> m_opened;
    std::unique_ptr<engine::Recordset> m_rs;
    QList<Binding> m_bindings;
    bool m_loading = false;
    bool m_dirty = false;
    QString m_lastError;
    engine::FileProblem m_openProblem;
    StoreGate m_gate;

    QToolButton *m_first;
    QToolButton *m_prev;
    QToolButton *m_next;
    QToolButton *m_last;
    QLabel *m_caption;
};

} // namespace zelvar::platform
