// qdview --list: the reminders of today and of the days ahead as plain text
// lines, for a status bar, a notification, cron mail or grep. No screen is
// drawn and no terminal is needed.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "store/dates_file.h"

namespace qd {

class ReminderListing {
 public:
  // `clock` gives today, with the user's correction; `utf8` says whether the
  // output's character set is UTF-8 (else the glyphs become ASCII stand-ins).
  ReminderListing(Clock& clock, bool utf8);

  // --- Routines -------------------------------------------------------------

  // Reads dates.qd in the current directory and writes the lines of today
  // through `days` days ahead to `outFd`. Returns the exit status: 0, also
  // when nothing is listed; 1 after one line on `errFd` when the file cannot
  // be read (nothing is listed then) or the lines cannot be written.
  int ListReminders(int days, int outFd, int errFd);
  // The lines of `table`'s reminders for today through `days` days ahead:
  // day by day, in file order within a day, each "date name - message" (the
  // message alone after the date when the name is empty) ending in LF. A
  // record counts for a day when its date text is that day's date text.
  std::string ListingOf(const ReminderTable& table, int days);
  // The date text of the day `offset` days after `today`, written as the
  // viewer writes today's date (mm-dd-yyyy).
  static std::string DayText(const DateTime& today, int offset);
  // `text`, in code page 437, in the output's character set.
  std::string Shown(std::string_view text) const;

 private:
  Clock& clock_;
  bool utf8_;
};

}  // namespace qd
