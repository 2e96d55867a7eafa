// Nothing the documents write can be turned against the user: no link is
// followed at an archive name, no pasted line break reaches a settings
// file, and the programs started get an absolute document and come from
// absolute PATH entries only.
#include <QtTest>

#include "Files.h"
#include "Fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "documents/ArchiveName.h"
#include "documents/FaxArchiving.h"
#include "documents/Videoscrittura.h"
#include "documents/frmImpostaVideoscrittura.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"
#include "settings/Globals.h"
#include "settings/SafeFile.h"
#include "settings/TextFile.h"

#include <unistd.h>

using namespace zelvar;
using namespace zelvar::documents;
using platform::MessageBox;

using zelvar::testing::readAll;
using zelvar::testing::writeBytes;

namespace {
// Creates a script that does nothing, for tests that merely need a program to be found. The
// permissions are set after the content and replace the whole set, so group and others get no
// access. Returns false if either step fails.
bool makeExecutable(const QString &path)
{
    return writeBytes(path, "#!/bin/sh\n")
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

// Checks the guards around file names, settings text and program lookup. Each test works inside a
// new FaxDesk, so links, stub programs and settings files stay in a temporary directory. Most
// checks come in pairs: the operation is refused with the expected message or result, and the
// files it might have touched are compared with their earlier state. The language offset, dry-run
// switch, PATH and current directory belong to the whole process, so the tests that change them
// put them back themselves.
class TestDocumentsSafety : public QObject
{
    Q_OBJECT
    std::unique_ptr<testdocs::FaxDesk> m_desk;
    QString m_fax;
    QString m_source;

    // Names a file directly inside the desk's temporary directory, not in its fax directory.
    QString path(const QString &name) const { return m_desk->path(name); }

private Q_SLOTS:
    void initTestCase()
    {
        MessageBox::setTestMode(true);
        OffsetLingua = 0;
    }

    void init()
    {
        // Replacing the desk drops the previous one, so no link or file carries over between
        // tests.
        m_desk = std::make_unique<testdocs::FaxDesk>(QStringLiteral("fax"));
        m_fax = m_desk->fax;
        m_source = path(QStringLiteral("incoming.tif"));
        QVERIFY(writeBytes(m_source, "II*\0 new fax"));
        MessageBox::clearShown();
    }

    // A link at the archive name, to a file or to nowhere, is neither
    // followed nor replaced.
    void linkAtTheArchiveName_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void linkAtTheArchiveName()
    {
        QFETCH(bool, dangling);
        const QString victim = path(QStringLiteral("victim.txt"));
        if (!dangling)
            QVERIFY(writeBytes(victim, "precious"));
        const QString target = archivePath(m_fax, QDate(2001, 5, 6), 4, QStringLiteral(".tif"));
        // QFile::link() takes the file pointed to first and the link's own name second. It also
        // works when the victim does not exist, which gives the dangling case.
        QVERIFY(QFile::link(victim, target));
        archiveConfirmedFax(nullptr, m_source, QDate(2001, 5, 6), 4);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::lastShown().text, text(322).arg(target));
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(QFileInfo(target).symLinkTarget(), victim);
        // For a missing file readAll() returns the marker <missing>. In the dangling case this
        // shows that nothing was written through the link, which would have created the victim.
        QCOMPARE(readAll(victim), dangling ? QByteArray("<missing>") : QByteArray("precious"));
        // The link must be the sole entry, so no partial copy was left beside it. QDir::System is
        // needed to have a dangling link listed at all.
        QCOMPARE(QDir(m_fax).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QFileInfo(target).fileName()});
    }

    // A name that is there when the copy is placed is left alone.
    void newCopyNeverReplacesANameThatAppeared()
    {
        const QString target = path(QStringLiteral("letter.doc"));
        QVERIFY(writeBytes(target, "someone else's"));
        QString error;
        // With false as the third argument an existing target is reported as TargetAppeared and
        // not overwritten.
        QCOMPARE(settings::copyFileSafely(m_source, target, false, &error), settings::SafeWrite::TargetAppeared);
        QCOMPARE(readAll(target), QByteArray("someone else's"));
        // Working files named .zelvar-* must not remain after a refusal; QDir::Hidden is needed
        // because the names begin with a dot.
        QCOMPARE(QDir(m_desk->dir.path()).entryList({QStringLiteral(".zelvar-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        // With nothing there, the copy is made and of the source's size.
        QVERIFY(QFile::remove(target));
        QCOMPARE(settings::copyFileSafely(m_source, target, false, &error), settings::SafeWrite::Done);
        QCOMPARE(readAll(target), readAll(m_source));
    }

    // A line break or NUL pasted into any field is refused by name and the
    // file stays as it was.
    void lineBreakInEachSettingsField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("bad");
        // Pairs each input field with the label that names it in the message. The label numbers do
        // not follow the field order: the suffix has Label4 and the master Label3.
        const char *fields[][2] = {{"txtComando", "Label1"},      {"txtDirectory", "Label2"},
                                   {"txtSuffisso", "Label4"},     {"txtMaster", "Label3"},
                                   {"txtAperturaFax", "Label5"},  {"txtDirectoryFax", "Label6"},
                                   {"txtSuffissoFax", "Label7"}};
        for (const auto &f : fields) {
            QTest::addRow("%s LF", f[0]) << f[0] << f[1] << QStringLiteral("a\nb");
            QTest::addRow("%s CR", f[0]) << f[0] << f[1] << QStringLiteral("a\rb");
        }
        QTest::addRow("txtMaster NUL") << "txtMaster" << "Label3" << QString(QStringLiteral("a") + QChar(0) + u'b');
    }
    // Checks the refusal twice, first in the dialog, where the message names the field, and then
    // in the functions that write the files.
    void lineBreakInEachSettingsField()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, bad);
        // The label texts change with the language, so the field name in the message is checked
        // for both offsets.
        for (qint16 offset : {qint16(0), qint16(1000)}) {
            OffsetLingua = offset;
            MessageBox::clearShown();
            const QByteArray before = readAll(videoscritturaPath());
            frmImpostaVideoscrittura *dlg = frmImpostaVideoscrittura::Mostra(nullptr);
            auto *edit = dlg->findChild<QLineEdit *>(field);
            QVERIFY(edit);
            edit->setText(bad);
            dlg->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            QCOMPARE(MessageBox::shown().size(), 1);
            // Reduces the label to the bare name used in the message. A label such as "&Name :"
            // loses the ampersand, then the colon, and the last trimmed() removes the blank that
            // stood before the colon.
            QString name = dlg->findChild<QLabel *>(label)->text().remove(u'&').trimmed();
            if (name.endsWith(u':'))
                name.chop(1);
            QCOMPARE(MessageBox::lastShown().text, text(321).arg(name.trimmed()));
            // After a refusal the dialog stays open so that the user can correct the field.
            QVERIFY(dlg->isVisible());
            QCOMPARE(readAll(videoscritturaPath()), before);
            delete dlg;
        }
        OffsetLingua = 0;
        // Whatever reaches the writer directly is refused there too.
        const QByteArray before = readAll(videoscritturaPath());
        // One bad line rejects the whole call: the valid line "x" must not reach the file either.
        QVERIFY(!settings::writeLines(videoscritturaPath(), {QStringLiteral("x"), bad}));
        QCOMPARE(readAll(videoscritturaPath()), before);
        QVERIFY(!settings::writeDatabaseIni(m_desk->dir.path(), bad));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("database.ini"))));
    }

    // A relative name such as -rf.doc could be taken for an option by the program. Made absolute
    // against the current directory, it begins with a slash.
    void documentIsPassedAbsolute()
    {
        platform::Launcher::setDryRun(true);
        platform::Launcher::clearStarted();
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_desk->dir.path()));
        QVERIFY(platform::Launcher::startDetached(QStringLiteral("wp --new"), QStringLiteral("-rf.doc")));
        // Restored before the comparison, which would leave the function on failure.
        QDir::setCurrent(cwd);
        QCOMPARE(platform::Launcher::started().last().arguments,
                 QStringList({QStringLiteral("--new"), path(QStringLiteral("-rf.doc"))}));
        platform::Launcher::setDryRun(false);
    }

    // "." and empty PATH entries would start a program of the current folder.
    void programComesFromAbsolutePathEntries()
    {
        const QString here = path(QStringLiteral("here"));
        const QString bin = path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(here) && QDir().mkpath(bin));
        QVERIFY(makeExecutable(here + QStringLiteral("/wordproc")));
        const QByteArray oldPath = qgetenv("PATH");
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(here));
        // The entries are empty, ".", "here", empty and the absolute bin directory. The current
        // folder holds a matching program, so an empty or "." entry would find it if it were used.
        qputenv("PATH", QByteArray(":.:here::") + QFile::encodeName(bin));
        // bin is still empty at this point, so the right answer is no program at all; only after
        // the stub is placed there may the lookup succeed.
        const QString notFound = platform::Launcher::findProgram(QStringLiteral("wordproc"));
        QVERIFY(makeExecutable(bin + QStringLiteral("/wordproc")));
        const QString found = platform::Launcher::findProgram(QStringLiteral("wordproc"));
        QString error;
        platform::Launcher::setDryRun(false);
        const bool started = platform::Launcher::startDetached(QStringLiteral("nothere-zelvar"), QStringLiteral("x"), &error);
        // PATH and the current directory are restored before any check, because a failing check
        // returns at once and would leave both changed.
        qputenv("PATH", oldPath);
        QDir::setCurrent(cwd);
        QCOMPARE(notFound, QString());
        QCOMPARE(found, bin + QStringLiteral("/wordproc"));
        QVERIFY(!started);
        QVERIFY2(error.contains(QLatin1StringView("not found")), qPrintable(error));
    }
};

// As the class is declared in this source file, its moc output is included after it.
QTEST_MAIN(TestDocumentsSafety)
#include "test_documents_safety.moc"
