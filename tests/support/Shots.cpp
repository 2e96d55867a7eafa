/*
 * Grabs a window as a picture and reports, as readable strings, what is wrong with the layout.
 * layoutProblems walks the visible named descendants and checks geometry, caption width and
 * painted pixels with the small helpers above it. A control without a caption gets just the
 * geometry check. Saving the picture is a side task steered by an environment variable and does
 * not affect the result.
 */
#include "Shots.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>

namespace zelvar::testing {

namespace {

// Parents that place their children themselves; inside the others
// (scroll areas, spin boxes, tables) the children are the widget's own.
bool placesChildren(const QWidget *w)
{
    // The exact type is compared for QWidget and QFrame because a cast would also accept their
    // subclasses, such as QScrollArea, which is a QFrame. Group boxes, dialogs and main windows
    // match with their subclasses.
    const QMetaObject *m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || qobject_cast<const QGroupBox *>(w)
        || qobject_cast<const QDialog *>(w) || qobject_cast<const QMainWindow *>(w);
}

// Qt names its internal helper widgets with a "qt_" prefix, so a control needs an object name of
// its own to be checked.
bool ours(const QWidget *w) { return !w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"); }

// Room a caption has: the button's width less its frame or indicator.
int captionRoom(const QAbstractButton *b)
{
    const QStyle *st = b->style();
    if (qobject_cast<const QRadioButton *>(b))
        return b->width() - st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
            - st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
    if (qobject_cast<const QCheckBox *>(b))
        return b->width() - st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b)
            - st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    return b->width() - 8; // a push button's frame
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// An area wholly outside the picture counts as one colour, so a control placed there is reported
// as not painted.
bool oneColour(const QImage &image, const QRect &area)
{
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return true;
    const QRgb first = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

void saveShot(QWidget *window, const QString &shotName)
{
    const QString dir = qEnvironmentVariable("ZELVAR_SHOTS_DIR");
    if (!dir.isEmpty() && !shotName.isEmpty())
        window->grab().save(QDir(dir).filePath(shotName + QStringLiteral(".png")));
}

QStringList layoutProblems(QWidget *window, const QString &shotName)
{
    QStringList problems;
    const QPixmap shot = window->grab();
    const QImage image = shot.toImage();
    const qreal dpr = shot.devicePixelRatio();
    // At a device pixel ratio of 2, a 200x100 window must give a 400x200 picture.
    if (image.size() != window->size() * dpr)
        problems << QStringLiteral("a picture of %1 for a window of %2")
                        .arg(rectText(image.rect()), rectText(window->rect()));
    saveShot(window, shotName);

    for (QWidget *c : window->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(window) || !ours(c))
            continue;
        QWidget *parent = c->parentWidget();
        if (parent && placesChildren(parent) && !parent->rect().contains(c->geometry()))
            problems << QStringLiteral("%1 at %2 leaves its parent's area %3")
                            .arg(c->objectName(), rectText(c->geometry()), rectText(parent->rect()));

        QString caption;
        int need = 0, room = 0;
        if (auto *b = qobject_cast<QAbstractButton *>(c)) {
            // The mnemonic marker takes no width on screen, so "&Save" is measured as "Save".
            caption = QString(b->text()).remove(u'&');
            need = widestLine(b->fontMetrics(), caption);
            room = captionRoom(b);
        } else if (auto *l = qobject_cast<QLabel *>(c);
                   l && l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text())) {
            caption = l->text();
            // A wrapping label can break its lines, so its need is set to 0 and it is not reported
            // as too narrow.
            need = l->wordWrap() ? 0 : widestLine(l->fontMetrics(), caption);
            room = l->width();
        }
        if (caption.isEmpty())
            continue;
        if (need > room)
            problems
                << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(c->objectName(), caption).arg(need).arg(room);
        // Widget coordinates are logical while the picture is in device pixels, hence the scaling
        // by dpr.
        const QRect area(c->mapTo(window, QPoint(0, 0)) * dpr, c->size() * dpr);
        if (oneColour(image, area))
            problems << QStringLiteral("%1: \"%2\" is not painted").arg(c->objectName(), caption);
    }
    return problems;
}

} // namespace zelvar::testing
