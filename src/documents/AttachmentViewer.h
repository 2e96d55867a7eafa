#pragma once
// The window that shows an attached document: its pages, drawn by the
// reader child on a worker thread (the window stays live and shows each page
// as it comes), with page navigation and zoom; an e-mail as its headers and
// text. What the child does wrong ends as a message of ours in the window.
// showDocument() chooses between this window and the user's own program.
#include "documents/AttachmentView.h"
#include "documents/RenderChild.h"

#include <QDialog>
#include <QImage>

#include <atomic>
#include <memory>

namespace Ui {
class AttachmentViewer;
}

namespace zelvar::documents {

class AttachmentViewer : public QDialog
{
    Q_OBJECT
public:
    // file: a read-only copy of the document; name: the name the user knows.
    AttachmentViewer(QWidget *parent, const QString &file, const QString &name, ViewKind kind);
    ~AttachmentViewer() override;

    int pageCount() const { return int(m_pages.size()); }
    int currentPage() const { return m_page; }
    QImage page(int index) const;
    bool reading() const { return m_reading; }
    RenderFailure failure() const { return m_failure; }
    QString statusText() const;
    QString mailText() const;
    // Display size of the page relative to its size on paper.
    double zoom() const { return m_zoom; }

    void showPage(int index);
    void setZoom(double zoom);
    void fitWidth();

Q_SIGNALS:
    void readingEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTexts();
    void startReading(const QString &file);
    void showMail(const QString &file);
    void pageArrived(const QByteArray &png);
    void readEnded(RenderFailure failure);
    void updateControls();
    void drawCurrent();

    std::unique_ptr<Ui::AttachmentViewer> ui;
    QString m_name;
    // Pages kept compressed: a long fax stays small; the one shown is decoded.
    QList<QByteArray> m_pages;
    QImage m_current;
    int m_page = -1;
    double m_zoom = 1.0;
    bool m_fitWidth = true;
    bool m_reading = false;
    RenderFailure m_failure = RenderFailure::None;
    int m_dpi = 150;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

// Shows a document from its read-only copy: in the window above, or in the
// user's program (the letters' word processor for their suffix, the fax
// viewer for the faxes' one, the desktop's opener otherwise), started
// without a shell. Failures are said; false then.
bool showDocument(QWidget *parent, const QString &copyPath, const QString &name);

} // namespace zelvar::documents
