/*
 * today() asks the stored function when one is set, which stays in force until it is replaced.
 */
#include "util/Clock.h"

namespace zelvar {

namespace {
std::function<QDate()> &source()
{
    static std::function<QDate()> s;
    return s;
}
} // namespace

QDate today() { return source() ? source()() : QDate::currentDate(); }
void setTodayForTests(std::function<QDate()> s) { source() = std::move(s); }

} // namespace zelvar
