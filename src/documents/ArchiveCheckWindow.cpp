/*
 * Checks the archived faxes and the attachments of a period and turns the findings into a
 * tab-separated report that can be saved. cmdVerifica_Click runs the stages in order: faxes of the
 * period, incoming entries of all dates, attachments, then files in the folder that no entry
 * names. Cancelling among the faxes skips the later stages, while cancelling among the attachments
 * still lets the folder be compared. The results stay in members, from which report() builds the
 * text both for the window and for the saved file.
 */
#include "documents/ArchiveCheckWindow.h"
#include "ui_ArchiveCheckWindow.h"

#include "documents/ArchiveName.h"
#include "documents/Videoscrittura.h"
#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "util/Clock.h"
#include "util/Dates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>

namespace zelvar::documents {

using platform::MessageBox;

QString archiveStateText(ArchiveState s)
{
    switch (s) {
    case ArchiveState::Unchanged: return text(367);
    case ArchiveState::Changed: return text(368);
    case ArchiveState::Missing: return text(369);
    case ArchiveState::NoFingerprint: return text(370);
    case ArchiveState::Unnamed: return text(504);
    }
    return {};
}

namespace {

// The loop over the faxes counts from 0, so -1 never matches. The value is shared by all windows
// and holds until it is set again.
int g_cancelAt = -1;

// A file name from the folder on one line of the report: its control
// characters would break the line or the columns.
QString oneLine(QString s)
{
    // Tab and line feed are control characters as well, and the report uses them as its
    // separators: "a\tb.tif" becomes "a?b.tif". Only the report's text changes, not the path kept
    // in the result.
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'?';
    return s;
}

} // namespace

void ArchiveCheckWindow::setCancelAtForTests(int n) { g_cancelAt = n; }

ArchiveCheckWindow::ArchiveCheckWindow(QWidget *parent, platform::OpenRegister reg)
    : QDialog(parent)
    , m_register(std::move(reg))
    , m_commonDialog(this)
    , ui(std::make_unique<Ui::ArchiveCheckWindow>())
{
    ui->setupUi(this);
    // The period offered runs from 1 January of the current year to today.
    const QDate now = today();
    ui->txtDaData->setText(formatUserDate(QDate(now.year(), 1, 1)));
    ui->txtAData->setText(formatUserDate(now));
    connect(ui->cmdVerifica, &QPushButton::clicked, this, &ArchiveCheckWindow::cmdVerifica_Click);
    connect(ui->cmdSalva, &QPushButton::clicked, this, &ArchiveCheckWindow::cmdSalva_Click);
    connect(ui->cmdFine, &QPushButton::clicked, this, &QDialog::accept);
    SettaLinguaFormVerificaArchivio();
}

ArchiveCheckWindow::~ArchiveCheckWindow() = default;

void ArchiveCheckWindow::SettaLinguaFormVerificaArchivio()
{
    setWindowTitle(text(371));
    ui->lblDaData->setText(text(284));
    ui->lblAData->setText(text(285));
    ui->cmdVerifica->setText(text(4));
    ui->cmdSalva->setText(text(372));
    ui->cmdFine->setText(text(12));
}

// Returns false when the dates, the fax folder or the database stop the check. A cancelled check
// still returns true, with a report of what was done so far.
bool ArchiveCheckWindow::cmdVerifica_Click()
{
    const std::optional<QDate> from = parseUserDate(ui->txtDaData->text());
    const std::optional<QDate> to = parseUserDate(ui->txtAData->text());
    if (!from || !to) {
        MessageBox::show(this, text(290), text(291));
        return false;
    }
    Videoscrittura v;
    if (!readVideoscrittura(VideoscritturaLines, &v) || v.directoryFax.isEmpty()) {
        MessageBox::show(this, text(365), text(ProgramTitle));
        return false;
    }
    m_results.clear();
    m_cancelled = false;
    m_checked = m_total = 0;
    ui->txtRapporto->clear();
    // Enabled again only at the very end, so a check that returns early leaves nothing to save.
    ui->cmdSalva->setEnabled(false);
    QString error;
    engine::Database *db = m_register.database(&error);
    QList<ArchivedFax> faxes;
    if (!db || !archivedFaxes(*db, *from, *to, &faxes, &error)) {
        MessageBox::show(this, text(366) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    QProgressDialog progress(text(371), text(5), 0, int(faxes.size()), this);
    progress.setObjectName(QStringLiteral("prgVerifica"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    m_total = faxes.size();
    for (int i = 0; i < faxes.size(); ++i) {
        // For a modal progress dialog setValue also processes events, which is how a click on
        // Cancel gets noticed. It therefore comes before wasCanceled is asked.
        progress.setValue(i);
        if (i == g_cancelAt)
            progress.cancel();
        if (progress.wasCanceled())
            break;
        m_results << checkArchivedFile(*db, faxes[i], archivePath(v.directoryFax, faxes[i].date, faxes[i].number,
                                                                  v.suffissoFax));
    }
    m_checked = m_results.size();
    // Read before the setValue below reaches the maximum, at which the progress dialog resets
    // itself. A cancel that comes after the last fax was checked does not count, as nothing was
    // left out.
    m_cancelled = progress.wasCanceled() && m_checked < m_total;
    progress.setValue(int(faxes.size()));
    // The files of the folder that no incoming entry of any date names.
    QList<ArchivedFax> incoming;
    if (!m_cancelled && !incomingEntries(*db, &incoming, &error)) {
        MessageBox::show(this, text(366) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return false;
    }
    m_attachments.clear();
    m_attachmentsCancelled = false;
    if (!m_cancelled) {
        // Progress by bytes: a pulsing bar, Cancel still heard.
        progress.setRange(0, 0);
        // The callback keeps the window alive during a long file and returns false once Cancel was
        // pressed. It also records the cancel, so that the test below can tell a stop by the user
        // from a real error, which alone gets a message.
        const bool checked = verifyAttachmentsOfPeriod(*db, *from, *to, &m_attachments, &error, [&](qint64, qint64) {
            QCoreApplication::processEvents();
            m_attachmentsCancelled = progress.wasCanceled();
            return !m_attachmentsCancelled;
        });
        if (!checked && !m_attachmentsCancelled) {
            MessageBox::show(this, text(366) + u' ' + error, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return false;
        }
        progress.reset();
    }
    if (!m_cancelled) {
        QSet<QString> named;
        // The archive name is made from the year, so an entry without a valid date can name no
        // file. An entry of 1998 with number 42 and suffix ".tif" puts "1998_00042.tif" into the
        // set.
        for (const ArchivedFax &f : std::as_const(incoming))
            if (f.date.isValid())
                named.insert(QFileInfo(archivePath(v.directoryFax, f.date, f.number, v.suffissoFax)).fileName());
        // Hidden and system files are listed too, so that they are reported like the others.
        // Subfolders are neither listed nor entered.
        const QFileInfoList files = QDir(v.directoryFax).entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &file : files)
            if (!named.contains(file.fileName()))
                m_results << ArchiveCheck{-1, QDate(), 0, file.filePath(), ArchiveState::Unnamed};
    }
    ui->txtRapporto->setPlainText(report());
    ui->cmdSalva->setEnabled(true);
    return true;
}

QString ArchiveCheckWindow::report() const
{
    QString out = text(371) + QStringLiteral(": ") + ui->txtDaData->text() + QStringLiteral(" - ")
        + ui->txtAData->text() + u'\n';
    if (m_cancelled)
        out += text(503).arg(m_checked).arg(m_total) + u'\n';
    // Each result is one line of four columns: date, number, file and state. Unnamed files keep
    // the empty columns, so the tabs still line up.
    for (const ArchiveCheck &c : m_results) {
        const bool unnamed = c.state == ArchiveState::Unnamed;
        out += (unnamed ? QString() : formatUserDate(c.date)) + u'\t' + (unnamed ? QString() : QString::number(c.number))
            + u'\t' + oneLine(c.file) + u'\t' + archiveStateText(c.state) + u'\n';
    }
    // The attachments section appears when there is something to list, or when its check was
    // cancelled and the report has to say so.
    if (m_attachments.isEmpty() && !m_attachmentsCancelled)
        return out;
    out += text(842) + u'\n';
    if (m_attachmentsCancelled)
        out += text(843) + u'\n';
    for (const AttachmentCheck &c : m_attachments) {
        // Attachment states are mapped to the archive states to share their texts; whatever is
        // neither unchanged nor changed is shown as missing.
        const ArchiveState state = c.state == AttachmentState::Unchanged ? ArchiveState::Unchanged
            : c.state == AttachmentState::Changed                        ? ArchiveState::Changed
                                                                         : ArchiveState::Missing;
        out += formatUserDate(c.entryDate) + u'\t' + QString::number(c.entryNumber) + u'\t' + oneLine(c.info.name)
            + QStringLiteral(" (SHA-256 ") + c.info.sha256 + QStringLiteral(")\t") + archiveStateText(state) + u'\n';
    }
    return out;
}

bool ArchiveCheckWindow::cmdSalva_Click()
{
    m_commonDialog.setDialogTitle(text(372));
    m_commonDialog.setFilter(QStringLiteral("Text|*.txt"));
    m_commonDialog.setFileName(QString());
    if (!m_commonDialog.showSave() || m_commonDialog.fileName().isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed or
    // short write stops the chain before that, and an existing report stays as it was.
    QSaveFile f(m_commonDialog.fileName());
    QString body = report();
    // The report is built with bare line feeds, and oneLine has taken the control characters out
    // of file names, so each line end becomes exactly one CR LF pair.
    body.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = body.toUtf8();
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok) {
        MessageBox::show(this, text(373) + u' ' + m_commonDialog.fileName(), text(ProgramTitle), MessageBox::Ok,
                         MessageBox::Critical);
        return false;
    }
    return true;
}

} // namespace zelvar::documents
