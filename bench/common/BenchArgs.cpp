// Reading the benchmark programs' "--name value" options.
#include "BenchArgs.h"

#include <algorithm>

namespace zelvar::bench {

// Pairs the words after the program's name into a table that the getters read, falling back on the
// caller's default.
BenchArgs::BenchArgs(const QStringList &arguments)
{
    // A last name without a value is dropped.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2)
        m_values.insert(arguments.at(i), arguments.at(i + 1));
}

bool BenchArgs::helpAsked(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

QString BenchArgs::text(const QString &name, const QString &otherwise) const
{
    return m_values.value(name, otherwise);
}

qint64 BenchArgs::number(const QString &name, qint64 otherwise) const
{
    const auto it = m_values.constFind(name);
    // The default covers only an absent option; text that is no number gives 0.
    return it == m_values.cend() ? otherwise : it->toLongLong();
}

int BenchArgs::runs(int otherwise) const
{
    return int(std::max<qint64>(1, number(QStringLiteral("--runs"), otherwise)));
}

} // namespace zelvar::bench
