#include "engine/DatabasePrivate.h"

namespace zelvar::engine {

namespace {

constexpr const char *DateKeyFunctionName = "zelvar_datekey";

// The day number (and fraction of the day) of a stored date, read as a row
// read reads it; null when it is none.
void dateKeyFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QString text = QString::fromUtf8(p, sqlite3_value_bytes(argv[0]));
    const QVariant v = detail::parseStoredDate(text);
    double key = 0;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        key = double(dt.date().toJulianDay()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(text.left(10), Qt::ISODate);
        if (!d.isValid()) {
            sqlite3_result_null(ctx);
            return;
        }
        key = double(d.toJulianDay());
    }
    sqlite3_result_double(ctx, key);
}

QString orderTermSql(const Field &f, bool descending)
{
    const QString col = quoteIdentifier(f.name);
    QString key;
    switch (f.type) {
    case FieldType::Date: key = QLatin1StringView(DateKeyFunctionName) + u'(' + col + u')'; break;
    case FieldType::Boolean: key = QStringLiteral("(CAST(%1 AS INTEGER) <> 0)").arg(col); break;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        // A counter is the table's INTEGER PRIMARY KEY, an integer already:
        // bare, the planner reads it in the table's own order, with no sort.
        key = f.isAutoIncrement() ? col : QStringLiteral("CAST(%1 AS INTEGER)").arg(col);
        break;
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double: key = QStringLiteral("CAST(%1 AS REAL)").arg(col); break;
    case FieldType::Text:
    case FieldType::Memo:
        key = QStringLiteral("CAST(%1 AS TEXT) COLLATE ").arg(col) + QLatin1StringView(detail::NoCaseCollationName);
        break;
    }
    return key + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

} // namespace

struct Cursor::Private {
    Database::Private *db = nullptr; // null once closed
    sqlite3_stmt *stmt = nullptr;
    std::unique_ptr<detail::PgRows> rows; // a server register's instead
    QStringList columns;
    std::vector<FieldType> types;
    bool ownsRead = false; // the read transaction is this cursor's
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
    if (d->db)
        std::erase(d->db->cursors, this);
    releaseStatement();
}

void Cursor::releaseStatement()
{
    sqlite3_finalize(d->stmt);
    d->stmt = nullptr;
    d->rows.reset();
    d->onRow = false;
    if (d->ownsRead && d->db && d->db->h && !d->db->userTransaction && !sqlite3_get_autocommit(d->db->h))
        sqlite3_exec(d->db->h, "COMMIT", nullptr, nullptr, nullptr);
    d->ownsRead = false;
    d->db = nullptr;
}

const QStringList &Cursor::columns() const
{
    return d->columns;
}

bool Cursor::next()
{
    d->lastError.clear();
    if (d->rows) {
        d->onRow = d->rows->next();
        if (!d->onRow && !d->rows->lastError().isEmpty())
            return d->fail(d->rows->lastError());
        return d->onRow;
    }
    if (!d->stmt)
        return d->fail(QStringLiteral("The database is closed."));
    const int rc = detail::step(d->stmt);
    if (rc == SQLITE_ROW)
        return d->onRow = true;
    d->onRow = false;
    if (rc == SQLITE_DONE)
        return false;
    return d->fail(describe(rc, d->db->h));
}

QVariant Cursor::value(int column) const
{
    if (!d->onRow || column < 0 || column >= int(d->types.size()))
        return {};
    if (d->rows)
        return d->rows->value(column);
    return detail::readColumn(d->stmt, column, d->types[size_t(column)]);
}

bool Cursor::rewind()
{
    d->lastError.clear();
    d->onRow = false;
    if (d->rows)
        return d->rows->rewind() || d->fail(d->rows->lastError());
    if (!d->stmt)
        return d->fail(QStringLiteral("The database is closed."));
    sqlite3_reset(d->stmt);
    return true;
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
    if (d->server)
        return openServerCursor(source, order);
    if (!d->orderFunctions) {
        const int rc = sqlite3_create_function_v2(d->h, DateKeyFunctionName, 1,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS
                                                      | SQLITE_DIRECTONLY,
                                                  nullptr, dateKeyFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            d->sqlFail(rc);
            return nullptr;
        }
        d->orderFunctions = true;
    }
    std::unique_ptr<Cursor> c(new Cursor);
    Cursor::Private &p = *c->d;
    // The read begins before the catalogue is read, so the rows match it.
    if (sqlite3_get_autocommit(d->h)) {
        if (!d->exec("BEGIN"))
            return nullptr;
        p.ownsRead = true;
        p.db = d.get();
    }
    auto failed = [&]() -> std::unique_ptr<Cursor> {
        if (p.ownsRead && !sqlite3_get_autocommit(d->h))
            sqlite3_exec(d->h, "COMMIT", nullptr, nullptr, nullptr);
        p.ownsRead = false;
        p.db = nullptr;
        return nullptr;
    };

    TranslatedStatement t;
    if (!d->statementOf(source, QStringLiteral("A cursor"), &t))
        return failed();

    QStringList selected;
    for (const QString &col : std::as_const(t.columns)) {
        const Field *f = t.table.field(col, Qt::CaseSensitive);
        if (!f) {
            d->fail(QStringLiteral("No field %1.").arg(col));
            return failed();
        }
        selected << quoteIdentifier(f->name);
        p.types.push_back(f->type);
    }
    p.columns = t.columns;
    QStringList terms;
    for (const OrderTerm &o : order) {
        const Field *f = t.table.field(o.field);
        if (!f) {
            d->fail(QStringLiteral("No field %1 to order by.").arg(o.field));
            return failed();
        }
        terms << orderTermSql(*f, o.descending);
    }
    if (order.isEmpty() && !t.orderBy.isEmpty())
        terms << t.orderBy;
    terms << QStringLiteral("rowid");
    QString sql = QStringLiteral("SELECT ") + (selected.isEmpty() ? QStringLiteral("rowid") : selected.join(u','))
        + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));

    Statement st(d->h, sql);
    if (!st.ok() || !st.bind(t.whereParams)) {
        d->sqlFail(st.rc());
        return failed();
    }
    p.stmt = st.release();
    p.db = d.get();
    d->cursors.push_back(c.get());
    return c;
}

std::unique_ptr<Cursor> Database::openServerCursor(const QString &source, const QList<OrderTerm> &order)
{
    TranslatedStatement t;
    if (!d->statementOf(source, QStringLiteral("A cursor"), &t))
        return nullptr;
    QList<std::pair<const Field *, bool>> terms;
    for (const OrderTerm &o : order) {
        const Field *f = t.table.field(o.field);
        if (!f) {
            d->fail(QStringLiteral("No field %1 to order by.").arg(o.field));
            return nullptr;
        }
        terms.append({f, o.descending});
    }
    std::unique_ptr<Cursor> c(new Cursor);
    Cursor::Private &p = *c->d;
    p.rows = d->server->openRows(t, terms);
    if (!p.rows) {
        d->onServer(false);
        return nullptr;
    }
    p.columns = t.columns;
    for (const QString &col : std::as_const(t.columns))
        p.types.push_back(t.table.field(col, Qt::CaseSensitive)->type);
    p.db = d.get();
    d->cursors.push_back(c.get());
    return c;
}

} // namespace zelvar::engine
