#pragma once
// The string table and text(n).
#include <QList>
#include <QString>
#include <QStringList>

// The string table: every caption and message of the program, Italian at a
// base id below 1000 and English at base id + 1000, loaded from the resource
// ":/zelvar/strings.txt" (source file src/resources/strings.txt).
//
// File format: one entry a line, `id<TAB>text`; escapes \n \r \t \\ in the
// text; empty lines and lines starting with '#' are ignored. Texts are stored
// exactly as the program shows them (blanks, odd spellings and all).
//
// Ids asked for in code are checked by the strings test, which scans every
// .cpp/.h/.ui file under src/ for calls text(<digits>...) and for literal
// branches of a conditional argument (text(ok ? <digits> : <digits>)), and
// expects both the Italian and the English entry to exist. An id that reaches
// text() any other way (a variable, a table of captions applied in a loop)
// must be named in a marker comment near its use, so that the test sees it:
//
//     // TEXT_IDS: 280 281 282 27 28 5
//     // TEXT_IDS: 201-208, 220     (a range names every id inside it)
//     <!-- TEXT_IDS: 32 33 -->      (in a .ui file)
//
// The marker runs to the end of its line; ids are base (Italian) ids.

namespace zelvar {

// The language offset added to every text id: 0 Italian, 1000 English.
extern qint16 OffsetLingua;

// The program's title, the caption of its messages. TEXT_IDS: 31
inline constexpr int ProgramTitle = 31;

// text n = string-table entry n + OffsetLingua.
QString text(int id);

// text n as a window's or a dialog's title, for a text that is also a
// menu's or a button's caption: without its access key mark ("&&" stands
// for "&") and without a closing ellipsis.
QString titleText(int id);

// The entry with exactly this id (no offset); empty when missing.
QString rawText(int id);
bool hasText(int id);

// Every id present in the table (for the completeness test).
QList<int> allTextIds();

// What went wrong while loading the table: the resource missing, lines that
// are not `id<TAB>text`, ids given twice. Empty when the table is sound.
QStringList textTableProblems();

namespace detail {
// Resolves the escapes \n \r \t \\ of a stored text; any other character
// after a backslash stands for itself, a trailing backslash is kept.
QString unescapeText(const QString &stored);
// A caption as titleText gives it.
QString asTitle(const QString &caption);
} // namespace detail

} // namespace zelvar
