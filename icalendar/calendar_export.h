// The dates file's records as one iCalendar calendar of all-day events.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "icalendar/reminder_alarm.h"
#include "store/dates_file.h"

namespace qd {

// A record that an export leaves out, and why.
struct LeftOutRecord {
  Reminder record;
  std::string reason;  // "not a real day", or "the date is not of the form mm-dd-yyyy"
};

struct CalendarExport {
  std::string text;                    // the VCALENDAR, lines ended by CR LF
  std::vector<LeftOutRecord> leftOut;  // records whose date text names no day, in file order
};

// The calendar of the records of `table`, stamped with the moment `stamp`.
// Each event leaves its day free (TRANSP:TRANSPARENT) and, with an `alarm`,
// alerts at that time of its day.
CalendarExport ExportCalendar(const ReminderTable& table, std::time_t stamp,
                              const std::optional<ReminderAlarm>& alarm);

// The calendar of one record alone, an event with the UID `uid` as
// ExportCalendar writes it, as an item of a calendar folder holds it;
// nothing when its date text names no day.
std::optional<std::string> ReminderItemText(const Reminder& reminder, const std::string& uid,
                                            std::time_t stamp,
                                            const std::optional<ReminderAlarm>& alarm);

// The UID of `reminder`, the `position`-th (from 1) of the records equal to it:
// the same for the same record in every export.
std::string ReminderUid(const Reminder& reminder, int position);

}  // namespace qd
