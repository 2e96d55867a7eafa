#pragma once
// An e-mail file (.eml, RFC 5322 with MIME) as the viewer shows it: the
// headers a reader looks at and the text of the message, never its HTML
// (nothing is fetched, nothing runs). The file is outside input: every
// depth, count and length here comes from the limits below, not from it.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelvar::documents {

struct MailText {
    // From, To, Cc, Date, Subject, in that order, those the file has.
    QList<QPair<QString, QString>> headers;
    QString body;
    QStringList attachedNames;   // the files the message carries
    bool looksLikeMail = false;  // at least one header line read
};

// The most of a file that is read: what lies beyond is not shown.
inline constexpr qint64 MailReadLimit = qint64(8) << 20;

MailText readMail(const QByteArray &bytes);

// The decoded form of a header value with RFC 2047 encoded words.
QString decodeHeaderValue(const QByteArray &raw);

} // namespace zelvar::documents
