// qdical's program-wide values and routines: the dates file as an iCalendar
// calendar, and the events of a calendar added to the dates file.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/version.h"
#include "os/file_descriptor.h"
#include "qdical/command_line.h"
#include "store/dates_file.h"

namespace qd {

inline constexpr std::string_view kIcalVersion = kReleaseVersion;

// Exit statuses.
enum IcalStatus : int { kIcalDone = 0, kIcalBadInput = 1, kIcalBadUsage = 2 };

class IcalProgram {
 public:
  // The program on `clock` (today and the export's time stamp), reading
  // standard input from `in` and writing to `out` and `err`.
  IcalProgram(Clock& clock, std::istream& in, std::ostream& out, std::ostream& err);
  IcalProgram(const IcalProgram&) = delete;
  IcalProgram& operator=(const IcalProgram&) = delete;
  ~IcalProgram() = default;

  // Runs the command line `arguments` (without the program's name) and
  // returns the exit status.
  int Run(const std::vector<std::string>& arguments);

  // Writes the dates file as a calendar to standard output or to the output file.
  int ExportDates();
  // Adds the events of the calendar text read before to the dates file.
  int ImportCalendar();
  // Keeps the dates file and the calendar folder of the command line in step, both ways.
  int SyncFolder();

 private:
  // Reports `message` as one line on the error stream and returns kIcalBadInput.
  int Fail(const std::string& message);
  // Reads the dates file into `table_`; false (reported) when it cannot be read.
  // A missing file is an empty table when `missingIsEmpty`.
  bool LoadDates(bool missingIsEmpty);
  // Reads the whole of the import's input into `calendarText_`; false (reported) on failure.
  bool ReadInput();
  // Whether the export's output `path`, or a link on its way, is a name of
  // the dates file in the data folder (the current one), in any letter case.
  bool LeadsToADatesName(const std::string& path) const;
  // Writes `text` to the export's output; false (reported) on failure.
  bool WriteOutput(const std::string& text);

  Clock& clock_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  IcalCommandLine commandLine_;
  // The folder qdical started in, which paths on the command line are relative to.
  FileDescriptor startFolder_;
  std::string calendarText_;
  DatesFile datesFile_;
  ReminderTable table_;
};

}  // namespace qd
