#pragma once
// "File scanned letters…": a pile of pages, scanned here or chosen as a
// multi-page PDF or TIFF, is read by the reader child on a worker thread
// (pages and barcodes), planned by the labels on its pages, and shown before
// anything is stored; File attaches each document to its entry, one
// transaction per entry. Pages that cannot be placed for certain are listed,
// and can be saved as a PDF to be attached by hand.
#include "documents/PileFiling.h"
#include "documents/RenderChild.h"
#include "platform/CommonDialog.h"

#include <QDialog>

#include <atomic>
#include <memory>

namespace Ui {
class FilingWindow;
}
class QTemporaryDir;

namespace zelvar::documents {

class FilingWindow : public QDialog
{
    Q_OBJECT
public:
    // db: the main window's handle on the register in use.
    FilingWindow(QWidget *parent, engine::Database &db);
    ~FilingWindow() override;

    // Reads a pile from a file, then plans it.
    void readPile(const QString &file);
    void choosePile();
    void scanPile();
    // The File button.
    void fileNow();
    // The pages of the group selected in the plan into a PDF chosen by the user.
    void saveSelectedPages();

    bool reading() const { return m_reading; }
    const FilingPlan &plan() const { return m_plan; }
    const QList<EntryFiled> &filed() const { return m_filed; }
    QString statusText() const;

    void reject() override;

Q_SIGNALS:
    void readingEnded();

private:
    void applyTexts();
    void pageRead(const QByteArray &png, const QStringList &codes);
    void readEnded(RenderFailure failure);
    void showPlan();
    void updateButtons();
    // The pages of the selected group; empty when none is selected.
    QList<int> selectedPages() const;

    std::unique_ptr<Ui::FilingWindow> ui;
    engine::Database &m_db;
    ReadPile m_pile;
    FilingPlan m_plan;
    QList<EntryFiled> m_filed;
    bool m_reading = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::unique_ptr<QTemporaryDir> m_scanDir;
    platform::CommonDialog m_CommonDialog1;
};

} // namespace zelvar::documents
