/*
 * Shows an attached document in a dialog of its own or hands it to an outside program.
 * showDocument() decides by the name and the first bytes; the dialog then reads an e-mail at once
 * on the GUI thread, or has a worker thread run the reader child and takes in its pages one by one
 * as PNG. Pages gather in m_pages, m_current holds the decoded one on show, and drawCurrent()
 * scales that one for the label. updateControls() must follow each change of page, page count or
 * zoom, since buttons and captions are set nowhere else.
 */
#include "documents/AttachmentViewer.h"
#include "ui_AttachmentViewer.h"

#include "documents/MailText.h"
#include "documents/Videoscrittura.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/Worker.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace zelvar::documents {

namespace {

constexpr double MinZoom = 0.1, MaxZoom = 8.0, ZoomStep = 1.25;
// Zoom 1.0 means paper size on a screen of this resolution: a page drawn at 150 dpi is then shown
// at 96 / 150 = 0.64 of its pixels.
constexpr int ScreenDpi = 96;
// The desktop's own opener for a kind no setting names.
const QString DesktopOpener = QStringLiteral("xdg-open");

} // namespace

AttachmentViewer::AttachmentViewer(QWidget *parent, const QString &file, const QString &name, ViewKind kind)
    : QDialog(parent), ui(std::make_unique<Ui::AttachmentViewer>()), m_name(name),
      m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    applyTexts();
    ui->scrPage->setBackgroundRole(QPalette::Dark);
    connect(ui->cmdPrevious, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(ui->cmdNext, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(ui->cmdZoomIn, &QPushButton::clicked, this, [this] { setZoom(m_zoom * ZoomStep); });
    connect(ui->cmdZoomOut, &QPushButton::clicked, this, [this] { setZoom(m_zoom / ZoomStep); });
    connect(ui->cmdFitWidth, &QPushButton::clicked, this, &AttachmentViewer::fitWidth);
    // The zoom keys every viewer has (after the captions, which would clear
    // them); the page keys stay the scroll area's.
    ui->cmdZoomIn->setShortcut(QKeySequence::ZoomIn);
    ui->cmdZoomOut->setShortcut(QKeySequence::ZoomOut);
    connect(ui->cmdClose, &QPushButton::clicked, this, &AttachmentViewer::close);
    if (kind == ViewKind::Mail)
        showMail(file);
    else
        startReading(file);
    // Only now, because the choice of visible controls depends on the stack page that showMail()
    // or startReading() has just selected.
    updateControls();
}

AttachmentViewer::~AttachmentViewer()
{
    // The worker stops the child at its next look and drops what it read.
    m_cancel->store(true);
}

void AttachmentViewer::applyTexts()
{
    setWindowTitle(text(916).arg(m_name));
    ui->cmdPrevious->setText(text(917));
    ui->cmdNext->setText(text(918));
    ui->cmdZoomOut->setText(text(920));
    ui->cmdZoomIn->setText(text(921));
    ui->cmdFitWidth->setText(text(922));
    ui->cmdClose->setText(text(12));
}

// Decodes the stored PNG at each call; an index outside the pages read so far gives a null image.
QImage AttachmentViewer::page(int index) const
{
    QImage image;
    if (index >= 0 && index < m_pages.size())
        image.loadFromData(m_pages.at(index), "png");
    return image;
}

QString AttachmentViewer::statusText() const { return ui->lblStatus->text(); }
QString AttachmentViewer::mailText() const { return ui->txtMail->toPlainText(); }

// Returns at once. The worker gets copies of the child, the path and the shared cancel flag, so it
// needs no member of a window that may be gone; pages and the final result come back through
// pageArrived() and readEnded() on the GUI thread.
void AttachmentViewer::startReading(const QString &file)
{
    ui->stack->setCurrentWidget(ui->scrPage);
    const RenderChild child = documentReader();
    m_dpi = child.limits().dpi;
    m_reading = true;
    ui->lblStatus->setText(text(923));
    const QPointer<AttachmentViewer> self(this);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    platform::onWorker([self, cancel, child, file] {
        const RenderFailure failure = child.run(file, RenderChild::Pages, [&](const RenderedPage &p) {
            // Compressed here, on the worker, so that the window's thread does not pay for it.
            const QByteArray png = compressedPage(p.image);
            platform::onGui(self, [png](AttachmentViewer *w) { w->pageArrived(png); });
            return !cancel->load();
        }, [cancel] { return cancel->load(); });
        platform::onGui(self, [failure](AttachmentViewer *w) { w->readEnded(failure); });
    });
}

void AttachmentViewer::pageArrived(const QByteArray &png)
{
    m_pages << png;
    // The first page is shown as soon as it comes; later ones only raise the count and may enable
    // the next button, leaving the user on the page being read.
    if (m_page < 0)
        showPage(0);
    else
        updateControls();
}

void AttachmentViewer::readEnded(RenderFailure failure)
{
    m_reading = false;
    // Set before the signal below, so that whoever waits for readingEnded() finds the final state.
    m_failure = failure;
    if (failure == RenderFailure::None) {
        ui->lblStatus->clear();
    } else {
        // Pages already checked and shown stay; the message says the rest
        // could not be read.
        ui->lblStatus->setText(renderFailureMessage(failure));
    }
    updateControls();
    Q_EMIT readingEnded();
}

// Runs to its end inside the constructor: m_reading stays false and readingEnded() is not emitted.
// On failure the text stays empty and the status line says why.
void AttachmentViewer::showMail(const QString &file)
{
    ui->stack->setCurrentWidget(ui->txtMail);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ui->lblStatus->setText(text(731));
        return;
    }
    const MailText mail = readMail(f.read(MailReadLimit));
    if (!mail.looksLikeMail) {
        ui->lblStatus->setText(text(928));
        return;
    }
    static const QStringList keys = {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("cc"),
                                     QStringLiteral("date"), QStringLiteral("subject")};
    // The captions come as one text cut at the bars and must stand in the same order as keys. A
    // header name not in keys has index -1, for which value() gives an empty caption instead of
    // failing.
    const QStringList captions = text(924).split(u'|');
    QString shown;
    for (const auto &h : mail.headers)
        shown += captions.value(int(keys.indexOf(h.first))) + QStringLiteral(": ") + h.second + u'\n';
    if (!mail.attachedNames.isEmpty())
        shown += text(925) + u' ' + mail.attachedNames.join(QStringLiteral(", ")) + u'\n';
    shown += u'\n' + mail.body;
    // Plain text on purpose: markup in the mail is shown as characters, not interpreted.
    ui->txtMail->setPlainText(shown);
}

void AttachmentViewer::showPage(int index)
{
    // Callers may pass an index one step too far or too early; it is ignored and the page on show
    // stays.
    if (index < 0 || index >= m_pages.size())
        return;
    m_page = index;
    m_current = page(index);
    if (m_fitWidth)
        fitWidth();
    else
        drawCurrent();
    updateControls();
}

void AttachmentViewer::setZoom(double zoom)
{
    // A zoom chosen by hand ends the fitting, otherwise the next resize or page change would undo
    // it. From 1.0 the tenth step up would give about 9.3 and is held at 8.0.
    m_fitWidth = false;
    m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
    drawCurrent();
    updateControls();
}

void AttachmentViewer::fitWidth()
{
    m_fitWidth = true;
    if (!m_current.isNull()) {
        // The room beside the vertical scroll bar, there or not yet.
        const int room = ui->scrPage->contentsRect().width()
            - ui->scrPage->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->scrPage) - 2;
        // Solves drawCurrent()'s scale for the width. With 800 pixels of room and a page 1240
        // pixels wide at 150 dpi the zoom is 800 * 150 / (1240 * 96), about 1.008; drawn at 1.008
        // * 96 / 150 = 0.645 the page is 800 pixels wide again.
        m_zoom = std::clamp(double(room) * m_dpi / (double(m_current.width()) * ScreenDpi), MinZoom, MaxZoom);
    }
    drawCurrent();
    updateControls();
}

void AttachmentViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_fitWidth)
        fitWidth();
}

void AttachmentViewer::drawCurrent()
{
    if (m_current.isNull())
        return;
    const double scale = m_zoom * ScreenDpi / m_dpi;
    // At least one pixel each way, so that a very narrow or flat image does not round to an empty
    // size. Scaling starts from the decoded page, not from the last pixmap, so repeated zooming
    // does not add up losses.
    const QSize size(qMax(1, int(std::lround(m_current.width() * scale))),
                     qMax(1, int(std::lround(m_current.height() * scale))));
    ui->lblImage->setPixmap(QPixmap::fromImage(m_current.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    ui->lblImage->resize(size);
}

void AttachmentViewer::updateControls()
{
    const bool pages = ui->stack->currentWidget() == ui->scrPage;
    for (QWidget *w : {static_cast<QWidget *>(ui->cmdPrevious), static_cast<QWidget *>(ui->cmdNext),
                       static_cast<QWidget *>(ui->lblPage), static_cast<QWidget *>(ui->cmdZoomOut),
                       static_cast<QWidget *>(ui->cmdZoomIn), static_cast<QWidget *>(ui->lblZoom),
                       static_cast<QWidget *>(ui->cmdFitWidth)})
        w->setVisible(pages);
    const int count = int(m_pages.size());
    ui->lblPage->setText(count > 0 ? text(919).arg(m_page + 1).arg(count) : QString());
    ui->lblZoom->setText(count > 0 ? QStringLiteral("%1%").arg(std::lround(m_zoom * 100)) : QString());
    ui->cmdPrevious->setEnabled(m_page > 0);
    ui->cmdNext->setEnabled(m_page >= 0 && m_page + 1 < count);
    ui->cmdZoomIn->setEnabled(count > 0 && m_zoom < MaxZoom);
    ui->cmdZoomOut->setEnabled(count > 0 && m_zoom > MinZoom);
    ui->cmdFitWidth->setEnabled(count > 0);
}

bool showDocument(QWidget *parent, const QString &copyPath, const QString &name)
{
    QFile f(copyPath);
    // A copy that cannot be opened gives an empty head, which leaves only the name to decide by.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
    f.close();
    const ViewKind kind = viewKindOf(name, head);
    if (kind != ViewKind::External) {
        auto *viewer = new AttachmentViewer(parent, copyPath, name, kind);
        // The window is not modal and deletes itself when closed. The true returned below means
        // that it was opened, not that the document could be read.
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
        return true;
    }
    // The letters' and the faxes' programs where the suffix is theirs.
    QString command = DesktopOpener;
    Videoscrittura v;
    // Settings that cannot be read are no error here: the desktop's opener stays chosen.
    if (readVideoscrittura(VideoscritturaLines, &v)) {
        // The settings are compared with the dot included: "letter.doc" gives ".doc", and a name
        // without suffix gives just ".", which the length test rules out. The letters' program is
        // tried first, so it wins when both suffixes are the same, unless its command is blank.
        const QString suffix = u'.' + QFileInfo(copyPath).suffix();
        if (suffix.size() > 1 && suffix.compare(v.suffisso, Qt::CaseInsensitive) == 0 && !v.comando.trimmed().isEmpty())
            command = v.comando;
        else if (suffix.size() > 1 && suffix.compare(v.suffissoFax, Qt::CaseInsensitive) == 0
                 && !v.aperturaFax.trimmed().isEmpty())
            command = v.aperturaFax;
    }
    QString error;
    if (!platform::Launcher::startDetached(command, copyPath, &error)) {
        platform::MessageBox::show(parent, text(926).arg(command), text(ProgramTitle), platform::MessageBox::Ok,
                                   platform::MessageBox::Exclamation);
        return false;
    }
    return true;
}

} // namespace zelvar::documents
