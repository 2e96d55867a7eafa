#pragma once
// Timing helpers shared by the benchmark programs.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace zelvar::bench {

// Best and median of a few runs: the machine may be busy with other work,
// which only ever adds time.
struct Timing {
    double best = 0;
    double median = 0;
};

// Engine and reference runs taken in turns, so that both see the same load.
std::pair<Timing, Timing> timeBoth(int runs, const std::function<void()> &a, const std::function<void()> &b)
{
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer timer;
            timer.start();
            ((i + k) % 2 == 0 ? a : b)();
            ((i + k) % 2 == 0 ? ta : tb).push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {{ta.front(), ta[ta.size() / 2]}, {tb.front(), tb[tb.size() / 2]}};
}

Timing timeMs(int runs, const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

} // namespace zelvar::bench
