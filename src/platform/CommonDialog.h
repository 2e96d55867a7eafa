#pragma once
// File open/save and printer set-up, as one object per window that keeps its
// settings between calls (a title left unset keeps the last one set).
// Tests queue the next chosen path or a cancel and read what was asked.

#include <QList>
#include <QString>
#include <optional>

class QWidget;
class QPrinter;

namespace zelvar::platform {

class CommonDialog
{
public:
    explicit CommonDialog(QWidget *parent = nullptr) : m_parent(parent) {}

    void setFileName(const QString &name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    // Filter in the old form: "description|pattern[|description|pattern...]".
    void setFilter(const QString &filter) { m_filter = filter; }
    QString filter() const { return m_filter; }
    void setDialogTitle(const QString &title) { m_title = title; }
    QString dialogTitle() const { return m_title; }

    // True when a file was chosen (fileName() holds the full path); false on
    // cancel or when the dialog cannot be shown.
    bool showOpen();
    bool showSave();

    // Printer set-up on the given printer; false on cancel.
    bool showPrinter(QPrinter *printer);

    // Qt form of a filter: "description (pattern);;...".
    static QString toQtFilter(const QString &filter);

    // Test seam.
    struct Asked {
        bool save;
        QString title;
        QString filter;
        QString fileName;
    };
    static void setTestMode(bool on);        // on: never show a real dialog; unqueued = cancel
    static void queueChoice(const QString &path);
    static void queueCancel();
    static QList<Asked> asked();
    static void clearAsked();

private:
    bool run(bool save);
    QWidget *m_parent;
    QString m_fileName;
    QString m_filter;
    QString m_title;
};

} // namespace zelvar::platform
