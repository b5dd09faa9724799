// A day of the Gregorian calendar, as the programs read and compare dates.
#pragma once

#include <compare>

namespace qd {

struct CalendarDate {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  auto operator<=>(const CalendarDate&) const = default;
};

}  // namespace qd
