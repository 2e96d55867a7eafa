#pragma once
// Like patterns and the no-case comparison on raw bytes as SQLite hands them
// over (not necessarily valid UTF-8). Input: the pattern, a newline, the text.
// Patterns without sets are checked against a plain dynamic-programming
// matcher over the same case folding.

#include "entries/Support.h"

#include "engine/query/TextMatch.h"

#include <QStringDecoder>

#include <vector>

namespace zelvar::fuzz {

namespace like {

inline bool validUtf8(const QByteArray &b)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = d.decode(b);
    Q_UNUSED(decoded);
    return !d.hasError();
}

// * any run, ? any one character, # one digit 0-9, anything else itself
// with letter case ignored.
inline bool reference(const std::u32string &p, const std::u32string &t)
{
    std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
    row[0] = 1; // empty pattern matches the empty text
    for (char32_t pc : p) {
        std::fill(next.begin(), next.end(), 0);
        if (pc == U'*') {
            char any = 0;
            for (size_t j = 0; j <= t.size(); ++j) {
                any = any || row[j];
                next[j] = any;
            }
        } else {
            for (size_t j = 1; j <= t.size(); ++j) {
                const char32_t c = t[j - 1];
                const bool one = pc == U'?' || (pc == U'#' ? (c >= U'0' && c <= U'9')
                                                           : engine::foldCase(pc) == engine::foldCase(c));
                next[j] = row[j - 1] && one;
            }
        }
        row.swap(next);
    }
    return row[t.size()] != 0;
}

inline int sign(int v) { return (v > 0) - (v < 0); }

} // namespace like

inline void likeEntry(const uint8_t *data, size_t size)
{
    const QByteArray all = bytes(data, size);
    const qsizetype nl = all.indexOf('\n');
    const QByteArray pattern = nl < 0 ? all : all.left(nl);
    const QByteArray text = nl < 0 ? QByteArray() : all.mid(nl + 1);

    QString error;
    const std::optional<engine::LikePattern> lp =
        engine::LikePattern::compileUtf8(pattern.constData(), pattern.size(), &error);
    ZF_CHECK(lp || !error.isEmpty());
    const bool patternValid = like::validUtf8(pattern);
    const bool textValid = like::validUtf8(text);
    if (patternValid) {
        // From a QString it compiles the same.
        const auto fromText = engine::LikePattern::compile(QString::fromUtf8(pattern));
        ZF_CHECK(fromText.has_value() == lp.has_value());
        if (lp && textValid)
            ZF_CHECK(fromText->matches(QString::fromUtf8(text)) == lp->matchesUtf8(text.constData(), text.size()));
    }
    if (lp) {
        const bool m = lp->matchesUtf8(text.constData(), text.size());
        if (patternValid && textValid && !pattern.contains('[')) {
            const std::u32string p = QString::fromUtf8(pattern).toStdU32String();
            const std::u32string t = QString::fromUtf8(text).toStdU32String();
            ZF_CHECK(m == like::reference(p, t));
        }
    }

    // The collation: antisymmetric, and every text equals itself.
    const int ab = engine::compareIgnoringCaseUtf8(pattern.constData(), pattern.size(), text.constData(), text.size());
    const int ba = engine::compareIgnoringCaseUtf8(text.constData(), text.size(), pattern.constData(), pattern.size());
    ZF_CHECK(like::sign(ab) == -like::sign(ba));
    ZF_CHECK(engine::compareIgnoringCaseUtf8(text.constData(), text.size(), text.constData(), text.size()) == 0);
    if (patternValid && textValid)
        ZF_CHECK(like::sign(engine::compareIgnoringCase(QString::fromUtf8(pattern), QString::fromUtf8(text)))
                 == like::sign(ab));
}

} // namespace zelvar::fuzz
