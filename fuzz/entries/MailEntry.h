#pragma once
// An e-mail file from outside, as the attachment viewer reads it in the
// program itself (not in the child): headers, MIME parts nested and
// encoded every way, charsets. Whatever the bytes, the result stays within
// its limits and carries no control characters in the headers shown.

#include "entries/Support.h"

#include "documents/MailText.h"

namespace zelvar::fuzz {

inline void mailEntry(const uint8_t *data, size_t size)
{
    const QByteArray raw = bytes(data, size);
    const documents::MailText mail = documents::readMail(raw);
    ZF_CHECK(mail.headers.size() <= 5);
    ZF_CHECK(mail.body.size() <= 2'000'000);
    for (const auto &h : mail.headers)
        for (QChar c : h.second)
            ZF_CHECK(c.category() != QChar::Other_Control);
    for (QChar c : documents::decodeHeaderValue(raw.left(4096)))
        ZF_CHECK(c.category() != QChar::Other_Control);
}

} // namespace zelvar::fuzz
