/*
 * Converts dates to and from the text form MM-DD-YYYY, checks them and steps them by a day or a
 * year. HasDateForm looks at the shape alone; ReadDateText adds IsRealDay, so "02-30-2024" has the
 * form but gives no date.
 */
#include "qdical/date_text.h"

#include <cstdio>

#include "core/calendar.h"

namespace qd {
namespace {

// The value of the `count` decimal digits of `text` from `start`; nothing when one is not a digit.
std::optional<int> Digits(std::string_view text, size_t start, size_t count) {
  // Does not check the length of `text`: callers make sure that `start` + `count` lies within it,
  // as HasDateForm does by testing the size first.
  int value = 0;
  for (size_t i = start; i < start + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool HasDateForm(std::string_view dateText) {
  return dateText.size() == 10 && dateText[2] == '-' && dateText[5] == '-' &&
         Digits(dateText, 0, 2) && Digits(dateText, 3, 2) && Digits(dateText, 6, 4);
}

std::optional<CalendarDate> ReadDateText(std::string_view dateText) {
  if (!HasDateForm(dateText)) return std::nullopt;
  const auto month = Digits(dateText, 0, 2);
  const auto day = Digits(dateText, 3, 2);
  const auto year = Digits(dateText, 6, 4);
  if (!month || !day || !year) return std::nullopt;
  const CalendarDate date{*year, *month, *day};
  if (!IsRealDay(date)) return std::nullopt;
  return date;
}

bool IsRealDay(const CalendarDate& date) {
  // DaysInMonth is 0 for a month out of range.
  return date.year >= 1 && date.year <= 9999 && date.day >= 1 &&
         date.day <= DaysInMonth(date.year, date.month);
}

std::string DateText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

// Expects a real day. 12-31-9999 gives a day in year 10000, which IsRealDay refuses.
CalendarDate NextDay(const CalendarDate& date) {
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  if (date.month < 12) return {date.year, date.month + 1, 1};
  return {date.year + 1, 1, 1};
}

CalendarDate OneYearLater(const CalendarDate& date) {
  // February 29 has no counterpart in a common year, so 02-29-2024 gives 03-01-2025.
  if (date.month == 2 && date.day == 29 && !IsLeapYear(date.year + 1)) {
    return {date.year + 1, 3, 1};
  }
  return {date.year + 1, date.month, date.day};
}

bool InReminderYears(const CalendarDate& date) {
  return date.year >= 1989 && date.year <= 9999;
}

}  // namespace qd
