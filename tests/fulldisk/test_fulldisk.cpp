// Every save and every archive copy on a full disk fails cleanly: reported,
// the old file as it was, no temporary file left behind.
#include <QtTest>

#include "Files.h"

#include "documents/ArchiveName.h"
#include "documents/FaxArchiving.h"
#include "documents/FileCopy.h"
#include "documents/Videoscrittura.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "engine/Database.h"
#include "platform/MessageBox.h"
#include "register/Attachments.h"
#include "register/RegisterTable.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/TextFile.h"

#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

using namespace zelvar;
using platform::MessageBox;

using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

// Each test starts from small, valid files that init() writes while there is room and remembers in
// m_old. The test then exhausts the disk, tries its write and compares the files with m_old.
// cleanup() removes the whole work directory, filler included, which gives the next test its room
// back.
class TestFullDisk : public QObject
{
    Q_OBJECT
    QString m_disk;
    QString m_work;
    QTemporaryDir m_elsewhere; // on an ordinary disk
    // Full path to content, taken in init() after the last setup write and before the disk is
    // filled.
    QMap<QString, QByteArray> m_old;

    QString at(const QString &name) const { return m_work + u'/' + name; }

    // Fills the file system to the last byte.
    void fill()
    {
        QFile f(at(QStringLiteral("filler")));
        // Unbuffered, so that write() itself reports the full disk; with a buffer the bytes would
        // count as written and the failure would come later.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(64 * 1024, 'f');
        while (f.write(chunk) == chunk.size()) {
        }
        // Single bytes take up what was too small for another 64 KiB chunk.
        while (f.write("f", 1) == 1) {
        }
        f.close();
        // Proves that the disk is full before a test relies on it. A check that fails in this
        // helper leaves only the helper: the test is marked as failed but runs on.
        QVERIFY(!writeBytes(at(QStringLiteral("probe")), QByteArray(8192, 'p')));
        QFile::remove(at(QStringLiteral("probe")));
    }

    void checkOldFilesIntact()
    {
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it)
            QCOMPARE(readAll(it.key()), it.value());
        // Temporary names begin with a dot, so the listing needs QDir::Hidden to see them. It does
        // not descend into folders, which is why fax is listed separately.
        QCOMPARE(QDir(m_work).entryList({QStringLiteral(".zelvar-*")}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(at(QStringLiteral("fax"))).entryList({QStringLiteral(".zelvar-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, so without the small disk
        // nothing here runs or fails.
        m_disk = qEnvironmentVariable("ZELVAR_FULL_DISK");
        if (m_disk.isEmpty() || !QFileInfo(m_disk).isDir())
            QSKIP("no small file system to fill: scripts/test.sh mounts one when run as root "
                  "and names it in ZELVAR_FULL_DISK");
        MessageBox::setTestMode(true);
        OffsetLingua = 0;
    }

    void init()
    {
        // The rows of a data-driven test share this name, and an aborted run may have left the
        // directory behind, so it is emptied before use.
        m_work = m_disk + QStringLiteral("/work-") + QString::fromLatin1(QTest::currentTestFunction());
        QDir(m_work).removeRecursively();
        QVERIFY(QDir().mkpath(m_work + QStringLiteral("/fax")));
        // Must be set before writeVideoscrittura(), which is given no path and yet has to write
        // into this directory.
        DirectoryLavoro = m_work;
        QVERIFY(settings::writeDatabaseIni(m_work, m_elsewhere.filePath(QStringLiteral("registro.mdb"))));
        QVERIFY(settings::writeParametriIni(m_work, true, false));
        documents::Videoscrittura v;
        v.comando = QStringLiteral("wp");
        v.directory = m_work;
        v.suffisso = QStringLiteral(".doc");
        v.aperturaFax = QStringLiteral("viewer");
        v.directoryFax = at(QStringLiteral("fax"));
        v.suffissoFax = QStringLiteral(".tif");
        QVERIFY(documents::writeVideoscrittura(v));
        // The number is padded to five digits after the year: number 9 of 2002 becomes
        // fax/2002_00009.tif, the name read back below.
        QVERIFY(writeBytes(documents::archivePath(v.directoryFax, QDate(2002, 2, 2), 9, v.suffissoFax), "OLD FAX"));
        m_old.clear();
        for (const QString &n : {QStringLiteral("database.ini"), QStringLiteral("parametri.ini"),
                                 QStringLiteral("videoscr.ini"), QStringLiteral("fax/2002_00009.tif")})
            m_old[at(n)] = readAll(at(n));
        // Tests count the messages shown, so those of earlier tests have to go.
        MessageBox::clearShown();
    }

    void cleanup() { QDir(m_work).removeRecursively(); }

    void settingsFiles()
    {
        fill();
        QString error;
        // The values differ from those init() wrote, so a write that got through in spite of the
        // error would show as changed bytes.
        QVERIFY(!settings::writeDatabaseIni(m_work, m_elsewhere.filePath(QStringLiteral("altro.mdb")), &error));
        // The system's own words for a full disk, in the machine's language.
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
        QVERIFY(!settings::writeParametriIni(m_work, false, true));
        documents::Videoscrittura v;
        v.comando = QStringLiteral("nuovo");
        QVERIFY(!documents::writeVideoscrittura(v));
        checkOldFilesIntact();
    }

    void settingsDialogSays()
    {
        fill();
        auto *dlg = documents::frmImpostaVideoscrittura::Mostra(nullptr);
        dlg->findChild<QLineEdit *>(QStringLiteral("txtComando"))->setText(QStringLiteral("nuovo wp"));
        dlg->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        // In test mode the message is recorded, so click() returns and the text can be checked
        // afterwards. Exactly one message is expected, naming the file that could not be saved.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, text(150) + u' ' + documents::videoscritturaPath());
        // A failed save keeps the dialog open, so what the user typed is not lost.
        QVERIFY(dlg->isVisible());
        delete dlg;
        checkOldFilesIntact();
    }

    void faxArchiveCopies_data()
    {
        QTest::addColumn<int>("number");
        // Number 9 is the fax that init() archived, which must survive the failed overwrite;
        // number 10 has no file yet, so nothing may appear under its name.
        QTest::newRow("over an archived fax") << 9;
        QTest::newRow("a new archive file") << 10;
    }
    void faxArchiveCopies()
    {
        QFETCH(int, number);
        const QString source = m_elsewhere.filePath(QStringLiteral("incoming.tif"));
        // Written on the ordinary disk, so the source is whole and only the copy can run out of
        // room.
        QVERIFY(writeBytes(source, QByteArray(200 * 1024, 'x')));
        fill();
        documents::archiveConfirmedFax(nullptr, source, QDate(2002, 2, 2), number);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, text(130) + QStringLiteral(" (") + source + QStringLiteral(")."));
        checkOldFilesIntact();
        // m_old does not know this file, so a partial new archive has to be looked for separately.
        if (number == 10)
            QVERIFY(!QFileInfo::exists(at(QStringLiteral("fax/2002_00010.tif"))));
        // Room again: the same copy is made whole.
        QVERIFY(QFile::remove(at(QStringLiteral("filler"))));
        MessageBox::clearShown();
        documents::archiveConfirmedFax(nullptr, source, QDate(2002, 2, 2), number);
        QCOMPARE(MessageBox::lastShown().text, text(131) + QString::number(number));
        QCOMPARE(readAll(documents::archivePath(at(QStringLiteral("fax")), QDate(2002, 2, 2), number, QStringLiteral(".tif"))),
                 readAll(source));
    }

    void registerWrites()
    {
        const QString db = at(QStringLiteral("registro.mdb"));
        {
            auto d = engine::Database::create(db, QString());
            QVERIFY(d);
            QVERIFY(CreaZelvarino(*d));
        }
        // Read after the inner block has closed the database, so these are the bytes of a register
        // at rest.
        const QByteArray before = readAll(db);
        fill();
        auto d = engine::Database::open(db);
        QVERIFY(d);
        auto rs = d->openRecordset(QStringLiteral("Zelvarino"));
        QVERIFY(rs);
        QVERIFY(rs->addNew());
        rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
        rs->setValue(QStringLiteral("Destinatario"), QString(200, u'd'));
        rs->setValue(QStringLiteral("Data"), QDate(2002, 2, 2));
        rs->setValue(QStringLiteral("Descrizione"), QString(20000, u'x'));
        rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"));
        rs->setValue(QStringLiteral("Fax"), false);
        // The values are only set on the new record before this; update() is where the write, and
        // so the failure, is expected.
        QVERIFY(!rs->update());
        QVERIFY2(!rs->lastError().isEmpty(), "no reason given");
        // The row that failed must not be counted by the set that tried to add it.
        QCOMPARE(rs->recordCount(), 0);
        // Closed before the bytes are compared, so the comparison sees the file as the failed
        // write finally leaves it.
        d.reset();
        QCOMPARE(readAll(db), before);
    }

    // A document larger than the room left: the disk fills halfway through
    // its chunks, and nothing of it stays in the register.
    void attachmentHalfway()
    {
        const QString db = at(QStringLiteral("registro.mdb"));
        qint64 key = -1;
        {
            auto d = engine::Database::create(db, QString());
            QVERIFY(d);
            QVERIFY(CreaZelvarino(*d));
            auto rs = d->openRecordset(QStringLiteral("Zelvarino"));
            QVERIFY(rs && rs->addNew());
            rs->setValue(QStringLiteral("Autore"), QStringLiteral("Rossi"));
            rs->setValue(QStringLiteral("Destinatario"), QStringLiteral("Ditta"));
            rs->setValue(QStringLiteral("Data"), QDate(2002, 2, 2));
            rs->setValue(QStringLiteral("Tipo"), QStringLiteral("1"));
            rs->setValue(QStringLiteral("EntrataUscita"), QStringLiteral("1"));
            rs->setValue(QStringLiteral("Fax"), false);
            QVERIFY2(rs->update(), qPrintable(rs->lastError()));
            // Read after update(), when the saved row is the current one; the attachment is tied
            // to this key.
            key = rs->currentKey();
        }
        const QByteArray before = readAll(db);
        const QString big = m_elsewhere.filePath(QStringLiteral("scan.pdf"));
        // This test does not call fill(): some chunks must fit before the room runs out, so the
        // disk needs less than 3 MiB free but more than the first chunk takes.
        QVERIFY(writeBytes(big, QByteArray(3 * 1024 * 1024, 's')));
        auto d = engine::Database::open(db);
        QVERIFY(d);
        QString error;
        AttachmentFailure why = AttachmentFailure::None;
        qint64 stored = 0;
        // The callback keeps the last amount reported as stored. A value above 0 afterwards shows
        // that the failure came after part of the document had been written.
        QVERIFY(!addAttachment(*d, key, big, nullptr, &error, [&](qint64 done, qint64) { return (stored = done) > 0; },
                               &why));
        QCOMPARE(why, AttachmentFailure::StoreFailed);
        QVERIFY2(stored > 0, "the disk filled before the first chunk: nothing was halfway");
        QVERIFY2(error.contains(text(833).section(u':', 0, 0)) && error.contains(u"disk is full"), qPrintable(error));
        QList<AttachmentInfo> list;
        // The listing itself has to succeed, or an empty list would prove nothing.
        QVERIFY(attachmentsOf(*d, key, &list, &error, true));
        QVERIFY(list.isEmpty());
        d.reset();
        QCOMPARE(readAll(db), before);
    }
};

// The settings dialog is made of widgets, so this test needs the full application object and not
// the guiless one.
QTEST_MAIN(TestFullDisk)
#include "test_fulldisk.moc"
