/*
 * Reads mm-dd-yyyy texts strictly, first the form and then the day, and leaves the range of
 * reminder years as a separate test.
 */
#include "icalendar/date_text.h"

#include "core/calendar.h"
#include "core/characters.h"

namespace qd {
namespace {

// The value of the `count` decimal digits of `text` from `start`; nothing when one is not a digit.
std::optional<int> Digits(std::string_view text, size_t start, size_t count) {
  int value = 0;
  // The length is not checked here: `start` + `count` must not pass the end of `text`.
  for (size_t i = start; i < start + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool HasDateForm(std::string_view dateText) {
  // The size test runs first, which keeps the fixed positions after it inside the text.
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
  // The form alone lets 13-45-2024 through, as {2024, 13, 45}.
  if (!IsRealDay(date)) return std::nullopt;
  return date;
}

bool InReminderYears(const CalendarDate& date) {
  return date.year >= 1989 && date.year <= 9999;
}

}  // namespace qd
