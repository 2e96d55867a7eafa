/*
 * Steps forward through the rows of a table or query, one at a time, over a stream that the store
 * opens. openCursor() lists the new cursor with its database only once the stream exists.
 * Whichever side goes first undoes the link: the destructor takes the cursor off the list, while a
 * closing database calls releaseStatement(), after which next() and rewind() fail with a text.
 */
#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

bool detail::orderFields(const TranslatedStatement &t, const QList<OrderTerm> &order,
                         QList<std::pair<const Field *, bool>> *out, QString *error)
{
    for (const OrderTerm &o : order) {
        const Field *f = t.table.field(o.field);
        if (!f) {
            *error = QStringLiteral("No field %1 to order by.").arg(o.field);
            return false;
        }
        // The pointer comes from t.table, so t has to outlive *out.
        out->append({f, o.descending});
    }
    return true;
}

struct Cursor::Private {
    Database::Private *db = nullptr; // null once closed
    std::unique_ptr<detail::RowStream> rows;
    QStringList columns;
    bool onRow = false;
    QString lastError;

    bool fail(const QString &e)
    {
        lastError = e;
        onRow = false;
        return false;
    }
};

Cursor::Cursor() : d(std::make_unique<Private>()) {}

Cursor::~Cursor()
{
    // A null db means the database closed first and has emptied its list. Otherwise the entry must
    // go, or detachAll() would later call into a destroyed cursor.
    if (d->db)
        std::erase(d->db->cursors, this);
    releaseStatement();
}

void Cursor::releaseStatement()
{
    d->rows.reset();
    d->onRow = false;
    d->db = nullptr;
}

const QStringList &Cursor::columns() const
{
    return d->columns;
}

bool Cursor::next()
{
    d->lastError.clear();
    if (!d->rows)
        return d->fail(QStringLiteral("The database is closed."));
    d->onRow = d->rows->next();
    // The stream answers false both at the end and on a failure; only its error text tells them
    // apart.
    if (!d->onRow && !d->rows->lastError().isEmpty())
        return d->fail(d->rows->lastError());
    return d->onRow;
}

QVariant Cursor::value(int column) const
{
    if (!d->onRow || column < 0 || column >= d->columns.size())
        return {};
    return d->rows->value(column);
}

bool Cursor::rewind()
{
    d->lastError.clear();
    d->onRow = false;
    if (!d->rows)
        return d->fail(QStringLiteral("The database is closed."));
    return d->rows->rewind() || d->fail(d->rows->lastError());
}

QString Cursor::lastError() const
{
    return d->lastError;
}

std::unique_ptr<Cursor> Database::openCursor(const QString &source, const QList<OrderTerm> &order)
{
    d->lastError.clear();
    if (!d->isOpen()) {
        d->closedFail();
        return nullptr;
    }
    std::unique_ptr<Cursor> c(new Cursor);
    Cursor::Private &p = *c->d;
    p.rows = d->store->openRows([&](TranslatedStatement *t) { return d->statementOf(source, QStringLiteral("A cursor"), t); },
                                order, &p.columns);
    if (!p.rows) {
        // A text already here came from statementOf() in the callback and is kept; otherwise the
        // store itself failed.
        if (d->lastError.isEmpty())
            d->lastError = d->store->lastErrorText();
        return nullptr;
    }
    p.db = d.get();
    d->cursors.push_back(c.get());
    return c;
}

} // namespace zelvar::engine
