// The selection as a list on a large register, against the raw SQLite C API
// doing the same work on the same file in the same run.
//
//   bench_selection [--rows N] [--dir DIR] [--runs R]
//
// - opening the list beside the main window on the whole register as the
//   selection, until its first screen is painted, vs raw SQLite reading the
//   selection's keys and the rows of one screen;
// - scrolling the list to its end, until the last screen is painted (rows
//   not read before), vs raw SQLite reading the rows of one screen by key;
// - sorting the list by author (no target; for the record).
#include "BenchArgs.h"
#include "BenchTiming.h"
#include "RegisterGenerator.h"

#include "platform/RecordNavigator.h"
#include "register/SelectionModel.h"
#include "app/SelectionWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace zelvar;

namespace {

void row(const char *what, const bench::Timing &ours, double raw, double limitMs)
{
    std::printf("%-44s %9.2f ms (best %8.2f) %9.2f ms raw  %s %.0f ms\n", what, ours.median, ours.best, raw,
                ours.median < limitMs ? "under" : "OVER", limitMs);
}

// Raw SQLite: the rows of one screen by key.
double rawScreen(sqlite3 *h, const std::vector<qint64> &keys, size_t first, int rows)
{
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT Zelvarino, Data, EntrataUscita, Tipo, Autore, Destinatario, Fax, Descrizione "
                       "FROM Zelvarino WHERE rowid = ?",
                       -1, &s, nullptr);
    double sink = 0;
    for (size_t i = first; i < std::min(keys.size(), first + size_t(rows)); ++i) {
        sqlite3_bind_int64(s, 1, keys[i]);
        if (sqlite3_step(s) == SQLITE_ROW)
            sink += sqlite3_column_bytes(s, 7) + sqlite3_column_bytes(s, 4);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return sink;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::BenchArgs args(app.arguments());
    const qint64 rows = args.number(QStringLiteral("--rows"), 1000000);
    const QString dir = args.text(QStringLiteral("--dir"), QDir::tempPath());
    const int runs = args.runs(7);
    const QString path = dir + QStringLiteral("/zelvar-bench-register-%1.mdb").arg(rows);
    if (!QFile::exists(path)) {
        std::printf("generating %lld rows into %s ...\n", static_cast<long long>(rows), qPrintable(path));
        bench::RegisterGeneratorOptions o;
        o.rows = rows;
        QString error;
        if (!bench::generateRegister(path, o, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    QWidget main;
    main.resize(510, 400);
    main.show();
    platform::RecordNavigator nav(&main);
    nav.setDatabaseName(path);
    nav.setRecordSource(QStringLiteral("Zelvarino"));
    const bench::Timing refresh = bench::timeMs(3, [&] { nav.refresh(); });
    const int count = nav.recordset() ? nav.recordset()->recordCount() : 0;
    if (count != rows) {
        std::fprintf(stderr, "the selection has %d rows, not %lld: %s\n", count, static_cast<long long>(rows),
                     qPrintable(nav.lastError()));
        return 1;
    }

    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);

    SelectionWindow *list = nullptr;
    const auto paint = [&] {
        list->grdSelezione()->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    double sink = 0;
    std::vector<double> openRaw, scrollRaw;
    const bench::Timing open = bench::timeMs(runs, [&] {
        delete list;
        list = SelectionWindow::Mostra(&main, &nav);
        paint();
    });
    const int screen = list->grdSelezione()->viewport()->height() / list->grdSelezione()->verticalHeader()->defaultSectionSize() + 1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const std::vector<qint64> keys = bench::rawKeys(h);
        sink += rawScreen(h, keys, 0, screen);
        openRaw.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    const std::vector<qint64> &keys = list->model()->rows()->keys();
    std::vector<double> scrollMs;
    for (int i = 0; i < runs; ++i) {
        list->grdSelezione()->scrollToTop();
        paint();
        list->model()->refreshRows(); // nothing read before
        QElapsedTimer t;
        t.start();
        list->grdSelezione()->scrollToBottom();
        paint();
        scrollMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        sink += rawScreen(h, keys, keys.size() - size_t(screen), screen);
        scrollRaw.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const bool atEnd = list->grdSelezione()->verticalScrollBar()->value() == list->grdSelezione()->verticalScrollBar()->maximum();
    const QModelIndex last = list->model()->index(count - 1, SelectionModel::Autore);
    const bool lastShown = list->grdSelezione()->viewport()->rect().intersects(list->grdSelezione()->visualRect(last));

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::sort(scrollMs.begin(), scrollMs.end());
    const bench::Timing scroll{scrollMs.front(), scrollMs[scrollMs.size() / 2]};

    const bench::Timing sort = bench::timeMs(1, [&] {
        list->grdSelezione()->sortByColumn(SelectionModel::Autore, Qt::AscendingOrder);
        paint();
    });

    std::printf("register of %d rows, the whole register as the selection, %d rows a screen, median of %d runs\n",
                count, screen, runs);
    std::printf("%-44s %9.2f ms (best %8.2f)\n", "main window's selection opened (its keys)", refresh.median,
                refresh.best);
    row("list opened, first screen painted", open, median(openRaw), 100);
    row("list scrolled to its end, last screen painted", scroll, median(scrollRaw), 100);
    std::printf("%-44s %9.2f ms\n", "list sorted by author (no target)", sort.median);
    std::printf("scrolled to the end: %s, last row on screen: %s (%g)\n", atEnd ? "yes" : "NO",
                lastShown ? "yes" : "NO", sink > 0 ? 1.0 : 0.0);
    delete list;
    sqlite3_close(h);
    return atEnd && lastShown ? 0 : 1;
}
