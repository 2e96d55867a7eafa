/*
 * Converts bar-separated filters to Qt's form and runs the file and printer dialogs. Each request
 * is first recorded, then answered from the queue if it holds anything, then refused in test mode;
 * only after that is a real dialog built. The queue and the record are shared by all objects,
 * while title, filter and file name belong to one.
 */
#include "platform/CommonDialog.h"

#include "platform/OpenDialogs.h"
#include "resources/Strings.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>

namespace zelvar::platform {

namespace {
bool g_testMode = false;
QList<std::optional<QString>> g_queue;
QList<CommonDialog::Asked> g_asked;
} // namespace

QString CommonDialog::toQtFilter(const QString &filter)
{
    if (filter.isEmpty())
        return {};
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Takes description and pattern in pairs: "Text|*.txt;*.csv" becomes "Text (*.txt *.csv)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = u'(' + QString(parts.at(i + 1)).replace(u';', u' ') + u')';
        // A description may name its patterns already, as "CSV (*.csv)".
        entries << (parts.at(i).endsWith(patterns) ? parts.at(i) : parts.at(i) + u' ' + patterns);
    }
    // An odd count leaves a last part without a partner, so "A|*.a|*.b" gives "A (*.a);;*.b"; the
    // empty part after a trailing bar is dropped.
    if (parts.size() % 2 == 1 && !parts.last().isEmpty())
        entries << parts.last();
#ifndef Q_OS_WIN
    // Programs here carry no ".exe": let every file be chosen too.
    if (filter.contains(QLatin1String("*.exe"), Qt::CaseInsensitive))
        entries << QStringLiteral("* (*)");
#endif
    return entries.join(QStringLiteral(";;"));
}

bool CommonDialog::run(bool save)
{
    // Recorded before any answer, so the entry holds the proposed name, and cancelled requests
    // appear too.
    g_asked.append({save, m_title, m_filter, m_fileName});
    if (!g_queue.isEmpty()) {
        const std::optional<QString> next = g_queue.takeFirst();
        // An empty optional is a cancel and leaves m_fileName as it was; an empty path still
        // counts as a choice.
        if (!next)
            return false;
        m_fileName = *next;
        return true;
    }
    if (g_testMode)
        return false;
    QFileDialog dlg(m_parent, m_title, QString(), toQtFilter(m_filter));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The caller decides about overwriting (it asks its own question).
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!m_fileName.isEmpty())
        dlg.selectFile(m_fileName);
    const OpenDialogGuard open(m_parent);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    m_fileName = dlg.selectedFiles().constFirst();
    return true;
}

bool CommonDialog::showOpen() { return run(false); }
bool CommonDialog::showSave() { return run(true); }

bool CommonDialog::showPrinter(QPrinter *printer)
{
    g_asked.append({false, QStringLiteral("printer"), {}, {}});
    // Takes from the same queue as the file dialogs: any queued path means accepted, its text is
    // ignored and the printer stays unchanged.
    if (!g_queue.isEmpty())
        return g_queue.takeFirst().has_value();
    if (g_testMode)
        return false;
    QPrintDialog dlg(printer, m_parent);
    // Qt's dialog offers to print; this one only chooses the printer that
    // the next run prints on. TEXT_IDS: 4
    if (auto *buttons = dlg.findChild<QDialogButtonBox *>())
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(text(4));
    const OpenDialogGuard open(m_parent);
    return dlg.exec() == QDialog::Accepted;
}

// Switching off drops unused answers, which would otherwise be taken by the next dialog even
// outside test mode. The record stays until clearAsked.
void CommonDialog::setTestMode(bool on) { g_testMode = on; if (!on) g_queue.clear(); }
void CommonDialog::queueChoice(const QString &path) { g_queue.append(path); }
void CommonDialog::queueCancel() { g_queue.append(std::nullopt); }
QList<CommonDialog::Asked> CommonDialog::asked() { return g_asked; }
void CommonDialog::clearAsked() { g_asked.clear(); }

} // namespace zelvar::platform
