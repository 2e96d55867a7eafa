#include "register/ServerCopy.h"

#include "engine/OwnTables.h"
#include "engine/PgConnection.h"
#include "register/Proof.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"

#include <QCryptographicHash>
#include <QVariantMap>

namespace zelvar {

using engine::Field;
using engine::FieldType;
using engine::TableDef;

namespace {

// Rows read back from the server per query: memory stays small on a large
// register, and the file's keys cut the table into these slices.
constexpr qint64 SliceRows = 5000;
constexpr qint64 ProgressEvery = 250;
// Rows handed to the server at once; the connection splits them into statements.
constexpr qsizetype RowsPerBatch = 1000;
// Rows of our own tables read per query, on either side.
constexpr int ProofSliceRows = 2000;

QByteArray canonical(const Field &f, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QByteArrayLiteral("N");
    switch (f.type) {
    case FieldType::Boolean:
        return v.toBool() ? QByteArrayLiteral("B1") : QByteArrayLiteral("B0");
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return "I" + QByteArray::number(v.toLongLong());
    case FieldType::Currency:
    case FieldType::Single:
    case FieldType::Double:
        return "F" + QByteArray::number(v.toDouble(), 'g', 17);
    case FieldType::Date:
        // A date alone and the same date at midnight are one value.
        if (v.typeId() == QMetaType::QDate)
            return "D" + v.toDate().toString(Qt::ISODate).toLatin1();
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (dt.time() == QTime(0, 0))
                return "D" + dt.date().toString(Qt::ISODate).toLatin1();
            return "T" + dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
        }
        break;
    case FieldType::Text:
    case FieldType::Memo:
        break;
    }
    const QByteArray s = v.toString().toUtf8();
    return "S" + QByteArray::number(s.size()) + ':' + s;
}

// "Autore, Destinatario, ..." in the order of the fields.
QString fieldList(const TableDef &def)
{
    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    return names.join(QStringLiteral(", "));
}

const Field *counterOf(const TableDef &def)
{
    for (const Field &f : def.fields)
        if (f.isAutoIncrement())
            return &f;
    return nullptr;
}

// One slice of one of our tables in key order: keys after `after`, at most limit rows.
using SliceQuery = std::function<bool(const TableDef &def, std::optional<qint64> after, int limit,
                                      std::vector<QVariantList> *rows)>;
// One slice of a table's rows, as read, in key order.
using SliceSink = std::function<bool(const TableDef &def, const std::vector<QVariantList> &rows)>;

// Our tables' rows on one side, each table read in slices of its key and
// summed; a table that is not there counts as empty. sink sees each slice.
bool sumProofRows(const SliceQuery &query, const std::function<bool(const QString &, bool *)> &exists,
                  qint64 *rows, QByteArray *sum, const SliceSink &sink = {})
{
    QCryptographicHash all(QCryptographicHash::Sha256);
    *rows = 0;
    for (const TableDef &def : engine::ownTableDefs()) {
        RowChecksum tableSum(def);
        bool there = false;
        if (!exists(def.name, &there))
            return false;
        std::optional<qint64> last;
        while (there) {
            std::vector<QVariantList> slice;
            if (!query(def, last, ProofSliceRows, &slice))
                return false;
            for (const QVariantList &row : slice)
                tableSum.addRow(row);
            if (!slice.empty() && sink && !sink(def, slice))
                return false;
            if (slice.size() < size_t(ProofSliceRows))
                break;
            last = slice.back().value(0).toLongLong();
        }
        all.addData(def.name.toUtf8());
        all.addData(QByteArray(QByteArray::number(tableSum.rows()) + ':'));
        all.addData(tableSum.result());
        *rows += tableSum.rows();
    }
    *sum = all.result();
    return true;
}

} // namespace

bool checksumServerProofRows(engine::PgConnection &server, qint64 *rows, QByteArray *sum, QString *error)
{
    const bool ok = sumProofRows(
        [&](const TableDef &def, std::optional<qint64> after, int limit, std::vector<QVariantList> *out) {
            return engine::readRowsInKeyOrder(server, def, after, limit, out);
        },
        [&](const QString &name, bool *exists) { return server.hasOwnTable(name, exists); }, rows, sum);
    if (!ok && error)
        *error = server.lastError();
    return ok;
}

struct RowChecksum::Private {
    TableDef def;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 rows = 0;
};

RowChecksum::RowChecksum(const TableDef &def) : d(std::make_unique<Private>())
{
    d->def = def;
}

RowChecksum::~RowChecksum() = default;

void RowChecksum::addRow(const QVariantList &row)
{
    for (qsizetype i = 0; i < d->def.fields.size(); ++i) {
        d->hash.addData(canonical(d->def.fields.at(i), row.value(i)));
        d->hash.addData(QByteArrayView("\x1f", 1));
    }
    d->hash.addData(QByteArrayView("\x1e", 1));
    ++d->rows;
}

qint64 RowChecksum::rows() const
{
    return d->rows;
}

QByteArray RowChecksum::result() const
{
    return d->hash.result();
}

bool checksumServerRows(engine::PgConnection &server, const QList<qint64> &cuts, RowChecksum *sum, QString *error,
                        const ServerCopyProgress &progress, qint64 total, bool *cancelled)
{
    const TableDef def = zelvarinoTableDef();
    const QString key = counterOf(def)->name;
    const QString select = QStringLiteral("select ") + fieldList(def) + QStringLiteral(" from ") + def.name;
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        QStringList where;
        if (i > 0)
            where << QStringLiteral("%1 > %2").arg(key).arg(cuts[i - 1]);
        if (i < cuts.size())
            where << QStringLiteral("%1 <= %2").arg(key).arg(cuts[i]);
        const QString query
            = where.isEmpty() ? select : select + QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
        QList<QVariantList> rows;
        if (!server.select(query, &rows)) {
            *error = server.lastError();
            return false;
        }
        for (const QVariantList &row : std::as_const(rows))
            sum->addRow(row);
        if (progress && !progress(1, sum->rows(), total)) {
            if (cancelled)
                *cancelled = true;
            return false;
        }
    }
    return true;
}

ServerCopyResult copyRegisterToServer(const QString &filePath, const QString &uri, const ServerCopyProgress &progress)
{
    ServerCopyResult r;
    const auto failed = [&](const QString &why) {
        r.outcome = ServerCopyResult::Outcome::Failed;
        r.error = why;
        return r;
    };
    QString err;
    std::unique_ptr<engine::Database> file = engine::Database::open(filePath, &err);
    if (!file)
        return failed(err);
    file->setStatementDeadlineMs(engine::Database::LongWorkDeadlineMs);
    const QString table = RegisterTableName;
    if (!file->hasTable(table, Qt::CaseSensitive))
        return failed(text(103));
    const std::optional<TableDef> fileDef = file->tableDef(table);
    const TableDef def = zelvarinoTableDef();
    // The server register gets the table of today's files: a file of another
    // layout is started once first, which brings it up to date.
    QList<int> columns;
    if (!fileDef)
        return failed(file->lastError());
    for (const Field &f : def.fields) {
        const int at = fileDef->indexOf(f.name, Qt::CaseSensitive);
        if (at < 0 || fileDef->fields.at(at).type != f.type)
            return failed(text(417).arg(f.name));
        columns << at;
    }
    if (fileDef->fields.size() != def.fields.size())
        return failed(text(417).arg(table));
    qint64 total = 0;
    {
        std::unique_ptr<engine::Recordset> keys = file->openRecordset(table, engine::RecordsetType::Snapshot);
        if (!keys)
            return failed(file->lastError());
        total = keys->recordCount();
    }

    std::unique_ptr<engine::PgConnection> server = engine::PgConnection::open(uri, &err);
    if (!server)
        return failed(err);
    if (!server->beginWrite())
        return failed(server->lastError());
    // From here every way out rolls the transaction back: nothing stays on the server.
    const auto undone = [&](ServerCopyResult::Outcome outcome, const QString &why) {
        server->rollback();
        r.outcome = outcome;
        r.error = why;
        return r;
    };
    const QString locale = file->locale().isEmpty() ? QString(RegisterLocale) : file->locale();
    if (!server->ensureRegister(def, locale))
        return undone(ServerCopyResult::Outcome::Failed, server->lastError());
    const QString key = counterOf(def)->name;
    std::optional<QVariant> anyRow;
    if (!server->lastValueOf(QStringLiteral("select %1 from %2 order by %1").arg(key, table), &anyRow))
        return undone(ServerCopyResult::Outcome::Failed, server->lastError());
    if (anyRow)
        return undone(ServerCopyResult::Outcome::Failed, text(429));

    std::unique_ptr<engine::Cursor> cursor = file->openCursor(table, {{key, false}});
    if (!cursor)
        return undone(ServerCopyResult::Outcome::Failed, file->lastError());
    RowChecksum fileSum(def);
    QList<qint64> cuts;
    const int keyAt = def.indexOf(key, Qt::CaseSensitive);
    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    QList<QVariantList> batch;
    batch.reserve(RowsPerBatch);
    qint64 sent = 0;
    const auto flush = [&] {
        if (!server->insertMany(table, names, batch))
            return false;
        sent += batch.size();
        batch.clear();
        return true;
    };
    while (cursor->next()) {
        QVariantList row;
        row.reserve(def.fields.size());
        for (qsizetype i = 0; i < def.fields.size(); ++i)
            row << cursor->value(columns[i]);
        fileSum.addRow(row);
        if (fileSum.rows() % SliceRows == 0)
            cuts << row[keyAt].toLongLong();
        batch << std::move(row);
        if (batch.size() == RowsPerBatch && !flush())
            return undone(ServerCopyResult::Outcome::Failed, server->lastError());
        if (progress && fileSum.rows() % ProgressEvery == 0 && !progress(0, sent, total))
            return undone(ServerCopyResult::Outcome::Cancelled, QString());
    }
    if (!cursor->lastError().isEmpty())
        return undone(ServerCopyResult::Outcome::Failed, cursor->lastError());
    cursor.reset();
    if (!batch.isEmpty() && !flush())
        return undone(ServerCopyResult::Outcome::Failed, server->lastError());
    if (progress && !progress(0, fileSum.rows(), total))
        return undone(ServerCopyResult::Outcome::Cancelled, QString());

    // The register's history and fingerprints come along in the same transaction.
    if (!ensureProofTables(*server, &err))
        return undone(ServerCopyResult::Outcome::Failed, err);
    // History left by entries deleted on the server is another register's.
    for (const TableDef &t : engine::ownTableDefs()) {
        bool any = false;
        if (!engine::hasRows(*server, t, &any))
            return undone(ServerCopyResult::Outcome::Failed, server->lastError());
        if (any)
            return undone(ServerCopyResult::Outcome::Failed, text(429));
    }
    qint64 fileProofRows = 0;
    QByteArray fileProofSum;
    bool proofCopied = sumProofRows(
        [&](const TableDef &t, std::optional<qint64> after, int limit, std::vector<QVariantList> *out) {
            return engine::readRowsInKeyOrder(*file, t, after, limit, out) || (err = file->lastError(), false);
        },
        [&](const QString &name, bool *exists) {
            return file->hasOwnTable(name, exists) || (err = file->lastError(), false);
        },
        &fileProofRows, &fileProofSum,
        [&](const TableDef &t, const std::vector<QVariantList> &rows) {
            return engine::insertRows(*server, t, rows) || (err = server->lastError(), false);
        });
    if (!proofCopied || !engine::moveHistoryCounterPastRows(*server, &err))
        return undone(ServerCopyResult::Outcome::Failed, err);
    file->close();

    // What the server now holds, read back the way any desk reads it, before
    // anything is committed.
    RowChecksum serverSum(def);
    bool cancelled = false;
    if (!checksumServerRows(*server, cuts, &serverSum, &err, progress, fileSum.rows(), &cancelled))
        return undone(cancelled ? ServerCopyResult::Outcome::Cancelled : ServerCopyResult::Outcome::Failed,
                      cancelled ? QString() : err);
    if (serverSum.rows() != fileSum.rows() || serverSum.result() != fileSum.result())
        return undone(ServerCopyResult::Outcome::Failed,
                      text(414).arg(serverSum.rows()).arg(fileSum.rows()));
    qint64 serverProofRows = 0;
    QByteArray serverProofSum;
    if (!checksumServerProofRows(*server, &serverProofRows, &serverProofSum, &err))
        return undone(ServerCopyResult::Outcome::Failed, err);
    if (serverProofRows != fileProofRows || serverProofSum != fileProofSum)
        return undone(ServerCopyResult::Outcome::Failed, text(414).arg(serverProofRows).arg(fileProofRows));
    if (!server->commit())
        return failed(server->lastError());
    r.outcome = ServerCopyResult::Outcome::Copied;
    r.rows = fileSum.rows();
    r.checksum = fileSum.result();
    r.proofRows = fileProofRows;
    r.proofChecksum = fileProofSum;
    return r;
}

} // namespace zelvar
