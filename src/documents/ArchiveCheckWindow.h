#pragma once
// Checks the archived faxes of a date range against their fingerprints and
// reports each one as unchanged, changed, missing or without fingerprint,
// the files of the fax folder that no entry names, and the attachments of
// the period's entries against theirs; the report can be saved as text.

#include "platform/CommonDialog.h"
#include "platform/OpenRegister.h"
#include "register/Attachments.h"
#include "register/Proof.h"

#include <QDialog>

#include <memory>

namespace Ui { class ArchiveCheckWindow; }

namespace zelvar::documents {

class ArchiveCheckWindow : public QDialog
{
    Q_OBJECT
public:
    ArchiveCheckWindow(QWidget *parent, platform::OpenRegister reg);
    ~ArchiveCheckWindow() override;

    bool cmdVerifica_Click();
    bool cmdSalva_Click();
    void SettaLinguaFormVerificaArchivio();

    QList<ArchiveCheck> results() const { return m_results; }
    // The attachments of the period's entries, checked after the faxes.
    QList<AttachmentCheck> attachmentResults() const { return m_attachments; }
    // Whether the last check was cancelled before its end.
    bool cancelled() const { return m_cancelled; }
    QString report() const;

    // Test seam: the check is cancelled as it comes to its n-th fax, as by
    // the progress window's Cancel (-1: never).
    static void setCancelAtForTests(int n);

private:
    platform::OpenRegister m_register;
    platform::CommonDialog m_commonDialog;
    std::unique_ptr<Ui::ArchiveCheckWindow> ui;
    QList<ArchiveCheck> m_results;
    QList<AttachmentCheck> m_attachments;
    bool m_cancelled = false;
    bool m_attachmentsCancelled = false;
    qsizetype m_checked = 0; // faxes of the period checked
    qsizetype m_total = 0;   // and of them all
};

QString archiveStateText(ArchiveState s);

} // namespace zelvar::documents
