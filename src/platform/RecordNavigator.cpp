/*
 * Shows one record of a set in bound controls and carries edits back when the record is stored or
 * left. A refresh opens the database if needed, then the record set, and fills the controls. Each
 * move first settles pending edits in storeBeforeMove, then moves the set, then ends in afterMove,
 * which loads the controls and sends the signals. Two pieces of state decide what is written:
 * m_dirty, raised by typing and held down by m_loading while controls are filled, and the text
 * each binding remembers from its last load. Bind the controls before the first refresh, as
 * binding alone does not fill them.
 */
#include "platform/RecordNavigator.h"

#include "util/Dates.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>

namespace zelvar::platform {

using engine::Field;
using engine::FieldType;

RecordNavigator::RecordNavigator(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto makeButton = [this, layout](const QString &name, const QString &glyph) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(glyph);
        b->setAutoRaise(false);
        // A click on the bar leaves the focus in the box being edited, so the user goes on typing
        // in the same field of the next record.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        return b;
    };
    m_first = makeButton(QStringLiteral("navFirst"), QStringLiteral("|◀"));
    m_prev = makeButton(QStringLiteral("navPrevious"), QStringLiteral("◀"));
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("navCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFrameShape(QFrame::StyledPanel);
    m_caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_caption, 1);
    m_next = makeButton(QStringLiteral("navNext"), QStringLiteral("▶"));
    m_last = makeButton(QStringLiteral("navLast"), QStringLiteral("▶|"));
    m_first->setAccessibleName(QStringLiteral("First record"));
    m_prev->setAccessibleName(QStringLiteral("Previous record"));
    m_next->setAccessibleName(QStringLiteral("Next record"));
    m_last->setAccessibleName(QStringLiteral("Last record"));

    // The bar from the keyboard, anywhere in its window while it is shown and
    // enabled: Ctrl+Page Up / Page Down for the previous and next record,
    // Ctrl+Home / End for the first and last.
    const auto key = [this](QToolButton *b, QKeyCombination combination) {
        auto *shortcut = new QShortcut(QKeySequence(combination), this);
        shortcut->setContext(Qt::WindowShortcut);
        b->setToolTip(shortcut->key().toString(QKeySequence::NativeText));
        // Going through click() takes the same path as the mouse, store rules included, and does
        // nothing on a button that is disabled.
        connect(shortcut, &QShortcut::activated, b, [this, b] {
            if (isVisible() && isEnabled())
                b->click();
        });
    };
    key(m_first, Qt::CTRL | Qt::Key_Home);
    key(m_prev, Qt::CTRL | Qt::Key_PageUp);
    key(m_next, Qt::CTRL | Qt::Key_PageDown);
    key(m_last, Qt::CTRL | Qt::Key_End);

    connect(m_first, &QToolButton::clicked, this, &RecordNavigator::moveFirst);
    connect(m_prev, &QToolButton::clicked, this, &RecordNavigator::movePrevious);
    connect(m_next, &QToolButton::clicked, this, &RecordNavigator::moveNext);
    connect(m_last, &QToolButton::clicked, this, &RecordNavigator::moveLast);
}

RecordNavigator::~RecordNavigator() = default;

void RecordNavigator::setCaption(const QString &caption) { m_caption->setText(caption); }
QString RecordNavigator::caption() const { return m_caption->text(); }

void RecordNavigator::watch(QWidget *control)
{
    // Filling a control sends the same change signal as typing does; without the m_loading test
    // every record shown would count as edited.
    const auto touched = [this] {
        if (!m_loading)
            m_dirty = true;
    };
    if (auto *e = qobject_cast<QLineEdit *>(control))
        connect(e, &QLineEdit::textChanged, this, touched);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(control))
        connect(p, &QPlainTextEdit::textChanged, this, touched);
    else if (auto *c = qobject_cast<QCheckBox *>(control))
        connect(c, &QCheckBox::toggled, this, touched);
}

// The third part of a binding, the loaded text, stays empty until the next load, which also puts
// the field's value into the control.
void RecordNavigator::bind(QLineEdit *edit, const QString &field)
{
    m_bindings.append({edit, field, {}});
    watch(edit);
}

void RecordNavigator::bind(QPlainTextEdit *edit, const QString &field)
{
    m_bindings.append({edit, field, {}});
    watch(edit);
}

void RecordNavigator::bind(QCheckBox *box, const QString &field)
{
    m_bindings.append({box, field, {}});
    watch(box);
}

// With a control bound twice, the field of the earlier binding is given.
QString RecordNavigator::boundField(const QWidget *control) const
{
    for (const Binding &b : m_bindings)
        if (b.control == control)
            return b.field;
    return {};
}

// Keeps the open handle only while it is open and was opened under the present database name;
// otherwise both the record set and the handle are replaced.
bool RecordNavigator::ensureDatabase()
{
    if (m_db && m_db->isOpen() && m_openedAt.text() == m_databaseName)
        return true;
    // The record set goes first because it was opened from the handle dropped on the next line.
    m_rs.reset();
    m_db.reset();
    QString error;
    m_openProblem = {};
    m_db = engine::Database::open(m_databaseName, &error, &m_openProblem);
    if (!m_db) {
        m_lastError = error;
        return false;
    }
    // Set only after a successful open, so it names the register the handle belongs to even when
    // setDatabaseName has been called since.
    m_openedAt = m_location;
    if (m_opened)
        m_opened(*m_db);
    return true;
}

engine::Database *RecordNavigator::openDatabase(QString *error)
{
    if (ensureDatabase())
        return m_db.get();
    if (error)
        *error = m_lastError;
    return nullptr;
}

// Does not ask the store gate: once the new set is open, loading the controls drops whatever was
// typed. A failed refresh leaves no record set behind, since the old one is closed first.
bool RecordNavigator::refresh()
{
    m_rs.reset();
    if (!ensureDatabase()) {
        Q_EMIT recordsetClosed();
        return false;
    }
    auto rs = m_db->openRecordset(m_recordSource, engine::RecordsetType::Dynaset);
    if (!rs && askAgain(m_db->lastError()))
        rs = m_db->openRecordset(m_recordSource, engine::RecordsetType::Dynaset);
    if (!rs) {
        m_lastError = m_db->lastError();
        Q_EMIT recordsetClosed();
        return false;
    }
    m_rs = std::move(rs);
    // eof() rather than a count: a whole table is not counted to be shown.
    const bool unreadable = !m_rs->eof() && !m_rs->moveFirst() && !m_rs->lastError().isEmpty();
    // The controls are filled and reposition is sent before the read failure is reported. The
    // answer is still true then: the set is open, only its first row could not be read.
    loadControls();
    Q_EMIT reposition();
    if (unreadable)
        Q_EMIT readFailed(m_rs->lastError());
    return true;
}

bool RecordNavigator::readTableDef(const QString &table, std::optional<engine::TableDef> *def)
{
    if (!ensureDatabase())
        return false;
    *def = m_db->tableDef(table);
    if (!*def && askAgain(m_db->lastError()))
        *def = m_db->tableDef(table);
    // A missing definition alone is no failure; only an error text beside it tells an unreadable
    // table from one that is not there.
    if (!*def && !m_db->lastError().isEmpty()) {
        m_lastError = m_db->lastError();
        return false;
    }
    return true;
}

// Leaves the controls and m_dirty as they are; the signal goes out only when a set was really
// open, so a second call is silent.
void RecordNavigator::closeRecordset()
{
    const bool had = m_rs != nullptr;
    m_rs.reset();
    if (had)
        Q_EMIT recordsetClosed();
}

// Text that does not parse is passed on unchanged rather than as zero or null, so a typing mistake
// cannot turn into a plausible value.
QVariant RecordNavigator::controlValue(const Field &field, const QString &text)
{
    // Comes before the switch, so an emptied box gives null for every type, Boolean and text
    // included.
    if (text.isEmpty())
        return {};
    switch (field.type) {
    case FieldType::Date:
        if (const auto d = parseUserDate(text))
            return *d;
        return text; // the engine refuses it
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long: {
        bool ok = false;
        // "42" becomes the number 42, while "42x" leaves ok false and goes on as text.
        const qint64 v = text.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    case FieldType::Double:
    case FieldType::Single:
    case FieldType::Currency: {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    case FieldType::Boolean:
        // Only "0" and "false", in any case, mean false; any other text that is not empty is true.
        return text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    default:
        return text;
    }
}

// A check box gives the same "1" and "0" that shownText gives for a stored Boolean, so the two can
// be compared as text.
QString RecordNavigator::controlText(const Binding &b) const
{
    if (auto *c = qobject_cast<QCheckBox *>(b.control))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto *e = qobject_cast<QLineEdit *>(b.control))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(b.control))
        return p->toPlainText();
    return {};
}

namespace {

// The text a bound text box shows for a stored value.
QString shownText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return formatUserDate(v.toDate());
    if (v.metaType().id() == QMetaType::QDateTime)
        return formatUserDate(v.toDateTime().date());
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

void RecordNavigator::setControlText(const Binding &b, const QVariant &v)
{
    const QString s = shownText(v);
    // Only a real change notifies, as a text box does.
    if (auto *e = qobject_cast<QLineEdit *>(b.control)) {
        if (e->text() != s)
            e->setText(s);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(b.control)) {
        if (p->toPlainText() != s)
            p->setPlainText(s);
    } else if (auto *c = qobject_cast<QCheckBox *>(b.control)) {
        // A check box has no empty state here: null shows as unticked, just like false.
        c->setChecked(!v.isNull() && v.toBool());
    }
}

// With no current record every bound control is emptied. Either way the controls now count as
// unedited.
void RecordNavigator::loadControls()
{
    m_loading = true;
    const bool has = m_rs && m_rs->hasCurrent();
    for (const Binding &b : m_bindings) {
        if (!b.control)
            continue;
        setControlText(b, has ? m_rs->value(b.field) : QVariant());
    }
    m_loading = false;
    m_dirty = false;
    // Must follow the filling, as it reads the controls and not the record.
    rememberLoaded();
}

// Takes the text back from the control, not from the stored value: what a box makes of a text is
// the baseline against which writeControls looks for edits.
void RecordNavigator::rememberLoaded()
{
    for (Binding &b : m_bindings)
        b.loaded = b.control ? controlText(b) : QString();
}

void RecordNavigator::clearControls()
{
    m_loading = true;
    for (const Binding &b : m_bindings)
        if (b.control)
            setControlText(b, QVariant());
    m_loading = false;
    m_dirty = false;
    rememberLoaded();
}

bool RecordNavigator::store()
{
    if (!m_rs) {
        m_lastError = QStringLiteral("no record set");
        return false;
    }
    // There is no move to go on with here, so Discard refuses the store just as Keep does; the
    // edits stay in the controls and m_dirty stays up.
    if (m_gate && m_gate(StoreCause::Confirm) != Edits::Store) {
        m_lastError = QStringLiteral("edits are stored only by their confirmation");
        return false;
    }
    return writeControls();
}

// Needs an open record set, which both callers have checked, and does not ask the gate, which both
// have done already.
bool RecordNavigator::writeControls()
{
    // Noted before anything is written, because it decides below whether unchanged controls are
    // written too.
    const bool adding = m_rs->isAdding();
    if (!m_rs->isEditing() && !m_rs->edit()) {
        m_lastError = m_rs->lastError();
        return false;
    }
    const engine::TableDef &def = m_rs->tableDef();
    for (const Binding &b : m_bindings) {
        if (!b.control)
            continue;
        // A bound name the table does not have is passed over in silence, as is a field the engine
        // numbers itself.
        const Field *f = def.field(b.field);
        if (!f || f->isAutoIncrement())
            continue;
        // A box shows a text as its lines (CR LF, lone CR and the Unicode
        // separators become LF): an untouched one must not rewrite the stored text.
        if (!adding && controlText(b) == b.loaded)
            continue;
        QVariant v;
        // A check box gives its state directly and skips the parsing of text, so it never writes
        // null.
        if (auto *c = qobject_cast<QCheckBox *>(b.control))
            v = c->isChecked();
        else
            v = controlValue(*f, controlText(b));
        if (!m_rs->setValue(b.field, v)) {
            m_lastError = m_rs->lastError();
            // One refused field gives up the whole edit, so the fields already set in this loop
            // are not stored without it.
            m_rs->cancelUpdate();
            return false;
        }
    }
    // On failure m_dirty and the loaded texts are left alone, so the changed fields still count as
    // changed at the next try.
    if (!m_rs->update()) {
        m_lastError = m_rs->lastError();
        return false;
    }
    m_dirty = false;
    rememberLoaded();
    return true;
}

bool RecordNavigator::reload()
{
    if (!m_rs) {
        m_lastError = QStringLiteral("no record set");
        return false;
    }
    // An edit or a begun record is given up before the row is read, so that the controls show
    // stored values and not half-made ones.
    if (m_rs->isEditing())
        m_rs->cancelUpdate();
    // Read at most twice, the second time only when askAgain allows it. Without a current record
    // nothing is read and the controls are emptied below.
    if (m_rs->hasCurrent() && !m_rs->reload() && !(askAgain(m_rs->lastError()) && m_rs->reload())) {
        m_lastError = m_rs->lastError();
        return false;
    }
    loadControls();
    return true;
}

RecordNavigator::Stored RecordNavigator::storedAsShown()
{
    QVariantList row;
    // The row is fetched anew by its key, since the set's own values may not be what the register
    // holds now. No set, no key or a failed read all give Unknown, not No.
    if (!m_rs || m_rs->currentKey() < 0 || !m_rs->readRow(m_rs->currentKey(), &row))
        return Stored::Unknown;
    const QStringList &columns = m_rs->columns();
    for (const Binding &b : m_bindings) {
        // Searches from the last column down and ends at -1 when no name matches, which the next
        // test catches. Such a binding is passed over, not counted as a difference.
        qsizetype at = columns.size();
        while (at-- > 0 && columns.at(at).compare(b.field, Qt::CaseInsensitive) != 0) {
        }
        if (!b.control || at < 0 || at >= row.size())
            continue;
        const QVariant &v = row.at(at);
        // The stored value goes through the same conversion as in loading, so both sides are
        // compared in the form the control shows.
        const QString stored = qobject_cast<QCheckBox *>(b.control)
            ? (!v.isNull() && v.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
            : shownText(v);
        if (stored != controlText(b))
            return Stored::No;
    }
    return Stored::Yes;
}

// Does not ask the gate: edits pending on the shown record are dropped when the controls are
// cleared. If the record cannot be begun, controls and edits stay untouched.
bool RecordNavigator::addNew()
{
    if (!m_rs) {
        m_lastError = QStringLiteral("no record set");
        return false;
    }
    if (!m_rs->addNew()) {
        m_lastError = m_rs->lastError();
        return false;
    }
    clearControls();
    return true;
}

// The controls keep the discarded text; the caller has to reload or move to show the current
// record again.
void RecordNavigator::cancelNew()
{
    if (m_rs && m_rs->isEditing())
        m_rs->cancelUpdate();
    // What was typed into the discarded record is no edit of the row the set
    // stands on: a later move must not write it there.
    m_dirty = false;
}

// True means that the move may go ahead and that a record set is open: the move methods use m_rs
// right after it without a test of their own.
bool RecordNavigator::storeBeforeMove()
{
    if (!m_rs)
        return false;
    if (m_rs->isAdding()) {
        // A begun record is stored only by its own confirmation (which numbers
        // and checks it): a move neither stores nor drops it, it stays put.
        return false;
    }
    // Without edits the gate is not asked at all, so plain browsing never reaches the owner.
    if (!m_dirty || !m_rs->hasCurrent())
        return true;
    switch (m_gate ? m_gate(StoreCause::Move) : Edits::Store) {
    case Edits::Keep:
        return false;
    case Edits::Discard:
        // The move shows the next record; what was typed here is dropped.
        m_dirty = false;
        return true;
    case Edits::Store:
        break;
    }
    if (!writeControls()) {
        Q_EMIT storeFailed(m_lastError);
        return false;
    }
    return true;
}

bool RecordNavigator::askAgain(const QString &error) const
{
    // A server that did not answer in time is not kept waiting as long again.
    return m_db && !m_db->inTransaction() && engine::Database::isConnectionFailure(error)
        && !engine::Database::isNoAnswer(error);
}

// Last step of every move. The argument before is the position held ahead of the move, negative
// when there was none to go back to.
bool RecordNavigator::afterMove(bool ok, int before)
{
    // The row moved to, read once more (the set stays on it when a read fails).
    if (!ok && m_rs && askAgain(m_rs->lastError()))
        ok = m_rs->reload();
    // Still out of reach: the set goes back to the entry the window shows,
    // so that the same move reaches the row not read once the server answers.
    if (!ok && before >= 0 && m_rs && engine::Database::isConnectionFailure(m_rs->lastError())) {
        // Copied first, so that moving back cannot replace the reason that is reported.
        const QString why = m_rs->lastError();
        // Say entry 4 is shown and 5 cannot be fetched: the set returns to 4, the controls still
        // show 4 and no reposition is sent, so the next press tries 5 again.
        m_rs->setAbsolutePosition(before);
        Q_EMIT readFailed(why);
        return false;
    }
    // Any other failure arrives here too: the controls follow the set to where it now stands,
    // listeners are told of the new place, and only then comes the reason.
    loadControls();
    Q_EMIT reposition();
    if (!ok && m_rs && !m_rs->lastError().isEmpty())
        Q_EMIT readFailed(m_rs->lastError());
    return ok;
}

bool RecordNavigator::moveFirst()
{
    if (!storeBeforeMove())
        return false;
    const int before = m_rs->absolutePosition();
    return afterMove(m_rs->moveFirst(), before);
}

bool RecordNavigator::movePrevious()
{
    if (!storeBeforeMove())
        return false;
    const int before = m_rs->absolutePosition();
    m_rs->movePrevious();
    // Going back from the first record runs off the front; the set is put on the first record
    // again, so the bar stops there. An empty set has nothing to return to and the controls end up
    // empty.
    if (m_rs->bof() && m_rs->recordCount() > 0)
        m_rs->moveFirst();
    return afterMove(m_rs->hasCurrent(), before);
}

bool RecordNavigator::moveNext()
{
    if (!storeBeforeMove())
        return false;
    const int before = m_rs->absolutePosition();
    m_rs->moveNext();
    // The mirror of movePrevious: with 10 records, moving on from the tenth runs past the end and
    // comes back to the tenth.
    if (m_rs->eof() && m_rs->recordCount() > 0)
        m_rs->moveLast();
    return afterMove(m_rs->hasCurrent(), before);
}

bool RecordNavigator::moveLast()
{
    if (!storeBeforeMove())
        return false;
    const int before = m_rs->absolutePosition();
    return afterMove(m_rs->moveLast(), before);
}

bool RecordNavigator::moveTo(int position)
{
    if (!storeBeforeMove())
        return false;
    // Positions count from 0, so 10 records allow 0 to 9. The test comes after the store: pending
    // edits may be written even when the position is then refused.
    if (position < 0 || position >= m_rs->recordCount())
        return false;
    const int before = m_rs->absolutePosition();
    return afterMove(m_rs->setAbsolutePosition(position), before);
}

} // namespace zelvar::platform
