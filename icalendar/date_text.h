// The date texts (mm-dd-yyyy) of the dates file read strictly, as the days
// that an export writes and an import compares (core/calendar writes them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"

namespace qd {

// The date that `dateText` names when it has exactly the form the programs
// compare with today's date, mm-dd-yyyy in digits, and names a real day of a
// year 1-9999; nothing otherwise.
std::optional<CalendarDate> ReadDateText(std::string_view dateText);

// Whether `dateText` has the form mm-dd-yyyy in digits, whatever day it names.
bool HasDateForm(std::string_view dateText);

// Whether `date` lies in the years a reminder may have, 1989 to 9999.
bool InReminderYears(const CalendarDate& date);

}  // namespace qd
