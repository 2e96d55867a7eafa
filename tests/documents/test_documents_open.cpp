// ApriTesto and ApriFax against a real register file, real files and, for the
// command line, a real program that records the arguments it was given.
#include <QtTest>

#include "Fixture.h"
#include "platform/OpenRegister.h"
#include "documents/ArchiveName.h"
#include "documents/Documents.h"
#include "documents/FaxArchiving.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "resources/Strings.h"

using namespace Qt::StringLiterals;

using namespace zelvar;
using namespace zelvar::documents;
using namespace testdocs;
using platform::Launcher;
using platform::MessageBox;

// Runs ApriTesto and ApriFax end to end and checks what they leave behind: recorded messages,
// recorded or real program starts, and files on disk. For each test, init() builds a fresh
// temporary directory with a register, a master document and a complete settings file. A test then
// changes a setting, adds rows, makes the call and compares. MessageBox, Launcher and the globals
// NomeDatabase, DirectoryLavoro and OffsetLingua are state shared by the whole process, so what
// one test leaves there reaches the next unless it is reset.
class TestDocumentsOpen : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_testi;  // texts directory
    QString m_fax;    // fax directory
    // Lies beside m_testi rather than in it, so the texts directory starts empty and a test can
    // prove with isEmpty() that no letter was made.
    QString m_master;

    QString dir() const { return m_tmp->path(); }
    // Day and month of d don't enter the name: 15 March 1998 and 1 January 1998 with number 42
    // both give 1998_00042.doc. That is why tests can pass 1 January of the row's year.
    QString letterPath(const QDate &d, qint32 n) const { return archivePath(m_testi, d, n, QStringLiteral(".doc")); }

    // Settings with every line; tests change single fields.
    Videoscrittura settings() const
    {
        // Both commands carry an option so that tests can see the split: "wp --new" must start as
        // program "wp" with "--new" first and the document path after it.
        Videoscrittura v;
        v.comando = QStringLiteral("wp --new");
        v.directory = m_testi;
        v.suffisso = QStringLiteral(".doc");
        v.master = m_master;
        v.aperturaFax = QStringLiteral("viewer -r");
        v.directoryFax = m_fax;
        v.suffissoFax = QStringLiteral(".tif");
        return v;
    }
    static void writeSettings(const Videoscrittura &v) { QVERIFY(writeVideoscrittura(v)); }
    // Writes n lines with meaningless content, for tests where the number of lines decides the
    // outcome. With n = 0 the file exists but is empty, which differs from having no file.
    static void writeSettingsLines(int n)
    {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes += "x\r\n";
        QVERIFY(writeBytes(videoscritturaPath(), bytes));
    }

    // Reduces the recorded messages to their texts, in the order shown. Comparing the result with
    // an empty list is how a test states that the call stayed silent.
    static QStringList shownTexts()
    {
        QStringList out;
        for (const auto &s : MessageBox::shown())
            out << s.text;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // In test mode the messages are read back through shown() and answered through
        // queueAnswers(), so no user is needed to close a dialog.
        MessageBox::setTestMode(true);
        Launcher::setDryRun(true);
        // Expected messages are looked up with text() too, so the offset has to be settled before
        // a _data function or a test builds one.
        OffsetLingua = 0;
    }

    // QtTest calls this before each data row, but after the _data function has run. A _data
    // function therefore can't use paths from the directory made here, and rows carry flags or
    // counts from which the test builds its paths.
    void init()
    {
        // Assigning the new directory destroys the previous QTemporaryDir, which removes the files
        // of the test before.
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        QVERIFY(QDir(dir()).mkdir(QStringLiteral("work")));
        QVERIFY(QDir(dir()).mkdir(QStringLiteral("testi")));
        QVERIFY(QDir(dir()).mkdir(QStringLiteral("fax")));
        DirectoryLavoro = m_tmp->filePath(QStringLiteral("work"));
        // Must be set before createRegister() below, and the m_ paths before settings() reads
        // them. The functions under test get the register through this same global.
        NomeDatabase = m_tmp->filePath(QStringLiteral("registro.mdb"));
        m_testi = m_tmp->filePath(QStringLiteral("testi"));
        m_fax = m_tmp->filePath(QStringLiteral("fax"));
        m_master = m_tmp->filePath(QStringLiteral("master.doc"));
        QVERIFY(writeBytes(m_master, "MASTER TEXT"));
        QVERIFY(createRegister(NomeDatabase));
        writeSettings(settings());
        // The recorded messages and starts outlive a test. Without clearing them, checks such as
        // started().size() == 1 would also count those of earlier tests.
        MessageBox::clearShown();
        Launcher::clearStarted();
        // Some tests switch to real starts and return early when a check fails, so dry run is
        // restored here rather than at their end.
        Launcher::setDryRun(true);
    }

    // One test makes the temporary directory current. Leaving it here matters because some
    // platforms refuse to remove a directory that is a process's current one.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void firstCallCopiesMasterSecondDoesNot()
    {
        const QDate d(1998, 3, 15);
        const qint32 indice = addRow(NomeDatabase, d, 42, QStringLiteral("2"), false);
        QVERIFY(indice >= 0);
        // Spelled out by hand instead of using letterPath(), so the naming itself is checked: the
        // year, an underscore, and the number padded to five digits, 42 becoming 00042.
        const QString doc = m_testi + QDir::separator() + QStringLiteral("1998_00042.doc");

        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(readAll(doc), QByteArray("MASTER TEXT"));
        // The copy is meant to be edited in the word processor, so it has to be writable as well
        // as equal to the master.
        QVERIFY(QFileInfo(doc).isWritable());
        QCOMPARE(Launcher::started().size(), 1);
        QCOMPARE(Launcher::started().at(0).program, QStringLiteral("wp"));
        QCOMPARE(Launcher::started().at(0).arguments, QStringList({QStringLiteral("--new"), doc}));

        // The user's edits stay; the master is never copied again.
        QVERIFY(writeBytes(doc, "EDITED LETTER"));
        // Master and letter now differ from each other and from the first copy, so the content
        // read after the second call shows which file won.
        QVERIFY(writeBytes(m_master, "NEW MASTER"));
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(readAll(doc), QByteArray("EDITED LETTER"));
        QCOMPARE(Launcher::started().size(), 2);
        QCOMPARE(Launcher::started().at(1).arguments, QStringList({QStringLiteral("--new"), doc}));
    }

    void nameFromYearAndNumberOnly()
    {
        // Same number, two years: two letters. Same year and number in another
        // row: the same letter.
        const qint32 a = addRow(NomeDatabase, QDate(1998, 3, 15), 42, QStringLiteral("2"), false);
        const qint32 b = addRow(NomeDatabase, QDate(1999, 3, 15), 42, QStringLiteral("2"), false);
        const qint32 c = addRow(NomeDatabase, QDate(1998, 12, 1), 42, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), a);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), b);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), c);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(Launcher::started().size(), 3);
        // Rows a and c fall in March and December 1998 and share 1998_00042.doc, while row b gets
        // 1999_00042.doc. The second 1998 call finds the letter already there and still starts the
        // program.
        QCOMPARE(Launcher::started().at(0).arguments.last(), letterPath(QDate(1998, 1, 1), 42));
        QCOMPARE(Launcher::started().at(1).arguments.last(), letterPath(QDate(1999, 1, 1), 42));
        QCOMPARE(Launcher::started().at(2).arguments.last(), letterPath(QDate(1998, 1, 1), 42));
    }

    // An empty master setting is a valid choice, not an error: the letter is created with no
    // content, no message appears and the word processor starts.
    void emptyMasterGivesZeroByteFile()
    {
        Videoscrittura v = settings();
        v.master.clear();
        writeSettings(v);
        const qint32 indice = addRow(NomeDatabase, QDate(2003, 6, 1), 5, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        const QFileInfo fi(letterPath(QDate(2003, 1, 1), 5));
        QVERIFY(fi.isFile());
        QCOMPARE(fi.size(), 0);
        QCOMPARE(Launcher::started().size(), 1);
    }

    // Here the master is set but its file does not exist. The user gets message 111 with a plain
    // OK button, and the call then goes on as if no master were set: a zero-byte letter is created
    // and opened.
    void missingMasterGives111ThenEmptyDocument()
    {
        Videoscrittura v = settings();
        v.master = m_tmp->filePath(QStringLiteral("gone.doc"));
        writeSettings(v);
        const qint32 indice = addRow(NomeDatabase, QDate(2003, 6, 1), 5, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, text(111));
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        QCOMPARE(MessageBox::shown().at(0).buttons, MessageBox::Ok);
        const QFileInfo fi(letterPath(QDate(2003, 1, 1), 5));
        QVERIFY(fi.isFile());
        QCOMPARE(fi.size(), 0);
        QCOMPARE(Launcher::started().size(), 1);
        QCOMPARE(Launcher::started().at(0).arguments.last(), fi.filePath());
    }

    void missingTextsDirectory_data()
    {
        QTest::addColumn<bool>("withMaster");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("no master: 110") << false << QList<int>{110} << QStringList{text(31)};
        // With a master set, two steps fail in turn: the copy gives 111, then creating the empty
        // letter gives 112. The second message has an empty title, unlike the first.
        QTest::newRow("master: 111 then 112") << true << QList<int>{111, 112} << QStringList{text(31), QString()};
    }
    void missingTextsDirectory()
    {
        QFETCH(bool, withMaster);
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, titles);
        Videoscrittura v = settings();
        // Only the name is set and the directory is not created, so both ways of making the letter
        // must fail. The last check of this test confirms that ApriTesto does not create the
        // directory itself.
        v.directory = m_tmp->filePath(QStringLiteral("no-such-dir"));
        if (!withMaster)
            v.master.clear();
        writeSettings(v);
        const qint32 indice = addRow(NomeDatabase, QDate(2003, 6, 1), 5, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        const auto shown = MessageBox::shown();
        // Comes before the loop because a missing message would otherwise make shown.at(i) read
        // past the end of the list.
        QCOMPARE(shown.size(), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(shown.at(i).text, text(ids.at(i)));
            QCOMPARE(shown.at(i).title, titles.at(i));
        }
        QVERIFY(Launcher::started().isEmpty());
        QVERIFY(!QFileInfo::exists(v.directory));
    }

    // A letter belongs to a row with "2", a fax to a row with "1" that also has the fax flag. The
    // four rows break one of these conditions each way, and the call must then do nothing, without
    // a message.
    void wrongKindOfRowDoesNothing_data()
    {
        QTest::addColumn<bool>("fax");            // ApriFax, else ApriTesto
        QTest::addColumn<QString>("entrataUscita");
        QTest::addColumn<bool>("faxFlag");
        QTest::newRow("letter of an incoming row") << false << "1" << false;
        QTest::newRow("letter of an incoming fax") << false << "1" << true;
        QTest::newRow("fax of an outgoing row flagged fax") << true << "2" << true;
        QTest::newRow("fax of an incoming row that is no fax") << true << "1" << false;
    }
    void wrongKindOfRowDoesNothing()
    {
        QFETCH(bool, fax);
        QFETCH(QString, entrataUscita);
        QFETCH(bool, faxFlag);
        const QDate d(1998, 1, 2);
        const qint32 indice = addRow(NomeDatabase, d, 7, entrataUscita, faxFlag);
        // The fax file is put in place so that its absence can't be what stops ApriFax. If the
        // kind of row were not checked, the viewer would start and the test would fail.
        QVERIFY(writeBytes(archivePath(m_fax, d, 7, QStringLiteral(".tif")), "FAX"));
        if (fax)
            ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        else
            ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QVERIFY(Launcher::started().isEmpty());
        QVERIFY(QDir(m_testi).isEmpty());
    }

    // Zero, negative and extreme keys are treated like any unknown key: one message, 109 for
    // letters and 90 for faxes, and no program start.
    void keyWithNoRecord_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::addColumn<qint32>("key");
        QTest::addColumn<int>("id");
        QTest::newRow("letter, unknown key") << false << qint32(999) << 109;
        QTest::newRow("letter, empty key field (0)") << false << qint32(0) << 109;
        QTest::newRow("letter, negative key") << false << qint32(-5) << 109;
        QTest::newRow("fax, unknown key") << true << qint32(999) << 90;
        QTest::newRow("fax, lowest key") << true << std::numeric_limits<qint32>::min() << 90;
    }
    void keyWithNoRecord()
    {
        QFETCH(bool, fax);
        QFETCH(qint32, key);
        QFETCH(int, id);
        // Adds a record of the kind the call expects, so the register is not empty and the message
        // must come from the key finding no match.
        QVERIFY(addRow(NomeDatabase, QDate(1998, 1, 2), 7, fax ? QStringLiteral("1") : QStringLiteral("2"), fax) >= 0);
        if (fax)
            ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), key);
        else
            ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), key);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, text(id));
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        QVERIFY(Launcher::started().isEmpty());
    }

    // Letters and faxes need different amounts of the file. Three lines are too few for a letter,
    // while a fax is refused even with six, since its settings come last. The message joins two
    // texts with a carriage return, and the fax one has its own title, text 94.
    void shortSettingsFile_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::addColumn<int>("lines"); // -1: no file
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        const QString letter = text(113) + QChar(13) + text(114);
        const QString faxMsg = text(92) + QChar(13) + text(93);
        QTest::newRow("letter, no file") << false << -1 << letter << text(31);
        QTest::newRow("letter, three lines") << false << 3 << letter << text(31);
        QTest::newRow("fax, no file") << true << -1 << faxMsg << text(94);
        QTest::newRow("fax, four lines") << true << 4 << faxMsg << text(94);
        QTest::newRow("fax, six lines") << true << 6 << faxMsg << text(94);
    }
    void shortSettingsFile()
    {
        QFETCH(bool, fax);
        QFETCH(int, lines);
        QFETCH(QString, message);
        QFETCH(QString, title);
        // init() wrote a complete file, which must go first so that the -1 rows really run without
        // one.
        QVERIFY(QFile::remove(videoscritturaPath()));
        if (lines >= 0)
            writeSettingsLines(lines);
        const qint32 indice = addRow(NomeDatabase, QDate(1998, 1, 2), 7, fax ? QStringLiteral("1") : QStringLiteral("2"), fax);
        if (fax)
            ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        else
            ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, message);
        QCOMPARE(MessageBox::shown().at(0).title, title);
        QVERIFY(Launcher::started().isEmpty());
        // Shows that the settings are checked before any letter is created, so a refused call
        // leaves no stray file.
        QVERIFY(QDir(m_testi).isEmpty());
    }

    // The lower limit for letters: command, directory, suffix and master are enough, and the
    // absent fax lines must not cause a message. Together with the three-line row above, this
    // fixes the limit at exactly four.
    void fourLinesAreEnoughForLetters()
    {
        const Videoscrittura v = settings();
        QVERIFY(writeBytes(videoscritturaPath(),
                           (v.comando + u"\r\n"_s + v.directory + u"\r\n"_s + v.suffisso + u"\r\n"_s + v.master + u"\r\n"_s).toUtf8()));
        const qint32 indice = addRow(NomeDatabase, QDate(1998, 3, 15), 42, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(readAll(letterPath(QDate(1998, 1, 1), 42)), QByteArray("MASTER TEXT"));
        QCOMPARE(Launcher::started().size(), 1);
    }

    void faxFoundAndNotFound()
    {
        const QDate d(1998, 1, 2);
        const qint32 indice = addRow(NomeDatabase, d, 7, QStringLiteral("1"), true);
        const QString faxPath = m_fax + QDir::separator() + QStringLiteral("1998_00007.tif");

        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, text(91) + faxPath + u')');
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        // The checks above take text(91) on both sides and would pass with any wording. This one
        // compares with the literal sentence, including the opening parenthesis that the path and
        // the final ')' complete.
        QVERIFY(MessageBox::shown().at(0).text.startsWith(QStringLiteral("Il fax richiesto non è in archivio (")));
        QVERIFY(Launcher::started().isEmpty());

        // A zero-length file counts as present; it is opened, never changed.
        QVERIFY(writeBytes(faxPath, QByteArray()));
        // Drops the "not found" message of the first call, so the empty list expected below speaks
        // for the second call alone.
        MessageBox::clearShown();
        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(Launcher::started().size(), 1);
        QCOMPARE(Launcher::started().at(0).program, QStringLiteral("viewer"));
        QCOMPARE(Launcher::started().at(0).arguments, QStringList({QStringLiteral("-r"), faxPath}));
        QCOMPARE(QFileInfo(faxPath).size(), 0);
    }

    // Ties storing to opening: archiveConfirmedFax() and ApriFax must derive the same name from
    // year and number, or a fax just archived could not be found again.
    void archivedFaxIsFoundLater()
    {
        // Archived as number 7 in 1999: the viewer gets 1999_00007.tif.
        const QString source = m_tmp->filePath(QStringLiteral("received.tif"));
        QVERIFY(writeBytes(source, "FAX IMAGE"));
        const qint32 indice = addRow(NomeDatabase, QDate(1999, 4, 8), 7, QStringLiteral("1"), true);
        archiveConfirmedFax(nullptr, source, QDate(1999, 4, 8), 7);
        // The archive step reports its own success, text 131 followed by the number 7. It has to
        // be checked and cleared before ApriFax is judged by its silence.
        QCOMPARE(shownTexts(), QStringList({text(131) + QStringLiteral("7")}));
        MessageBox::clearShown();
        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList());
        QCOMPARE(Launcher::started().size(), 1);
        QCOMPARE(Launcher::started().at(0).arguments.last(), m_fax + QDir::separator() + QStringLiteral("1999_00007.tif"));
    }

    // A command that is empty or only blanks yields no program at all, and must fail with the same
    // message as a path that does not exist.
    void commandThatCannotStart_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("missing program") << QStringLiteral("/no/such/wordprocessor --new");
        QTest::newRow("empty command") << QString();
        QTest::newRow("only blanks") << QStringLiteral("   ");
    }
    void commandThatCannotStart()
    {
        QFETCH(QString, command);
        // In a dry run the start is just recorded, so the failure can be seen only when a real
        // start is attempted.
        Launcher::setDryRun(false);
        Videoscrittura v = settings();
        v.comando = command;
        writeSettings(v);
        const qint32 indice = addRow(NomeDatabase, QDate(1998, 3, 15), 42, QStringLiteral("2"), false);
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(MessageBox::shown().size(), 1);
        // The command appears exactly as set, not trimmed: for the row with three blanks the
        // message ends in four, one as separator and three from the command.
        QCOMPARE(MessageBox::shown().at(0).text, text(148) + u' ' + command);
        QCOMPARE(MessageBox::shown().at(0).title, text(31));
        // The document made for the program stays.
        QCOMPARE(readAll(letterPath(QDate(1998, 1, 1), 42)), QByteArray("MASTER TEXT"));
    }

    // The fax counterpart of the test above: the message names the viewer command without the fax
    // path, and the archived file keeps its content after the failed start.
    void faxViewerThatCannotStart()
    {
        Launcher::setDryRun(false);
        Videoscrittura v = settings();
        v.aperturaFax = QStringLiteral("/no/such/viewer");
        writeSettings(v);
        const QDate d(1998, 1, 2);
        const qint32 indice = addRow(NomeDatabase, d, 7, QStringLiteral("1"), true);
        QVERIFY(writeBytes(archivePath(m_fax, d, 7, QStringLiteral(".tif")), "FAX"));
        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        QCOMPARE(shownTexts(), QStringList({text(148) + QStringLiteral(" /no/such/viewer")}));
        QCOMPARE(readAll(archivePath(m_fax, d, 7, QStringLiteral(".tif"))), QByteArray("FAX"));
    }

    void launchedProgramGetsThePathAsOneArgument_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::newRow("word processor") << false;
        QTest::newRow("fax viewer") << true;
    }
    void launchedProgramGetsThePathAsOneArgument()
    {
        QFETCH(bool, fax);
        Launcher::setDryRun(false);
        // A shell would run these in the current directory.
        QVERIFY(QDir::setCurrent(dir()));
        // A single directory name full of characters a shell acts on: blanks, separators,
        // substitutions, quotes, a pipe and a redirection. Started directly, the program sees them
        // as plain text. Through a shell, the touch commands or the redirection would leave files
        // such as ran1 or z.
        const QString hostile = QStringLiteral("my docs; touch ran1 $(touch ran2) `touch ran3` & 'x' \"y\" | >z");
        QVERIFY(QDir(dir()).mkdir(hostile));
        const QString hostileDir = m_tmp->filePath(hostile);
        const QString record = m_tmp->filePath(QStringLiteral("argv.bin"));

        Videoscrittura v = settings();
        // The program path is quoted so that blanks in it don't split it. The recorder's first
        // argument is the file it writes to, and what it records starts at --fixed. The quoted
        // "two words" must arrive as one argument without its quotes.
        const QString command = QStringLiteral("\"") + QStringLiteral(ARGRECORDER) + QStringLiteral("\" ") + record
                                + QStringLiteral(" --fixed \"two words\"");
        if (fax) {
            v.aperturaFax = command;
            v.directoryFax = hostileDir;
        } else {
            v.comando = command;
            v.directory = hostileDir;
        }
        writeSettings(v);
        const QDate d(2004, 2, 29);
        const qint32 indice = addRow(NomeDatabase, d, 3, fax ? QStringLiteral("1") : QStringLiteral("2"), fax);
        const QString docPath = archivePath(hostileDir, d, 3, fax ? QStringLiteral(".tif") : QStringLiteral(".doc"));
        if (fax) {
            // ApriFax opens existing files only, so the fax has to be written first. ApriTesto
            // creates its letter in the same oddly named directory by itself.
            QVERIFY(writeBytes(docPath, "FAX"));
            ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        } else {
            ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), indice);
        }
        QCOMPARE(shownTexts(), QStringList());
        // The started program runs on its own while the call returns, so the test waits up to ten
        // seconds for the record to appear.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        const QList<QByteArray> args = readAll(record).split('\0');
        // Every argument ends with a NUL, so the split leaves one empty tail.
        QCOMPARE(args.size(), 4);
        QCOMPARE(QString::fromUtf8(args.at(0)), QStringLiteral("--fixed"));
        QCOMPARE(QString::fromUtf8(args.at(1)), QStringLiteral("two words"));
        QCOMPARE(QString::fromUtf8(args.at(2)), docPath);
        QVERIFY(args.at(3).isEmpty());
        QVERIFY(QFileInfo(docPath).isFile());
        // Proving that something did not happen needs some time: a stray command could still be
        // creating its file when the record appears.
        QTest::qWait(200);
        for (const char *ran : {"ran1", "ran2", "ran3", "z", "y"})
            QVERIFY2(!QFile::exists(m_tmp->filePath(QString::fromLatin1(ran))), ran);
    }

    void missingDatabaseRetryThenCancel()
    {
        QVERIFY(QFile::remove(NomeDatabase));
        // The first failure is answered with Retry, which must lead to a second attempt and the
        // same message again. Cancel then ends the call, hence exactly two messages.
        MessageBox::queueAnswers({MessageBox::AnswerRetry, MessageBox::AnswerCancel});
        ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
        const auto shown = MessageBox::shown();
        QCOMPARE(shown.size(), 2);
        for (const auto &s : shown) {
            QCOMPARE(s.text, text(137) + NomeDatabase + text(138));
            QCOMPARE(s.title, QString());
            QCOMPARE(s.buttons, MessageBox::RetryCancel);
            QCOMPARE(s.icon, MessageBox::Critical);
        }
        QVERIFY(Launcher::started().isEmpty());
        QVERIFY(!QFile::exists(NomeDatabase)); // opening never creates the file

        MessageBox::clearShown();
        // Cancel at the first message ends the call at once, so one message is expected here
        // instead of two.
        MessageBox::queueAnswers({MessageBox::AnswerCancel});
        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
        QCOMPARE(shownTexts(), QStringList({text(137) + NomeDatabase + text(138)}));
    }

    void tableMissingRetryThenCancel_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::newRow("letter") << false;
        QTest::newRow("fax") << true;
    }
    void tableMissingRetryThenCancel()
    {
        QFETCH(bool, fax);
        {
            auto db = engine::Database::open(NomeDatabase);
            QVERIFY(db);
            QVERIFY(db->deleteTable(QStringLiteral("Zelvarino")));
        }
        MessageBox::queueAnswers({MessageBox::AnswerRetry, MessageBox::AnswerCancel});
        if (fax)
            ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
        else
            ApriTesto(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 1);
        const auto shown = MessageBox::shown();
        QCOMPARE(shown.size(), 2);
        for (const auto &s : shown) {
            // The register file opens here but lacks its table, so the user sees text 139 rather
            // than the message that names the file. Retry and Cancel work the same way in both
            // cases.
            QCOMPARE(s.text, text(139));
            QCOMPARE(s.title, QString());
            QCOMPARE(s.buttons, MessageBox::RetryCancel);
            QCOMPARE(s.icon, MessageBox::Critical);
        }
        QVERIFY(Launcher::started().isEmpty());
    }

    void messagesFollowTheLanguage()
    {
        // The offset selects the language of both message and title. Key 999 is used because it
        // gives a message with no row or file to prepare.
        OffsetLingua = 1000;
        ApriFax(nullptr, zelvar::platform::OpenRegister::own(NomeDatabase), 999);
        // Reset before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the other language set; init() does not reset it.
        OffsetLingua = 0;
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Fax not found in register files"));
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Zelvar Management"));
    }
};

// Supplies main(), which creates the application object and runs the private slots as tests. As
// the class is declared in a .cpp file, its generated moc code has to be included after it, or the
// program would not link.
QTEST_MAIN(TestDocumentsOpen)
#include "test_documents_open.moc"
