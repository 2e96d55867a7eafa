// Archive naming rule, videoscr.ini reading and writing, the replacing copy.
#include <QtTest>

#include "Files.h"

#include "documents/ArchiveName.h"
#include "documents/FileCopy.h"
#include "documents/Videoscrittura.h"
#include "settings/Globals.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::documents;

using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

// Checks the file-level helpers one by one: archive names and paths, the reading and writing of
// videoscr.ini, the replacing copy and the creation of empty files. One temporary directory serves
// the whole class; initTestCase points DirectoryLavoro at it, and videoscritturaPath() then leads
// there. cleanup removes the settings file after each row, so a test that needs settings writes
// its own, while files of the copy tests stay until the object is destroyed. Slots that share a
// name with the function under test call it with the documents:: prefix, since the member would
// hide it.
class TestDocumentsFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); DirectoryLavoro = m_dir.path(); }
    void cleanup() { QFile::remove(videoscritturaPath()); }

    void archiveName_data()
    {
        QTest::addColumn<QDate>("data");
        QTest::addColumn<qint64>("numero");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1998/42") << QDate(1998, 3, 15) << qint64(42) << "1998_00042";
        QTest::newRow("five digits") << QDate(2001, 1, 1) << qint64(12345) << "2001_12345";
        // Five is a minimum width, not a limit.
        QTest::newRow("six digits in full") << QDate(2001, 1, 1) << qint64(123456) << "2001_123456";
        QTest::newRow("largest number") << QDate(2024, 12, 31) << qint64(2147483647) << "2024_2147483647";
        QTest::newRow("number 0") << QDate(1999, 7, 1) << qint64(0) << "1999_00000";
        // The year is padded to four digits: 999 becomes 0999, while 10000 keeps its five.
        QTest::newRow("year below 1000") << QDate(999, 7, 1) << qint64(7) << "0999_00007";
        QTest::newRow("five-digit year") << QDate(10000, 1, 1) << qint64(7) << "10000_00007";
        // The sign stands before the padding: five digits for 42 plus the minus.
        QTest::newRow("negative number") << QDate(1999, 7, 1) << qint64(-42) << "1999_-00042";
    }
    void archiveName()
    {
        QFETCH(QDate, data);
        QFETCH(qint64, numero);
        QFETCH(QString, expected);
        QCOMPARE(documents::archiveName(data, numero), expected);
        // Only year and number count: the day of the year changes nothing.
        QCOMPARE(documents::archiveName(QDate(data.year(), 1, 1), numero), expected);
    }

    void archivePath_data()
    {
        const QString sep = QDir::separator();
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"/srv/testi"_s << u".doc"_s << u"/srv/testi"_s + sep + u"1998_00042.doc"_s;
        // The parts are joined without tidying: directory, separator, name, suffix. A directory
        // that already ends in a separator therefore gets a second one, and an empty directory
        // yields a path that starts with the separator.
        QTest::newRow("trailing separator doubled")
            << u"/srv/testi"_s + sep << u".doc"_s << u"/srv/testi"_s + sep + sep + u"1998_00042.doc"_s;
        QTest::newRow("empty suffix, no extension") << u"/srv/testi"_s << u""_s << u"/srv/testi"_s + sep + u"1998_00042"_s;
        QTest::newRow("suffix without dot appended directly") << u"/srv/testi"_s << u"doc"_s << u"/srv/testi"_s + sep + u"1998_00042doc"_s;
        QTest::newRow("blanks kept exactly") << u" /srv/te sti "_s << u" .doc "_s << u" /srv/te sti "_s + sep + u"1998_00042 .doc "_s;
        QTest::newRow("empty directory") << u""_s << u".tif"_s << sep + u"1998_00042.tif"_s;
    }
    void archivePath()
    {
        QFETCH(QString, directory);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(documents::archivePath(directory, QDate(1998, 3, 15), 42, suffix), expected);
    }

    void archiveNameOfRowValues()
    {
        // The engine may hand a date with a time; the year is what counts.
        QCOMPARE(archiveNameOf(QDateTime(QDate(1998, 1, 2), QTime(10, 30)), qint64(7)), QStringLiteral("1998_00007"));
        QCOMPARE(archiveNameOf(QDate(1999, 5, 6), 7), QStringLiteral("1999_00007"));
        // A row missing a value keeps that part empty instead of failing.
        QCOMPARE(archiveNameOf(QVariant(), qint64(7)), QStringLiteral("_00007"));
        // A null number leaves nothing after the underscore, not 00000, which is the name for a
        // real 0.
        QCOMPARE(archiveNameOf(QDate(1999, 5, 6), QVariant()), QStringLiteral("1999_"));
    }

    // needed is the smallest number of lines that counts as set; in the rows that succeed
    // toLines() gives seven entries, with empty ones for lines the file lacks.
    void readsLinesExactlyAsStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("needed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");
        const QStringList seven{u" wp  -x "_s, u"C:\\testi\\"_s, u".doc"_s, u""_s, u"viewer"_s, u"/fax"_s, u".tif"_s};
        QTest::newRow("seven, CR LF") << QByteArray(" wp  -x \r\nC:\\testi\\\r\n.doc\r\n\r\nviewer\r\n/fax\r\n.tif\r\n") << 7 << true << seven;
        QTest::newRow("seven, LF, no final end") << QByteArray(" wp  -x \nC:\\testi\\\n.doc\n\nviewer\n/fax\n.tif") << 7 << true << seven;
        QTest::newRow("six lines: not set for seven") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << 7 << false << QStringList();
        // Same bytes as the row above, but a caller that needs four lines accepts them; the
        // seventh entry comes back empty.
        QTest::newRow("six lines are enough for four") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << 4 << true
                                                        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u""_s};
        QTest::newRow("three lines: not set for four") << QByteArray("a\r\nb\r\nc\r\n") << 4 << false << QStringList();
        QTest::newRow("seven empty lines") << QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n") << 7 << true
                                           << QStringList{u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s};
        // An empty file has no line at all, so even a need of one fails.
        QTest::newRow("empty file") << QByteArray() << 1 << false << QStringList();
        // The byte E0 followed by CR is not valid UTF-8, so the text is taken as Latin-1, where E0
        // is the accented a.
        QTest::newRow("old Latin-1 file") << QByteArray("C:\\citt\xe0\r\nb\r\nc\r\nd\r\n") << 4 << true
                                          << QStringList{QStringLiteral("C:\\citt\u00e0"), u"b"_s, u"c"_s, u"d"_s, u""_s, u""_s, u""_s};
    }
    void readsLinesExactlyAsStored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, needed);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        QVERIFY(writeBytes(videoscritturaPath(), bytes));
        Videoscrittura v;
        // A marker that a failed read must leave alone; a successful one overwrites it.
        v.comando = QStringLiteral("untouched");
        QCOMPARE(readVideoscrittura(needed, &v), ok);
        if (ok)
            QCOMPARE(v.toLines(), lines);
        else
            QCOMPARE(v.comando, QStringLiteral("untouched"));
    }

    void missingFileIsNotSet()
    {
        QVERIFY(!QFile::exists(videoscritturaPath()));
        // A null target works here, since a missing file gives nothing to store.
        QVERIFY(!readVideoscrittura(1, nullptr));
    }

    void readAfreshEveryTime()
    {
        Videoscrittura v;
        v.comando = QStringLiteral("first");
        QVERIFY(writeVideoscrittura(v));
        Videoscrittura r;
        QVERIFY(readVideoscrittura(7, &r));
        QCOMPARE(r.comando, QStringLiteral("first"));
        v.comando = QStringLiteral("second");
        QVERIFY(writeVideoscrittura(v));
        // Reads into the same object again, so a value kept from the first read would show as
        // "first".
        QVERIFY(readVideoscrittura(7, &r));
        QCOMPARE(r.comando, QStringLiteral("second"));
    }

    void writesSevenLinesWhole()
    {
        // Eight old lines, one more than is written, would leave a tail behind if the file were
        // not replaced as a whole.
        QVERIFY(writeBytes(videoscritturaPath(), QByteArray("old1\r\nold2\r\nold3\r\nold4\r\nold5\r\nold6\r\nold7\r\nold8\r\n")));
        QVERIFY(writeVideoscrittura(Videoscrittura()));
        QCOMPARE(readAll(videoscritturaPath()), QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));

        Videoscrittura v;
        v.comando = QStringLiteral("/usr/bin/wp --new ");
        v.directory = QStringLiteral("/srv/te sti/");
        v.suffisso = QStringLiteral(".odt");
        v.master = QStringLiteral("/srv/master.odt");
        v.aperturaFax = QStringLiteral("viewer");
        v.directoryFax = QStringLiteral("/srv/fax");
        v.suffissoFax = QStringLiteral(".tif");
        QVERIFY(writeVideoscrittura(v));
        // The trailing blank after --new is part of the value and is kept; the blank inside the
        // directory gets no quoting.
        QCOMPARE(readAll(videoscritturaPath()),
                 QByteArray("/usr/bin/wp --new \r\n/srv/te sti/\r\n.odt\r\n/srv/master.odt\r\nviewer\r\n/srv/fax\r\n.tif\r\n"));
        Videoscrittura back;
        QVERIFY(readVideoscrittura(7, &back));
        QCOMPARE(back.toLines(), v.toLines());
    }

    void writeFailureReported()
    {
        QString error;
        QVERIFY(!writeVideoscrittura(m_dir.filePath(QStringLiteral("no-such-dir/videoscr.ini")), Videoscrittura(), &error));
        QVERIFY(!error.isEmpty());
    }

    void copyReplacing()
    {
        const QString src = m_dir.filePath(QStringLiteral("fax in.tif"));
        const QString dst = m_dir.filePath(QStringLiteral("1999_00007.tif"));
        // A copy that treated the data as a C string would stop at once on the zero byte put at
        // the start.
        QByteArray content(200000, 'x');
        content[0] = '\0';
        QVERIFY(writeBytes(src, content));
        QVERIFY(writeBytes(dst, "OLD"));
        QVERIFY(documents::copyReplacing(src, dst));
        QCOMPARE(readAll(dst), content);
        QCOMPARE(readAll(src), content);

        // A failed copy leaves the old target and no stray file.
        QVERIFY(writeBytes(dst, "OLD"));
        // Taken after OLD is written back, so the later comparison shows both a stray temporary
        // file and a lost one.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        QString error;
        QVERIFY(!documents::copyReplacing(m_dir.filePath(QStringLiteral("missing.tif")), dst, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(dst), QByteArray("OLD"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);

        // Copying a file onto itself keeps it.
        QVERIFY(documents::copyReplacing(dst, dst));
        // Opening the target for writing first would have emptied the file before it was read.
        QCOMPARE(readAll(dst), QByteArray("OLD"));
    }

    void createEmptyFileNeverTruncates()
    {
        const QString path = m_dir.filePath(QStringLiteral("letter.doc"));
        QVERIFY(createEmptyFile(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(writeBytes(path, "TEXT"));
        // The file already exists: the call returns false and leaves the text alone, so true means
        // it was newly created.
        QVERIFY(!createEmptyFile(path));
        QCOMPARE(readAll(path), QByteArray("TEXT"));
        QVERIFY(!createEmptyFile(m_dir.filePath(QStringLiteral("no-such-dir/letter.doc"))));
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestDocumentsFiles)
#include "test_documents_files.moc"
