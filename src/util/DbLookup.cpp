/*
 * Answers single questions against a database and shapes field values into display text. One path
 * opens a database file by name, converts the key text to the key field's type, seeks it in an
 * index and closes what it opened. The other works on a database the caller already has open,
 * turns the value into a query literal and reads the first column of the first record. Both clear
 * the caller's error text first, and a value that cannot belong to the key's type ends the lookup
 * as not found, with no error text.
 */
#include "util/DbLookup.h"

#include "engine/Database.h"
#include "util/Dates.h"

#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace zelvar {

using engine::Database;
using engine::FieldType;
using engine::RecordsetType;

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Keeps a failure recognisable by its text: callers tell it from a plain "not found" by a
// non-empty error.
QString orUnknown(const QString &engineText)
{
    return engineText.isEmpty() ? QStringLiteral("Unknown database error") : engineText;
}

// A plain decimal number (optional sign, digits, optional point and digits)
// in the form the query language writes numbers, or nullopt.
std::optional<QString> numberLiteral(const QString &value, bool whole)
{
    // Both digit groups may be empty, so "5." and ".5" match; a lone sign or point matches too and
    // is turned away by the check on the two parts below.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QString v = value.trimmed();
    const QRegularExpressionMatch m = re.match(v);
    if (!m.hasMatch())
        return std::nullopt;
    QString intPart = m.captured(2);
    QString frac = m.captured(3);
    if (intPart.isEmpty() && frac.isEmpty())
        return std::nullopt;
    // Trailing zeros go before the whole-number test, so "12.0" is accepted for an integer field
    // as 12 while "12.5" is refused. With the leading zeros cut as well, " +007.50 " comes out as
    // 7.5.
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (whole && !frac.isEmpty())
        return std::nullopt;
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    // Any number of 18 digits fits a signed 64-bit integer; some of 19 digits do not. Leading
    // zeros are already gone and do not count.
    if (whole && intPart.size() > 18)
        return std::nullopt;
    const QString sign = m.captured(1) == u"-" ? QStringLiteral("-") : QString();
    if (frac.isEmpty())
        return QString(sign + intPart);
    return QString(sign + intPart + u'.' + frac);
}

QString quotedText(const QString &value)
{
    QString v = value;
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

// The key value in the form the key field stores, for the seek.
QVariant keyForField(const engine::Field *field, const QString &key, bool *usable)
{
    *usable = true;
    if (!field)
        return key;
    // Integer fields are handled first, so their keys stay exact 64-bit integers instead of
    // passing through a double.
    if (engine::isIntegerType(field->type)) {
        bool ok = false;
        const qint64 v = key.trimmed().toLongLong(&ok);
        *usable = ok;
        return v;
    }
    if (engine::isNumericType(field->type)) {
        bool ok = false;
        const double v = key.trimmed().toDouble(&ok);
        *usable = ok;
        return v;
    }
    // Unlike the numeric cases, the text is not trimmed here, so a date with blanks around it is
    // unusable as a key.
    if (field->type == FieldType::Date) {
        const std::optional<QDate> d = parseUserDate(key);
        *usable = d.has_value();
        return d ? QVariant(*d) : QVariant();
    }
    return key;
}

} // namespace

QString valueAsText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return formatUserDate(value.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const QString d = formatUserDate(dt.date());
        if (dt.time() == QTime(0, 0))
            return d;
        return d + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Works on a copy of the default locale, so dropping the group separator affects nothing
        // else. With 15 significant digits, 0.1 + 0.2 shows as 0.3, with the locale's decimal
        // sign.
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(value.toDouble(), 'g', 15);
    }
    default:
        return value.toString();
    }
}

bool EsisteChiave(const QString &NomeDatabase, const QString &NomeTabella, const QString &Chiave,
                  QString *error)
{
    setError(error, {});
    QString openError;
    // Its own handle: the caller names the database, not an open one.
    std::unique_ptr<Database> db = Database::open(NomeDatabase, &openError);
    if (!db) {
        setError(error, orUnknown(openError));
        return false;
    }
    std::unique_ptr<engine::Recordset> rs = db->openRecordset(NomeTabella, RecordsetType::Table);
    if (!rs) {
        setError(error, orUnknown(db->lastError()));
        db->close();
        return false;
    }

    bool found = false;
    if (!rs->setIndex(QStringLiteral("primaryKey"))) {
        setError(error, orUnknown(rs->lastError()));
    } else {
        const engine::TableDef &def = rs->tableDef();
        // Only the first field of the primary key decides the conversion, and the seek passes one
        // value. With no known key field the text is sought as it stands.
        const engine::Field *keyField =
            def.primaryKey.isEmpty() ? nullptr : def.field(def.primaryKey.first());
        bool usable = true;
        const QVariant key = keyForField(keyField, Chiave, &usable);
        // A text that is no value of the key's type cannot be a key.
        if (usable) {
            if (rs->seek(QStringLiteral("="), QVariantList{key}))
                found = !rs->noMatch();
            else if (!rs->lastError().isEmpty())
                setError(error, rs->lastError());
        }
    }
    rs->close();
    db->close();
    return found;
}

QString CercaValore(const lookup::DataRef &Origine, const QString &NomeTabella,
                    const QString &CampoChiave, const QString &CampoRisultato,
                    const QString &Valore, QString *error)
{
    setError(error, {});
    Database *db = nullptr;
    if (Origine.isControl())
        db = Origine.control()->database();
    else if (Origine.isDatabase())
        db = Origine.database();
    // A source without an open database is not reported as an error: the result and the error text
    // are both empty.
    if (!db || !db->isOpen())
        return {};

    const std::optional<engine::TableDef> def = db->tableDef(NomeTabella);
    if (!def) {
        setError(error, QStringLiteral("Table not found: ") + NomeTabella);
        return {};
    }
    const engine::Field *key = def->field(CampoChiave);
    if (!key) {
        setError(error, QStringLiteral("Field not found: ") + CampoChiave);
        return {};
    }

    QString literal;
    switch (key->type) {
    case FieldType::Text:
        literal = quotedText(Valore);
        break;
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Double: {
        const std::optional<QString> n = numberLiteral(Valore, key->type != FieldType::Double);
        if (!n)
            return {};
        literal = *n;
        break;
    }
    default:
        return {};
    }

    const QString query = QStringLiteral("select ") + CampoRisultato + QStringLiteral(" from ") +
                          NomeTabella + QStringLiteral(" where ") + CampoChiave +
                          QStringLiteral(" = ") + literal;
    std::unique_ptr<engine::Recordset> rs = db->openRecordset(query, RecordsetType::Snapshot);
    if (!rs) {
        setError(error, orUnknown(db->lastError()));
        return {};
    }
    QString result;
    // An empty result can mean no record or a null field; the caller cannot tell them apart. Only
    // the record set is closed below, since the database belongs to the caller.
    if (!rs->eof())
        result = valueAsText(rs->value(0));
    rs->close();
    return result;
}

} // namespace zelvar
