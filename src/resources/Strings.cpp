#include "resources/Strings.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

namespace zelvar {

qint16 OffsetLingua = 0;

namespace {

QString unescape(const QString &s)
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
        if (n == u'n') out += u'\n';
        else if (n == u'r') out += u'\r';
        else if (n == u't') out += u'\t';
        else out += n;
    }
    return out;
}

const QHash<int, QString> &table()
{
    static const QHash<int, QString> t = [] {
        QHash<int, QString> h;
        QFile f(QStringLiteral(":/zelvar/strings.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return h;
        QTextStream in(&f);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0)
                continue;
            bool ok = false;
            const int id = line.left(tab).toInt(&ok);
            if (ok)
                h.insert(id, unescape(line.mid(tab + 1)));
        }
        return h;
    }();
    return t;
}

} // namespace

QString rawText(int id) { return table().value(id); }
bool hasText(int id) { return table().contains(id); }
QString text(int id) { return rawText(id + OffsetLingua); }

QList<int> allTextIds()
{
    QList<int> ids = table().keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace zelvar
