/*
 * Implements a cursor over the rows of one table. The set holds row keys in their order, pos picks
 * one of them, and the values of the current row are read by key; a lazy set starts without its
 * keys and loads them through materialize() once an operation needs them. Changes go into a
 * buffer: addNew() or edit() opens it, setValue() fills it, update() checks and writes it,
 * cancelUpdate() drops it. seek() needs setIndex() first. Writes run inside the database's
 * write(), and the cursor changes only after that succeeded.
 */
#include "engine/DatabasePrivate.h"

#include <algorithm>

namespace zelvar::engine {

namespace detail {

// Keys in ascending order. Rowids are nearly dense, so a bitmap over their
// range sorts a million of them in one pass; sparse ones take std::sort.
void sortKeys(std::vector<qint64> &keys)
{
    // An empty vector also leaves here, so the minimum and maximum below exist.
    if (std::is_sorted(keys.begin(), keys.end()))
        return;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    const qint64 first = *lo;
    const quint64 span = quint64(*hi - first) + 1;
    // The bitmap is used up to about 16 bits per key: 1000 keys may span 16015 values, but a span
    // of 16016 goes to std::sort. The second limit caps the bitmap at 2 GiB.
    if (span / 16 > keys.size() || span > (quint64(1) << 34)) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<quint64> bits(size_t((span + 63) / 64));
    bool duplicate = false;
    for (qint64 k : keys) {
        // The offset splits into a word and a bit: key first + 70 is bit 6 of word 1.
        const quint64 o = quint64(k - first);
        const quint64 mask = quint64(1) << (o & 63);
        duplicate |= (bits[size_t(o >> 6)] & mask) != 0;
        bits[size_t(o >> 6)] |= mask;
    }
    if (duplicate) { // cannot happen with rowids; stay correct anyway
        // One bit cannot count a key twice, so writing back from the bitmap would yield too few
        // keys. The input is still untouched at this point and can be sorted directly.
        std::sort(keys.begin(), keys.end());
        return;
    }
    size_t n = 0;
    // Each round takes the lowest set bit and b &= b - 1 clears it, so the keys come out
    // ascending. The loop test keeps zero away from __builtin_ctzll, whose result is undefined for
    // it.
    for (size_t w = 0; w < bits.size(); ++w)
        for (quint64 b = bits[w]; b; b &= b - 1)
            keys[n++] = first + qint64(w * 64 + size_t(__builtin_ctzll(b)));
}

} // namespace detail

Recordset::Recordset() : d(std::make_unique<Private>()) {}

Recordset::~Recordset()
{
    // Has to run while d still exists, because the database holds plain pointers to it.
    close();
}

void Recordset::close()
{
    // Both lists of the database may point to this set; entries left behind would dangle once it
    // is gone.
    if (d->db) {
        auto &list = d->db->recordsets;
        list.erase(std::remove(list.begin(), list.end(), d.get()), list.end());
        auto &added = d->db->added;
        added.erase(std::remove_if(added.begin(), added.end(), [this](const auto &a) { return a.rs == d.get(); }),
                    added.end());
    }
    d->release();
}

bool Recordset::isOpen() const
{
    return d->db != nullptr;
}

RecordsetType Recordset::type() const
{
    return d->type;
}

QString Recordset::tableName() const
{
    return d->def.name;
}

const TableDef &Recordset::tableDef() const
{
    return d->def;
}

const QStringList &Recordset::columns() const
{
    return d->columns;
}

const Field *Recordset::columnField(int column) const
{
    if (column < 0 || column >= d->columns.size())
        return nullptr;
    return &d->fieldOf(column);
}

bool Recordset::isUpdatable() const
{
    return d->db && d->type != RecordsetType::Snapshot;
}

bool Recordset::bof() const
{
    if (d->lazy)
        return d->lazyAt == Private::At::Before;
    // An empty set is before its first and after its last row at once, so bof() and eof() are both
    // true.
    return d->keys.empty() || d->pos < 0;
}

bool Recordset::eof() const
{
    if (d->lazy)
        return d->lazyAt == Private::At::After;
    return d->keys.empty() || d->pos >= qsizetype(d->keys.size());
}

int Recordset::recordCount() const
{
    // In a lazy set keys holds rows that come on top of the base count, not the whole table.
    if (d->lazy)
        return int(d->lazyBaseCount() + qsizetype(d->keys.size()));
    return int(d->keys.size());
}

int Recordset::absolutePosition() const
{
    if (!d->current)
        return -1;
    if (d->lazy) {
        // A lazy set stands only on its first or last row or one it added.
        if (d->lazyKey > d->lazyLimit)
            return int(d->lazyBaseCount()
                       + (std::lower_bound(d->keys.begin(), d->keys.end(), d->lazyKey) - d->keys.begin()));
        return d->lazyKey == d->lazyFirst ? 0 : int(d->lazyBaseCount()) - 1;
    }
    return int(d->pos);
}

// Positions count from 0, and only existing rows are accepted; the places before the first and
// after the last row cannot be reached this way.
bool Recordset::setAbsolutePosition(int pos)
{
    if (!d->openCheck() || !d->materialize())
        return false;
    if (pos < 0 || pos >= int(d->keys.size()))
        return d->fail(QStringLiteral("Invalid position %1: the record set has %2 records.")
                           .arg(pos)
                           .arg(d->keys.size()));
    return d->moveTo(pos);
}

bool Recordset::moveFirst()
{
    // The first key of a lazy set is known, so going there does not load the others.
    if (d->lazy)
        return d->lazyMoveTo(d->lazyFirst);
    return d->moveTo(d->keys.empty() ? -1 : 0);
}

bool Recordset::moveLast()
{
    // Added rows come after the base rows, so the last of them, if there is one, is the end of the
    // set.
    if (d->lazy)
        return d->lazyMoveTo(d->keys.empty() ? d->lazyLast : d->keys.back());
    return d->moveTo(d->keys.empty() ? -1 : qsizetype(d->keys.size()) - 1);
}

bool Recordset::moveNext()
{
    if (!d->materialize())
        return false;
    if (d->afterDelete)
        return d->moveTo(d->pos); // the row after the deleted one took its place
    // Stays at the place after the last row, however often it is called there.
    if (d->pos >= qsizetype(d->keys.size()))
        return d->moveTo(qsizetype(d->keys.size()));
    return d->moveTo(d->pos + 1);
}

bool Recordset::movePrevious()
{
    if (!d->materialize())
        return false;
    if (d->pos < 0)
        return d->moveTo(-1);
    // This also holds after a delete: pos then names the row that followed, so pos - 1 is the one
    // before the deleted row.
    return d->moveTo(d->pos - 1);
}

bool Recordset::hasCurrent() const
{
    return d->db && d->current;
}

QVariant Recordset::value(int column) const
{
    if (!d->openCheck())
        return {};
    if (column < 0 || column >= d->columns.size()) {
        d->fail(QStringLiteral("No field at position %1.").arg(column));
        return {};
    }
    // A pending edit comes first, so callers see values not yet written, and a record being added
    // can be read without a current row.
    if (d->edit != Private::Edit::None)
        return d->buffer[column];
    if (!d->current) {
        d->fail(QStringLiteral("No current record."));
        return {};
    }
    return d->row[column];
}

QVariant Recordset::value(const QString &column) const
{
    const int i = d->column(column);
    if (i < 0) {
        d->fail(QStringLiteral("Field not found: '%1'.").arg(column));
        return {};
    }
    return value(i);
}

qint64 Recordset::currentKey() const
{
    return d->current ? d->keyOfCurrent() : -1;
}

// Neither the position nor the loaded row changes here, so cancelUpdate() leaves the set on the
// record it had. An edit already pending is replaced.
bool Recordset::addNew()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    d->edit = Private::Edit::Adding;
    d->buffer = QVariantList(d->columns.size());
    d->dirty.assign(size_t(d->columns.size()), false);
    return true;
}

bool Recordset::edit()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    if (!d->current)
        return d->fail(QStringLiteral("No current record."));
    d->edit = Private::Edit::Editing;
    d->buffer = d->row;
    // The flags, not a comparison with the old row, decide which columns update() writes.
    d->dirty.assign(size_t(d->columns.size()), false);
    return true;
}

bool Recordset::setValue(const QString &column, const QVariant &v)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->edit == Private::Edit::None)
        return d->fail(QStringLiteral("No record is being edited or added."));
    const int i = d->column(column);
    if (i < 0)
        return d->fail(QStringLiteral("Field not found: '%1'.").arg(column));
    const Field &f = d->fieldOf(i);
    if (f.isAutoIncrement()) {
        // Writing back the value it already has is harmless (bound fields do).
        const QVariant now = d->buffer[i];
        // The comparison is by trimmed text: a counter holding 42 accepts " 42 ". In a new record
        // the counter is null, so only null or blank text passes.
        const bool same = (now.isNull() && (v.isNull() || v.toString().trimmed().isEmpty()))
            || (!now.isNull() && v.toString().trimmed() == now.toString());
        if (same)
            return true;
        return d->fail(QStringLiteral("Field '%1' is a counter: the engine fills it.").arg(f.name));
    }
    // The value is kept as given; conversion and checks wait until update().
    d->buffer[i] = v;
    d->dirty[size_t(i)] = true;
    return true;
}

// Converts and checks all values before the first write, so a bad value fails with nothing stored
// and the edit still pending. Only after a successful write are the buffer, the keys and the
// position changed.
bool Recordset::update()
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->edit == Private::Edit::None)
        return d->fail(QStringLiteral("No record is being edited or added."));
    const bool adding = d->edit == Private::Edit::Adding;
    QList<const Field *> fields;
    QVariantList values;
    QString err;
    for (int i = 0; i < d->columns.size(); ++i) {
        const Field &f = d->fieldOf(i);
        // A new record sends every column but counters, the untouched ones as null, so that
        // required fields are checked too. An edit sends only the columns that were set.
        if (f.isAutoIncrement() || (!adding && !d->dirty[size_t(i)]))
            continue;
        QVariant stored;
        if (!detail::toStorage(f, d->dirty[size_t(i)] ? d->buffer[i] : QVariant(), &stored, &err)
            || !detail::checkStored(f, stored, &err))
            return d->fail(err);
        fields << &f;
        values << stored;
    }
    if (adding) {
        // Fields outside the selection stay empty: they must allow it.
        for (const Field &f : std::as_const(d->def.fields)) {
            if (d->column(f.name) >= 0 || f.isAutoIncrement())
                continue;
            // A Yes/No field outside the selection is written as 0 instead of being left null.
            if (f.type == FieldType::Boolean) {
                fields << &f;
                values << qint64(0);
            } else if (!detail::checkStored(f, QVariant(), &err)) {
                return d->fail(err);
            }
        }
    }
    Database::Private *db = d->db;
    qint64 newKey = -1;
    int changes = 0;
    const bool ok = db->write([&] {
        detail::Store &store = *db->store;
        if (adding) {
            if (!db->onStore(store.insertRow(d->def, fields, values, &newKey)))
                return false;
            return db->keepSubstrings(d->def, {newKey}, false)
                && db->notify(RowChange::Kind::Insert, d->def, newKey, {});
        }
        // An edit that set nothing succeeds without a write or a notification; the edit still ends
        // below.
        if (fields.isEmpty())
            return true;
        const qint64 key = d->keyOfCurrent();
        QVariantList before;
        // The old values have to be read before the update overwrites them, and only a change hook
        // needs them.
        if (db->changeHook && !db->readFullRow(d->def, key, &before))
            return false;
        if (!db->onStore(store.updateRow(d->def, key, fields, values, &changes)))
            return false;
        // Gone, or kept by the database without an error: the caller looks.
        if (changes == 0)
            return db->fail(QStringLiteral("No row was changed: another user or program deleted the record, "
                                           "or the database kept it as it was."));
        QStringList written;
        for (int i = 0; i < d->columns.size(); ++i)
            if (d->dirty[size_t(i)])
                written << d->fieldOf(i).name;
        return db->keepSubstrings(d->def, {key}, false, written)
            && db->notify(RowChange::Kind::Update, d->def, key, std::move(before));
    });
    if (!ok)
        return d->fail(db->lastError); // the edit stays pending: it can be stored again
    d->edit = Private::Edit::None;
    d->buffer.clear();
    d->afterDelete = false;
    if (adding) {
        // The entry records where the set stood before the add, so it has to be made before
        // lazyKey, lazyAt and pos change below.
        if (db->userTransaction)
            db->added.push_back({d.get(), newKey, d->pos, d->lazyKey, int(d->lazyAt)});
        d->keys.push_back(newKey);
    }
    if (d->lazy) {
        if (adding)
            d->lazyKey = newKey;
        d->lazyAt = Private::At::On;
    } else if (adding) {
        d->pos = qsizetype(d->keys.size()) - 1;
    }
    // A lazy set stands on lazyKey, so the range test on pos applies only to the others.
    if (d->lazy || (d->pos >= 0 && d->pos < qsizetype(d->keys.size())))
        d->loadWrittenRow(d->keyOfCurrent());
    // The write has already succeeded, so a message left by reading the row back is cleared.
    d->lastError.clear();
    return true;
}

void Recordset::cancelUpdate()
{
    d->edit = Private::Edit::None;
    d->buffer.clear();
}

bool Recordset::isEditing() const
{
    return d->edit != Private::Edit::None;
}

bool Recordset::isAdding() const
{
    return d->edit == Private::Edit::Adding;
}

// Deletes the current row from the table and then from the set. A pending edit of that row does
// not prevent it, but a record still being added does, since it has no key yet.
bool Recordset::remove()
{
    if (!d->openCheck() || !d->materialize())
        return false;
    d->lastError.clear();
    if (d->type == RecordsetType::Snapshot)
        return d->fail(QStringLiteral("The record set is read-only."));
    if (d->edit == Private::Edit::Adding || !d->current)
        return d->fail(QStringLiteral("No current record."));
    Database::Private *db = d->db;
    const qint64 key = d->keys[size_t(d->pos)];
    int changes = 0;
    const bool ok = db->write([&] {
        QVariantList before;
        if (db->changeHook && !db->readFullRow(d->def, key, &before))
            return false;
        if (!db->onStore(db->store->deleteRow(d->def, key, &changes)))
            return false;
        // A delete that hits no row is not an error for the store, so the count has to be checked
        // to notice it.
        if (changes == 0)
            return db->fail(QStringLiteral("No row was deleted: another user or program deleted the record first, "
                                           "or the database kept it."));
        return db->keepSubstrings(d->def, {key}, true)
            && db->notify(RowChange::Kind::Delete, d->def, key, std::move(before));
    });
    if (!ok)
        return d->fail(db->lastError);
    // Reached only after the write succeeded; on failure the set keeps the row and its position.
    d->dropCurrent();
    return true;
}

// Takes the current row out of the set without touching the table, and so works on a snapshot as
// well.
bool Recordset::forgetCurrent()
{
    if (!d->openCheck() || !d->materialize())
        return false;
    d->lastError.clear();
    if (d->edit == Private::Edit::Adding || !d->current || d->pos < 0 || d->pos >= qsizetype(d->keys.size()))
        return d->fail(QStringLiteral("No current record."));
    d->dropCurrent();
    return true;
}

bool Recordset::reload()
{
    if (!d->openCheck() || !d->materialize())
        return false;
    d->lastError.clear();
    d->edit = Private::Edit::None;
    d->buffer.clear();
    // The test is on pos, not on current, so a row that could not be loaded before can be tried
    // again. After a delete pos names the following row, which must not be loaded as if it were
    // the current one.
    if (d->afterDelete || d->pos < 0 || d->pos >= qsizetype(d->keys.size()))
        return d->fail(QStringLiteral("No current record."));
    return d->loadRow();
}

bool Recordset::setIndex(const QString &indexName)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type != RecordsetType::Table)
        return d->fail(QStringLiteral("Only a table-type record set has indexes."));
    // The only index name accepted is "primaryKey", in any letter case, and only if the table has
    // such a key.
    if (indexName.compare(u"primaryKey", Qt::CaseInsensitive) != 0 || d->def.primaryKey.isEmpty())
        return d->fail(QStringLiteral("Index not found: '%1' in table '%2'.").arg(indexName, d->def.name));
    d->indexChosen = true;
    return true;
}

// Returns true whether or not a row matched; noMatch() tells which. False means wrong use or an
// error of the store.
bool Recordset::seek(const QString &comparison, const QVariantList &key)
{
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    if (d->type != RecordsetType::Table || !d->indexChosen)
        return d->fail(QStringLiteral("Seek needs a table-type record set with its index chosen."));
    const QStringList &pk = d->def.primaryKey;
    const QString op = comparison.trimmed();
    const bool equal = op == u"=";
    // The ordering comparisons work on a key of one field only: with two fields ">" is refused and
    // "=" remains.
    if (!equal && !(pk.size() == 1 && (op == u"<" || op == u"<=" || op == u">" || op == u">=")))
        return d->fail(QStringLiteral("Seek comparison not supported: '%1'.").arg(comparison));
    if (key.size() != pk.size())
        return d->fail(QStringLiteral("The key has %1 values; the index has %2 fields.").arg(key.size()).arg(pk.size()));
    QList<const Field *> keyFields;
    QVariantList keyValues;
    for (int i = 0; i < pk.size(); ++i) {
        const Field *f = d->def.field(pk[i]);
        if (!f)
            return d->fail(QStringLiteral("Field not found: '%1'.").arg(pk[i]));
        QVariant stored;
        QString err;
        // The values are brought into storage form so that they compare with what the table holds.
        if (!detail::toStorage(*f, key[i], &stored, &err))
            return d->fail(err);
        keyFields << f;
        keyValues << stored;
    }
    qint64 found = -1;
    if (!d->db->store->seekKey(d->def, op, keyFields, keyValues, &found))
        return d->storeFail();
    d->edit = Private::Edit::None;
    d->afterDelete = false;
    d->noMatch = found < 0;
    // Without a match there is no current record, but the keys and pos stay as they were.
    if (d->noMatch) {
        d->current = false;
        d->row.clear();
        return true;
    }
    // A row another handle added since the set opened joins it in key order.
    auto it = std::lower_bound(d->keys.begin(), d->keys.end(), found);
    // A key already present is not inserted again. The insertion may move the vector's memory, so
    // pos is taken from the iterator that insert() returns.
    if (it == d->keys.end() || *it != found)
        it = d->keys.insert(it, found);
    d->pos = it - d->keys.begin();
    d->loadRow();
    return true;
}

bool Recordset::noMatch() const
{
    return d->noMatch;
}

QString Recordset::lastError() const
{
    return d->lastError;
}

std::unique_ptr<Recordset> Recordset::clone() const
{
    // A whole table opened without its keys reads them now: a copy of the
    // keys read so far would be a few rows of it.
    if (!d->openCheck() || !d->materialize())
        return nullptr;
    std::unique_ptr<Recordset> rs(new Recordset);
    Recordset::Private &r = *rs->d;
    // The copy is read-only whatever the type of this set, and takes over neither the position nor
    // a pending edit.
    r.type = RecordsetType::Snapshot;
    r.def = d->def;
    r.columns = d->columns;
    r.columnField = d->columnField;
    r.keys = d->keys;
    r.db = d->db;
    // The pointer stays good when the unique_ptr is moved, since the private part lives on the
    // heap; close() takes it off the list again.
    r.db->recordsets.push_back(&r);
    return rs;
}

// May load the keys first. The reference is to the live list, which later adds, deletes and sorts
// change.
const std::vector<qint64> &Recordset::keys() const
{
    d->materialize();
    return d->keys;
}

int Recordset::positionOf(qint64 key) const
{
    if (!d->materialize())
        return -1;
    // A linear search, because after sortBy() the keys need not be in ascending order.
    const auto it = std::find(d->keys.cbegin(), d->keys.cend(), key);
    return it == d->keys.cend() ? -1 : int(it - d->keys.cbegin());
}

// Reads a row by its key without moving the cursor or checking that the key belongs to the set.
// The output is emptied first, so a closed set leaves no old values in it.
bool Recordset::readRow(qint64 key, QVariantList *row) const
{
    row->clear();
    if (!d->openCheck())
        return false;
    d->lastError.clear();
    return d->readKey(key, row);
}

bool Recordset::sortBy(int column, bool descending)
{
    if (!d->openCheck() || !d->materialize())
        return false;
    if (column < 0 || column >= d->columns.size())
        return d->fail(QStringLiteral("No field at position %1.").arg(column));
    d->lastError.clear();
    const Field &f = d->fieldOf(column);
    // The whole table in that order, kept to the set's own keys.
    std::vector<qint64> members = d->keys;
    // The binary searches below need ascending keys; d->keys keeps its own order, which is used
    // for the leftover rows.
    sortKeys(members);
    std::vector<qint64> all;
    // A failure here leaves the order, the position and a pending edit as they were.
    if (!d->db->store->keysOrderedBy(d->def, f, descending, &all))
        return d->storeFail();
    std::vector<qint64> sorted;
    sorted.reserve(d->keys.size());
    for (qint64 k : all)
        if (std::binary_search(members.cbegin(), members.cend(), k))
            sorted.push_back(k);
    // Rows deleted since the set opened keep their place at the end: the
    // set's size never changes under a sort.
    if (sorted.size() != members.size()) {
        // Example: the set holds 5, 2, 9 and the table yields 9, 4, 5. Key 4 is no member and is
        // skipped, giving 9, 5; key 2 is missing from the table and is appended, giving 9, 5, 2.
        std::vector<qint64> seen = sorted;
        sortKeys(seen);
        for (qint64 k : d->keys)
            if (!std::binary_search(seen.cbegin(), seen.cend(), k))
                sorted.push_back(k);
    }
    d->keys = std::move(sorted);
    // The old position means nothing in the new order, so the set stands before its first row and
    // the caller has to move before reading.
    d->pos = -1;
    d->current = false;
    d->edit = Private::Edit::None;
    d->afterDelete = false;
    return true;
}

} // namespace zelvar::engine
