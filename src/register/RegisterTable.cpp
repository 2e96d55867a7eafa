#include "register/RegisterTable.h"

#include "register/Proof.h"
#include "engine/RegisterLocation.h"
#include "resources/Strings.h"

#include <QScopeGuard>

namespace zelvar {

using engine::Field;
using engine::FieldType;
using engine::TableDef;

namespace {

const QString tableName = RegisterTableName;

Field makeField(const QString &name, FieldType type, int size = 0)
{
    Field f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

Field required(Field f)
{
    f.required = true;
    return f;
}

// Kept apart from the field list because the upgrade appends the same field to older files: a
// converted register and a new one then agree on its type, size and empty-text rule.
Field appoggio()
{
    Field f = makeField(QString(RegisterColumn::AppoggioPerStampaNote), FieldType::Text, 255);
    f.allowZeroLength = true;
    return f;
}

// Gives nine fields, or ten with the staging column, in the order a new table gets them. The
// description's name is a parameter because it is the one field the two layouts name differently.
QList<Field> fields(const QString &descriptionName, bool withAppoggio)
{
    // The key is built ahead of the list because its auto-increment attribute has to be set on the
    // finished field. The server copy finds the key column by that attribute.
    Field indice = makeField(QString(RegisterColumn::Indice), FieldType::Long);
    indice.attributes = engine::AutoIncrField;
    QList<Field> out = {required(makeField(QString(RegisterColumn::Autore), FieldType::Text, 30)),
                        required(makeField(QString(RegisterColumn::Destinatario), FieldType::Text, 60)),
                        required(makeField(QString(RegisterColumn::Data), FieldType::Date)),
                        makeField(descriptionName, FieldType::Memo),
                        required(makeField(QString(RegisterColumn::Tipo), FieldType::Text, 1)),
                        required(makeField(QString(RegisterColumn::EntrataUscita), FieldType::Text, 1)),
                        makeField(QString(RegisterColumn::Zelvarino), FieldType::Long),
                        indice,
                        required(makeField(QString(RegisterColumn::Fax), FieldType::Boolean))};
    if (withAppoggio)
        out << appoggio();
    return out;
}

// Drops the old table with its rows and creates an empty one. When the drop fails the creation is
// not tried, so the engine's error still tells of the drop.
bool replaceTable(engine::Database &Db, const TableDef &def)
{
    if (Db.hasTable(def.name, Qt::CaseSensitive) && !Db.deleteTable(def.name))
        return false;
    return Db.createTable(def);
}

} // namespace

TableDef zelvarinoTableDef()
{
    TableDef t;
    t.name = tableName;
    t.fields = fields(QString(RegisterColumn::Descrizione), true);
    return t;
}

TableDef oldZelvarinoTableDef()
{
    TableDef t;
    t.name = tableName;
    t.fields = fields(QString(RegisterColumn::Note), false);
    return t;
}

bool ensureRegisterIndexes(engine::Database &Db, const std::function<void(int permille)> &progress,
                           const std::function<bool()> &stopped)
{
    const auto stop = [&] { return stopped && stopped(); };
    using Key = engine::Database::IndexKey;
    // The numbering asks for the highest number of a series: by direction
    // and year, by year, by direction, or over the whole table; a series of
    // a year is a range of dates, which the year keys find at once.
    const QString direction = RegisterColumn::EntrataUscita;
    const QString date = RegisterColumn::Data;
    const QString number = RegisterColumn::Zelvarino;
    const QList<std::pair<QString, QList<Key>>> indexes = {
        {QStringLiteral("serie"), {{direction, Key::Plain}, {date, Key::Plain}, {number, Key::Plain}}},
        {QStringLiteral("anno"), {{date, Key::Plain}, {number, Key::Plain}}},
        {QStringLiteral("direzione"), {{direction, Key::Plain}, {number, Key::Plain}}},
        {QStringLiteral("numero"), {{number, Key::Plain}}},
        {QStringLiteral("serie_anno"),
         {{direction, Key::Plain}, {date, Key::YearOf}, {number, Key::Plain}, {date, Key::Plain}}},
        {QStringLiteral("numero_anno"), {{date, Key::YearOf}, {number, Key::Plain}, {date, Key::Plain}}},
        // Searches by author and addressee: patterns with a literal start
        // and equalities become ranges of these.
        {QStringLiteral("autore_testo"), {{RegisterColumn::Autore, Key::IgnoringAsciiCase}}},
        {QStringLiteral("destinatario_testo"), {{RegisterColumn::Destinatario, Key::IgnoringAsciiCase}}},
    };
    // Patterns with a literal run inside read their candidates from the
    // trigram index. It comes first: work stopped or killed after it (the
    // ordinary indexes are only speed) leaves no index that misses rows.
    // It takes half of the way, the ordinary indexes the rest.
    const QStringList texts = {RegisterColumn::Autore, RegisterColumn::Destinatario};
    int base = 0, share = 500;
    if (progress)
        Db.setLongWorkProgress([&](int p) { progress(p < 0 ? -1 : base + p * share / 1000); });
    const auto done = qScopeGuard([&] {
        if (progress)
            Db.setLongWorkProgress({});
    });
    if (progress)
        progress(base);
    if (stop() || !Db.ensureSubstringIndex(tableName, texts))
        return false;
    base = 500;
    share = 500 / int(indexes.size());
    for (const auto &[name, keys] : indexes) {
        if (progress)
            progress(base);
        if (stop() || !Db.ensureKeyIndex(tableName, name, keys))
            return false;
        base += share;
    }
    // Sealed again when the indexes made since changed the file (a count of
    // the rows once, at the start that made them); nothing to do otherwise.
    if (!Db.ensureSubstringIndex(tableName, texts))
        return false;
    if (progress)
        progress(1000);
    return true;
}

bool CreaZelvarino(engine::Database &Db)
{
    // The indexes last: the trigram index's seal is then the file's last write.
    return replaceTable(Db, zelvarinoTableDef()) && ensureProofTables(Db) && ensureRegisterIndexes(Db);
}

bool createOldLayoutZelvarino(engine::Database &Db)
{
    return replaceTable(Db, oldZelvarinoTableDef());
}

namespace {
// History and fingerprints would fail at every Confirm in tables of ours
// by name only: such a file is refused like any foreign one.
QString foreignLayoutMessage(engine::Database &db, const QString &path)
{
    const QString table = foreignProofTable(db);
    // TEXT_IDS: 435
    return table.isEmpty() ? QString()
                           : text(310).arg(engine::RegisterLocation(path).displayName(), text(435).arg(table));
}
} // namespace

StartupCheck checkAndUpgradeRegister(const QString &path, QString *error,
                                     const std::function<void(int permille)> &progress,
                                     const std::function<bool()> &stopAsked)
{
    QString err;
    engine::FileProblem problem;
    // Its own handle: the start-up check runs before the main window opens the register.
    std::unique_ptr<engine::Database> db = engine::Database::open(path, &err, &problem);
    const auto failed = [&](StartupCheck result, const QString &why) {
        if (error)
            *error = why;
        return result;
    };
    if (problem.kind != engine::FileProblem::Kind::None)
        return failed(StartupCheck::Foreign, fileProblemMessage(path, problem));
    if (!db)
        return failed(StartupCheck::OpenFailed, err);
    if (const QString why = foreignLayoutMessage(*db, path); !why.isEmpty())
        return failed(StartupCheck::Foreign, why);
    // The conversion and the indexes go over every row of the register.
    db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    if (!db->hasTable(tableName, Qt::CaseSensitive))
        return failed(db->lastError().isEmpty() ? StartupCheck::NoTable : StartupCheck::OpenFailed,
                      db->lastError().isEmpty() ? QStringLiteral("Table not found: 'Zelvarino'.") : db->lastError());
    std::optional<TableDef> def = db->tableDef(tableName);
    if (!def)
        return failed(StartupCheck::OpenFailed, db->lastError());
    // Asked to stop, the statement running is interrupted (its transaction
    // rolled back) and no further step begins. SQLite forgets an interrupt
    // that comes between statements, so it is given at every telling. Not
    // asked once the last step is over: there is nothing left to stop.
    bool stopped = false;
    const auto tell = [&](int permille) {
        if (progress)
            progress(permille);
        stopped = stopped || (permille < 1000 && stopAsked && stopAsked());
        if (stopped)
            db->interruptWork();
    };

    const bool hasNote = def->indexOf(QString(RegisterColumn::Note), Qt::CaseSensitive) >= 0;
    const bool hasAppoggio = def->indexOf(QString(RegisterColumn::AppoggioPerStampaNote), Qt::CaseSensitive) >= 0;
    if (hasNote || !hasAppoggio) {
        if (progress || stopAsked)
            db->setLongWorkProgress([&](int) { tell(-1); });
        // One transaction: an interrupted conversion leaves the old layout whole.
        if (!db->beginWrite())
            return failed(StartupCheck::UpgradeFailed, db->lastError());
        bool ok = true;
        if (hasNote) {
            if (def->indexOf(QString(RegisterColumn::Descrizione), Qt::CaseSensitive) < 0)
                ok = db->appendField(tableName, makeField(QString(RegisterColumn::Descrizione), FieldType::Memo));
            ok = ok && db->execute(QStringLiteral("update Zelvarino set Descrizione = Note"))
                && db->deleteField(tableName, QString(RegisterColumn::Note));
        }
        if (ok && !hasAppoggio)
            ok = db->appendField(tableName, appoggio());
        ok = ok && !stopped && db->commit();
        if (!ok) {
            const QString why = db->lastError();
            db->rollback();
            return failed(stopped ? StartupCheck::Stopped : StartupCheck::UpgradeFailed, why);
        }
        db->setLongWorkProgress({});
    }
    if (stopped)
        return failed(StartupCheck::Stopped, QString());
    // History and fingerprints: without them no change could be recorded,
    // so the register must not be written to.
    QString why;
    if (!ensureProofTables(*db, &why))
        return failed(StartupCheck::UpgradeFailed, why);
    // Speed only: a register another program holds locked still opens, and
    // so does one whose indexes the user stopped (the next start goes on).
    ensureRegisterIndexes(*db, (progress || stopAsked) ? std::function<void(int)>(tell) : std::function<void(int)>(),
                          [&] { return stopped; });
    db->close();
    return StartupCheck::Ok;
}

QString fileProblemMessage(const QString &path, const engine::FileProblem &problem)
{
    if (problem.kind == engine::FileProblem::Kind::None)
        return {};
    // TEXT_IDS: 310 620
    const engine::RegisterLocation location(path);
    return text(location.isServer() ? 620 : 310).arg(location.displayName(), fileProblemReason(problem));
}

QString fileProblemReason(const engine::FileProblem &problem)
{
    using K = engine::FileProblem::Kind;
    int why = 0;
    switch (problem.kind) {
    case K::None:
        return {};
    case K::ForeignObject: why = 311; break;
    case K::NotOrdinaryTable: why = 312; break;
    case K::ForeignIndex: why = 313; break;
    case K::RowidColumn: why = 314; break;
    case K::KeyColumn: why = 315; break;
    case K::ColumnAffinity: why = 316; break;
    case K::HiddenColumn: why = 317; break;
    case K::MissingColumn: why = 318; break;
    case K::ExtraColumn: why = 319; break;
    case K::ColumnClause: why = 436; break;
    case K::Trigger: why = 621; break;
    case K::Rule: why = 622; break;
    case K::RowSecurity: why = 623; break;
    case K::Policy: why = 624; break;
    case K::Inheritance: why = 625; break;
    case K::Owner: why = 626; break;
    case K::UnknownFieldType: why = 671; break;
    }
    // TEXT_IDS: 311-319 436 621-626 671
    return problem.column.isEmpty() ? text(why).arg(problem.object) : text(why).arg(problem.object, problem.column);
}

bool checkChosenRegister(const QString &path, QString *message)
{
    QString err;
    engine::FileProblem problem;
    // Its own handle: a file from elsewhere is checked before it is the register in use.
    std::unique_ptr<engine::Database> db = engine::Database::open(path, &err, &problem);
    if (problem.kind != engine::FileProblem::Kind::None) {
        *message = fileProblemMessage(path, problem);
        return false;
    }
    if (db) {
        if (const QString why = foreignLayoutMessage(*db, path); !why.isEmpty()) {
            *message = why;
            return false;
        }
        db->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
        if (db->quickCheck())
            return true;
    }
    *message = text(152) + u' ' + engine::RegisterLocation(path).displayName();
    return false;
}

} // namespace zelvar
