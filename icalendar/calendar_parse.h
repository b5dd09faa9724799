// Reading an iCalendar text with libical into its calendars, refusing what is
// not a complete calendar.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "icalendar/libical_handles.h"

namespace qd {

// Why a text is not a calendar that can be imported, in one line.
class CalendarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How deep components may be nested, the VCALENDAR counting as the first:
// calendars go three deep (an alarm in an event), and a bound keeps the work
// on a component tree flat.
inline constexpr int kMaxNesting = 16;

// The VCALENDAR components of `text`, in order. Blank lines before, between
// and after calendars are skipped. Raises CalendarError for binary data, text
// outside a calendar, a component that is not closed, a component other than
// VCALENDAR at the top, components nested deeper than kMaxNesting, a line
// that is no iCalendar content line, and a text without any calendar.
std::vector<IcalComponentPtr> ParseCalendars(std::string_view text);

}  // namespace qd
