/*
 * Walks a menu bar's actions depth first and appends a line to one shared list for each caption
 * that breaks a rule. Access keys are compared within a single menu, so each level of the walk
 * starts its own table of keys.
 */
#include "MenuCaptions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace zelvar::testing {

namespace {

// The access key of a caption ("&&" is a plain "&"), or a null QChar.
QChar accessKey(const QString &caption)
{
    // Stops one short of the end, so a trailing ampersand is no key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i)
        if (caption.at(i) == u'&') {
            if (caption.at(i + 1) != u'&')
                return caption.at(i + 1).toLower();
            // Steps over the second ampersand: in A &&&B the third one marks B.
            ++i;
        }
    return {};
}

void check(const QString &where, const QList<QAction *> &actions, const QStringList &skip, QStringList *problems)
{
    QHash<QChar, QString> keys;
    for (const QAction *a : actions) {
        if (a->isSeparator())
            continue;
        const QString caption = a->menu() ? a->menu()->title() : a->text();
        const QString item = where + QStringLiteral(" > ") + caption;
        if (caption.contains(QStringLiteral("...")))
            *problems << item + QStringLiteral(": three dots for an ellipsis");
        const qsizetype ellipsis = caption.indexOf(QChar(0x2026));
        if (ellipsis >= 0 && ellipsis != caption.size() - 1)
            *problems << item + QStringLiteral(": an ellipsis before the end");
        const QChar key = accessKey(caption);
        // Only a missing key is excused by skip, and by the shown form: Rossi && Figli is looked
        // up as Rossi & Figli.
        if (key.isNull()) {
            QString shown = caption;
            shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (!skip.contains(shown))
                *problems << item + QStringLiteral(": no access key");
        } else if (keys.contains(key)) {
            *problems << item + QStringLiteral(": access key %1 also of ").arg(key) + keys.value(key);
        } else {
            keys.insert(key, caption);
        }
        // Passing item on makes the reported path grow with each level.
        if (a->menu())
            check(item, a->menu()->actions(), skip, problems);
    }
}

} // namespace

QStringList menuCaptionProblems(const QMenuBar *bar, const QStringList &skip)
{
    QStringList problems;
    check(bar->window()->objectName(), bar->actions(), skip, &problems);
    return problems;
}

} // namespace zelvar::testing
