// Test helper: a desk that takes the next number of a series on a server
// register, stores its entry and then hangs before committing, until it is
// killed. Usage: zelvar_pgholder <uri> <direction> <year>
#include "engine/server/PgConnection.h"

#include "register/Register.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    QString error;
    auto c = zelvar::engine::PgConnection::open(args[1], &error);
    const QString eu = args[2];
    const int year = args[3].toInt();
    std::optional<QVariant> last;
    if (!c || !c->beginWrite() || !c->lockSeries(eu, year)
        || !c->lastValueOf(zelvar::numberingQuery(true, true, year, eu), &last)) {
        std::fprintf(stderr, "%s\n", qPrintable(c ? c->lastError() : error));
        return 1;
    }
    const qint64 number = (last && !last->isNull() ? last->toLongLong() : 0) + 1;
    const QVariantMap entry = {{QStringLiteral("Autore"), QStringLiteral("Killed")},
                               {QStringLiteral("Destinatario"), QStringLiteral("Ufficio")},
                               {QStringLiteral("Data"), QDate(year, 6, 1)},
                               {QStringLiteral("Tipo"), QStringLiteral("1")},
                               {QStringLiteral("EntrataUscita"), eu},
                               {QStringLiteral("Zelvarino"), number},
                               {QStringLiteral("Fax"), false}};
    if (!c->insert(QStringLiteral("Zelvarino"), entry)) {
        std::fprintf(stderr, "%s\n", qPrintable(c->lastError()));
        return 1;
    }
    std::printf("holding %lld\n", static_cast<long long>(number));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
