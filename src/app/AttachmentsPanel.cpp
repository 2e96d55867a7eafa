/*
 * Shows the attachments of one target, a database and a key, and lets the user add, view, save and
 * remove them. The target comes from a callback; refresh compares it with the one shown and
 * reloads only on a difference or on demand. The user's actions ask for it again through current()
 * before they work. The tree and m_list are filled together in reload and tied only by row number.
 * Files from the dialog, the scanner or a drop all pass through addOne, while view and save export
 * a stored attachment to a file.
 */
#include "app/AttachmentsPanel.h"
#include "ui_AttachmentsPanel.h"

#include "documents/AttachmentView.h"
#include "documents/AttachmentViewer.h"
#include "documents/ScanDialog.h"
#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "platform/OpenDialogs.h"
#include "platform/WorkProgress.h"
#include "resources/Strings.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

namespace zelvar {

using platform::MessageBox;

namespace {

enum Column { Name, Size, Kind, Added, By };

// The local files a drag carries; empty when it carries anything else.
QStringList droppedFiles(const QMimeData *mime)
{
    QStringList out;
    if (!mime || !mime->hasUrls())
        return out;
    // One address that is not a local file, or one folder, refuses the whole drag: two files and a
    // folder give an empty list, not the two files.
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        const QFileInfo fi(url.toLocalFile());
        if (!fi.isFile())
            return {};
        out << fi.absoluteFilePath();
    }
    return out;
}

// The function returned keeps a reference to progress, so it must not be called after that object
// is gone. The answer of step goes back to the attachment code unchanged.
AttachmentProgress stepsOf(platform::WorkProgress &progress)
{
    return [&progress](qint64 done, qint64 total) { return progress.step(done, total); };
}

} // namespace

AttachmentsPanel::AttachmentsPanel(QWidget *parent, std::function<Target()> target)
    : QWidget(parent), ui(std::make_unique<Ui::AttachmentsPanel>()), m_target(std::move(target)),
      m_CommonDialog1(this)
{
    ui->setupUi(this);
    QHeaderView *header = ui->lstAttachments->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(Name, QHeaderView::Stretch);
    for (int c : {Size, Kind, Added, By})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    connect(ui->cmdAttachAdd, &QPushButton::clicked, this, &AttachmentsPanel::addFromDialog);
    connect(ui->cmdAttachScan, &QPushButton::clicked, this, &AttachmentsPanel::scan);
    connect(ui->cmdAttachView, &QPushButton::clicked, this, &AttachmentsPanel::viewSelected);
    connect(ui->cmdAttachSave, &QPushButton::clicked, this, &AttachmentsPanel::saveSelected);
    connect(ui->cmdAttachRemove, &QPushButton::clicked, this, &AttachmentsPanel::removeSelected);
    connect(ui->lstAttachments, &QTreeWidget::itemSelectionChanged, this, &AttachmentsPanel::updateButtons);
    connect(ui->lstAttachments, &QTreeWidget::itemActivated, this, &AttachmentsPanel::viewSelected);
    // Files dropped anywhere on the window: the fields leave a drag of
    // files to their window.
    if (parent) {
        window()->setAcceptDrops(true);
        window()->installEventFilter(this);
    }
    // The list's viewport has a filter of its own, so that files dropped on the list are handled
    // by eventFilter before the tree's own drag handling sees them.
    ui->lstAttachments->viewport()->setAcceptDrops(true);
    ui->lstAttachments->viewport()->installEventFilter(this);
    applyTexts();
    updateButtons();
}

AttachmentsPanel::~AttachmentsPanel() = default;

void AttachmentsPanel::applyTexts()
{
    ui->grpAttachments->setTitle(text(930));
    ui->lstAttachments->setHeaderLabels(text(931).split(u'|'));
    ui->cmdAttachAdd->setText(text(932));
    ui->cmdAttachScan->setText(text(933));
    ui->cmdAttachView->setText(text(934));
    ui->cmdAttachSave->setText(text(935));
    ui->cmdAttachRemove->setText(text(936));
    // Sizes and dates follow the language too.
    const int row = ui->lstAttachments->currentIndex().row();
    reload();
    select(row);
}

// The path is compared besides the pointer and the key, because the same database object may by
// now stand for another file. Without a callback the target is an empty one, which leaves the
// panel empty and disabled.
void AttachmentsPanel::refresh(bool always)
{
    const Target t = m_target ? m_target() : Target{};
    const QString location = t.db ? t.db->path() : QString();
    if (!always && t.db == m_shown.db && t.key == m_shown.key && location == m_shownRegister)
        return;
    m_shown = t;
    m_shownRegister = location;
    reload();
}

// Item n of the tree must stay m_list[n], as selected() finds the attachment by row; sorting the
// tree alone would break that. The busy cursor is restored before the message, since the object
// itself lives until the block ends.
void AttachmentsPanel::reload()
{
    ui->lstAttachments->clear();
    m_list.clear();
    if (m_shown.valid()) {
        QString error;
        platform::BusyCursor busy;
        if (!attachmentsOf(*m_shown.db, m_shown.key, &m_list, &error)) {
            platform::BusyCursor::restore();
            MessageBox::show(this, text(946).arg(error), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
        }
    }
    const QLocale locale;
    for (const AttachmentInfo &a : std::as_const(m_list)) {
        auto *item = new QTreeWidgetItem(ui->lstAttachments);
        item->setText(Name, a.name);
        item->setToolTip(Name, QStringLiteral("SHA-256 ") + a.sha256);
        item->setText(Size, locale.formattedDataSize(a.size));
        item->setTextAlignment(Size, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(Kind, documents::kindText(a.name));
        item->setText(Added, locale.toString(a.addedUtc.toLocalTime(), QLocale::ShortFormat));
        item->setText(By, a.addedBy.user);
        item->setToolTip(By, a.addedBy.host);
    }
    ui->grpAttachments->setEnabled(m_shown.valid());
    updateButtons();
}

void AttachmentsPanel::select(int row)
{
    if (row >= 0 && row < ui->lstAttachments->topLevelItemCount())
        ui->lstAttachments->setCurrentItem(ui->lstAttachments->topLevelItem(row));
}

// The pointer goes into m_list and holds only until the next reload. Without a current item the
// row is -1 and the result is null.
const AttachmentInfo *AttachmentsPanel::selected() const
{
    const int row = ui->lstAttachments->indexOfTopLevelItem(ui->lstAttachments->currentItem());
    return row >= 0 && row < m_list.size() ? &m_list.at(row) : nullptr;
}

void AttachmentsPanel::updateButtons()
{
    const bool one = selected() != nullptr;
    ui->cmdAttachView->setEnabled(one);
    ui->cmdAttachSave->setEnabled(one);
    ui->cmdAttachRemove->setEnabled(one);
}

// Refreshes first, so the target returned is the one in force now, even if the panel still showed
// another. When there is none the user is told here; callers only test valid() and stop.
AttachmentsPanel::Target AttachmentsPanel::current()
{
    refresh();
    if (!m_shown.valid())
        MessageBox::show(this, text(941), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
    return m_shown;
}

bool AttachmentsPanel::addOne(const QString &path, const QString &name)
{
    const Target t = current();
    if (!t.valid())
        return false;
    platform::WorkProgress progress(this, text(942).section(u'|', 0, 0).arg(name));
    QString error;
    AttachmentFailure failure = AttachmentFailure::None;
    bool ok = false;
    // A file that keeps its own name is added by its path. Under another name, as for a scan, it
    // is opened here and passed as a stream with the name to store.
    if (name == QFileInfo(path).fileName()) {
        ok = addAttachment(*t.db, t.key, path, nullptr, &error, stepsOf(progress), &failure);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            ok = addAttachment(*t.db, t.key, file, name, nullptr, &error, stepsOf(progress), &failure);
        else
            error = file.errorString();
    }
    if (!ok && failure != AttachmentFailure::Cancelled)
        MessageBox::show(this, text(940).arg(name, error), text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Exclamation);
    return ok;
}

bool AttachmentsPanel::addFiles(const QStringList &paths)
{
    bool all = true;
    // addOne stands left of && so that it runs for each file even after a failure: if the second
    // of three fails, the third is still tried and the result is false. With all on the left the
    // rest would be skipped.
    for (const QString &path : paths)
        all = addOne(path, QFileInfo(path).fileName()) && all;
    reload();
    select(int(m_list.size()) - 1);
    return all;
}

void AttachmentsPanel::addFromDialog()
{
    if (!current().valid())
        return;
    m_CommonDialog1.setDialogTitle(text(937));
    m_CommonDialog1.setFilter(text(938));
    m_CommonDialog1.setFileName(QString());
    const platform::OpenDialogGuard open(window());
    if (m_CommonDialog1.showOpen())
        addFiles({m_CommonDialog1.fileName()});
}

void AttachmentsPanel::scan()
{
    if (!current().valid())
        return;
    // The folder and the scan in it are deleted when this object goes out of scope, so the
    // attachment has to be added before the method returns.
    const QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
    {
        documents::ScanDialog dlg(window(), pdf);
        const platform::OpenDialogGuard open(window());
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    // The time is written with dots, as in 14.05.09, because Windows does not allow colons in file
    // names.
    const QString name = text(947).arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    addOne(pdf, name);
    reload();
    select(int(m_list.size()) - 1);
}

void AttachmentsPanel::viewSelected()
{
    const AttachmentInfo *a = selected();
    const Target t = current();
    if (!a || !t.valid())
        return;
    const AttachmentInfo shown = *a;
    // A copy of the session, read-only: the stored bytes are never handed out.
    const QString copy = documents::viewCopyPath(shown.name);
    QString error;
    AttachmentFailure failure = AttachmentFailure::None;
    bool ok = false;
    {
        platform::WorkProgress progress(this, text(942).section(u'|', 1, 1).arg(shown.name));
        // The order matters: without a path nothing is exported, and the copy can be made
        // read-only only after it has been written. If any step fails the copy is removed below,
        // so a half-written file is not left or shown.
        ok = !copy.isEmpty()
            && exportAttachment(*t.db, shown.id, copy, &error, stepsOf(progress), &failure)
            && documents::makeReadOnly(copy);
    }
    if (!ok) {
        if (!copy.isEmpty())
            QFile::remove(copy);
        if (failure != AttachmentFailure::Cancelled)
            MessageBox::show(this, text(927) + u' ' + error, text(ProgramTitle), MessageBox::Ok,
                             MessageBox::Exclamation);
        return;
    }
    documents::showDocument(window(), copy, shown.name);
}

void AttachmentsPanel::saveSelected()
{
    const AttachmentInfo *a = selected();
    if (!a || !current().valid())
        return;
    const AttachmentInfo shown = *a;
    m_CommonDialog1.setDialogTitle(text(948));
    m_CommonDialog1.setFilter(text(938));
    m_CommonDialog1.setFileName(documents::safeFileName(shown.name));
    {
        const platform::OpenDialogGuard open(window());
        if (!m_CommonDialog1.showSave())
            return;
    }
    const Target t = current();
    if (!t.valid())
        return;
    QString error;
    AttachmentFailure failure = AttachmentFailure::None;
    bool ok = false;
    {
        platform::WorkProgress progress(this, text(942).section(u'|', 1, 1).arg(shown.name));
        ok = exportAttachment(*t.db, shown.id, m_CommonDialog1.fileName(), &error, stepsOf(progress), &failure);
    }
    // A cancelled export is the user's own choice and gives no message.
    if (!ok && failure != AttachmentFailure::Cancelled)
        MessageBox::show(this, text(944).arg(error), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
}

void AttachmentsPanel::removeSelected()
{
    const AttachmentInfo *a = selected();
    if (!a || !current().valid())
        return;
    const AttachmentInfo shown = *a;
    if (MessageBox::show(this, text(939).arg(shown.name), text(ProgramTitle), MessageBox::YesNo)
        != MessageBox::AnswerYes)
        return;
    const Target t = current();
    QString error;
    if (t.valid() && !removeAttachment(*t.db, shown.id, &error))
        MessageBox::show(this, text(945).arg(error), text(ProgramTitle), MessageBox::Ok, MessageBox::Exclamation);
    // Runs after a failed removal too, so the list shows what the register holds now.
    reload();
}

bool AttachmentsPanel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events. A drag
        // without usable files returns false and goes on to the widget as usual, while a drag of
        // files is answered here even when it is refused.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (droppedFiles(drag->mimeData()).isEmpty())
            return false;
        if (m_target && m_target().valid()) {
            // The action is set to copy so that the source program does not take the drop for a
            // move and delete its files.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = droppedFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        if (!(m_target && m_target().valid())) {
            drop->ignore();
            return true;
        }
        // The paths are copied into the queued call because the event and its data are gone when
        // it runs. With the panel as context, the call is dropped if the panel is destroyed first.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // After the drop has ended: a message box inside it would hold the
        // dragging program too.
        QMetaObject::invokeMethod(this, [this, files] { addFiles(files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace zelvar
