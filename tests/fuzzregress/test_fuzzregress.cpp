// Replays, through the fuzz entry points themselves, every input that once
// broke something (inputs/<fuzz target>/) and the kept fuzz corpus
// (fuzz/corpus/<fuzz target>/): no crash, no sanitizer report, and every
// property the entry checks holds.

#include "entries/AllEntries.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

namespace {
// The properties broken during the current input. It is at file scope because the entries report
// through a free function that knows no test object.
QStringList g_broken;
}

// Notes the breach and returns instead of stopping, so one input can report several.
void zelvar::fuzz::propertyBroken(const char *what, const char *file, int line)
{
    g_broken << QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(file)).arg(line).arg(QString::fromUtf8(what));
}

class TestFuzzRegress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replay_data();
    void replay();
};

void TestFuzzRegress::replay_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("file");
    const QString src = qEnvironmentVariable("ZELVAR_SOURCE_DIR");
    QVERIFY2(!src.isEmpty(), "ZELVAR_SOURCE_DIR is not set");
    int found = 0, crashes = 0;
    // A row carries the index of its entry, which replay() uses to find the function to run.
    for (int e = 0; e < int(std::size(zelvar::fuzz::entries)); ++e) {
        const QString target = QString::fromLatin1(zelvar::fuzz::entries[e].target);
        for (const char *kind : {"crash", "corpus"}) {
            const QString dir = qstrcmp(kind, "crash") == 0
                ? src + QStringLiteral("/tests/fuzzregress/inputs/") + target
                : src + QStringLiteral("/fuzz/corpus/") + target;
            // Lists files in no fixed order; sorting keeps the rows in the same order from run to
            // run.
            QDirIterator it(dir, QDir::Files);
            QStringList files;
            while (it.hasNext())
                files << it.next();
            files.sort();
            for (const QString &f : std::as_const(files)) {
                // A row is named target/crash/file or target/corpus/file, so a failure names its
                // input.
                const QByteArray name = (target + u'/' + QString::fromLatin1(kind) + u'/' + QFileInfo(f).fileName()).toUtf8();
                QTest::newRow(name.constData()) << e << f;
                ++found;
                crashes += qstrcmp(kind, "crash") == 0;
            }
        }
    }
    QVERIFY2(crashes > 0, "no recorded inputs found under tests/fuzzregress/inputs");
    // found counts both kinds: 3 recorded inputs and found at 3 means an empty corpus. Either kind
    // missing fails the test, which would otherwise pass with nothing replayed.
    QVERIFY2(found > crashes, "no fuzz corpus found under fuzz/corpus");
}

void TestFuzzRegress::replay()
{
    QFETCH(int, entry);
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray data = f.readAll();
    // Otherwise a breach from an earlier input would be blamed on this one.
    g_broken.clear();
    zelvar::fuzz::entries[entry].run(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    QVERIFY2(g_broken.isEmpty(), qPrintable(g_broken.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestFuzzRegress)
#include "test_fuzzregress.moc"
