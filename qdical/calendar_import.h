// The records that the events and dated to-dos of an iCalendar text make.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates_file.h"
#include "qdical/calendar_date.h"

namespace qd {

// Why an event gives no record.
enum SkipReason {
  kSkipNoDate,        // no start (nor due date) that can be read
  kSkipCancelled,     // STATUS:CANCELLED
  kSkipOutsideYears,  // its date lies before 1989 or after 9999
  kSkipNoOccurrence,  // recurring, with no occurrence in the coming year
  kSkipTooFrequent,   // recurring more often than can be followed
  kSkipReasonCount
};

// How a reason reads in the summary line ("3 cancelled").
std::string_view SkipReasonText(SkipReason reason);

struct CalendarRecords {
  std::vector<Reminder> records;  // in calendar order, occurrences by date
  std::array<int, kSkipReasonCount> skipped{};
};

// The records of every event of `text` for a user whose date is `today`.
// Raises CalendarError when the text is no calendar or holds no event.
CalendarRecords ReadCalendarRecords(std::string_view text, const CalendarDate& today);

// The name and message an event's texts give: those of the reminder the
// event was exported from (its X- properties, without their quotes), when its
// SUMMARY still agrees with them; else the SUMMARY split at " - " after a name
// of at most 10 characters, in code page 437, the message cut to 70 characters.
Reminder TextsOfEvent(const char* summary, const std::optional<std::string>& exportedName,
                      const std::optional<std::string>& exportedMessage);

}  // namespace qd
