#pragma once
// One-shot questions about a database: is a key there, what is one field of
// the record with a given key. Nothing is kept between calls.

#include "util/DataSource.h"

#include <QString>
#include <QVariant>

namespace zelvar {

// A field value as the windows show it: null as the empty text, dates in the
// user's short form (formatUserDate, a time after a blank when there is
// one), Yes/No as True / False, numbers in the locale's notation without
// group separators.
QString valueAsText(const QVariant &value);

// Opens the file, seeks the key in the table's "primaryKey" index and closes
// the record set and the file again, found or not. True only when a record
// was found. A file, table or index that cannot be used gives false and the
// engine's text in *error (empty after a successful seek).
bool EsisteChiave(const QString &NomeDatabase, const QString &NomeTabella, const QString &Chiave,
                  QString *error = nullptr);

// The result field, as text, of the first record whose key field equals
// Valore. The key field's type decides the comparison: Text as text,
// Integer / Long / Double as a number; the value reaches the engine as a
// literal that it binds as a parameter. The empty text for a source that is
// neither a control nor a database, a control with no database open, a key
// field of another type (no query is run), a value that is not a plain
// decimal number (whole for Integer / Long) for a numeric key, no record,
// and a null result. Engine failures (a missing table or field) also give
// the empty text, with the engine's text in *error.
QString CercaValore(const lookup::DataRef &Origine, const QString &NomeTabella,
                    const QString &CampoChiave, const QString &CampoRisultato,
                    const QString &Valore, QString *error = nullptr);

} // namespace zelvar
