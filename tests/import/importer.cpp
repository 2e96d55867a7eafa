// zelvar_importer <register> <Access file>: imports the file's Table1 (the
// password file's layout) with the reader named by ZELVAR_TEST_READER and
// says "row N" on stdout for every row read, so that a test can kill it
// while its transaction is open.
#include "register/AccessImport.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace zelvar;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    AccessTable t;
    t.name = QStringLiteral("Table1");
    ImportMapping m;
    m.table = t.name;
    m[ImportField::Zelvarino].column = 0;
    m[ImportField::Autore].column = 1;
    m[ImportField::Destinatario].column = 1;
    m[ImportField::Data].fixed = QStringLiteral("2024-01-15");
    m[ImportField::Tipo].fixed = QStringLiteral("3");
    m[ImportField::EntrataUscita].fixed = QStringLiteral("1");
    ImportOptions o;
    o.reader.program = qEnvironmentVariable("ZELVAR_TEST_READER");
    o.progress = [](qint64 done, qint64) {
        std::printf("row %lld\n", static_cast<long long>(done));
        std::fflush(stdout);
        return true;
    };
    const ImportResult r = importAccessTable(args[1], args[2], m, o);
    return r.outcome == ImportOutcome::Imported ? 0 : 1;
}
