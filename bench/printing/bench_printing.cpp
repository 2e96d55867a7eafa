// Speed of printing:
//  1. a list of 10,000 rows (from a 20,000-row register, both directions)
//     read, selected, sorted and drawn into a PDF file;
//  2. on a 1,000,000-row register, the staging copy of the descriptions
//     ("update Zelvarino set AppoggioPerStampaNote = Descrizione") against
//     plain SQLite reading the whole table once.
//
// bench_printing [--list-rows N] [--big-rows N] [--dir D] [--keep-pdf FILE] [--skip-big]

#include "engine/Database.h"
#include "printing/ReportData.h"
#include "printing/ReportFormula.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportRun.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace zelvar;

namespace {

engine::TableDef registerTable()
{
    using engine::Field;
    using engine::FieldType;
    auto field = [](const char *name, FieldType t, int size, bool required, bool zeroLength = false, int attr = 0) {
        Field f;
        f.name = QLatin1String(name);
        f.type = t;
        f.size = size;
        f.required = required;
        f.allowZeroLength = zeroLength;
        f.attributes = attr;
        return f;
    };
    engine::TableDef def;
    def.name = QStringLiteral("Zelvarino");
    def.fields = {field("Autore", FieldType::Text, 30, true),
                  field("Destinatario", FieldType::Text, 60, true),
                  field("Data", FieldType::Date, 0, true),
                  field("Descrizione", FieldType::Memo, 0, false),
                  field("Tipo", FieldType::Text, 1, true),
                  field("EntrataUscita", FieldType::Text, 1, true),
                  field("Zelvarino", FieldType::Long, 0, false),
                  field("Indice", FieldType::Long, 0, false, false, engine::AutoIncrField),
                  field("Fax", FieldType::Boolean, 0, true),
                  field("AppoggioPerStampaNote", FieldType::Text, 255, false, true)};
    return def;
}

const char *const words[] = {"lettera", "sollecito", "pagamento", "fattura", "ordine", "consegna", "preventivo",
                             "contratto", "riunione", "verbale", "offerta", "reclamo", "garanzia", "spedizione",
                             "fornitura", "materiale", "ufficio", "pratica", "richiesta", "risposta"};
const char *const names[] = {"Rossi", "Bianchi", "Verdi", "Esposito", "Romano", "Colombo", "Ricci", "Marino",
                             "Greco", "Bruno", "Gallo", "Conti", "De Luca", "Mancini", "Costa"};

QString description(QRandomGenerator &rng, int chars)
{
    QString s;
    while (s.size() < chars) {
        if (!s.isEmpty())
            s += u' ';
        s += QLatin1String(words[rng.bounded(int(std::size(words)))]);
    }
    return s.left(chars);
}

// A register file of n rows in one transaction, through the engine's own
// connection: the table is made by the engine, the rows by plain inserts.
bool makeRegister(const QString &path, int n, int longEvery, QString *error)
{
    QFile::remove(path);
    auto db = engine::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), error);
    if (!db || !db->createTable(registerTable())) {
        if (db && error)
            *error = db->lastError();
        return false;
    }
    sqlite3 *h = db->handle();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO \"Zelvarino\"(\"Autore\",\"Destinatario\",\"Data\",\"Descrizione\",\"Tipo\","
                       "\"EntrataUscita\",\"Zelvarino\",\"Fax\") VALUES(?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    QRandomGenerator rng(42);
    const QDate start(1995, 1, 1);
    for (int i = 0; i < n; ++i) {
        const QByteArray autore = QByteArray(names[rng.bounded(int(std::size(names)))]);
        const QByteArray dest = QByteArray("Ditta ") + names[rng.bounded(int(std::size(names)))] + " S.r.l. "
            + QByteArray::number(rng.bounded(1000));
        const QByteArray date = start.addDays(i * 3650LL / n).toString(Qt::ISODate).toLatin1();
        const int len = longEvery > 0 && i % longEvery == 0 ? 300 + int(rng.bounded(700)) : 20 + int(rng.bounded(200));
        const QByteArray descr = description(rng, len).toUtf8();
        sqlite3_bind_text(st, 1, autore.constData(), int(autore.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, dest.constData(), int(dest.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, descr.constData(), int(descr.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, i % 3 == 0 ? "2" : "1", 1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, i % 2 == 0 ? "1" : "2", 1, SQLITE_STATIC);
        sqlite3_bind_int(st, 7, i / 2 + 1);
        sqlite3_bind_int(st, 8, i % 7 == 0);
        if (sqlite3_step(st) != SQLITE_DONE) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(h));
            sqlite3_finalize(st);
            return false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

double rawRead(const QString &path, qint64 *rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "SELECT * FROM \"Zelvarino\"", -1, &st, nullptr);
    qint64 n = 0, bytes = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            bytes += sqlite3_column_bytes(st, c);
        ++n;
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    *rows = n + (bytes == -1); // keep the reads
    return t.nsecsElapsed() / 1e9;
}

double staging(const QString &path, int *changed, bool *ok)
{
    QElapsedTimer t;
    t.start();
    auto db = engine::Database::open(path);
    *ok = db && db->execute(QString::fromLatin1(printing::ReportRun::StagingStatement), changed);
    if (!*ok)
        std::fprintf(stderr, "staging failed: %s\n", db ? qPrintable(db->lastError()) : "open");
    db.reset();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addOption({QStringLiteral("list-rows"), QStringLiteral("rows of the list"), QStringLiteral("n"), QStringLiteral("10000")});
    cl.addOption({QStringLiteral("big-rows"), QStringLiteral("rows of the big register"), QStringLiteral("n"), QStringLiteral("1000000")});
    cl.addOption({QStringLiteral("dir"), QStringLiteral("folder for the files"), QStringLiteral("dir")});
    cl.addOption({QStringLiteral("keep-pdf"), QStringLiteral("copy the list's PDF here"), QStringLiteral("file")});
    cl.addOption({QStringLiteral("skip-big"), QStringLiteral("only the list")});
    cl.process(app);

    QTemporaryDir tmp;
    const QString dir = cl.isSet(QStringLiteral("dir")) ? cl.value(QStringLiteral("dir")) : tmp.path();
    const QString templ = QStringLiteral(ZELVAR_SOURCE_DIR "/src/printing/templates/ElencoIn.rpt");
    QString error;

    // 1. The list.
    const int listRows = cl.value(QStringLiteral("list-rows")).toInt();
    const QString small = QDir(dir).filePath(QStringLiteral("list.mdb"));
    if (!makeRegister(small, listRows * 2, 25, &error)) {
        std::fprintf(stderr, "cannot make the register: %s\n", qPrintable(error));
        return 1;
    }
    const QString pdf = QDir(dir).filePath(QStringLiteral("list.pdf"));
    double bestPrepare = 1e9, bestRender = 1e9, bestTotal = 1e9;
    int pages = 0;
    size_t listed = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        const auto report = printing::prepareReport(templ, small, QStringLiteral(" {Zelvarino.data} in date(1990,1,1) to date(2010,12,31)"), &error);
        if (!report) {
            std::fprintf(stderr, "prepare failed: %s\n", qPrintable(error));
            return 1;
        }
        const double prepared = t.nsecsElapsed() / 1e9;
        QPdfWriter w(pdf);
        w.setResolution(300);
        w.setPageSize(QPageSize(QPageSize::A4));
        printing::ReportRenderer r(report->tpl, report->cells, QStringLiteral("11/06/2024"));
        if (!r.render(&w, &error)) {
            std::fprintf(stderr, "render failed: %s\n", qPrintable(error));
            return 1;
        }
        const double total = t.nsecsElapsed() / 1e9;
        bestPrepare = std::min(bestPrepare, prepared);
        bestRender = std::min(bestRender, total - prepared);
        bestTotal = std::min(bestTotal, total);
        pages = r.pageCount();
        listed = report->cells.size();
    }
    std::printf("list: %zu rows, %d pages, PDF %lld bytes\n", listed, pages, QFileInfo(pdf).size());
    std::printf("list: read+select+sort+format %.3f s, draw to PDF %.3f s, total %.3f s (best of 3; target < 2 s)\n",
                bestPrepare, bestRender, bestTotal);
    if (cl.isSet(QStringLiteral("keep-pdf"))) {
        QFile::remove(cl.value(QStringLiteral("keep-pdf")));
        QFile::copy(pdf, cl.value(QStringLiteral("keep-pdf")));
    }
    if (cl.isSet(QStringLiteral("skip-big")))
        return 0;

    // 2. The staging copy on a big register.
    const int bigRows = cl.value(QStringLiteral("big-rows")).toInt();
    const QString big = QDir(dir).filePath(QStringLiteral("big.mdb"));
    QElapsedTimer gen;
    gen.start();
    if (!makeRegister(big, bigRows, 50, &error)) {
        std::fprintf(stderr, "cannot make the big register: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("big register: %d rows made in %.1f s, file %lld MB\n", bigRows, gen.nsecsElapsed() / 1e9,
                QFileInfo(big).size() >> 20);
    qint64 n = 0;
    rawRead(big, &n); // warm the cache
    const double raw = rawRead(big, &n);
    std::printf("raw SQLite read of the table: %lld rows, %.3f s\n", n, raw);
    bool ok = false;
    int changed = 0;
    const double first = staging(big, &changed, &ok);
    if (!ok)
        return 1;
    std::printf("staging, first run (every copy written): %.3f s, %d rows changed, %.2fx raw read\n", first, changed,
                first / raw);
    double repeat = 1e9;
    for (int i = 0; i < 3; ++i) {
        repeat = std::min(repeat, staging(big, &changed, &ok));
        if (!ok)
            return 1;
    }
    std::printf("staging, repeat run (copies current): %.3f s, %d rows changed, %.2fx raw read (target <= 1.5x)\n",
                repeat, changed, repeat / raw);
    // A run after a few descriptions changed.
    {
        auto db = engine::Database::open(big);
        sqlite3_exec(db->handle(), "UPDATE \"Zelvarino\" SET \"Descrizione\" = 'cambiata' WHERE \"Indice\" % 10000 = 0",
                     nullptr, nullptr, nullptr);
    }
    const double few = staging(big, &changed, &ok);
    std::printf("staging after %d descriptions changed: %.3f s, %.2fx raw read\n", changed, few, few / raw);
    return 0;
}
