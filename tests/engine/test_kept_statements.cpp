// The statements the engine keeps prepared between uses: closing a register
// lets the file go, and a kept statement reads the table as it is after
// its definition changed.
#include "EngineFixture.h"

#include <QDir>
#include <QFileInfo>

using namespace enginetest;

namespace {

// Descriptors of this process open on the file.
int openDescriptors(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target;
    return n;
}

std::optional<qint64> highestNumber(Database &db)
{
    std::optional<QVariant> v;
    if (!db.lastValueOf(QStringLiteral("select Zelvarino from Zelvarino order by Zelvarino"), &v))
        return std::nullopt;
    return v && !v->isNull() ? v->toLongLong() : 0;
}

} // namespace

class TestKeptStatements : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void closingLetsTheFileGo()
    {
        const QString path = m_dir.filePath(QStringLiteral("close.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        // Work that leaves statements kept: searches, numbering, writes.
        for (int i = 0; i < 3; ++i) {
            auto rs = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\""));
            QVERIFY2(rs, qPrintable(db->lastError()));
            QCOMPARE(rs->recordCount(), 4);
            QCOMPARE(highestNumber(*db), std::optional<qint64>(5));
            QVERIFY2(db->execute(QStringLiteral("update Zelvarino set Descrizione = \"x\" where Tipo = \"3\"")),
                     qPrintable(db->lastError()));
        }
        QVERIFY(openDescriptors(path) > 0);
        db.reset();
        QCOMPARE(openDescriptors(path), 0);
    }

    void keptStatementsReadTheTableAsItIsNow()
    {
        const QString path = m_dir.filePath(QStringLiteral("schema.mdb"));
        auto db = makeSampleDb(path);
        QVERIFY(db);
        QCOMPARE(highestNumber(*db), std::optional<qint64>(5));
        QVERIFY2(db->deleteField(QStringLiteral("Zelvarino"), QStringLiteral("AppoggioPerStampaNote")),
                 qPrintable(db->lastError()));
        QCOMPARE(highestNumber(*db), std::optional<qint64>(5));
        // The table made again with other rows: the same statement texts.
        QVERIFY2(db->deleteTable(QStringLiteral("Zelvarino")), qPrintable(db->lastError()));
        QVERIFY(db->createTable(registerLayout()));
        auto rs = db->openRecordset(QStringLiteral("Zelvarino"));
        QVERIFY(rs);
        Row r = sampleRows().front();
        r.numero = 41;
        QVERIFY2(addRow(*rs, r), qPrintable(rs->lastError()));
        QCOMPARE(highestNumber(*db), std::optional<qint64>(41));
        auto found = db->openRecordset(QStringLiteral("select * from Zelvarino where Autore like \"Ross*\""));
        QVERIFY(found);
        QCOMPARE(found->recordCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestKeptStatements)
#include "test_kept_statements.moc"
