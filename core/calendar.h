// The Gregorian calendar as the programs count it: a day, a date with its
// time of day, leap years, month lengths, weekdays and day numbers.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

// A day of the Gregorian calendar, as the programs read and compare dates.
struct CalendarDate {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  auto operator<=>(const CalendarDate&) const = default;
};

// A local calendar date and time of day.
struct DateTime {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int weekday = 6;  // 0 Sunday ... 6 Saturday (1 January 2000 was a Saturday)
};

// True for a leap year of the Gregorian calendar.
bool IsLeapYear(int year);

// The number of days in `month` (1-12) of `year`; 0 for a month out of range.
int DaysInMonth(int year, int month);

// True when February of `year` has 29 days as the programs' screens count
// them: `year` is a multiple of 4 from 1984 to 9000, century years included
// (not IsLeapYear). The year is a typed number, so a fraction is no multiple.
bool HasLongFebruary(double year);

// The number of days of `month` (1-12) of `year` as the programs' screens
// count them: the upcoming list lists those days, and the editor takes no
// other. As DaysInMonth, but February by HasLongFebruary; 0 out of range.
int ListedMonthLength(double year, int month);

// The day of the week of a Gregorian date: 0 Sunday ... 6 Saturday.
int WeekdayOf(int year, int month, int day);

// The three-letter English name of a weekday ("Sun" ... "Sat"); "???" out of range.
std::string_view WeekdayName(int weekday);

// Days from 1 January 1970 to a Gregorian date (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

// The date `days` days after 1 January 1970 (before it, when negative).
CalendarDate DateFromDays(std::int64_t days);

CalendarDate DaysAfter(const CalendarDate& date, std::int64_t days);

CalendarDate NextDay(const CalendarDate& date);

// The same day a year later; 29 February goes to 1 March.
CalendarDate OneYearLater(const CalendarDate& date);

// Whether `date` is a day of the calendar in the years 1 to 9999.
bool IsRealDay(const CalendarDate& date);

// The date text of `date` as the programs write and compare dates:
// mm-dd-yyyy (the month and day of two digits, the year of four).
std::string DateText(const CalendarDate& date);

}  // namespace qd
