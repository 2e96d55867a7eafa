// The main window's entry commands and the mode transitions between Idle,
// Adding, Searching and Selection: Add, Confirm, Cancel, Search, browsing,
// Delete, Open, and the entry of a fax given on the command line.

#include "app/frmZelvarino.h"
#include "app/AttachmentsPanel.h"
#include "ui_frmZelvarino.h"

#include "documents/Documents.h"
#include "documents/FaxArchiving.h"
#include "engine/Database.h"
#include "platform/BusyCursor.h"
#include "platform/MessageBox.h"
#include "platform/RecordNavigator.h"
#include "register/Register.h"
#include "register/RegisterSteps.h"
#include "register/RegisterTable.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"
#include "util/Checks.h"
#include "util/Clock.h"
#include "util/Dates.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScopedValueRollback>

namespace zelvar {

using platform::MessageBox;

void frmZelvarino::setButtons(bool add, bool search, bool del, bool confirm, bool cancel)
{
    ui->cmdAdd->setEnabled(add);
    ui->cmdRicerca->setEnabled(search);
    ui->cmdDelete->setEnabled(del);
    ui->cmdConferma->setEnabled(confirm);
    ui->cmdAnnulla->setEnabled(cancel);
    // Every change of mode and every move passes here.
    if (m_attachments)
        m_attachments->refresh();
}

void frmZelvarino::browsingState()
{
    // An entry of a register no longer in use is not deleted unawares.
    setButtons(true, true, !entryOfOtherRegister(), false, false);
}

// There is no separate flag for edits. txtfields_Change enables Confirm when a field changes in
// Selection, and browsingState disables it once the entry is confirmed, reloaded or left.
bool frmZelvarino::editingSelection() const
{
    return m_Modo == Mode::Selection && ui->cmdConferma->isEnabled();
}

// Answers for a store that is about to happen: write it, drop it, or stay on the entry. A Confirm
// store counts only while cmdConferma_Click is running, which m_confirming tells, so the same
// cause arriving at another time is discarded.
platform::RecordNavigator::Edits frmZelvarino::storeGate(platform::RecordNavigator::StoreCause cause)
{
    using Edits = platform::RecordNavigator::Edits;
    // Stored entries change only through Confirm (a new entry, or the edits
    // of a shown one) and Delete.
    if (cause == platform::RecordNavigator::StoreCause::Confirm)
        return m_confirming && (m_Modo == Mode::Adding || editingSelection()) ? Edits::Store : Edits::Discard;
    // Leaving an edited entry stores it past Confirm's own checks, or stays
    // on it; in any other state a move writes nothing.
    if (!editingSelection())
        return Edits::Discard;
    // A failed check has already shown its message and set the focus, so Keep holds the user on
    // the entry whose field has to be corrected.
    return fieldChecks(text(ProgramTitle), true) ? Edits::Store : Edits::Keep;
}

void frmZelvarino::showSearchChoices(bool on)
{
    for (QRadioButton *opt : {ui->optEntrambi, ui->optTutti}) {
        opt->setVisible(on);
        opt->setEnabled(on);
    }
}

void frmZelvarino::setNumberTypeable(bool on)
{
    ui->txtfields_4->setEnabled(on);
    ui->txtfields_4->setReadOnly(!on);
}

// ---------------------------------------------------------- field coupling

void frmZelvarino::txtfields_Change(int i)
{
    const QString t = fieldText(i);
    if (i == Slot::EntrataUscita) {
        if (t == DirectionCode::Incoming) {
            ui->optIn->setChecked(true);
            ui->lblDesMit->setText(text(36));
            ui->lblAutore->setText(text(35));
        } else if (t == DirectionCode::Outgoing) {
            ui->optOut->setChecked(true);
            ui->lblDesMit->setText(text(37));
            ui->lblAutore->setText(text(34));
        }
    }
    if (i == Slot::Tipo) {
        if (t != TypeCode::Customer && t != TypeCode::Supplier && t != TypeCode::Other && !t.isEmpty()) {
            setFieldText(Slot::Tipo, TypeCode::Other); // itself a change, handled there
            return;
        }
        if (t == TypeCode::Customer)
            ui->optCli->setChecked(true);
        else if (t == TypeCode::Supplier)
            ui->optFor->setChecked(true);
        else if (t == TypeCode::Other)
            ui->optAltro->setChecked(true);
    }
    if (m_Modo == Mode::Selection)
        setButtons(false, false, false, true, true);
    // Open finds its document by the register in use.
    if (i == Slot::Zelvarino)
        ui->cmdApri->setEnabled(!t.isEmpty() && !entryOfOtherRegister());
}

void frmZelvarino::optionSelected(QRadioButton *opt)
{
    // Only the field is written here; the captions and the edit state then follow from its change
    // in txtfields_Change. The two search-only choices, optTutti and optEntrambi, write an empty
    // code.
    if (opt == ui->optCli)
        setFieldText(Slot::Tipo, TypeCode::Customer);
    else if (opt == ui->optFor)
        setFieldText(Slot::Tipo, TypeCode::Supplier);
    else if (opt == ui->optAltro)
        setFieldText(Slot::Tipo, TypeCode::Other);
    else if (opt == ui->optTutti)
        setFieldText(Slot::Tipo, QString());
    else if (opt == ui->optIn)
        setFieldText(Slot::EntrataUscita, DirectionCode::Incoming);
    else if (opt == ui->optOut)
        setFieldText(Slot::EntrataUscita, DirectionCode::Outgoing);
    else if (opt == ui->optEntrambi)
        setFieldText(Slot::EntrataUscita, QString());
}

// ------------------------------------------------------------------- Add

void frmZelvarino::cmdAdd_Click()
{
    m_unansweredKey = -1; // a new entry is not the one whose COMMIT went unanswered
    // The register chosen since the entry shown was begun is taken now.
    const bool elsewhere = entryOfOtherRegister();
    m_ModoPrecedente = m_Modo;
    m_Modo = Mode::Adding;
    if (m_ModoPrecedente != Mode::Selection || elsewhere) {
        ui->Data1->setEnabled(true);
        ui->Data1->setRecordSource(RegisterTableName);
        platform::BusyCursor busy;
        if (!ui->Data1->refresh()) {
            if (!saidConnectionLost(ui->Data1->lastError(), 433) && !saidRefused(ui->Data1->lastError()))
                MessageBox::show(this, text(145), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
    }
    if (!ui->Data1->addNew()) {
        MessageBox::show(this, text(144), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return;
    }
    setButtons(false, false, false, true, true);
    ui->optOut->setFocus();
    ui->optOut->setChecked(true);
    ui->optCli->setChecked(true);
    setFieldText(Slot::Tipo, TypeCode::Customer);
    setFieldText(Slot::EntrataUscita, DirectionCode::Outgoing);
    ui->txtfields_4->setVisible(false);
    setFieldText(Slot::Data, formatUserDate(today()));
    ui->lblIstruzioni->setText(text(123));
}

// --------------------------------------------------------------- Confirm

void frmZelvarino::cmdConferma_Click()
{
    // The rollback clears m_confirming on every way out, including the early returns of the three
    // methods. The mode is tested once, so a new entry that confirmNew turns into Selection is not
    // also run through confirmModification.
    const QScopedValueRollback confirming(m_confirming, true);
    if (m_Modo == Mode::Adding)
        confirmNew();
    else if (m_Modo == Mode::Searching)
        confirmSearch();
    else if (m_Modo == Mode::Selection)
        confirmModification();
}

bool frmZelvarino::fieldChecks(const QString &title, bool numbered)
{
    engine::Recordset *rs = ui->Data1->recordset();
    if (!rs)
        return false;
    const engine::TableDef &def = rs->tableDef();
    for (int i = 0; i < Slot::Count; ++i) {
        const engine::Field *f = def.field(ui->Data1->boundField(m_txtfields[i]));
        if (!f || (i == Slot::Zelvarino && !numbered))
            continue;
        const QString t = fieldText(i);
        // Stored, such a text would be cut or changed without a word.
        if (const engine::UnstorableText why = engine::unstorableText(t); why != engine::UnstorableText::None) {
            MessageBox::show(this,
                             text(668).arg(fieldCaption(i), text(why == engine::UnstorableText::Nul ? 669 : 670)),
                             text(ProgramTitle));
            m_txtfields[i]->setFocus();
            return false;
        }
        if (f->required && t.isEmpty()) {
            MessageBox::show(this, text(125), title);
            m_txtfields[i]->setFocus();
            return false;
        }
        if ((f->type == engine::FieldType::Integer || f->type == engine::FieldType::Long) && !SoloCifre(t)) {
            MessageBox::show(this, text(126), title);
            m_txtfields[i]->setFocus();
            return false;
        }
    }
    // An empty date was a missing field above; a typed one must be a date.
    if (!fieldText(Slot::Data).isEmpty() && !parseUserDate(fieldText(Slot::Data))) {
        MessageBox::show(this, text(127), text(ProgramTitle));
        m_txtfields[Slot::Data]->setFocus();
        return false;
    }
    return true;
}

QString frmZelvarino::fieldCaption(int slot) const
{
    // The caption of the label that names the field, as the window shows it.
    for (const QLabel *l : findChildren<QLabel *>())
        if (l->buddy() == m_txtfields[slot])
            return QString(l->text()).remove(u'&').trimmed().remove(QRegularExpression(QStringLiteral(":$")));
    return ui->Data1->boundField(m_txtfields[slot]);
}

bool frmZelvarino::saidConnectionLost(const QString &error, int next)
{
    if (!engine::Database::isConnectionFailure(error))
        return false;
    showConnectionLost(next, error);
    return true;
}

bool frmZelvarino::saidRefused(const QString &error)
{
    engine::Database *db = ui->Data1->database();
    const engine::FileProblem found = db ? db->problemOf(error) : ui->Data1->openProblem();
    if (found.kind == engine::FileProblem::Kind::None)
        return false;
    MessageBox::show(this, fileProblemMessage(ui->Data1->databaseName(), found), text(ProgramTitle), MessageBox::Ok,
                     MessageBox::Critical);
    return true;
}

void frmZelvarino::showConnectionLost(int next, const QString &why)
{
    // A server that said nothing in time is not said to have cut the connection.
    const int what = engine::Database::isNoAnswer(why) ? 640 : 430;
    // TEXT_IDS: 430 431 432 433 434 640
    MessageBox::show(this, text(what).arg(ui->Data1->openLocation().displayName()) + u'\n' + text(next),
                     text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
}

void frmZelvarino::confirmNew()
{
    engine::Database *db = ui->Data1->database();
    if (!db)
        return;
    // An entry whose COMMIT went unanswered may be stored: it is looked for
    // before it is stored again.
    if (m_unansweredKey >= 0 && settleUnanswered(*db) != EntryRead::NotFound)
        return;
    engine::Recordset *rs = ui->Data1->recordset();
    if (!rs)
        return;
    // The date places the entry in a series: it is checked before numbering.
    if (!fieldChecks(QString(), false))
        return;
    // The number is the program's: it is taken once, under the write lock,
    // so that two instances confirming at the same moment never store one
    // number twice.
    qint64 number = 0;
    qint64 storedKey = -1; // the row the store made, before its COMMIT
    QString error;
    const QString numberBefore = fieldText(Slot::Zelvarino);
    engine::NumberingRule rule;
    NumberResult r;
    {
        platform::BusyCursor busy;
        r = numberAndStore(*db, fieldText(Slot::Data), fieldText(Slot::EntrataUscita), m_ZelvarinoPerAnno,
                           m_ZelvarinoInOut,
                           [this, rs, &storedKey](qint64 n) {
                               setFieldText(Slot::Zelvarino, QString::number(n));
                               if (!ui->Data1->store())
                                   return false;
                               storedKey = rs->currentKey();
                               return true;
                           },
                           &number, &error, &rule);
    }
    if (r != NumberResult::Ok) {
        // A store whose COMMIT failed was rolled back, and the engine took
        // its row out of the record set again; the number is taken afresh
        // at the next Confirm.
        setFieldText(Slot::Zelvarino, numberBefore);
        if (!rs->isEditing())
            rs->addNew(); // the begun record stays open to correct and confirm again
        // Lost with only the COMMIT left, the server may have stored it.
        if (storedKey >= 0 && engine::Database::isConnectionFailure(error)) {
            m_unansweredKey = storedKey;
            if (settleUnanswered(*db, error) == EntryRead::NotFound)
                saidConnectionLost(error, 431);
            return;
        }
        if (saidConnectionLost(error, 431) || saidRefused(error))
            return;
        if (r == NumberResult::BadRule) {
            MessageBox::show(this, text(665).arg(ui->Data1->location().displayName()), text(ProgramTitle),
                             MessageBox::Ok, MessageBox::Critical);
            return;
        }
        // Another desk held the register (its series, the rule, a file's
        // write lock) for longer than the wait: the register is in use.
        if (engine::Database::isLockFailure(error)) {
            MessageBox::show(this, text(144), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        const bool exhausted = r == NumberResult::Exhausted;
        MessageBox::show(this, text(exhausted ? 149 : 127), text(ProgramTitle), MessageBox::Ok,
                         exhausted ? MessageBox::Critical : MessageBox::NoIcon);
        return;
    }
    if (entryOfOtherRegister() && !m_ArchiviazioneFax) {
        enterStoredEntry(number, 1);
        saidStoredElsewhere(number);
        return;
    }
    int n = 0;
    if (ui->Data1->moveLast())
        n = rs->recordCount();
    noteRegisterRule(rule);
    enterStoredEntry(number, n);
}

void frmZelvarino::noteRegisterRule(const engine::NumberingRule &rule)
{
    const engine::NumberingRule desk{m_ZelvarinoPerAnno, m_ZelvarinoInOut};
    const QString said = ui->Data1->openDatabaseName() + u'\n' + numberingRuleText(rule) + u'\n' + numberingRuleText(desk);
    if (rule == desk || said == m_ruleSaid)
        return;
    m_ruleSaid = said;
    MessageBox::show(this,
                     text(660).arg(ui->Data1->openLocation().displayName(), numberingRuleText(rule),
                                   numberingRuleText(desk)),
                     text(ProgramTitle));
}

EntryRead frmZelvarino::settleUnanswered(engine::Database &db, const QString &why)
{
    EntryFields stored;
    QString error;
    EntryRead found;
    {
        platform::BusyCursor busy;
        // Asked first: a session given up that ends after the look would
        // have committed unseen.
        found = db.outcomesKnown() ? readEntry(db, static_cast<qint32>(m_unansweredKey), &stored, &error)
                                   : EntryRead::Failed;
    }
    if (found == EntryRead::NotFound) {
        m_unansweredKey = -1;
        return found;
    }
    if (found == EntryRead::Found) {
        // Shown alone: the register's last row may be another desk's by now.
        const QString remembered = ui->Data1->recordSource();
        // Looked for in the register it was stored in, whichever is chosen now.
        const QString chosen = ui->Data1->databaseName();
        ui->Data1->setDatabaseName(ui->Data1->openDatabaseName());
        ui->Data1->cancelNew();
        ui->Data1->setRecordSource(QStringLiteral("select * from ") + RegisterTableName + QStringLiteral(" where ")
                                   + RegisterColumn::Indice + QStringLiteral(" = ") + QString::number(m_unansweredKey));
        bool shown = false;
        {
            platform::BusyCursor busy;
            shown = ui->Data1->refresh() && ui->Data1->recordset()->hasCurrent();
        }
        ui->Data1->setRecordSource(remembered);
        ui->Data1->setDatabaseName(chosen);
        if (shown) {
            m_unansweredKey = -1;
            // The answer was lost, not the entry: said once it is known.
            MessageBox::show(this, text(641).arg(stored.zelvarino.toLongLong()), text(ProgramTitle));
            enterStoredEntry(stored.zelvarino.toLongLong(), 1);
            return found;
        }
    }
    // The typed entry stays; the next Confirm looks for it again.
    showConnectionLost(434, why);
    return EntryRead::Failed;
}

void frmZelvarino::enterStoredEntry(qint64 number, int count)
{
    ui->txtfields_4->setVisible(true);
    if (count > 1)
        ui->Data1->setVisible(true);
    m_Modo = Mode::Selection;
    browsingState();
    showRecordCount(count);
    ui->lblIstruzioni->setText(QString());
    if (m_ArchiviazioneFax) {
        const std::optional<QDate> date = parseUserDate(fieldText(Slot::Data));
        documents::archiveConfirmedFax(this, m_commandLine, date.value_or(QDate()), static_cast<qint32>(number),
                                       ui->Data1->database(), ui->Data1->recordset()->currentKey());
        endProgram();
    }
}

void frmZelvarino::confirmModification()
{
    if (!fieldChecks(text(ProgramTitle), true))
        return;
    platform::BusyCursor busy;
    if (!ui->Data1->store()) {
        platform::BusyCursor::restore();
        if (saidRefused(ui->Data1->lastError()))
            return;
        if (!engine::Database::isConnectionFailure(ui->Data1->lastError())) {
            MessageBox::show(this, text(127), text(ProgramTitle));
            return;
        }
        // The server may have stored the edit and its answer been lost.
        using Stored = platform::RecordNavigator::Stored;
        const Stored stored = ui->Data1->storedAsShown();
        if (stored != Stored::Yes || !ui->Data1->reload()) {
            showConnectionLost(stored == Stored::No ? 431 : 434);
            return;
        }
    }
    ui->lblIstruzioni->setText(QString());
    if (entryOfOtherRegister())
        saidStoredElsewhere(fieldText(Slot::Zelvarino).toLongLong());
}

void frmZelvarino::showRecordCount(int n) { ui->lblInformaRecord->setText(recordCountText(n)); }

// ---------------------------------------------------------------- Cancel

void frmZelvarino::cmdAnnulla_Click()
{
    switch (m_Modo) {
    case Mode::Adding:
        // A fax entry has no Idle to go back to: Cancel either ends the program or, when the
        // question is not answered with yes, leaves the entry open as it was.
        if (m_ArchiviazioneFax) {
            if (MessageBox::show(this, text(124), text(ProgramTitle), MessageBox::YesNo)
                == MessageBox::AnswerYes)
                endProgram();
            return;
        }
        ui->txtfields_4->setVisible(true);
        ui->Data1->cancelNew();
        CondizioniIniziali();
        return;
    case Mode::Searching:
        for (int i = 0; i < Slot::Count; ++i)
            setFieldText(i, QString());
        showSearchChoices(false);
        CondizioniIniziali();
        return;
    case Mode::Selection:
        // Reading the row again is what undoes the edits. When that fails, the buttons are left
        // alone, so Confirm and Cancel can both be tried again.
        if (!ui->Data1->reload()) {
            if (saidConnectionLost(ui->Data1->lastError(), 433))
                return;
            MessageBox::show(this, text(142), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        browsingState();
        return;
    default:
        CondizioniIniziali();
    }
}

// ---------------------------------------------------------------- Search

void frmZelvarino::cmdRicerca_Click()
{
    m_ModoPrecedente = m_Modo;
    m_Modo = Mode::Searching;
    showSearchChoices(true);
    ui->optEntrambi->setChecked(true);
    ui->optTutti->setChecked(true);
    if (m_ModoPrecedente == Mode::Selection) {
        ui->Data1->setVisible(false);
        ui->Data1->setEnabled(false);
    }
    // A begun record is not part of a search.
    ui->Data1->cancelNew();
    ui->Data1->closeRecordset();
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, QString());
    ui->txtIndice->clear();
    // The Fax box is no criterion: it shows nothing of the last entry either.
    ui->chkFax->setChecked(false);
    setButtons(false, false, false, true, true);
    ui->lblIstruzioni->setText(text(135));
    m_txtfields[Slot::Autore]->setFocus();
    setNumberTypeable(true);
    ui->txtfields_4->setVisible(true);
}

QString frmZelvarino::DataPerQuery(const QString &s)
{
    bool valid = false;
    const QString literal = dataPerQueryLiteral(s, &valid);
    if (!valid)
        MessageBox::show(this, text(97), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
    // The literal is returned even when the message was shown.
    return literal;
}

void frmZelvarino::confirmSearch()
{
    setNumberTypeable(false);
    const QString source = ui->Data1->recordSource();

    // The field types from the register the window has open: a second
    // handle would check the whole file again at every search.
    std::optional<engine::TableDef> def;
    bool opened = false;
    {
        platform::BusyCursor busy;
        opened = ui->Data1->readTableDef(source, &def);
    }
    if (!opened) {
        if (saidConnectionLost(ui->Data1->lastError(), 433) || saidRefused(ui->Data1->lastError())) {
            setNumberTypeable(true);
            return;
        }
        MessageBox::show(this, text(137) + ui->Data1->location().displayName() + text(138), text(ProgramTitle),
                         MessageBox::Ok, MessageBox::Critical);
        setNumberTypeable(true);
        return;
    }
    QList<Criterion> criteria;
    QStringList saved;
    for (int i = 0; i < Slot::Count; ++i) {
        criteria.append({ui->Data1->boundField(m_txtfields[i]), fieldText(i)});
        saved << fieldText(i);
    }
    const auto typeOf = [&def](const QString &field) {
        const engine::Field *f = def ? def->field(field) : nullptr;
        return f ? f->type : engine::FieldType::Text;
    };
    const SearchQuery query = buildSearchQuery(source, criteria, typeOf,
                                               [this](const QString &s) { return DataPerQuery(s); });

    ui->Data1->setEnabled(true);
    const QString remembered = ui->Data1->recordSource();
    bool ok = false;
    if (query.valid) {
        platform::BusyCursor busy;
        ui->Data1->setRecordSource(query.text);
        ok = ui->Data1->refresh();
        ui->Data1->setRecordSource(remembered);
    }
    if (!ok) {
        if (saidConnectionLost(ui->Data1->lastError(), 433) || saidRefused(ui->Data1->lastError())) {
            setNumberTypeable(true);
            return;
        }
        MessageBox::show(this, text(141) + query.text, text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        setNumberTypeable(true);
        return;
    }
    engine::Recordset *rs = ui->Data1->recordset();
    int n = 0;
    if (rs && rs->recordCount() > 0) {
        rs->moveLast();
        n = rs->recordCount();
        ui->Data1->moveFirst();
    }
    if (n > 1)
        ui->Data1->setVisible(true);
    if (n >= 1) {
        showSearchChoices(false);
        m_Modo = Mode::Selection;
        browsingState();
        showRecordCount(n);
        ui->lblIstruzioni->setText(QString());
        return;
    }
    MessageBox::show(this, text(132) + u'\r' + u'\r' + text(133), text(ProgramTitle));
    ui->Data1->setEnabled(false);
    ui->Data1->closeRecordset();
    for (int i = 0; i < Slot::Count; ++i)
        setFieldText(i, saved.at(i));
    setNumberTypeable(true);
}

// -------------------------------------------------------- Browse, Delete

void frmZelvarino::Data1_Reposition()
{
    platform::BusyCursor::restore();
    engine::Recordset *rs = ui->Data1->recordset();
    // Positions count from 0, so position 0 is shown as "Record: 1". A negative position means
    // there is no current row, and the caption is left as it was.
    if (rs && rs->absolutePosition() >= 0)
        ui->Data1->setCaption(QStringLiteral("Record: ") + QString::number(rs->absolutePosition() + 1));
    // Filling the fields with the new row makes them look edited to txtfields_Change; this sets
    // the buttons back to browsing.
    if (m_Modo == Mode::Selection)
        browsingState();
}

void frmZelvarino::cmdDelete_Click()
{
    if (MessageBox::show(this, text(136), text(ProgramTitle), MessageBox::OkCancel) != MessageBox::AnswerOk)
        return;
    engine::Recordset *rs = ui->Data1->recordset();
    engine::Database *db = ui->Data1->database();
    if (!rs || !db || !rs->hasCurrent()) {
        MessageBox::show(this, text(146), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        return;
    }
    const qint64 key = rs->currentKey();
    if (!rs->remove()) {
        const QString why = rs->lastError();
        if (saidRefused(why))
            return;
        // The entry may be gone all the same: another desk deleted it, or
        // the server did and its answer was lost.
        EntryFields stored;
        EntryRead found;
        {
            platform::BusyCursor busy;
            found = db->outcomesKnown() ? readEntry(*db, static_cast<qint32>(key), &stored) : EntryRead::Failed;
        }
        if (found != EntryRead::NotFound || !rs->forgetCurrent()) {
            if (saidConnectionLost(why, found == EntryRead::Found ? 432 : 433))
                return;
            // Still there, and nothing held it: the register kept it.
            const bool kept = found == EntryRead::Found && !engine::Database::isLockFailure(why);
            MessageBox::show(this, text(kept ? 676 : 146), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            return;
        }
        // Its own answer lost, not the deletion: said once it is known.
        if (engine::Database::isConnectionFailure(why))
            MessageBox::show(this, text(642), text(ProgramTitle));
    }
    ui->Data1->moveNext();
    if (rs->eof() && rs->recordCount() > 0)
        ui->Data1->moveLast();
    const int n = rs->recordCount();
    showRecordCount(n);
    if (n == 0)
        CondizioniIniziali();
}

// ------------------------------------------------------------- Open, Close

void frmZelvarino::cmdApri_Click()
{
    // The leading numeric part of the key field; empty gives 0.
    const QString key = ui->txtIndice->text();
    // Reading stops at the first character that is not a digit, so "12a4" gives 12.
    qsizetype end = 0;
    while (end < key.size() && key.at(end).isDigit())
        ++end;
    const qint32 n = static_cast<qint32>(key.left(end).toLongLong());
    // An outgoing entry opens its letter text. An incoming one opens something only when it is
    // marked as a fax.
    if (ui->optOut->isChecked())
        ApriTesto(n);
    if (ui->optIn->isChecked() && ui->chkFax->isChecked())
        ApriFax(n);
}

void frmZelvarino::ApriTesto(qint32 Numero) { documents::ApriTesto(this, shownRegister(), Numero); }
void frmZelvarino::ApriFax(qint32 Numero) { documents::ApriFax(this, shownRegister(), Numero); }

// ------------------------------------------------------- fax on the command line

void frmZelvarino::startFaxArchiving()
{
    if (!documents::faxSettingsPresent()) {
        MessageBox::show(this, text(104), text(ProgramTitle));
        m_ending = true;
        return;
    }
    show();
    m_Modo = Mode::Adding;
    m_ArchiviazioneFax = true;
    ui->Data1->setEnabled(true);
    ui->Data1->setRecordSource(RegisterTableName);
    {
        platform::BusyCursor busy;
        if (!ui->Data1->refresh()) {
            if (!saidRefused(ui->Data1->lastError()))
                MessageBox::show(this, text(143), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
            endProgram();
            return;
        }
    }
    if (!ui->Data1->addNew()) {
        MessageBox::show(this, text(144), text(ProgramTitle), MessageBox::Ok, MessageBox::Critical);
        endProgram();
        return;
    }
    setButtons(false, false, false, true, true);
    m_txtfields[Slot::Autore]->setFocus();
    ui->optIn->setChecked(true);
    ui->optIn->setEnabled(false);
    ui->optOut->setEnabled(false);
    ui->optCli->setChecked(true);
    setFieldText(Slot::Tipo, TypeCode::Customer);
    setFieldText(Slot::EntrataUscita, DirectionCode::Incoming);
    ui->chkFax->setChecked(true);
    ui->chkFax->setEnabled(false);
    ui->txtfields_4->setVisible(false);
    setFieldText(Slot::Data, formatUserDate(today()));
    ui->lblIstruzioni->setText(text(105));
}

} // namespace zelvar
