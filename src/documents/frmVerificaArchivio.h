#pragma once
// Checks the archived faxes of a date range against their fingerprints and
// reports each one as unchanged, changed, missing or without fingerprint;
// the report can be saved as text.

#include "platform/CommonDialog.h"
#include "register/Proof.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zelvar::documents {

class frmVerificaArchivio : public QDialog
{
    Q_OBJECT
public:
    explicit frmVerificaArchivio(QWidget *parent, const QString &databasePath);

    bool cmdVerifica_Click();
    bool cmdSalva_Click();
    void SettaLinguaFormVerificaArchivio();

    QList<ArchiveCheck> results() const { return m_results; }
    QString report() const;

private:
    QString m_databasePath;
    platform::CommonDialog m_commonDialog;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QPushButton *m_verify;
    QPushButton *m_save;
    QPushButton *m_close;
    QPlainTextEdit *m_report;
    QList<ArchiveCheck> m_results;
};

QString archiveStateText(ArchiveState s);

} // namespace zelvar::documents
