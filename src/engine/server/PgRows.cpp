#include "engine/server/PgStore.h"

#include "engine/server/PgText.h"


namespace zelvar::engine::detail {

namespace {

QString key(const TableDef &def)
{
    return quoteIdentifier(pg::keyColumn(def));
}

// A text as the server's order of the query dialect compares it.
QString folded(const QString &column)
{
    return pgFolded(column);
}

// WHERE key = ?, with the server's own "=".
QString byKey(const TableDef &def)
{
    return QStringLiteral(" WHERE ") + key(def) + pgOperator(u"=") + u'?';
}

QString orderTerm(const Field &f, bool descending)
{
    const QString col = quoteIdentifier(f.name);
    return (isTextType(f.type) ? folded(col) : col)
        + (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" ASC NULLS FIRST"));
}

QString selectList(const TableDef &def, const QStringList &columns, QList<Field> *fields = nullptr)
{
    QStringList cols;
    for (const QString &c : columns) {
        const Field *f = def.field(c, Qt::CaseSensitive);
        cols << pg::selectExpression(*f);
        if (fields)
            fields->append(*f);
    }
    return cols.isEmpty() ? key(def) : cols.join(u',');
}

} // namespace

std::unique_ptr<PgStore> PgStore::open(const QString &location, QString *locale,
                                       QString *error, FileProblem *problem)
{
    std::unique_ptr<PgConnection> c = PgConnection::open(location, error);
    if (!c)
        return nullptr;
    std::unique_ptr<PgStore> r(new PgStore(std::move(c)));
    r->m_location = location;
    PgConnection::Private &p = r->p();
    bool catalogue = false;
    if (!p.checkObjects()) {
        *error = p.lastError;
        if (problem)
            *problem = p.problemOf(p.lastError);
        return nullptr;
    }
    if (!r->ownTableExists(QStringLiteral("zelvar_meta"), &catalogue)) {
        *error = p.lastError;
        return nullptr;
    }
    QString application;
    int format = 0;
    bool token = false;
    pg::Rows q;
    if (catalogue) {
        if (!p.run(QStringLiteral("SELECT key, value FROM zelvar_meta"), {}, &q)) {
            *error = p.lastError;
            return nullptr;
        }
        while (q.next()) {
            const QString k = q.value(0).toString();
            if (k == u"application")
                application = q.value(1).toString();
            else if (k == u"format")
                format = q.value(1).toString().toInt();
            else if (k == u"locale")
                *locale = q.value(1).toString();
            else if (k == u"catalogue")
                token = true;
        }
    }
    if (application != u"Zelvar" || format < 1) {
        *error = QStringLiteral("The database %1 holds no Zelvar register.").arg(p.address.displayName());
        return nullptr;
    }
    if (format > 1) {
        *error = QStringLiteral("The server register %1 was written by a newer Zelvar.").arg(p.address.displayName());
        return nullptr;
    }
    // A register made before the catalogue had its token: without one every
    // transaction reads the catalogue again, so a role that may not add it
    // only loses that speed.
    if (!token && !p.run(QStringLiteral("INSERT INTO zelvar_meta(key, value) VALUES ('catalogue', "
                                        "pg_catalog.gen_random_uuid()::text) ON CONFLICT (key) DO NOTHING")))
        p.lastError.clear();
    return r;
}

bool PgStore::run(const QString &sql, const QVariantList &params, int *changes)
{
    // Plain SQL reaches our own tables (history, fingerprints); one that
    // names the written row's table may have changed it.
    const bool harmless = !m_written.table.isEmpty() && !sql.contains(m_written.table, Qt::CaseInsensitive);
    const int before = p().sent;
    const bool ok = p().plainRun(sql, params, changes);
    if (harmless)
        m_written.harmless += p().sent - before;
    return ok;
}

namespace {

// A row by its key through the session's kept statements: opening a
// selection costs no statement prepared and freed of its own. (P is the
// session, PgConnection::Private.)
template<class P>
bool readRowByKey(P &p, const QString &sql, const QList<Field> &fields, qint64 k,
                  QVariantList *out)
{
    pg::Rows q;
    if (!p.run(sql, {k}, &q))
        return false;
    if (!q.next()) {
        if (q.lastError().isValid())
            return p.sqlFail(q.lastError());
        return p.fail(QStringLiteral("The record was deleted by another user or program."));
    }
    out->clear();
    out->reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        *out << pg::fromServer(fields[i], q.value(i));
    return true;
}

template<class P>
class PgRowReader final : public RowReader
{
public:
    PgRowReader(P &p, QString sql, QList<Field> fields)
        : m_p(p), m_sql(std::move(sql)), m_fields(std::move(fields))
    {
    }
    bool read(qint64 k, QVariantList *out, QString *error) override
    {
        if (!readRowByKey(m_p, m_sql, m_fields, k, out)) {
            out->clear();
            *error = m_p.lastError;
            return false;
        }
        return true;
    }

private:
    P &m_p;
    QString m_sql;
    QList<Field> m_fields;
};

} // namespace

std::unique_ptr<RowReader> PgStore::rowReader(const TableDef &def, const QStringList &columns)
{
    QList<Field> fields;
    const QString sql = QStringLiteral("SELECT ") + selectList(def, columns, &fields) + QStringLiteral(" FROM ")
        + quoteIdentifier(def.name) + byKey(def);
    return std::make_unique<PgRowReader<PgConnection::Private>>(p(), sql, std::move(fields));
}

bool PgStore::readFullRow(const TableDef &def, qint64 k, QVariantList *out)
{
    // The row as the write just returned it: nothing sent since, and this
    // session holds the row (uncommitted or locked), so a read would see the same.
    if (p().steps > 0 && m_written.step == p().stepsBegun && m_written.sent == p().sent && m_written.key == k
        && m_written.table == def.name
        && m_written.values.size() == def.fields.size()) {
        *out = m_written.values;
        return true;
    }
    QStringList all;
    for (const Field &f : def.fields)
        all << f.name;
    // Through the kept statements: each change written reads its row.
    QList<Field> fields;
    const QString sql = QStringLiteral("SELECT ") + selectList(def, all, &fields) + QStringLiteral(" FROM ")
        + quoteIdentifier(def.name) + byKey(def);
    return readRowByKey(p(), sql, fields, k, out);
}

bool PgStore::rowAsWritten(const TableDef &def, qint64 k, QVariantList *out)
{
    if (m_written.key != k || m_written.table != def.name || m_written.values.size() != def.fields.size()
        || p().sent != m_written.sent + m_written.harmless)
        return false;
    *out = m_written.values;
    return true;
}

bool PgStore::keys(const QString &sql, const QVariantList &params, std::vector<qint64> *out)
{
    pg::Rows q;
    if (!p().run(sql, params, &q))
        return false;
    out->clear();
    while (q.next())
        out->push_back(q.value(0).toLongLong());
    if (q.lastError().isValid())
        return p().sqlFail(q.lastError());
    return true;
}

bool PgStore::keysOf(const TranslatedStatement &t, std::vector<qint64> *out)
{
    QString sql = QStringLiteral("SELECT ") + key(t.table) + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + (t.orderBy.isEmpty() ? QString() : t.orderBy + QStringLiteral(", "))
        + key(t.table);
    return keys(sql, t.whereParams, out);
}

bool PgStore::keyRange(const TableDef &def, std::optional<std::pair<qint64, qint64>> *range)
{
    pg::Rows q;
    if (!p().run(QStringLiteral("SELECT pg_catalog.min(%1), pg_catalog.max(%1) FROM %2").arg(key(def), quoteIdentifier(def.name)), {}, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    *range = std::nullopt;
    if (!q.value(1).isNull())
        *range = std::pair{q.value(0).toLongLong(), q.value(1).toLongLong()};
    return true;
}

bool PgStore::countUpTo(const TableDef &def, qint64 limit, qint64 *count)
{
    pg::Rows q;
    if (!p().run(QStringLiteral("SELECT pg_catalog.count(*) FROM %2 WHERE %1 OPERATOR(pg_catalog.<=) ?").arg(key(def), quoteIdentifier(def.name)),
                 {limit}, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    *count = q.value(0).toLongLong();
    return true;
}

bool PgStore::keysUpTo(const TableDef &def, qint64 limit, std::vector<qint64> *out)
{
    return keys(QStringLiteral("SELECT %1 FROM %2 WHERE %1 OPERATOR(pg_catalog.<=) ? ORDER BY %1").arg(key(def), quoteIdentifier(def.name)),
                {limit}, out);
}

bool PgStore::keysOrderedBy(const TableDef &def, const Field &f, bool descending,
                            std::vector<qint64> *out)
{
    return keys(QStringLiteral("SELECT ") + key(def) + QStringLiteral(" FROM ") + quoteIdentifier(def.name)
                    + QStringLiteral(" ORDER BY ") + orderTerm(f, descending) + u',' + key(def)
                    + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")),
                {}, out);
}

bool PgStore::seekKey(const TableDef &def, const QString &op, const QList<const Field *> &fields,
                      const QVariantList &stored, qint64 *found)
{
    QStringList conds;
    QVariantList params;
    QString order;
    for (int i = 0; i < fields.size(); ++i) {
        const Field &f = *fields[i];
        const QString col = quoteIdentifier(f.name);
        if (stored[i].isNull()) {
            conds << col + QStringLiteral(" IS NULL");
            continue;
        }
        // Text keys match ignoring case, as the old indexes did.
        const bool text = isTextType(f.type);
        const auto [value, mark] = pg::toServer(f, stored[i]);
        conds << (text ? folded(col) : col) + pgOperator(op) + mark;
        params << (text ? QVariant(foldText(value.toString())) : value);
        if (op != u"=")
            order = (text ? folded(col) : col) + (op.startsWith(u'>') ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    QString sql = QStringLiteral("SELECT ") + key(def) + QStringLiteral(" FROM ") + quoteIdentifier(def.name)
        + QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ")
        + (order.isEmpty() ? QString() : order + QStringLiteral(", ")) + key(def) + QStringLiteral(" LIMIT 1");
    std::vector<qint64> k;
    if (!keys(sql, params, &k))
        return false;
    *found = k.empty() ? -1 : k.front();
    return true;
}

bool PgStore::insertRow(const TableDef &def, const QList<const Field *> &fields,
                        const QVariantList &stored, qint64 *k)
{
    QList<Field> all;
    QStringList cols, marks;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        const auto [value, mark] = pg::toServer(*fields[i], stored[i]);
        cols << quoteIdentifier(fields[i]->name);
        marks << mark;
        params << value;
    }
    const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(def.name)
        + (cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                          : u'(' + cols.join(u',') + QStringLiteral(") VALUES (") + marks.join(u',') + u')')
        + returningAll(def, &all);
    pg::Rows q;
    if (!p().run(sql, params, &q))
        return false;
    if (!q.next())
        return p().sqlFail(q.lastError());
    m_lastKey = *k = q.value(0).toLongLong();
    keepWritten(def, all, q);
    return true;
}

bool PgStore::updateRow(const TableDef &def, qint64 k, const QList<const Field *> &fields,
                        const QVariantList &stored, int *changes)
{
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        const auto [value, mark] = pg::toServer(*fields[i], stored[i]);
        sets << quoteIdentifier(fields[i]->name) + QStringLiteral(" = ") + mark;
        params << value;
    }
    params << k;
    QList<Field> all;
    const QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(def.name) + QStringLiteral(" SET ")
        + sets.join(u',') + byKey(def) + returningAll(def, &all);
    return p().alone([&] {
        pg::Rows q;
        if (!p().run(sql, params, &q))
            return false;
        const bool found = q.next();
        if (changes)
            *changes = found ? 1 : 0;
        if (!found)
            return !q.lastError().isValid() || p().sqlFail(q.lastError());
        keepWritten(def, all, q);
        return true;
    });
}

QString PgStore::returningAll(const TableDef &def, QList<Field> *fields)
{
    QStringList all;
    for (const Field &f : def.fields)
        all << f.name;
    return QStringLiteral(" RETURNING ") + key(def) + u',' + selectList(def, all, fields);
}

void PgStore::keepWritten(const TableDef &def, const QList<Field> &fields, const pg::Rows &q)
{
    m_written = {def.name, q.value(0).toLongLong(), p().sent, p().stepsBegun, {}};
    m_written.values.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        m_written.values << pg::fromServer(fields[i], q.value(i + 1));
}

bool PgStore::deleteRow(const TableDef &def, qint64 k, int *changes)
{
    return run(QStringLiteral("DELETE FROM ") + quoteIdentifier(def.name) + byKey(def), {k}, changes);
}

bool PgStore::createTable(const TableDef &def)
{
    return p().write([&] {
        if (!p().createRegisterTable(def))
            return false;
        const bool pkIsCounter = def.primaryKey.size() == 1 && def.field(def.primaryKey.first())->isAutoIncrement();
        if (def.primaryKey.isEmpty() || pkIsCounter)
            return true;
        QStringList q;
        for (const QString &k : def.primaryKey)
            q << quoteIdentifier(k);
        return p().command(QStringLiteral("CREATE UNIQUE INDEX ") + quoteIdentifier(QStringLiteral("zelvar_pk_") + def.name)
                           + QStringLiteral(" ON ") + quoteIdentifier(def.name) + u'(' + q.join(u',') + u')');
    });
}

bool PgStore::dropTable(const QString &name)
{
    return p().write([&] {
        return p().command(QStringLiteral("DROP TABLE ") + quoteIdentifier(name))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ?"), {name})
            && run(QStringLiteral("DELETE FROM zelvar_tables WHERE name OPERATOR(pg_catalog.=) ?"), {name}) && p().catalogueChanged();
    });
}

bool PgStore::addField(const TableDef &def, const Field &f)
{
    return p().write([&] {
        return p().command(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" ADD COLUMN ")
                           + quoteIdentifier(f.name) + u' ' + pg::columnType(f))
            && run(QStringLiteral("INSERT INTO zelvar_fields(table_name, name, ord, type, size, required, "
                                  "allow_zero_length, attributes) VALUES (?, ?, (SELECT coalesce(pg_catalog.max(ord), -1) "
                                  "OPERATOR(pg_catalog.+) 1 FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ?), "
                                  "?, ?, ?, ?, ?)"),
                   {def.name, f.name, def.name, int(f.type), f.size, int(f.required), int(f.allowZeroLength),
                    f.attributes})
            && p().catalogueChanged();
    });
}

bool PgStore::dropField(const TableDef &def, const QString &field)
{
    // The server drops the indexes on the column with it.
    return p().write([&] {
        return p().command(QStringLiteral("ALTER TABLE ") + quoteIdentifier(def.name) + QStringLiteral(" DROP COLUMN ")
                           + quoteIdentifier(field))
            && run(QStringLiteral("DELETE FROM zelvar_fields WHERE table_name OPERATOR(pg_catalog.=) ? "
                               "AND name OPERATOR(pg_catalog.=) ?"),
                {def.name, field})
            && p().catalogueChanged();
    });
}

bool PgStore::ownTableExists(const QString &name, bool *exists)
{
    return p().ownTableExists(name, exists);
}

bool PgStore::ensureKeyIndex(const QString &table, const QString &indexName,
                             const QList<Database::IndexKey> &keys)
{
    if (indexName.isEmpty() || keys.isEmpty())
        return p().fail(QStringLiteral("An index needs a name and at least one field."));
    std::optional<TableDef> def = loadTable(table);
    QString target;
    if (def) {
        target = quoteIdentifier(def->name);
    } else {
        // Tables of ours outside the catalogue: their names are unquoted, so lower case.
        bool own = false;
        if (!table.startsWith(QLatin1StringView("Zelvar"), Qt::CaseInsensitive) || !ownTableExists(table, &own) || !own)
            return def.has_value();
        p().lastError.clear();
        QList<pg::Column> cols;
        if (!p().columnsOf(table.toLower(), &cols))
            return false;
        def = TableDef{table.toLower(), {}, {}};
        for (const pg::Column &c : std::as_const(cols)) {
            Field f;
            f.name = c.name;
            f.type = c.type == u"text" ? FieldType::Memo : FieldType::Long;
            def->fields << f;
        }
        target = def->name;
    }
    QStringList cols;
    for (const Database::IndexKey &k : keys) {
        const Field *f = def->field(k.field);
        if (!f)
            return p().fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(k.field, def->name));
        const QString col = quoteIdentifier(f->name);
        switch (k.form) {
        case Database::IndexKey::Plain: cols << col; break;
        case Database::IndexKey::IgnoringAsciiCase:
            // The folded order the server's text comparisons and orders use.
            if (!isTextType(f->type))
                return p().fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
            cols << u'(' + folded(col) + u')';
            break;
        case Database::IndexKey::YearOf:
            // Year ranges are ranges of the timestamp itself on the server.
            if (f->type != FieldType::Date)
                return p().fail(QStringLiteral("Field '%1' is not a date field.").arg(f->name));
            cols << col;
            break;
        }
    }
    // Searches look for the fold indexes again.
    p().foldIndexes.clear();
    p().translations.clear();
    return p().command(QStringLiteral("CREATE INDEX IF NOT EXISTS ")
                       + quoteIdentifier(QStringLiteral("zelvar_idx_") + def->name + u'_' + indexName)
                       + QStringLiteral(" ON ") + target + u'(' + cols.join(u',') + u')');
}

bool PgStore::ensureSubstringIndex(const QString &table, const QStringList &fields)
{
    const std::optional<TableDef> def = loadTable(table);
    if (!def)
        return false;
    pg::Rows q;
    if (!p().run(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_extension WHERE extname OPERATOR(pg_catalog.=) 'pg_trgm'), "
                                "EXISTS (SELECT 1 FROM pg_catalog.pg_available_extensions "
                                "WHERE name OPERATOR(pg_catalog.=) 'pg_trgm')"),
                 {}, &q)
        || !q.next())
        return false;
    const bool installed = q.value(0).toBool();
    if (!installed) {
        if (!q.value(1).toBool())
            return true;
        // A trusted extension: a database owner may add it; anyone else goes without.
        const bool added = p().write([&] {
            return p().command(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
        });
        if (!added) {
            p().lastError.clear();
            return true;
        }
    }
    for (const QString &name : fields) {
        const Field *f = def->field(name);
        if (!f)
            return p().fail(QStringLiteral("Field not found: '%1' in table '%2'.").arg(name, def->name));
        if (!isTextType(f->type))
            return p().fail(QStringLiteral("Field '%1' is not a text field.").arg(f->name));
        // The dialect's like patterns are regular expressions on the column itself.
        if (!p().command(QStringLiteral("CREATE INDEX IF NOT EXISTS ")
                         + quoteIdentifier(QStringLiteral("zelvar_trgm_") + def->name + u'_' + f->name)
                         + QStringLiteral(" ON ") + quoteIdentifier(def->name) + QStringLiteral(" USING gin (")
                         + quoteIdentifier(f->name) + QStringLiteral(" gin_trgm_ops)")))
            return false;
    }
    return true;
}

bool PgStore::query(const QString &sql, const QVariantList &params, std::vector<QVariantList> *rows,
                    bool held)
{
    return p().plainQuery(held ? sql + QStringLiteral(" FOR SHARE") : sql, params, rows);
}

std::unique_ptr<PgCursorRows> PgStore::openRows(const TranslatedStatement &t,
                                                const QList<std::pair<const Field *, bool>> &order)
{
    QList<Field> fields;
    const QString cols = selectList(t.table, t.columns, &fields);
    QStringList terms;
    for (const auto &[f, descending] : order)
        terms << orderTerm(*f, descending);
    if (order.isEmpty() && !t.orderBy.isEmpty())
        terms << t.orderBy;
    terms << key(t.table);
    QString sql = QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ") + quoteIdentifier(t.table.name);
    if (!t.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t.where;
    sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    QString error;
    std::unique_ptr<PgCursorRows> rows = PgCursorRows::open(m_location, sql, t.whereParams, std::move(fields), &error);
    if (!rows)
        p().fail(error);
    return rows;
}

} // namespace zelvar::engine::detail
