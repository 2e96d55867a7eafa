#pragma once
// The command line of the benchmark programs: "--name value" pairs, every
// option with its value, the last one given winning.

#include <QHash>
#include <QString>
#include <QStringList>

namespace zelvar::bench {

class BenchArgs
{
public:
    explicit BenchArgs(const QStringList &arguments); // the program's name first

    // --help or -h anywhere: the caller prints its usage instead of a run
    // that may take minutes and gigabytes.
    static bool helpAsked(const QStringList &arguments);

    QString text(const QString &name, const QString &otherwise = QString()) const;
    qint64 number(const QString &name, qint64 otherwise) const;
    // --runs, at least one.
    int runs(int otherwise) const;

private:
    QHash<QString, QString> m_values;
};

} // namespace zelvar::bench
