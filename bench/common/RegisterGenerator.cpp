/*
 * Makes up register rows from a seeded random generator and writes them to a new database file.
 * generateRows() produces the rows one by one and hands each to a callback; generateRegister()
 * supplies a callback that binds the row to one prepared INSERT and commits in batches. The random
 * helpers draw from the generator they are given, so the order of the draws is part of the result:
 * an added or moved draw changes what follows for the same seed.
 */
#include "RegisterGenerator.h"

#include "engine/Database.h"
#include "register/RegisterTable.h"

#include <QDate>
#include <QFile>

#include <sqlite3.h>

#include <map>

namespace zelvar::bench {

namespace {

const char *const surnames[] = {
    "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci", "Marino", "Greco",
    "Bruno", "Gallo", "Conti", "De Luca", "Mancini", "Costa", "Giordano", "Rizzo", "Lombardi", "Moretti",
    "Barbieri", "Fontana", "Santoro", "Mariani", "Rinaldi", "Caruso", "Ferrara", "Galli", "Martini", "Leone",
    "Longo", "Gentile", "Martinelli", "Vitale", "Lombardo", "Serra", "Coppola", "De Santis", "D'Angelo",
    "Marchetti", "Parisi", "Villa", "Conte", "Ferraro", "Ferri", "Fabbri", "Bianco", "Marini", "Grasso",
    "Valentini", "Messina", "Sala", "De Angelis", "Gatti", "Pellegrini", "Palumbo", "Sanna", "Farina", "Rossetti",
    "Rossini", "Rosso", "Cattaneo", "Morelli", "Amato", "Silvestri", "Mazza", "Testa", "Grassi", "Pellegrino",
    "Carbone", "Giuliani", "Benedetti", "Barone", "Rossetto", "Monti", "Guerra", "Orlando", "Negri", "Verdi"};
const char *const firstNames[] = {
    "Mario", "Giuseppe", "Luca", "Marco", "Andrea", "Francesco", "Alessandro", "Giovanni", "Paolo", "Stefano",
    "Roberto", "Antonio", "Davide", "Matteo", "Simone", "Lorenzo", "Anna", "Maria", "Giulia", "Francesca",
    "Chiara", "Sara", "Laura", "Elena", "Valentina", "Federica", "Silvia", "Alessandra", "Paola", "Martina",
    "Niccolò", "Nicolò", "Elisa", "Beatrice", "Noemi", "Ilaria", "Gabriele", "Tommaso", "Riccardo", "Pietro"};
const char *const firms[] = {
    "Ferramenta", "Studio Legale", "Farmacia", "Impresa Edile", "Tipografia", "Officina", "Banca", "Assicurazioni",
    "Commercialista", "Trasporti", "Forniture Ufficio", "Cartoleria", "Elettroforniture", "Idraulica", "Autoricambi"};
const char *const firmForms[] = {"S.r.l.", "S.p.A.", "S.n.c.", "& C.", "S.a.s."};
const char *const places[] = {"Comune di Roma", "Comune di Milano", "Regione Lazio", "Agenzia delle Entrate",
                              "INPS sede di Torino", "Camera di Commercio di Napoli", "Provincia di Bologna",
                              "Tribunale di Firenze", "Università di Padova", "ASL Roma 2"};
const char *const words[] = {
    "richiesta", "preventivo", "fattura", "ordine", "consegna", "pagamento", "sollecito", "contratto", "offerta",
    "documentazione", "allegato", "merce", "spedizione", "riferimento", "pratica", "protocollo", "scadenza",
    "rinnovo", "conferma", "appuntamento", "riunione", "verbale", "copia", "originale", "firmato", "relativo",
    "alla", "della", "del", "per", "con", "come", "da", "nostra", "vostra", "lettera", "fax", "del mese",
    "corrente", "precedente", "urgente", "cortese", "attenzione", "ufficio", "amministrazione", "tecnico",
    "commerciale", "magazzino", "cliente", "fornitore", "materiale", "lavori", "cantiere", "manutenzione",
    "assistenza", "garanzia", "reclamo", "risposta", "chiarimenti", "informazioni", "è", "già", "più", "però",
    "città", "qualità", "quantità", "n.", "2", "15", "30", "€", "IVA", "saldo", "acconto", "bonifico"};

// The array length is deduced, so a list can grow without a count to update; bounded(N) gives 0 to
// N - 1.
template<size_t N>
const char *pick(QRandomGenerator &rng, const char *const (&list)[N])
{
    return list[rng.bounded(quint32(N))];
}

} // namespace

QString randomPerson(QRandomGenerator &rng)
{
    return QString::fromUtf8(pick(rng, surnames)) + u' ' + QString::fromUtf8(pick(rng, firstNames));
}

QString randomAddressee(QRandomGenerator &rng)
{
    // 0 to 3 give a person (40%), 4 and 5 a public body (20%), 6 to 9 a firm (40%).
    const quint32 kind = rng.bounded(10u);
    if (kind < 4)
        return randomPerson(rng);
    if (kind < 6)
        return QString::fromUtf8(pick(rng, places));
    return QString::fromUtf8(pick(rng, firms)) + u' ' + QString::fromUtf8(pick(rng, surnames)) + u' '
        + QString::fromUtf8(pick(rng, firmForms));
}

QString randomDescription(QRandomGenerator &rng, int minChars, int maxChars)
{
    // bounded() leaves out its upper limit, so the + 1 makes maxChars reachable: 50 and 500 draw
    // from 0 to 450, giving 50 to 500. maxChars must not be below minChars.
    const int target = minChars + int(rng.bounded(quint32(maxChars - minChars + 1)));
    QString s;
    // The loop adds whole words and can run past the target, hence the spare room.
    s.reserve(target + 20);
    bool capital = true;
    while (s.size() < target) {
        QString w = QString::fromUtf8(pick(rng, words));
        if (capital)
            w[0] = w[0].toUpper();
        capital = false;
        if (!s.isEmpty())
            s += u' ';
        s += w;
        // About one word in twelve ends a sentence, and the next one then gets a capital.
        if (rng.bounded(12u) == 0) {
            s += u'.';
            capital = true;
        }
    }
    // Cuts the last word short to hit the exact length. The fallback serves a target of 0, where
    // the loop adds nothing.
    s.truncate(target);
    return s.trimmed().isEmpty() ? QStringLiteral("Lettera") : s;
}

bool generateRows(const RegisterGeneratorOptions &o, const std::function<bool(const GeneratedRow &)> &row)
{
    QRandomGenerator rng(o.seed);
    // A small staff writes and receives; the addressees vary widely.
    QStringList staff;
    for (int i = 0; i < 60; ++i)
        staff << randomPerson(rng);
    const QDate first(o.firstYear, 1, 1);
    // Counts the days up to 1 January after the last year: 1999 with 25 years gives 9131. Row i
    // falls on day i * days / rows, so with 1,000,000 rows the last one gets day 9130, which is 31
    // December 2023, and no row goes beyond the period.
    const qint64 days = first.daysTo(QDate(o.firstYear + o.years, 1, 1));
    std::map<std::pair<int, int>, int> numbers; // (year, direction) -> last number
    GeneratedRow r;
    for (qint64 i = 0; i < o.rows; ++i) {
        // Rows are entered in date order, as an office registers its mail.
        r.data = first.addDays(i * days / o.rows);
        // 0 to 54 is outgoing, so about 55% of the rows are.
        r.direction = rng.bounded(100u) < 55 ? 2 : 1;
        // A missing key starts at 0, so the first row of each year and direction gets number 1 and
        // the count restarts with a new year.
        r.number = ++numbers[{r.data.year(), r.direction}];
        r.autore = staff[int(rng.bounded(quint32(staff.size())))];
        r.destinatario = randomAddressee(rng);
        r.descrizione = randomDescription(rng, o.minDescription, o.maxDescription);
        const quint32 t = rng.bounded(10u);
        // 0 to 5 give "1" (60%), 6 to 8 "2" (30%) and 9 "3" (10%).
        r.tipo = t < 6 ? QStringLiteral("1") : t < 9 ? QStringLiteral("2") : QStringLiteral("3");
        // Only incoming rows can be faxes, about one in four. The draw is skipped for outgoing
        // rows, so swapping the two conditions would change the rows that follow.
        r.fax = r.direction == 1 && rng.bounded(4u) == 0;
        if (!row(r))
            return false;
    }
    return true;
}

bool generateRegister(const QString &path, const RegisterGeneratorOptions &o, QString *error)
{
    QString err;
    auto db = engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &err);
    if (!db || !CreaZelvarino(*db)) {
        // Without a database the reason is in err; if creating the table failed, the open database
        // holds it.
        if (error)
            *error = db ? db->lastError() : err;
        return false;
    }
    sqlite3 *h = db->handle();
    // Only while generating: the file is thrown away if this run dies.
    sqlite3_exec(h, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    // A negative size is in KiB, so this is a cache of 128 MiB.
    sqlite3_exec(h, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    const char *sql = "INSERT INTO \"Zelvarino\"(\"Autore\", \"Destinatario\", \"Data\", \"Descrizione\", \"Tipo\", "
                      "\"EntrataUscita\", \"Zelvarino\", \"Fax\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(h));
        return false;
    }
    const auto bindText = [&](int i, const QString &s) {
        const QByteArray u = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is gone before
        // the statement is stepped.
        sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    };
    qint64 i = 0;
    bool ok = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
        && generateRows(o, [&](const GeneratedRow &r) {
               bindText(1, r.autore);
               bindText(2, r.destinatario);
               // Stored as ISO text such as 1999-01-01, whose text order is also date order.
               bindText(3, r.data.toString(u"yyyy-MM-dd"));
               bindText(4, r.descrizione);
               bindText(5, r.tipo);
               // The direction is bound as the text "1" or "2", while the number and the fax flag
               // are bound as integers.
               bindText(6, QString::number(r.direction));
               sqlite3_bind_int64(st, 7, r.number);
               sqlite3_bind_int(st, 8, r.fax ? 1 : 0);
               bool stepped = sqlite3_step(st) == SQLITE_DONE;
               // The statement has to be reset before the next row's values can be bound to it.
               sqlite3_reset(st);
               // Commits after every 200,000 stored rows and begins the next transaction at once,
               // so the final COMMIT below has one to close. With 1,000,000 rows this happens five
               // times and the last transaction is empty.
               if (stepped && ++i % 200000 == 0)
                   stepped = sqlite3_exec(h, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
               return stepped;
           });
    // The message is read before the ROLLBACK, which would replace it with its own result.
    if (!ok && error)
        *error = QString::fromUtf8(sqlite3_errmsg(h));
    // Finalized before the close, since an outstanding statement keeps SQLite from closing the
    // connection fully.
    sqlite3_finalize(st);
    if (ok)
        ok = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    else
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(h, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    db->close();
    // The benchmark programs reuse a file that already exists, so a partly filled one left here
    // would be measured as if complete. The database is closed first so that the file is no longer
    // in use.
    if (!ok)
        QFile::remove(path);
    return ok;
}

std::vector<qint64> rawKeys(sqlite3 *h)
{
    std::vector<qint64> keys;
    sqlite3_stmt *st = nullptr;
    // Without ORDER BY SQLite chooses the scan, possibly over an index, so callers cannot count on
    // ascending keys.
    sqlite3_prepare_v2(h, "SELECT rowid FROM \"Zelvarino\"", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return keys;
}

} // namespace zelvar::bench
