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
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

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

// The room a button's caption has, as its style lays it out: the rectangle
// beside the indicator of a radio button or check box, the inside of a push
// button's frame less its icon.
QRect captionRoom(const QAbstractButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QStyle *st = b->style();
    if (qobject_cast<const QRadioButton *>(b))
        return st->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    if (qobject_cast<const QCheckBox *>(b))
        return st->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    QRect r = st->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    if (!b->icon().isNull())
        r.setLeft(r.left() + b->iconSize().width() + 4);
    return r;
}

// The room of a label's text: its contents less margin and indent.
QRect captionRoom(const QLabel *l)
{
    QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const int indent = l->indent() >= 0 ? l->indent()
        : (l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance(u'x') / 2 : 0);
    if (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        r.setWidth(r.width() - indent);
    return r;
}

// A group box's title has the width of its frame less the title's inset on
// both sides.
QRect captionRoom(const QGroupBox *g)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QStyle *st = g->style();
    const QRect frame = st->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g);
    const QRect label = st->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const int inset = qMax(0, label.left() - frame.left());
    return QRect(label.left(), label.top(), frame.width() - 2 * inset, g->fontMetrics().height());
}

// A label with a buddy draws "&x" as an underlined x and "&&" as "&".
QString shownMnemonicText(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

// What a caption needs of its room: the widest line, and the height of its
// lines (of its ink for one line, which may spill into a line's leading);
// a word-wrapped label needs only its height at the width it has.
QSize captionNeed(const QFontMetrics &fm, const QString &text, int wrapWidth = -1)
{
    if (wrapWidth >= 0)
        return QSize(0, fm.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, text).height());
    const qsizetype breaks = text.count(u'\n');
    const int height = breaks > 0 ? int(breaks) * fm.lineSpacing() + fm.height() : fm.tightBoundingRect(text).height();
    return QSize(widestLine(fm, text), height);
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
        QSize need;
        QRect room;
        if (auto *b = qobject_cast<QAbstractButton *>(c)) {
            caption = QString(b->text()).remove(u'&');
            need = captionNeed(b->fontMetrics(), caption);
            room = captionRoom(b);
        } else if (auto *l = qobject_cast<QLabel *>(c);
                   l && l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text())) {
            caption = l->buddy() ? shownMnemonicText(l->text()) : l->text();
            room = captionRoom(l);
            need = captionNeed(l->fontMetrics(), caption, l->wordWrap() ? room.width() : -1);
        } else if (auto *g = qobject_cast<QGroupBox *>(c)) {
            caption = QString(g->title()).remove(u'&');
            need = captionNeed(g->fontMetrics(), caption);
            room = captionRoom(g);
        }
        if (caption.isEmpty())
            continue;
        if (need.width() > room.width())
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                            .arg(c->objectName(), caption)
                            .arg(need.width())
                            .arg(room.width());
        if (need.height() > room.height())
            problems << QStringLiteral("%1: \"%2\" needs %3 px of height, has %4")
                            .arg(c->objectName(), caption)
                            .arg(need.height())
                            .arg(room.height());
        const QRect area(c->mapTo(window, QPoint(0, 0)) * dpr, c->size() * dpr);
        if (oneColour(image, area))
            problems << QStringLiteral("%1: \"%2\" is not painted").arg(c->objectName(), caption);
    }
    return problems;
}

} // namespace zelvar::testing
