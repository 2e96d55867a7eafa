#pragma once
// The window that imports a register kept in an Access file: the file's
// tables, which column fills which register field (a table laid out as the
// register maps itself), a preview of the first rows as they will be
// stored, where they go (the register open or a new register file), the
// import with its progress, and the report. The work is
// register/AccessImport's; this window only asks and shows.

#include "register/AccessImport.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QPushButton;

namespace Ui { class AccessImportDialog; }

namespace zelvar {

class AccessImportDialog : public QDialog
{
    Q_OBJECT
public:
    // file: the Access file chosen; registerLocation: the register open
    // (empty: none, only a new file can take the import).
    AccessImportDialog(QWidget *parent, const QString &file, const QString &registerLocation, bool perAnno,
                       bool inOut);
    ~AccessImportDialog() override;

    // Tests: the helper to read with (default: beside the program).
    void setReaderOptions(const AccessReadOptions &o) { m_reader = o; }
    // Reads the file's tables; false (message shown) when it cannot be read.
    bool loadTables();
    // Runs the import as the Import button does.
    void importNow();

private:
    void chooseTable(int row);
    void mappingChanged();
    ImportMapping mapping() const;
    void showPreview();
    bool runImport(const QString &location, bool importOthers, ImportResult *result);
    // The report with Save (and, for refused rows, Import the others); true when the others are wanted.
    bool showReport(const QString &message, const ImportReport &report, bool offerOthers);
    void setTexts();

    QString m_file;
    QString m_register;
    bool m_perAnno;
    bool m_inOut;
    AccessReadOptions m_reader;
    QList<AccessTable> m_tables;

    std::unique_ptr<Ui::AccessImportDialog> ui;
    // One per register field, in the grid under the form's headings.
    std::array<QComboBox *, ImportFieldCount> m_fields{};
    QPushButton *m_import = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace zelvar
