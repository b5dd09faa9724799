// Date texts that name a day, and the day arithmetic of the import window.
#include "icalendar/date_text.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

// The text must be two digits, two digits and four digits with dashes between, and nothing around
// them. The day must also exist: 2000 is a leap year, being divisible by 400, so 02-29-2000 reads
// while 02-29-1999 does not.
TEST(IcalCalendarDate, OnlyTheFormTheProgramsCompareWithTodayReadsAsADate) {
  struct Case {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"12-25-1999", CalendarDate{1999, 12, 25}},
      {"02-29-2000", CalendarDate{2000, 2, 29}},
      {"12-31-9999", CalendarDate{9999, 12, 31}},
      {"01-01-1950", CalendarDate{1950, 1, 1}},  // before 1989, still a day
      {"02-29-1999", std::nullopt},              // no such day
      {"02-30-1999", std::nullopt},              // the editor takes it; no calendar can
      {"04-31-2000", std::nullopt},
      {"13-01-2000", std::nullopt},
      {"00-10-1999", std::nullopt},
      {"12-00-1999", std::nullopt},
      {"01-01-0000", std::nullopt},
      {"12/25/1999", std::nullopt},
      {"1-25-1999", std::nullopt},
      {"12-25-1999 ", std::nullopt},
      {" 2-25-1999", std::nullopt},
      {"1a-25-1999", std::nullopt},
      {"END", std::nullopt},
      {"", std::nullopt},
  };
  // An empty optional equals only another empty one, so a refused text must give no date at all.
  for (const Case& c : cases) EXPECT_EQ(ReadDateText(c.text), c.date) << c.text;
}

TEST(IcalCalendarDate, DateTextHasLeadingZeros) {
  EXPECT_EQ(DateText({1999, 12, 25}), "12-25-1999");
  EXPECT_EQ(DateText({2024, 1, 5}), "01-05-2024");
  EXPECT_EQ(DateText({9999, 12, 31}), "12-31-9999");
}

// 1900 is divisible by 100 but not by 400, so 1 March follows its 28 February. OneYearLater does
// not add a fixed 365 days: from 29 February 2024 that would end on 28 February 2025, not 1 March.
TEST(IcalCalendarDate, NextDayAndOneYearLaterCrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(NextDay({1999, 12, 31}), (CalendarDate{2000, 1, 1}));
  EXPECT_EQ(NextDay({2000, 2, 28}), (CalendarDate{2000, 2, 29}));
  EXPECT_EQ(NextDay({1900, 2, 28}), (CalendarDate{1900, 3, 1}));
  EXPECT_EQ(NextDay({2024, 4, 30}), (CalendarDate{2024, 5, 1}));
  EXPECT_EQ(OneYearLater({2024, 6, 15}), (CalendarDate{2025, 6, 15}));
  EXPECT_EQ(OneYearLater({2024, 2, 29}), (CalendarDate{2025, 3, 1}));
  EXPECT_EQ(OneYearLater({2023, 2, 28}), (CalendarDate{2024, 2, 28}));
}

// Both end years are included, tried on the days next to each limit.
TEST(IcalCalendarDate, ReminderYearsAre1989To9999) {
  EXPECT_FALSE(InReminderYears({1988, 12, 31}));
  EXPECT_TRUE(InReminderYears({1989, 1, 1}));
  EXPECT_TRUE(InReminderYears({9999, 12, 31}));
  EXPECT_FALSE(InReminderYears({10000, 1, 1}));
}

}  // namespace
}  // namespace qd
