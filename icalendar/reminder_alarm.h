// The alarm of the events made from reminders: a message on the screen at a
// time of the reminder's day, 09:00 unless the user asks for another.
#pragma once

namespace qd {

struct ReminderAlarm {
  int minutes = 9 * 60;  // from the start of the day: 0 (00:00) to 23 * 60 + 59 (23:59)
  bool operator==(const ReminderAlarm&) const = default;
};

}  // namespace qd
