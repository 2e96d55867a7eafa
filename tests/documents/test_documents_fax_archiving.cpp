// Archiving the fax file of a confirmed command-line entry.
#include <QtTest>

#include "Files.h"
#include "Fixture.h"

#include "documents/ArchiveName.h"
#include "documents/FaxArchiving.h"
#include "documents/Videoscrittura.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/Globals.h"

using namespace zelvar;
using namespace zelvar::documents;
using platform::MessageBox;

using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

// Checks archiveConfirmedFax from end to end: the fax folder and suffix come from videoscr.ini,
// the target name from the date's year and the number, and the outcome is read from the archive
// folder and the recorded message boxes. init gives each row its own FaxDesk, which points
// DirectoryLavoro at a new directory and writes usable settings; tests of bad settings then
// overwrite or remove that file. The outcomes are told apart by message: text 131 for success, 130
// for a failed copy, 134 for settings that are absent or too short.
class TestFaxArchiving : public QObject
{
    Q_OBJECT
    std::unique_ptr<testdocs::FaxDesk> m_desk;
    QString m_fax;
    QString m_source;
    QByteArray m_content;

    void writeSettings(const QString &faxDir, const QString &suffix)
    {
        QVERIFY(testdocs::writeFaxSettings(faxDir, suffix));
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show up
    // in the comparisons.
    QStringList archiveFiles() const { return QDir(m_fax).entryList(QDir::Files | QDir::Hidden); }

private Q_SLOTS:
    void initTestCase()
    {
        MessageBox::setTestMode(true);
        OffsetLingua = 0;
    }

    void init()
    {
        m_desk = std::make_unique<testdocs::FaxDesk>(QStringLiteral("fax archive"));
        m_fax = m_desk->fax;
        // A dropped file may carry any name; it is only ever read.
        m_source = m_desk->path(QStringLiteral("incoming; $(rm -rf x) fax.tif"));
        // With the zero byte set at index 10 of 100000 bytes, a copy that treats the content as
        // text and stops early is noticed.
        m_content = QByteArray(100000, '\x7f');
        m_content[10] = '\0';
        QVERIFY(writeBytes(m_source, m_content));
        // The source is readable only, so archiving has to work without write access to it.
        QVERIFY(QFile::setPermissions(m_source, QFileDevice::ReadOwner));
        MessageBox::clearShown();
    }

    void settingsPresent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("present");
        QTest::newRow("seven lines") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n") << true;
        // Lines are counted, not their content: seven empty ones are enough, six filled ones are
        // not.
        QTest::newRow("seven empty lines") << QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n") << true;
        QTest::newRow("six lines") << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void settingsPresent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        QVERIFY(writeBytes(videoscritturaPath(), bytes));
        QCOMPARE(faxSettingsPresent(), present);
        QVERIFY(QFile::remove(videoscritturaPath()));
        QVERIFY(!faxSettingsPresent());
    }

    void archivesUnderTheArchiveName()
    {
        archiveConfirmedFax(nullptr, m_source, QDate(1998, 5, 20), 12);
        // Written out by hand rather than through archivePath, so the naming rule is checked on
        // its own: 1998, then 12 padded to five digits.
        const QString target = m_fax + QDir::separator() + QStringLiteral("1998_00012.tif");
        QCOMPARE(readAll(target), m_content);
        QCOMPARE(archiveFiles(), QStringList({QStringLiteral("1998_00012.tif")}));
        QCOMPARE(MessageBox::shown().size(), 1);
        const auto s = MessageBox::shown().at(0);
        // The message shows the number without padding, 12 and not 00012.
        QCOMPARE(s.text, text(131) + QStringLiteral("12"));
        QCOMPARE(s.title, text(31));
        QCOMPARE(s.icon, MessageBox::Information);
        // The dropped file stays as it was.
        QCOMPARE(readAll(m_source), m_content);
    }

    void existingTargetIsReplaced()
    {
        // Another day of the same year gives the same name, 1999_00007.tif, so the later call hits
        // this old file.
        const QString target = archivePath(m_fax, QDate(1999, 1, 1), 7, QStringLiteral(".tif"));
        QVERIFY(writeBytes(target, "OLD FAX"));
        archiveConfirmedFax(nullptr, m_source, QDate(1999, 8, 9), 7);
        QCOMPARE(readAll(target), m_content);
        QCOMPARE(archiveFiles(), QStringList({QStringLiteral("1999_00007.tif")}));
        QCOMPARE(MessageBox::lastShown().text, text(131) + QStringLiteral("7"));
    }

    void sourceThatCannotBeCopied_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("missing file") << QStringLiteral("missing fax.tif");
        QTest::newRow("a directory") << QStringLiteral("fax archive");
        QTest::newRow("empty command line") << QString();
    }
    void sourceThatCannotBeCopied()
    {
        QFETCH(QString, source);
        // An empty name is passed on as it is, because path() would turn it into the working
        // directory itself.
        const QString commandLine = source.isEmpty() ? QString() : m_desk->path(source);
        const QString target = archivePath(m_fax, QDate(1999, 1, 1), 7, QStringLiteral(".tif"));
        QVERIFY(writeBytes(target, "OLD FAX"));
        archiveConfirmedFax(nullptr, commandLine, QDate(1999, 8, 9), 7);
        QCOMPARE(MessageBox::shown().size(), 1);
        const auto s = MessageBox::shown().at(0);
        QCOMPARE(s.text, text(130) + QStringLiteral(" (") + commandLine + QStringLiteral(")."));
        QCOMPARE(s.title, text(31));
        QCOMPARE(s.icon, MessageBox::Exclamation);
        // A failed copy never destroys what was archived before.
        QCOMPARE(readAll(target), QByteArray("OLD FAX"));
        QCOMPARE(archiveFiles(), QStringList({QStringLiteral("1999_00007.tif")}));
    }

    void archiveDirectoryMissing()
    {
        writeSettings(m_desk->path(QStringLiteral("no such dir")), QStringLiteral(".tif"));
        archiveConfirmedFax(nullptr, m_source, QDate(1999, 8, 9), 7);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, text(130) + QStringLiteral(" (") + m_source + QStringLiteral(")."));
        // Archiving does not create a missing archive folder.
        QVERIFY(!QFileInfo::exists(m_desk->path(QStringLiteral("no such dir"))));
        QCOMPARE(readAll(m_source), m_content);
    }

    void settingsMissingOrShort_data()
    {
        QTest::addColumn<int>("lines"); // -1: no file
        QTest::newRow("no file") << -1;
        QTest::newRow("six lines") << 6;
    }
    void settingsMissingOrShort()
    {
        QFETCH(int, lines);
        QVERIFY(QFile::remove(videoscritturaPath()));
        if (lines >= 0) {
            QByteArray bytes;
            // Each line holds the valid archive folder, including the sixth, where it belongs; the
            // missing seventh line, the suffix, still makes the settings count as absent.
            for (int i = 0; i < lines; ++i)
                bytes += m_fax.toUtf8() + "\r\n";
            QVERIFY(writeBytes(videoscritturaPath(), bytes));
        }
        archiveConfirmedFax(nullptr, m_source, QDate(1999, 8, 9), 7);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, text(134));
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        QVERIFY(archiveFiles().isEmpty());
    }

    void settingsUsedExactlyAsStored()
    {
        // Empty suffix: a name without extension; a trailing separator doubled.
        writeSettings(m_fax + QDir::separator(), QString());
        // Six digits exceed the padding width of five and stay in full, and the doubled separator
        // still leads into the same folder.
        archiveConfirmedFax(nullptr, m_source, QDate(2010, 2, 3), 123456);
        QCOMPARE(MessageBox::lastShown().text, text(131) + QStringLiteral("123456"));
        QCOMPARE(archiveFiles(), QStringList({QStringLiteral("2010_123456")}));
    }

    void messagesInEnglish()
    {
        OffsetLingua = 1000;
        archiveConfirmedFax(nullptr, m_source, QDate(1998, 5, 20), 12);
        // Set back before the checks, because a failing QCOMPARE leaves the function and init does
        // not reset the offset.
        OffsetLingua = 0;
        QCOMPARE(MessageBox::lastShown().text, QStringLiteral("Fax archived with reference number :12"));
        QCOMPARE(MessageBox::lastShown().title, QStringLiteral("Zelvar Management"));
    }
};

QTEST_MAIN(TestFaxArchiving)
#include "test_documents_fax_archiving.moc"
