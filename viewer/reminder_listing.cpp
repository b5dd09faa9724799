#include "viewer/reminder_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/calendar.h"
#include "core/cp437.h"
#include "core/faults.h"
#include "os/file_io.h"

namespace qd {

namespace {

// The program's name at the start of the line left on standard error.
constexpr std::string_view kProgram = "qdview";

// The exit status of a listing that failed.
constexpr int kListingFailed = 1;

// Reports `message` as one line on `fd`, as far as it goes; the status of a failed listing.
int Fail(int fd, std::string_view message) {
  WriteAll(fd, std::string(kProgram) + ": " + std::string(message) + "\n");
  return kListingFailed;
}

}  // namespace

ReminderListing::ReminderListing(Clock& clock, bool utf8) : clock_(clock), utf8_(utf8) {}

int ReminderListing::ListReminders(int days, int outFd, int errFd) {
  ReminderTable table;
  try {
    DatesFile file;
    file.OpenForReading("DATES.QD");
    LoadTable(file, table);
    file.CloseFile();
  } catch (const Fault& fault) {
    return Fail(errFd, fault.detail().empty()
                           ? "cannot read " + std::string(kDatesFileName) + ": " + fault.text()
                           : fault.detail());
  }
  if (!WriteAll(outFd, ListingOf(table, days))) {
    // A reader that has gone (head, a closed pipe) wants no more and no word about it.
    if (errno == EPIPE) return kListingFailed;
    return Fail(errFd, std::string("cannot write the list: ") + std::strerror(errno));
  }
  return 0;
}

std::string ReminderListing::ListingOf(const ReminderTable& table, int days) {
  // One reading of the clock: a listing across midnight still lists whole days.
  const DateTime today = clock_.Now();
  std::string lines;
  for (int offset = 0; offset <= days; ++offset) {
    const std::string day = DayText(today, offset);
    for (int i = 1; i <= table.count; ++i) {
      const Reminder& reminder = table.slots[i];
      if (reminder.dateText != day) continue;
      lines += Shown(reminder.dateText);
      lines += ' ';
      if (!reminder.name.empty()) {
        lines += Shown(reminder.name);
        lines += " - ";
      }
      lines += Shown(reminder.message);
      lines += '\n';
    }
  }
  return lines;
}

std::string ReminderListing::DayText(const DateTime& today, int offset) {
  return DateText(DaysAfter({today.year, today.month, today.day}, offset));
}

std::string ReminderListing::Shown(std::string_view text) const {
  // Control codes show as the PC's little pictures, as on the screen.
  return utf8_ ? Cp437ToUtf8(text) : Cp437ToAscii(text);
}

}  // namespace qd
