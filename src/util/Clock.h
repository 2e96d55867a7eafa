#pragma once
// Today's date.
#include <QDate>
#include <functional>

namespace zelvar {

// Today's date from one place, so tests can fix it.
QDate today();
void setTodayForTests(std::function<QDate()> source); // empty = system clock

} // namespace zelvar
