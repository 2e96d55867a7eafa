#pragma once
// The SQL of one back end for the pieces of a statement the query parser
// has checked (QueryTranslator.cpp): one emitter per back end, in its wing
// (sqlite/SqliteEmitter.cpp, server/PgEmitter.cpp). Names are quoted the
// same way on both; values always go out as parameters.

#include "engine/query/QueryTranslator.h"

namespace zelvar::engine::detail {

// A literal of the statement once checked against its field, in a form of
// no back end: texts QString, dates QDate, numbers qint64 or double, Yes/No bool.
struct Operand {
    const Field &field;
    QVariant value;
};

class Emitter
{
public:
    virtual ~Emitter() = default;
    // col op value, text compared ignoring case when fold is set; foldIndexed
    // as for like().
    virtual QString compare(const Operand &v, const QString &op, bool fold, QVariantList *params,
                            const std::function<bool()> &foldIndexed) const = 0;
    virtual QString between(const Operand &lo, const Operand &hi, QVariantList *params) const = 0;
    // foldIndexed, asked only where it matters: the field has the server's fold index.
    virtual QString like(const Field &f, const QString &pattern, QVariantList *params,
                         const std::function<bool()> &foldIndexed) const = 0;
    virtual QString orderBy(const Field &f, bool descending) const = 0;
    // "col = ?" for a value already in the file's stored form.
    virtual QString assign(const Field &f, const QVariant &stored, QVariantList *params) const = 0;
    virtual QString distinct(const QString &a, const QString &b) const = 0;
    virtual QString castToText(const QString &expr) const = 0;
    // The first n characters of a text.
    virtual QString leftChars(const QString &expr, int n) const = 0;
    // Whether a text is the empty one.
    virtual QString isEmptyText(const QString &expr) const = 0;
    virtual QString roundCurrency(const QString &expr) const = 0;
    virtual QString castToReal(const QString &expr) const = 0;
    // A back end whose engine keeps a trigram index (SubstringIndex): the
    // condition that a field's trigrams (one parameter) are in it, the
    // select of the keys whose rows meet the terms, and the condition that
    // a row's key is among a select's. Empty on a back end without one.
    virtual QString substringMatch(const Field &f) const = 0;
    virtual QString substringKeys(const QString &terms) const = 0;
    virtual QString keyIn(const QString &select) const = 0;
};

const Emitter &emitterFor(SqlDialect dialect);
// Each back end's own.
const Emitter &sqliteEmitter();
const Emitter &postgresEmitter();

} // namespace zelvar::engine::detail
