#pragma once
// "Print label": the number label of the shown entry to a printer, a label
// printer or a PDF file; the label's size, the first free place on a sheet
// and the office's name (ufficio.ini of the working directory) chosen here.
#include "documents/EntryCode.h"
#include "platform/CommonDialog.h"
#include "printing/NumberLabel.h"

#include <QDate>
#include <QDialog>

#include <memory>

namespace Ui {
class LabelDialog;
}

namespace zelvar {

class LabelDialog : public QDialog
{
    Q_OBJECT
public:
    LabelDialog(QWidget *parent, const documents::EntryCode &code, const QDate &date, const QString &workDir);
    ~LabelDialog() override;

    printing::LabelPreset preset() const;
    int position() const;
    printing::LabelContent content() const;

    // The Print button: keeps the office's name and the size, then prints
    // or writes the PDF; true when the label went out (the dialog closes).
    bool printNow();

private:
    void applyTexts();
    void presetChanged();

    std::unique_ptr<Ui::LabelDialog> ui;
    documents::EntryCode m_code;
    QDate m_date;
    QString m_workDir;
    platform::CommonDialog m_CommonDialog1;
};

} // namespace zelvar
