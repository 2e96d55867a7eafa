/*
 * Takes a pile of scanned pages from a file or the scanner, plans which entry each part belongs
 * to, and stores the documents when the user agrees. readPile() has a worker thread run the reader
 * child; pageRead() gathers the pages, and readEnded() makes and shows the plan once the whole
 * pile is in. m_pile, m_plan and m_filed belong together: the plan's page numbers index the pile,
 * and all three are emptied when another pile is read. updateButtons() derives from them and from
 * m_reading what the user may do.
 */
#include "documents/FilingWindow.h"
#include "ui_FilingWindow.h"

#include "documents/AttachmentView.h"
#include "documents/ScanDialog.h"
#include "platform/MessageBox.h"
#include "platform/WorkProgress.h"
#include "platform/Worker.h"
#include "resources/Strings.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

namespace zelvar::documents {

using platform::MessageBox;

namespace {

// Pages drawn for filing at a scan's usual resolution: labels read well and
// the stored documents stay legible.
constexpr int FilingDpi = 200;
// These numbers also pick the headings out of the split group text, so they must follow its order.
constexpr int DocumentsGroup = 0, UnplacedGroup = 1;
constexpr int GroupRole = Qt::UserRole, IndexRole = Qt::UserRole + 1;

QString entryText(const EntryCode &code)
{
    return text(740).arg(code.number).arg(code.year) + u' ' + text(code.direction == 2 ? 742 : 741);
}

} // namespace

FilingWindow::FilingWindow(QWidget *parent, engine::Database &db)
    : QDialog(parent), ui(std::make_unique<Ui::FilingWindow>()), m_db(db),
      m_cancel(std::make_shared<std::atomic<bool>>(false)), m_CommonDialog1(this)
{
    ui->setupUi(this);
    applyTexts();
    connect(ui->cmdChoose, &QPushButton::clicked, this, &FilingWindow::choosePile);
    connect(ui->cmdScan, &QPushButton::clicked, this, &FilingWindow::scanPile);
    connect(ui->cmdFile, &QPushButton::clicked, this, &FilingWindow::fileNow);
    connect(ui->cmdSavePages, &QPushButton::clicked, this, &FilingWindow::saveSelectedPages);
    // Bound to reject(), where Escape and the title bar's close button lead as well, so each way
    // of closing stops the reading.
    connect(ui->cmdClose, &QPushButton::clicked, this, &FilingWindow::reject);
    connect(ui->treePlan, &QTreeWidget::itemSelectionChanged, this, &FilingWindow::updateButtons);
    updateButtons();
}

FilingWindow::~FilingWindow()
{
    // Also covers a window destroyed without having been closed. The flag is shared, so the worker
    // can still look at it afterwards.
    m_cancel->store(true);
}

void FilingWindow::applyTexts()
{
    setWindowTitle(text(952));
    ui->lblSource->setText(text(953));
    ui->cmdChoose->setText(text(954));
    ui->cmdScan->setText(text(933));
    ui->treePlan->setHeaderLabels(text(955).split(u'|'));
    ui->cmdSavePages->setText(text(949));
    ui->cmdFile->setText(text(956));
    ui->cmdClose->setText(text(12));
}

QString FilingWindow::statusText() const { return ui->lblStatus->text(); }

void FilingWindow::choosePile()
{
    m_CommonDialog1.setDialogTitle(text(952));
    m_CommonDialog1.setFilter(text(938));
    if (m_CommonDialog1.showOpen())
        readPile(m_CommonDialog1.fileName());
}

void FilingWindow::scanPile()
{
    // Held by the window because the worker reads the PDF after this function has returned. A new
    // folder replaces the previous one, whose files are deleted; pages already read are in m_pile
    // and do not need them.
    m_scanDir = std::make_unique<QTemporaryDir>();
    const QString pdf = m_scanDir->filePath(QStringLiteral("pile.pdf"));
    ScanDialog dlg(this, pdf);
    // A cancelled scan leaves the present pile and its plan untouched.
    if (dlg.exec() == QDialog::Accepted)
        readPile(pdf);
}

void FilingWindow::readPile(const QString &file)
{
    if (m_reading)
        return;
    // Emptied before the new reading starts: old pages would shift the numbers of the new ones,
    // and an old m_filed would keep the filing button disabled.
    m_pile = ReadPile{};
    m_plan = FilingPlan{};
    m_filed.clear();
    ui->treePlan->clear();
    ui->txtSource->setText(file);
    RenderChild child = documentReader();
    RenderLimits limits = child.limits();
    // Set on this copy of the child only; m_pile.dpi must carry the same value, since it tells the
    // resolution of the images gathered in it.
    limits.dpi = FilingDpi;
    child.setLimits(limits);
    m_pile.dpi = FilingDpi;
    m_reading = true;
    ui->lblStatus->setText(text(923));
    updateButtons();
    const QPointer<FilingWindow> self(this);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    platform::onWorker([self, cancel, child, file] {
        const RenderFailure failure = child.run(file, RenderChild::Pages | RenderChild::Codes,
                                                [&](const RenderedPage &p) {
            const QByteArray png = compressedPage(p.image);
            // Only the PNG and the codes are handed over, so the uncompressed image need not
            // outlive this callback.
            const QStringList codes = p.codes;
            platform::onGui(self, [png, codes](FilingWindow *w) { w->pageRead(png, codes); });
            return !cancel->load();
        }, [cancel] { return cancel->load(); });
        platform::onGui(self, [failure](FilingWindow *w) { w->readEnded(failure); });
    });
}

void FilingWindow::pageRead(const QByteArray &png, const QStringList &codes)
{
    // Pages and codes grow together: position n in both lists is page n of the pile, as the plan's
    // page numbers assume.
    m_pile.pages << png;
    m_pile.codes << codes;
    // The total is not known until the child ends, so an ellipsis stands in its place.
    ui->lblStatus->setText(text(923) + u' ' + text(919).arg(m_pile.pages.size()).arg(u'…'));
}

void FilingWindow::readEnded(RenderFailure failure)
{
    m_reading = false;
    if (failure != RenderFailure::None) {
        // A pile read in part is not planned: its last pages would be missing.
        m_pile = ReadPile{};
        ui->lblStatus->setText(renderFailureMessage(failure));
    } else {
        // Planned on the GUI thread, once all pages are here, with the window's own register as
        // lookup.
        m_plan = planFiling(m_pile.codes, [this](const EntryCode &code) { return entriesOfCode(m_db, code); });
        showPlan();
    }
    updateButtons();
    Q_EMIT readingEnded();
}

void FilingWindow::showPlan()
{
    ui->treePlan->clear();
    const QStringList groups = text(957).split(u'|');
    auto group = [&](int which, int count) {
        auto *item = new QTreeWidgetItem(ui->treePlan, {QStringLiteral("%1 (%2)").arg(groups.value(which)).arg(count)});
        item->setFirstColumnSpanned(true);
        item->setExpanded(true);
        // Enabled but not selectable, so a heading cannot become a choice of pages.
        item->setFlags(Qt::ItemIsEnabled);
        return item;
    };
    QTreeWidgetItem *documents = group(DocumentsGroup, int(m_plan.documents.size()));
    for (int i = 0; i < m_plan.documents.size(); ++i) {
        const PlannedDocument &d = m_plan.documents.at(i);
        auto *item = new QTreeWidgetItem(documents, {pageRanges(d.pages), entryText(d.code), d.code.text()});
        item->setData(0, GroupRole, DocumentsGroup);
        // The row keeps its place in the plan's list, not the pages themselves; rows are therefore
        // valid only for the plan they were built from.
        item->setData(0, IndexRole, i);
    }
    QTreeWidgetItem *loose = group(UnplacedGroup, int(m_plan.unplaced.size()));
    for (int i = 0; i < m_plan.unplaced.size(); ++i) {
        const UnplacedPages &u = m_plan.unplaced.at(i);
        QString note = unplacedReasonText(u.reason);
        if (!u.codes.isEmpty())
            note += QStringLiteral(": ") + u.codes.join(QStringLiteral(", "));
        auto *item = new QTreeWidgetItem(loose, {pageRanges(u.pages), QString(), note});
        item->setData(0, GroupRole, UnplacedGroup);
        item->setData(0, IndexRole, i);
        item->setToolTip(2, note);
    }
    ui->treePlan->resizeColumnToContents(0);
    ui->treePlan->resizeColumnToContents(1);
    ui->lblStatus->setText(text(958).arg(m_plan.documents.size()).arg(m_plan.unplaced.size()));
}

QList<int> FilingWindow::selectedPages() const
{
    const QTreeWidgetItem *item = ui->treePlan->currentItem();
    // The current item may remain after its selection is gone, so both are asked. Headings carry
    // no GroupRole and give no pages.
    if (!item || !item->isSelected() || !item->data(0, GroupRole).isValid())
        return {};
    const int index = item->data(0, IndexRole).toInt();
    if (item->data(0, GroupRole).toInt() == DocumentsGroup)
        return index < m_plan.documents.size() ? m_plan.documents.at(index).pages : QList<int>{};
    return index < m_plan.unplaced.size() ? m_plan.unplaced.at(index).pages : QList<int>{};
}

void FilingWindow::updateButtons()
{
    ui->cmdChoose->setEnabled(!m_reading);
    ui->cmdScan->setEnabled(!m_reading);
    // Once there are results of a filing, the same pile cannot be filed again; only reading
    // another pile clears them.
    ui->cmdFile->setEnabled(!m_reading && !m_plan.documents.isEmpty() && m_filed.isEmpty());
    ui->cmdSavePages->setEnabled(!m_reading && !selectedPages().isEmpty());
}

void FilingWindow::fileNow()
{
    // The same conditions as for the button, checked again because a second run would store the
    // documents twice.
    if (m_reading || m_plan.documents.isEmpty() || !m_filed.isEmpty())
        return;
    const QString name = text(947).arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    {
        // Lives in a block of its own, so that the progress display is gone before the closing
        // message appears.
        platform::WorkProgress progress(this, text(942).section(u'|', 0, 0).arg(name));
        m_filed = fileDocuments(m_db, m_pile, m_plan, name,
                                [&progress](qint64 done, qint64 total) { return progress.step(done, total); });
    }
    int stored = 0, failed = 0;
    QStringList errors;
    // Counted in documents, not entries. If one entry took two documents, another failed with one
    // and a third with one was not reached, the message says 2 stored and 2 failed.
    for (const EntryFiled &f : std::as_const(m_filed)) {
        if (f.stored) {
            stored += f.documents;
        } else {
            failed += f.documents;
            errors << entryText(f.code) + QStringLiteral(": ") + text(940).arg(name, f.error);
        }
    }
    // Entries not reached (Cancel) count as not filed.
    for (const PlannedDocument &d : std::as_const(m_plan.documents))
        if (std::none_of(m_filed.cbegin(), m_filed.cend(), [&d](const EntryFiled &f) { return f.key == d.key; }))
            ++failed;
    const QString said = text(959).arg(stored).arg(failed);
    ui->lblStatus->setText(said);
    updateButtons();
    MessageBox::show(this, errors.isEmpty() ? said : said + u'\n' + errors.join(u'\n'), text(ProgramTitle),
                     MessageBox::Ok, failed ? MessageBox::Exclamation : MessageBox::Information);
}

void FilingWindow::saveSelectedPages()
{
    // Works for planned documents too, not just for unplaced pages: whatever row is selected gives
    // the pages.
    const QList<int> pages = selectedPages();
    if (pages.isEmpty())
        return;
    m_CommonDialog1.setDialogTitle(text(949));
    m_CommonDialog1.setFilter(text(751));
    // The suggested name carries the page ranges, so that parts of one pile saved in turn get
    // different names.
    m_CommonDialog1.setFileName(text(947).arg(pageRanges(pages)));
    if (!m_CommonDialog1.showSave())
        return;
    QString error;
    if (!writePilePdf(m_pile, pages, m_CommonDialog1.fileName(), &error))
        MessageBox::show(this, text(758).arg(m_CommonDialog1.fileName()), text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Exclamation);
}

void FilingWindow::reject()
{
    // The reader child is stopped; the window closes at once.
    m_cancel->store(true);
    QDialog::reject();
}

} // namespace zelvar::documents
