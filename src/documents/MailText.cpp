/*
 * Turns the raw bytes of an e-mail file into a few decoded headers, one body text and a list of
 * attachment names. readMail() cuts the input to its limit, splits the headers from the body, then
 * lets Walk go down the tree of parts. Walk keeps the first plain and the first HTML text it
 * meets, each taken through transfer decoding and then charset decoding. The choice between the
 * two is made after the walk, so an HTML part that comes first does not displace a plain one
 * further on.
 */
#include "documents/MailText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace zelvar::documents {

namespace {

constexpr int MaxDepth = 8;        // multiparts inside multiparts
constexpr int MaxParts = 200;      // parts looked at in the whole message
constexpr int MaxHeaderLines = 500;
// Counted in UTF-16 units of the finished body, after decoding and trimming, not in bytes of the
// file.
constexpr qsizetype MaxBodyChars = 2'000'000;

struct Part {
    QList<QPair<QByteArray, QByteArray>> headers; // names lower case, values unfolded
    QByteArray body;

    // The name must be given in lower case, as splitPart() stores it. The first of several equal
    // headers wins; a missing one gives an empty value.
    QByteArray header(const char *name) const
    {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

// Splits a part at its first empty line; header lines continued by a blank
// or a tab are joined.
Part splitPart(const QByteArray &bytes)
{
    Part part;
    qsizetype pos = 0;
    int lines = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        // A last line without a line break still counts; pos then ends beyond the data, which is
        // why the body is taken only after a check of pos.
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        if (line.isEmpty())
            break;
        // Lines past the limit are dropped, but the loop goes on to the empty line; stopping here
        // would make the rest of the headers part of the body.
        if (++lines > MaxHeaderLines)
            continue;
        // "Subject: a" followed by " b" becomes "a b". A continuation before any header has
        // nothing to join and falls through to the colon test.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !part.headers.isEmpty()) {
            part.headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        part.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    part.body = pos < bytes.size() ? bytes.mid(pos) : QByteArray();
    return part;
}

// "text/plain; charset=utf-8; name=\"a b\"": the type (lower case) and the
// parameter asked for.
QByteArray mainType(const QByteArray &contentType)
{
    const qsizetype semi = contentType.indexOf(';');
    return (semi < 0 ? contentType : contentType.left(semi)).trimmed().toLower();
}

// The name is compared in lower case, so callers pass it that way. One pair of enclosing quotes is
// taken off: boundary="x1" gives x1. The first match wins; no match gives an empty value.
QByteArray parameter(const QByteArray &value, const QByteArray &name)
{
    for (const QByteArray &piece : value.split(';')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed().toLower() != name)
            continue;
        QByteArray v = piece.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

// "=3D" becomes "=", and an "=" that starts neither a hex pair nor a line break is kept as it
// stands. The underscore rule holds for encoded words in headers only; in a body an underscore is
// text.
QByteArray fromQuotedPrintable(const QByteArray &in, bool underscoreIsBlank)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // Together with the loop's own step this passes three characters for "=\r\n" and two for
        // "=\n", so the lines join with nothing between them.
        if (c == '_' && underscoreIsBlank) {
            out += ' ';
        } else if (c == '=' && i + 1 < in.size() && (in.at(i + 1) == '\n' || in.at(i + 1) == '\r')) {
            // A soft line break.
            i += (in.at(i + 1) == '\r' && i + 2 < in.size() && in.at(i + 2) == '\n') ? 2 : 1;
        } else if (c == '=' && i + 2 < in.size() && isxdigit(uchar(in.at(i + 1))) && isxdigit(uchar(in.at(i + 2)))) {
            out += char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// An encoding other than these two, or none at all, leaves the bytes as they are. Line breaks
// inside base64 are skipped by the lenient option.
QByteArray decodeTransfer(const QByteArray &body, const QByteArray &encoding)
{
    const QByteArray e = encoding.trimmed().toLower();
    if (e == "base64")
        return QByteArray::fromBase64(body, QByteArray::IgnoreBase64DecodingErrors);
    if (e == "quoted-printable")
        return fromQuotedPrintable(body, false);
    return body;
}

// Text in the charset the message names; one that Qt does not know, or
// bytes that are not valid in it, read as UTF-8 and else as Latin-1.
QString decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            // The decoder converts when its result becomes a QString, so s has to exist before
            // hasError() is asked.
            QString s = decoder(bytes);
            if (!decoder.hasError())
                return s;
        }
    }
    // Stateless: a sequence cut short at the end is an error, not a wait.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(bytes);
    // A lone byte E9 is not valid UTF-8 and reads as Latin-1 "é". Latin-1 has a character for each
    // byte value, so this last step cannot fail.
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

// The order matters. Hidden elements go with their content first, since removing tags alone would
// leave style rules and scripts as text; line-breaking tags become newlines before the other tags
// vanish.
QString htmlAsText(const QString &html)
{
    static const QRegularExpression hidden(QStringLiteral("<(style|script|head)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString s = html;
    s.remove(hidden);
    s.replace(breaks, QStringLiteral("\n"));
    s.remove(tags);
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Last, so that "&amp;lt;" ends as the text "&lt;"; done earlier, it would be unescaped twice
    // into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// Walks the parts for the first plain text (an HTML text if there is no
// plain one) and the names of attached files.
struct Walk {
    QString plain;
    QString html;
    QStringList names;
    // Shared by all levels of nesting, so many small multiparts cannot add up to more than
    // MaxParts visited parts.
    int parts = 0;

    // Multiparts are opened before the attachment test, so one that carries a name is still
    // searched for text. Any other part with a name counts as a file, even when it is text, and
    // its content is not read.
    void visit(const Part &part, int depth)
    {
        if (++parts > MaxParts)
            return;
        const QByteArray type = part.header("content-type");
        // A part without a content type is plain text by the MIME default; this is also how a
        // simple message without MIME headers gets its body.
        const QByteArray mime = type.isEmpty() ? QByteArray("text/plain") : mainType(type);
        const QByteArray disposition = part.header("content-disposition");
        QByteArray name = parameter(disposition, "filename");
        if (name.isEmpty())
            name = parameter(type, "name");
        if (mime.startsWith("multipart/")) {
            const QByteArray boundary = parameter(type, "boundary");
            if (!boundary.isEmpty() && depth < MaxDepth)
                for (const QByteArray &child : split(part.body, "--" + boundary))
                    visit(splitPart(child), depth + 1);
            return;
        }
        const bool attached = !name.isEmpty() || mainType(disposition) == "attachment";
        if (attached) {
            if (!name.isEmpty())
                names << decodeHeaderValue(name);
            return;
        }
        // A forwarded message without a name is walked like a nested part, so its text can fill a
        // slot that is still empty.
        if (mime == "message/rfc822" && depth < MaxDepth) {
            visit(splitPart(decodeTransfer(part.body, part.header("content-transfer-encoding"))), depth + 1);
            return;
        }
        if (mime != "text/plain" && mime != "text/html")
            return;
        QString &slot = mime == "text/plain" ? plain : html;
        if (!slot.isEmpty())
            return;
        slot = decodeText(decodeTransfer(part.body, part.header("content-transfer-encoding")), parameter(type, "charset"));
        // An empty text still claims its slot, as the test above goes by isEmpty(); readMail()
        // trims the blank away.
        if (slot.isEmpty())
            slot = QStringLiteral(" ");
    }

    // The parts between boundary lines; the preamble and what follows the
    // closing boundary are not parts.
    static QList<QByteArray> split(const QByteArray &body, const QByteArray &delimiter)
    {
        QList<QByteArray> out;
        // Start of the part being collected; -1 until the first boundary line, which keeps the
        // preamble out.
        qsizetype from = -1;
        qsizetype pos = 0;
        while (pos <= body.size() && out.size() < MaxParts) {
            const qsizetype at = body.indexOf(delimiter, pos);
            if (at < 0)
                break;
            const bool lineStart = at == 0 || body.at(at - 1) == '\n';
            qsizetype after = at + delimiter.size();
            if (!lineStart) {
                pos = after;
                continue;
            }
            if (from >= 0) {
                // For the body "--b\r\nA\r\n--b--" the first boundary sets from to 5. The second
                // is found at 8, end goes from 7 to 6 for the "\r", and the part is "A". Two
                // boundary lines in a row put end before from, which gives an empty part.
                qsizetype end = at - 1; // the line break before the delimiter is the delimiter's
                if (end > from && body.at(end - 1) == '\r')
                    --end;
                out << body.mid(from, qMax<qsizetype>(0, end - from));
            }
            if (body.mid(after, 2) == "--")
                break;
            const qsizetype eol = body.indexOf('\n', after);
            if (eol < 0)
                break;
            from = eol + 1;
            pos = from;
        }
        return out;
    }
};

} // namespace

QString decodeHeaderValue(const QByteArray &raw)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
    // Latin-1 maps each byte to one character, so toLatin1() below gives back the exact bytes and
    // raw UTF-8 between encoded words survives.
    const QString value = QString::fromLatin1(raw);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    QRegularExpressionMatchIterator it = word.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = value.mid(pos, m.capturedStart() - pos);
        // Blanks between two encoded words are not text.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += decodeText(between.toLatin1(), "utf-8");
        // The charset may carry a language after an asterisk: "utf-8*en" is looked up as "utf-8".
        const QByteArray charset = m.captured(1).toLatin1().split('*').first();
        const QByteArray data = m.captured(3).toLatin1();
        const bool base64 = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0;
        out += decodeText(base64 ? QByteArray::fromBase64(data) : fromQuotedPrintable(data, true), charset);
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    out += decodeText(value.mid(pos).toLatin1(), "utf-8");
    // Control characters of a header would only garble the window.
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return out;
}

MailText readMail(const QByteArray &bytes)
{
    MailText mail;
    // The cut may fall inside a part or a character; the parsing below works on whatever is left.
    const Part top = splitPart(bytes.left(MailReadLimit));
    mail.looksLikeMail = !top.headers.isEmpty();
    for (const char *name : {"from", "to", "cc", "date", "subject"}) {
        const QByteArray v = top.header(name);
        if (!v.isEmpty())
            mail.headers.append({QString::fromLatin1(name), decodeHeaderValue(v)});
    }
    Walk walk;
    walk.visit(top, 0);
    mail.body = walk.plain.isEmpty() ? htmlAsText(walk.html) : walk.plain;
    mail.body = mail.body.trimmed();
    mail.body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (mail.body.size() > MaxBodyChars)
        mail.body.truncate(MaxBodyChars);
    mail.attachedNames = walk.names;
    return mail;
}

} // namespace zelvar::documents
