// Test helper: keeps writing to a register file, two entries a transaction,
// as another workstation would, and says after every commit how many
// transactions are on disk. Usage: zelvar_backupwriter <file> <transactions>
#include "HelperProgram.h"

#include <QDate>

#include <cstdio>

using zelvar::testing::helperFailed;

int main(int argc, char **argv)
{
    return zelvar::testing::runHelper(argc, argv, [](zelvar::engine::Database &db, const QStringList &args) {
        auto rs = db.openRecordset(QStringLiteral("Zelvarino"));
        if (!rs)
            return 1;
        const int n = args[2].toInt();
        for (int t = 1; t <= n; ++t) {
            if (!db.beginWrite())
                return 1;
            for (int k = 0; k < 2; ++k) {
                rs->addNew();
                rs->setValue(QStringLiteral("Autore"), QStringLiteral("scrittore"));
                rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("t%1").arg(t));
                rs->setValue(QStringLiteral("Data"), QDate(2026, 1, 1));
                rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
                rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"));
                rs->setValue(QStringLiteral("Zelvarino"), 100000 + 2 * t + k);
                rs->setValue(QStringLiteral("Fax"), false);
                if (!rs->update())
                    return helperFailed(rs->lastError());
            }
            if (!db.commit())
                return helperFailed(db.lastError());
            std::printf("committed %d\n", t);
            std::fflush(stdout);
        }
        return 0;
    });
}
