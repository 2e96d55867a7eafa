/*
 * Makes the entries reachable in two ways: including code can call one directly, as the driver
 * does through ZELVAR_FUZZ_ENTRY, or look it up by target name in a compile-time table of function
 * pointers.
 */
#pragma once
// Every fuzz entry, by the name of its fuzz target.

#include "entries/DateEntries.h"
#include "entries/IniEntry.h"
#include "entries/LikeEntry.h"
#include "entries/MailEntry.h"
#include "entries/NumberWordsEntry.h"
#include "entries/QueryEntry.h"
#include "entries/RegisterFileEntry.h"
#include "entries/RenderEntry.h"
#include "entries/ReportEntries.h"

namespace zelvar::fuzz {

using Entry = void (*)(const uint8_t *, size_t);

struct NamedEntry {
    const char *target;
    Entry run;
};

// A new entry needs its include above and a row here; the driver builds without the row, so a
// forgotten one goes unnoticed there.
inline constexpr NamedEntry entries[] = {
    {"fuzz_query", queryEntry},
    {"fuzz_search", searchEntry},
    {"fuzz_like", likeEntry},
    {"fuzz_verifica_data", verificaDataEntry},
    {"fuzz_verifica_ora", verificaOraEntry},
    {"fuzz_parse_user_date", parseUserDateEntry},
    {"fuzz_number_words", numberWordsEntry},
    {"fuzz_report_formula", reportFormulaEntry},
    {"fuzz_report_template", reportTemplateEntry},
    {"fuzz_ini", iniEntry},
    {"fuzz_register_file", registerFileEntry},
    {"fuzz_render", renderEntry},
    {"fuzz_mail", mailEntry},
};

} // namespace zelvar::fuzz
