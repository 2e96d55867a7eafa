// The functions and the collation of the query dialect on every file
// connection: the dialect's like patterns, the text the trigram index
// holds, and the order of texts ignoring case (query/TextMatch.h).
#include "engine/sqlite/Connection.h"
#include "engine/query/TextMatch.h"

#include <sqlite3.h>

namespace zelvar::engine::detail {

namespace {

void likeFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Bytes in a text field are damage, not text: as with "=", they match
    // no pattern (and an index range, which orders them after every text,
    // then leaves out the same rows as the scan).
    if (sqlite3_value_type(argv[1]) == SQLITE_BLOB) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (auto *cached = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 0))) {
        sqlite3_result_int(ctx, cached->matchesUtf8(text, textBytes));
        return;
    }
    const auto *pat = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int patBytes = sqlite3_value_bytes(argv[0]);
    QString error;
    std::optional<LikePattern> compiled = LikePattern::compileUtf8(pat, patBytes, &error);
    if (!compiled) {
        const QByteArray msg = error.toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    auto *heap = new LikePattern(std::move(*compiled));
    sqlite3_result_int(ctx, heap->matchesUtf8(text, textBytes));
    // SQLite keeps it for the next row of the same statement (or frees it at once).
    sqlite3_set_auxdata(ctx, 0, heap, [](void *ptr) { delete static_cast<LikePattern *>(ptr); });
}

void searchTextFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Bytes and nothing hold no text the matcher would take.
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL || type == SQLITE_BLOB) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const std::string s = searchText(text, sqlite3_value_bytes(argv[0]));
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int noCaseCollation(void *, int an, const void *a, int bn, const void *b)
{
    return compareIgnoringCaseUtf8(static_cast<const char *>(a), an, static_cast<const char *>(b), bn);
}

} // namespace

bool registerTextFunctions(sqlite3 *db, QString *error)
{
    int rc = sqlite3_create_function_v2(db, LikeFunctionName, 2,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS | SQLITE_DIRECTONLY,
                                        nullptr, likeFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, SearchTextFunctionName, 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS | SQLITE_DIRECTONLY,
                                        nullptr, searchTextFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, NoCaseCollationName, SQLITE_UTF8, nullptr,
                                         noCaseCollation, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

} // namespace zelvar::engine::detail
