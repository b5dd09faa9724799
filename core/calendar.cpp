/*
 * Does date arithmetic by turning a date into a count of days from 1 January 1970 and back.
 * Weekdays and day offsets go through that count, while steps of one day or one year work on the
 * fields directly. Month lengths follow two leap rules: the Gregorian one, and a multiple-of-4
 * rule for the screens.
 */
#include "core/calendar.h"

#include <array>
#include <cstdio>

#include "core/conversions.h"

namespace qd {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

namespace {

constexpr int kFebruary = 2;
// The month lengths of a common year.
constexpr std::array<int, 12> kCommonDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == kFebruary && IsLeapYear(year)) return 29;
  return kCommonDays[month - 1];
}

bool HasLongFebruary(double year) {
  // 1984 gives 1 and 9000 gives 1755; 1986 gives 1.5 and fails. The range test comes first,
  // keeping the cast in IsWholeNumber in range.
  const double k = (year - 1980) / 4;
  return k >= 1 && k <= 1755 && IsWholeNumber(k);
}

int ListedMonthLength(double year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == kFebruary && HasLongFebruary(year)) return 29;
  return kCommonDays[month - 1];
}

int WeekdayOf(int year, int month, int day) {
  // 1 January 1970 was a Thursday.
  const std::int64_t days = DaysFromCivil(year, month, day) + 4;
  // A negative count leaves a negative remainder, hence the added 7: 27 December 1969 is day -5,
  // giving -1, then 6, Saturday.
  return static_cast<int>(((days % 7) + 7) % 7);
}

std::string_view WeekdayName(int weekday) {
  static constexpr std::array<std::string_view, 7> kNames = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};
  if (weekday < 0 || weekday > 6) return "???";
  return kNames[weekday];
}

std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Years run from March here, so a leap day comes last and shifts no later month.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero; taking off 399 first rounds negative years down, so yearOfEra
  // stays 0-399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const int shiftedMonth = month > 2 ? month - 3 : month + 9;
  // The fraction yields the days before the month: 31 for April (1), 61 for May (2).
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate DateFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Leap days are taken out before dividing: the era's last day, 146096, becomes 145999 and gives
  // year 399, not 400.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  date.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  date.year =
      static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (date.month <= 2));
  return date;
}

CalendarDate DaysAfter(const CalendarDate& date, std::int64_t days) {
  return DateFromDays(DaysFromCivil(date.year, date.month, date.day) + days);
}

CalendarDate NextDay(const CalendarDate& date) {
  // A month out of range has length 0, so it never takes this branch.
  if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
  if (date.month < 12) return {date.year, date.month + 1, 1};
  return {date.year + 1, 1, 1};
}

CalendarDate OneYearLater(const CalendarDate& date) {
  if (date.month == 2 && date.day == 29 && !IsLeapYear(date.year + 1)) {
    return {date.year + 1, 3, 1};
  }
  return {date.year + 1, date.month, date.day};
}

bool IsRealDay(const CalendarDate& date) {
  // DaysInMonth is 0 for a month out of range.
  return date.year >= 1 && date.year <= 9999 && date.day >= 1 &&
         date.day <= DaysInMonth(date.year, date.month);
}

std::string DateText(const CalendarDate& date) {
  // Wider values are cut to the widths, so that the text keeps its form.
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100,
                date.year % 10000);
  return text;
}

}  // namespace qd
