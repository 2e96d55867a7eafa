/*
 * Tests the string table in three ways: against fixed wordings, against the program's own sources
 * and against the two HTML manuals. A small scanner pulls the base ids out of source text; it is
 * tried on samples first, then run over the src tree, where each id found is looked up at id and
 * id + 1000, its Italian and English entries. The tests that read files need ZELVAR_SOURCE_DIR in
 * the environment and fail without it. The one piece of state they share is the global
 * OffsetLingua, which is left at 0 after use.
 */
#include <QtTest>

#include <QDirIterator>
#include <QRegularExpression>
#include <QTextDocument>

#include "resources/Strings.h"

namespace {

// Base ids a source text asks for: calls text(<digits>...) of the string
// table (not member calls such as item->text(0) or m_edit.text()), and the
// TEXT_IDS markers documented in resources/Strings.h.
QList<int> idsUsedIn(const QString &source)
{
    // Ids from calls come first, in text order, then those from markers; duplicates stay in. The
    // expected lists of the scanner rows depend on that order.
    QList<int> ids;
    // The argument of each call: a leading literal (text(45 + i) asks for 45)
    // and the literal branches of a conditional (text(ok ? 131 : 130)).
    static const QRegularExpression call(QStringLiteral(R"((?:(?<![\w.>:])|(?<=zelvar::))text\s*\()"));
    static const QRegularExpression leading(QStringLiteral(R"(^\s*(\d+))"));
    // The look-ahead leaves the character after the number unread: in ? 149 : 127 the first match
    // ends before the colon, which then begins the match for 127. The look-behind keeps the second
    // colon of a scope operator from starting a match.
    static const QRegularExpression branch(QStringLiteral(R"((?<!:)[?:]\s*(\d+)\s*(?=[?:)]|$))"));
    // The look-behind of the call pattern refuses text after a word character, a dot, > or a
    // colon, and its alternative lets zelvar:: through. Matching resumes just past the opening
    // parenthesis, so a call nested in another call's argument is found on its own turn.
    for (auto it = call.globalMatch(source); it.hasNext();) {
        const qsizetype start = it.next().capturedEnd();
        qsizetype end = start;
        // Depth starts at 1 for the parenthesis the pattern has already consumed. In pick(a, 3) ?
        // 131 : 130) it rises to 2 and falls back to 1 around pick, so the scan ends at the last
        // parenthesis. An unclosed call takes the rest of the source as its argument.
        for (int depth = 1; end < source.size(); ++end) {
            const QChar c = source.at(end);
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth == 0)
                break;
        }
        // The closing parenthesis is not part of the argument, which is why the branch pattern
        // also accepts the end of the string after a number.
        const QString arg = source.mid(start, end - start);
        if (const auto m = leading.match(arg); m.hasMatch())
            ids.append(m.captured(1).toInt());
        for (auto jt = branch.globalMatch(arg); jt.hasNext();)
            ids.append(jt.next().captured(1).toInt());
    }

    // Only blanks, tabs and commas may separate the ids, no newline, so a list ends with its line
    // and a longer one has to repeat the marker on the next. A hyphen or an en dash joins the two
    // ends of a range.
    static const QRegularExpression marker(
        QStringLiteral(R"(TEXT_IDS[ \t]*[:(]((?:[ \t,]*\d+(?:[ \t]*[-\x{2013}][ \t]*\d+)?)+))"));
    static const QRegularExpression item(QStringLiteral(R"((\d+)(?:[ \t]*[-\x{2013}][ \t]*(\d+))?)"));
    for (auto it = marker.globalMatch(source); it.hasNext();) {
        const QString list = it.next().captured(1);
        for (auto jt = item.globalMatch(list); jt.hasNext();) {
            const auto m = jt.next();
            const int from = m.captured(1).toInt();
            // A single id is a range of one: 220 gives from and to 220, while 201-203 gives 201,
            // 202 and 203. A range written backwards adds nothing.
            const int to = m.captured(2).isEmpty() ? from : m.captured(2).toInt();
            for (int id = from; id <= to; ++id)
                ids.append(id);
        }
    }
    return ids;
}

// Uses the same rule as the test that prints it: an entry with an empty text counts as missing.
QString presence(int id)
{
    return zelvar::rawText(id).isEmpty() ? QStringLiteral("missing") : QStringLiteral("present");
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without it, which then runs once per row.
class TestStrings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableLoadsCleanly()
    {
        const QStringList problems = zelvar::textTableProblems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // An empty table could report no problems, and the loop over all ids further down would
        // then pass with nothing to check.
        QVERIFY(!zelvar::allTextIds().isEmpty());
    }

    void offsetSelectsLanguage()
    {
        zelvar::OffsetLingua = 0;
        QCOMPARE(zelvar::text(31), QStringLiteral("Gestione Zelvarino"));
        zelvar::OffsetLingua = 1000;
        QCOMPARE(zelvar::text(31), QStringLiteral("Zelvar Management"));
        // The offset is global and outlives this slot, so it goes back to 0 before the later ones
        // run.
        zelvar::OffsetLingua = 0;
        // An id without an entry must give an empty text; the other tests rely on emptiness to
        // detect a missing one.
        QVERIFY(zelvar::text(999).isEmpty());
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Fax" << "Fax";
        // The raw literal holds a backslash and a letter, as stored; the ordinary literal beside
        // it holds the real control character.
        QTest::newRow("newline") << R"(a\nb)" << "a\nb";
        QTest::newRow("cr") << R"(a\r\rb)" << "a\r\rb";
        QTest::newRow("tab") << R"(a\tb)" << "a\tb";
        // Escapes have to be read from left to right in pairs: the doubled backslash is used up
        // first, so the n after it stays a letter. Replacing every backslash-n beforehand would
        // put a newline here.
        QTest::newRow("backslash") << R"(C:\\testi\\n)" << R"(C:\testi\n)";
        // An unknown escape loses its backslash and keeps the character; a backslash with nothing
        // after it, in the next row, stays.
        QTest::newRow("other char") << R"(a\qb)" << "aqb";
        QTest::newRow("trailing backslash") << R"(ab\)" << R"(ab\)";
    }
    void unescape()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(zelvar::detail::unescapeText(stored), shown);
    }

    // A menu's caption as a window's title.
    void asTitle_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::newRow("access key") << "Registro &giornaliero\u2026" << "Registro giornaliero";
        QTest::newRow("three dots") << "&Back up this register..." << "Back up this register";
        QTest::newRow("ampersand") << "Rossi && Figli" << "Rossi & Figli";
        // The first two ampersands make one literal ampersand and the third marks B as the access
        // key, so one of the three survives.
        QTest::newRow("ampersand then key") << "A &&&B" << "A &B";
        QTest::newRow("trailing ampersand") << "A&" << "A&";
        QTest::newRow("plain") << "Fax" << "Fax";
        // An ellipsis is dropped at the end of a caption only; inside it belongs to the wording.
        QTest::newRow("ellipsis inside") << "a\u2026b" << "a\u2026b";
    }
    void asTitle()
    {
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QCOMPARE(zelvar::detail::asTitle(caption), title);
    }

    void everyTextHasBothLanguages()
    {
        // Problems are gathered and reported together, so one run shows every bad entry rather
        // than the first.
        QStringList bad;
        const QList<int> ids = zelvar::allTextIds();
        for (int id : ids) {
            if (zelvar::rawText(id).isEmpty())
                bad << QStringLiteral("%1 is empty").arg(id);
            // Both halves are checked against each other: 31 needs 1031 and 1031 needs 31, so an
            // orphan is found on either side. Ids 0 and 1000 belong to neither half and fall
            // through to the last branch.
            if (id > 0 && id < 1000) {
                if (!zelvar::hasText(id + 1000))
                    bad << QStringLiteral("%1 has no English %2").arg(id).arg(id + 1000);
            } else if (id > 1000 && id < 2000) {
                if (!zelvar::hasText(id - 1000))
                    bad << QStringLiteral("%1 has no Italian %2").arg(id).arg(id - 1000);
            } else {
                bad << QStringLiteral("%1 is outside 1-999 / 1001-1999").arg(id);
            }
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u'\n')));
    }

    void scanner_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("plain call") << "show(text(31), x);" << QList<int>{31};
        QTest::newRow("qualified, blanks") << "zelvar::text( 45 + i)" << QList<int>{45};
        QTest::newRow("concatenated") << "text(137) + path + text(138)" << QList<int>{137, 138};
        QTest::newRow("call across lines") << "text(\n    802)" << QList<int>{802};
        QTest::newRow("member calls ignored") << "item->text(0); cell.text(1); Foo::text(2)" << QList<int>{};
        // rawText and plainText fail to match because of their capital T, m_text and context
        // because a word character stands before text.
        QTest::newRow("other names ignored") << "rawText(5); m_text(6); context(7); plainText(8)"
                                             << QList<int>{};
        QTest::newRow("variable not seen") << "text(n)" << QList<int>{};
        // The 1 neither leads the argument nor follows a question mark or colon, so it is not
        // mistaken for an id. Ids reached through a variable are visible to the scanner only
        // through a TEXT_IDS marker.
        QTest::newRow("offset of a variable") << "text(id + 1)" << QList<int>{};
        QTest::newRow("conditional") << "text(r == Kind::Full ? 149 : 127)" << QList<int>{149, 127};
        // The 3 belongs to the inner call and follows a comma, so only the two branches count.
        QTest::newRow("nested call") << "text(pick(a, 3) ? 131 : 130)" << QList<int>{131, 130};
        QTest::newRow("marker list") << "// TEXT_IDS: 280 281, 27\nint x = 3;" << QList<int>{280, 281, 27};
        QTest::newRow("marker range") << "// TEXT_IDS: 201-203 220 (captions)" << QList<int>{201, 202, 203, 220};
        QTest::newRow("marker call form") << "TEXT_IDS(45, 46)" << QList<int>{45, 46};
        QTest::newRow("marker in ui") << "<!-- TEXT_IDS: 32 33 -->" << QList<int>{32, 33};
        QTest::newRow("marker stops at line end") << "// TEXT_IDS: 60\n61;" << QList<int>{60};
    }
    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(QList<int>, ids);
        QCOMPARE(idsUsedIn(source), ids);
    }

    // Every id the program asks for must exist in both languages.
    void everyIdUsedInCodeExists()
    {
        const QString root = qEnvironmentVariable("ZELVAR_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "ZELVAR_SOURCE_DIR is not set");
        QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"),
                                                        QStringLiteral("*.ui")},
                        QDir::Files, QDirIterator::Subdirectories);
        // Both counters guard against an empty pass: a wrong folder or a pattern that matches
        // nothing would otherwise leave bad empty and the test green.
        int files = 0;
        int uses = 0;
        QStringList bad;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            const QString rel = QDir(root).relativeFilePath(path);
            for (int id : idsUsedIn(QString::fromUtf8(f.readAll()))) {
                ++uses;
                // The language comes from the offset, not from the id in the call, so 1031 in a
                // source is reported even if the table has that entry.
                if (id >= 1000)
                    bad << QStringLiteral("%1: text(%2) must be given the base id").arg(rel).arg(id);
                else if (zelvar::rawText(id).isEmpty() || zelvar::rawText(id + 1000).isEmpty())
                    bad << QStringLiteral("%1: id %2 missing (Italian %3, English %4)")
                               .arg(rel)
                               .arg(id)
                               .arg(presence(id), presence(id + 1000));
            }
        }
        QVERIFY2(files > 0, qPrintable(QStringLiteral("no source files under ") + root));
        QVERIFY2(uses > 0, "no text ids found in the sources: the scanner is broken");
        // Repeated use of one missing id in a file gives identical lines, which shrink to one;
        // another file keeps its own line because the path differs.
        bad.removeDuplicates();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u'\n')));
    }

    // Entries whose exact wording is easy to get wrong.
    void spotChecks_data()
    {
        // Ids here are full ones, 76 for Italian and 1076 for English. Texts are compared
        // character by character, odd spellings and blanks included, so a change of wording in the
        // table must be made here too.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("76 it") << 76 << "&Language Setup";
        QTest::newRow("76 en") << 1076 << "&Language Setup";
        QTest::newRow("menu access key") << 75 << "Imposta &Parametri di Funzionamento";
        QTest::newRow("exit") << 1079 << "E&xit";
        QTest::newRow("help menu") << 857 << "?";
        QTest::newRow("help menu en") << 1857 << "?";
        QTest::newRow("db filter it") << 116 << "Archivio tipo Access|*.mdb";
        QTest::newRow("db filter en") << 1116 << "Access archive|*.mdb";
        QTest::newRow("exe filter it") << 119 << "Applicazioni|*.exe";
        QTest::newRow("exe filter en") << 1119 << "Programs|*.exe";
        // This entry has two blanks after the first sentence and 1110 has one; the pair of rows
        // keeps them from being made alike.
        QTest::newRow("double blank") << 1112
                                      << "I can't create the document.  Please, check the directory "
                                         "declared in word processing parameters window.";
        QTest::newRow("single blank") << 1110
                                      << "I can't create the document. Please, check the directory "
                                         "declared in word processing parameters window.";
        QTest::newRow("fieldsup") << 1123
                                  << "Please, fill the fieldsup and click on <O.K.> button or leave with <Abort> button";
        QTest::newRow("unbalanced <<") << 123
                                       << "Riempire i campi della maschera e premere <<Conferma>>, oppure "
                                          "annullare con <<Annulla>";
        QTest::newRow("dound") << 1109 << "Document not dound in the register archive";
        QTest::newRow("shure") << 1140
                               << "I can't run the printing or preview. Crystal reports internal error. Be "
                                  "shure that che program is ran in its installation directory, and that "
                                  "there are some files with <.rpt> extension";
        QTest::newRow("Nio") << 1879 << "Request aborted. Nio current database specified.";
        QTest::newRow("O.K without dot") << 1135
                                         << "Fill one o more fields with your requests and click on <O.K> "
                                            "button or leave with <Abort> button.";
        QTest::newRow("blank before colon") << 1131 << "Fax archived with reference number :";
        // Accented letters are written as UTF-8 bytes. A hex escape swallows every hex digit that
        // follows, so the next character must not be 0-9 or a-f; here a blank or a letter such as
        // g ends it.
        QTest::newRow("accent è") << 801 << QString::fromUtf8("\xc3\xa8 gi\xc3\xa0 esistente! Sovrascrivere?");
        QTest::newRow("accent ù") << 106
                                  << QString::fromUtf8("Attenzione: il database precedentemente creato o "
                                                       "selezionato non esiste pi\xc3\xb9. Collegarsi ad un "
                                                       "archivio esistente o crearne uno nuovo");
        QTest::newRow("menù") << 114
                              << QString::fromUtf8("Per configurare, selezionare il men\xc3\xb9 File -> Setup -> "
                                                   "Imposta Videoscrittura");
        QTest::newRow("open paren") << 91 << QString::fromUtf8("Il fax richiesto non \xc3\xa8 in archivio (");
        QTest::newRow("O.K. button") << 1063 << "O.K.";
        QTest::newRow("OK button") << 1004 << "OK";
        QTest::newRow("language title") << 1300 << "Language select";
        QTest::newRow("print title") << 280 << "Elenco Zelvarino";
        QTest::newRow("lowercase label") << 284 << "dalla data";
        QTest::newRow("en dash") << 860 << QString::fromUtf8("Zelvar \xe2\x80\x93 registro della corrispondenza");
        QTest::newRow("ellipsis") << 1292 << QString::fromUtf8("Export &PDF\xe2\x80\xa6");
        QTest::newRow("placeholders") << 1296 << "Page %1 of %2";
    }
    void spotChecks()
    {
        QFETCH(int, id);
        QFETCH(QString, expected);
        QCOMPARE(zelvar::rawText(id), expected);
    }

    // The two manuals open at their contents page, their internal links lead
    // somewhere, and they name the windows' real captions of their language.
    void manuals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("offset");
        QTest::newRow("Italian") << "zelv_ita.hlp" << 0;
        QTest::newRow("English") << "zelv_eng.hlp" << 1000;
    }
    void manuals()
    {
        QFETCH(QString, file);
        QFETCH(int, offset);
        const QString root = qEnvironmentVariable("ZELVAR_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "ZELVAR_SOURCE_DIR is not set");
        QFile f(root + QStringLiteral("/src/resources/help/") + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QString html = QString::fromUtf8(f.readAll());

        // All anchors are collected before any link is checked, since a link may point further
        // down the page.
        QSet<QString> anchors;
        // The re delimiter is needed because the pattern itself contains a parenthesis followed by
        // a quote, which would end a plain raw string. An anchor counts only when name is the
        // first attribute of its tag.
        static const QRegularExpression name(QStringLiteral(R"re(<a\s+name="([^"]+)")re"));
        for (auto it = name.globalMatch(html); it.hasNext();)
            anchors.insert(it.next().captured(1));
        QVERIFY(anchors.contains(QStringLiteral("contents")));
        QStringList broken;
        // Only links within the page are matched. The target may be empty, and as no anchor can
        // be, a bare # is reported as broken.
        static const QRegularExpression href(QStringLiteral(R"re(href="#([^"]*)")re"));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (!anchors.contains(target))
                broken << target;
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u' ')));

        // Rendering to plain text removes tags and entities that could split a caption, and
        // simplified() turns line breaks and runs of blanks into single blanks. The captions get
        // the same treatment below, so wrapped text still matches.
        QTextDocument doc;
        doc.setHtml(html);
        const QString shown = doc.toPlainText().simplified();
        // TEXT_IDS: 4 5 11 12 27 28 31-40 45-51 55 60-66 71-77 79 80 115 117 128
        // TEXT_IDS: 201-208 220 221 250-252 280-285 292 293 300 858 864 865 867 869 877 887-889
        const QList<int> captions{4,   5,   11,  12,  27,  28,  31,  32,  33,  34,  35,  36,  37,  38,
                                  39,  40,  45,  46,  47,  48,  49,  50,  51,  55,  60,  61,  62,  63,
                                  64,  65,  66,  71,  72,  73,  74,  75,  76,  77,  79,  80,  115, 117,
                                  128, 201, 202, 203, 204, 205, 206, 207, 208, 220, 221, 250, 251, 252,
                                  280, 281, 282, 283, 284, 285, 292, 293, 300, 858, 864, 865, 867, 869,
                                  877, 887, 888, 889};
        // The commands added since the first release, in their own chapters.
        // TEXT_IDS: 350-364 367-372 374 375 380-387 392 393 395 402-413 415 418
        QList<int> added{392, 393, 395, 415, 418};
        // Leaves 350-364, 367-372, 374, 375 and 380-387, the same ids as the marker above; the two
        // have to be changed together.
        for (int id = 350; id <= 387; ++id)
            if (id != 365 && id != 366 && id != 373 && (id < 376 || id > 379))
                added << id;
        for (int id = 402; id <= 413; ++id)
            added << id;
        // TEXT_IDS: 917 918 920-922 930 932-936 949-952 954 956
        added << 917 << 918 << 920 << 921 << 922 << 930 << 932 << 933 << 934 << 935 << 936 << 949 << 950 << 951
              << 952 << 954 << 956;
        QStringList absent;
        for (int id : captions + added) {
            // The manuals show captions without access keys: &Language Setup is searched for as
            // Language Setup.
            const QString caption = zelvar::rawText(id + offset).remove(u'&').simplified();
            // Every string contains the empty one, so without this check a missing entry would
            // pass as found.
            QVERIFY2(!caption.isEmpty(), qPrintable(QString::number(id + offset)));
            if (!shown.contains(caption))
                absent << QStringLiteral("%1 \"%2\"").arg(id + offset).arg(caption);
        }
        QVERIFY2(absent.isEmpty(), qPrintable(absent.join(u'\n')));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestStrings)
#include "test_strings.moc"
