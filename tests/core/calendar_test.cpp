// The Gregorian calendar: leap years, month lengths and weekdays.
#include "core/calendar.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qd {
namespace {

// 1900 and 2100 divide by 100 but not by 400, so they stay common years; 2000 divides by 400 and
// is leap.
TEST(Calendar, GregorianLeapRule) {
  struct Case {
    int year;
    bool leap;
  };
  for (const Case c : {Case{1900, false}, Case{2000, true}, Case{2024, true}, Case{2023, false},
                       Case{2100, false}, Case{1996, true}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
}

TEST(Calendar, MonthLengths) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) EXPECT_EQ(DaysInMonth(2023, month), lengths[month - 1]);
  // A month outside 1 to 12 has length 0, just below and just above the range.
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

// The month lengths the screens count by: February's own rule where it parts
// from the calendar's (century years, 1980, past 9000, fractions).
TEST(Calendar, ListedMonthLengths) {
  struct Case {
    // A double, so that the fractional year 1992.5 can be a case.
    double year;
    int month;
    int length;
  };
  // 2100 has 29 days here but 28 from DaysInMonth above, so neither function can stand in for the
  // other.
  const std::vector<Case> cases = {
      {2027, 1, 31},  {2027, 2, 28}, {2027, 4, 30},   {2027, 6, 30}, {2027, 9, 30}, {2027, 11, 30},
      {2027, 12, 31}, {2028, 2, 29}, {1984, 2, 29},   {2000, 2, 29}, {2100, 2, 29}, {9000, 2, 29},
      {1980, 2, 28},  {9004, 2, 28}, {1992.5, 2, 28}, {2027, 0, 0},  {2027, 13, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListedMonthLength(c.year, c.month), c.length) << c.month << "/" << c.year;
    // HasLongFebruary sees only the year, so a year with a long February may be listed only with
    // month 2: a row {2028, 4, 30} would fail here.
    EXPECT_EQ(HasLongFebruary(c.year), c.month == 2 && c.length == 29) << c.year;
  }
}

TEST(Calendar, WeekdaysOfKnownDates) {
  struct Case {
    int year, month, day;
    std::string_view name;
  };
  const std::vector<Case> cases = {
      {1970, 1, 1, "Thu"},   {2000, 1, 1, "Sat"}, {1999, 12, 25, "Sat"},
      {2026, 12, 24, "Thu"}, {1980, 1, 1, "Tue"}, {2000, 2, 29, "Tue"},
      {2099, 12, 31, "Thu"}, {1900, 1, 1, "Mon"}, {1600, 3, 1, "Wed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeekdayName(WeekdayOf(c.year, c.month, c.day)), c.name)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // Numbers run from 0 for Sunday, so 7 is the first without a name.
  EXPECT_EQ(WeekdayName(0), "Sun");
  EXPECT_EQ(WeekdayName(7), "???");
}

}  // namespace
}  // namespace qd
