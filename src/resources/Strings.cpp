/*
 * Loads the caption table from the program's Qt resource on the first lookup and answers later
 * ones from memory. text() shifts the id by OffsetLingua and goes through rawText(), and
 * titleText() hands that result to detail::asTitle(). The offset is added at each call, so
 * changing it affects the next lookup without a reload.
 */
#include "resources/Strings.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

#include <algorithm>

namespace zelvar {

qint16 OffsetLingua = 0;

namespace detail {

// Works in one pass, so an escaped backslash cannot start another escape: the stored characters
// \\n give a backslash and an n, not a line break.
QString unescapeText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != u'\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        const QChar n = s.at(++i);
        if (n == u'n')
            out += u'\n';
        else if (n == u'r')
            out += u'\r';
        else if (n == u't')
            out += u'\t';
        else
            out += n;
    }
    return out;
}

} // namespace detail

namespace {

struct Table
{
    QHash<int, QString> texts;
    QStringList problems;
};

const Table &table()
{
    // The static local is filled once, even if several threads ask first, and stays constant, so
    // references to it remain valid.
    static const Table t = [] {
        Table r;
        QFile f(QStringLiteral(":/zelvar/strings.txt"));
        if (!f.open(QIODevice::ReadOnly)) {
            r.problems.append(QStringLiteral("cannot open ") + f.fileName());
            return r;
        }
        QTextStream in(&f);
        in.setEncoding(QStringConverter::Utf8);
        int lineNo = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            ++lineNo;
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            bool ok = false;
            // A line without a tab, or with the tab first, leaves ok false and is reported below.
            const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
            if (!ok || id < 0) {
                r.problems.append(QStringLiteral("line %1 is not id<TAB>text: %2").arg(lineNo).arg(line));
                continue;
            }
            if (r.texts.contains(id))
                r.problems.append(QStringLiteral("line %1: id %2 given twice").arg(lineNo).arg(id));
            // For a repeated id the later line wins.
            r.texts.insert(id, detail::unescapeText(line.mid(tab + 1)));
        }
        return r;
    }();
    return t;
}

} // namespace

QString rawText(int id) { return table().texts.value(id); }
bool hasText(int id) { return table().texts.contains(id); }
QString text(int id) { return rawText(id + OffsetLingua); }

QString titleText(int id) { return detail::asTitle(text(id)); }

// For example, "Salva && &Esci..." becomes "Salva & Esci". A lone "&" at the very end is kept.
QString detail::asTitle(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i; // "&&" stands for "&", "&x" marks x
        out += caption.at(i);
    }
    for (const QString &ellipsis : {QStringLiteral("\u2026"), QStringLiteral("...")})
        if (out.endsWith(ellipsis))
            out.chop(ellipsis.size());
    return out;
}

QList<int> allTextIds()
{
    // QHash gives its keys in no fixed order, hence the sort.
    QList<int> ids = table().texts.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList textTableProblems() { return table().problems; }

} // namespace zelvar
