#pragma once
// The positional text files of the working directory. The input becomes
// database.ini, parametri.ini and videoscr.ini of a scratch folder and is
// read by every reader; what was read is written back and must read the same.

#include "entries/Support.h"

#include "documents/Videoscrittura.h"
#include "settings/TextFile.h"

#include <QFile>

namespace zelvar::fuzz {

// Leading and trailing blanks off (blanks only, not tabs); written out
// here rather than taken from the readers, so the check stays their judge.
inline QString blanksTrimmed(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == u' ')
        ++a;
    while (b > a && s.at(b - 1) == u' ')
        --b;
    return s.mid(a, b - a);
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void iniEntry(const uint8_t *data, size_t size)
{
    const QString dir = scratchDir();
    const QByteArray content = bytes(data, size);
    for (const char *name : {"database.ini", "parametri.ini", "videoscr.ini"}) {
        QFile f(settings::joinPath(dir, QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("fuzz: cannot write %s", name);
    }

    QStringList lines;
    const bool any = settings::readLines(settings::joinPath(dir, QStringLiteral("videoscr.ini")), 0, &lines);
    ZF_CHECK(any);
    for (const QString &l : std::as_const(lines))
        ZF_CHECK(!l.contains(u'\r') && !l.contains(u'\n'));
    ZF_CHECK(lines.isEmpty() == content.isEmpty());

    QString path = QStringLiteral("unchanged");
    if (settings::readDatabaseIni(dir, &path))
        ZF_CHECK(!lines.isEmpty() && path == lines.first());
    else
        ZF_CHECK(lines.isEmpty() && path == u"unchanged");

    bool perAnno = true, inOut = true;
    const bool two = settings::readParametriIni(dir, &perAnno, &inOut);
    ZF_CHECK(two == (lines.size() >= 2));
    if (!two)
        ZF_CHECK(perAnno && inOut); // a short file leaves the switches alone
    else
        ZF_CHECK(perAnno == (blanksTrimmed(lines.at(0)) == u"True")
                 && inOut == (blanksTrimmed(lines.at(1)) == u"True"));

    documents::Videoscrittura v;
    v.comando = QStringLiteral("unchanged");
    const QString vpath = settings::joinPath(dir, QStringLiteral("videoscr.ini"));
    const bool seven = documents::readVideoscrittura(vpath, documents::VideoscritturaLines, &v);
    ZF_CHECK(seven == (lines.size() >= 7));
    if (seven)
        ZF_CHECK(v.toLines() == lines.mid(0, 7));
    else
        ZF_CHECK(v.comando == u"unchanged");

    // Written back and read again, nothing changes; a NUL read from the
    // file is refused on the way back and leaves the file as it was.
    if (seven) {
        bool fits = true;
        for (const QString &l : v.toLines())
            fits = fits && settings::fitsOnOneLine(l);
        if (!fits) {
            const QByteArray before = readBytes(vpath);
            ZF_CHECK(!documents::writeVideoscrittura(vpath, v));
            ZF_CHECK(readBytes(vpath) == before);
            return;
        }
        ZF_CHECK(documents::writeVideoscrittura(vpath, v));
        documents::Videoscrittura again;
        ZF_CHECK(documents::readVideoscrittura(vpath, documents::VideoscritturaLines, &again));
        ZF_CHECK(again.toLines() == v.toLines());
    }
}

} // namespace zelvar::fuzz
