// What the qdical tests share: a run of the program object on a headless
// clock in a scratch folder, dates files as bytes, fixtures and outside tools.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "qdical/ical_program.h"
#include "store/dates_file.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/scratch_directory.h"

namespace qd::test {

// What one run of qdical gave.
struct IcalRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Records whose texts test every way a text can go wrong on the way to a
// calendar and back: punctuation that iCalendar escapes, a dash without a
// name, blanks at either end, code page 437 letters, control codes, nothing.
inline const std::vector<Reminder> kOddTexts = {
    {"12-25-1999", "Bob", "Merry Christmas, \"Bob\"; see you"},
    {"01-02-2000", "", "No name - but a dash"},
    {"02-29-2000", "  Ann", "  leading blanks, trailing too  "},
    {"03-04-2001", "J\x81rgen",
     "Gr\x81\xe1"
     "e \x9b \xab \\ back\\slash"},
    {"05-06-2002", "\x01\x02", "pictures \x03\x0d\x0a\x7f"},
    {"07-08-2003", "", ""},
};

// Runs qdical with `arguments` in the current folder on `clock`, with `input` as standard input.
inline IcalRun RunIcal(const std::vector<std::string>& arguments, Clock& clock,
                       const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  IcalRun run;
  IcalProgram program(clock, in, out, err);
  run.status = program.Run(arguments);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The bytes of a dates file that holds `records` (texts the line format holds as they are).
inline std::string DatesBytes(const std::vector<Reminder>& records) {
  std::string bytes;
  for (const Reminder& record : records) {
    bytes += record.dateText + "\r\n" + record.name + "\r\n" + record.message + "\r\n";
  }
  return bytes + "END\r\n";
}

// Saves `records` as dates.qd in the current folder with the programs' own save.
inline void SaveDates(const std::vector<Reminder>& records) {
  ReminderTable table;
  for (const Reminder& record : records) table.slots[++table.count] = record;
  DatesFile file;
  SaveTable(file, table, "dates.qd");
}

// The records of dates.qd in the current folder, by the programs' own load.
inline std::vector<Reminder> LoadDates() {
  ReminderTable table;
  DatesFile file;
  file.OpenForReading("dates.qd");
  LoadTable(file, table);
  file.CloseFile();
  return {table.slots.begin() + 1, table.slots.begin() + 1 + table.count};
}

// The text of fixture `name` (tests/qdical/fixtures/NAME).
inline std::string Fixture(const std::string& name) {
  return ReadFile(std::filesystem::path(QD_ICAL_FIXTURES) / name);
}

// Writes `text` to `path`.
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Runs `command` through the shell; its standard output goes to `output`.
// Returns its exit status (-1 when it did not end normally).
inline int Shell(const std::string& command, std::string* output = nullptr) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output != nullptr) output->append(buffer, got);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Debian's own Python, where python3-icalendar installs its module.
inline constexpr char kDebianPython[] = "/usr/bin/python3";

// Whether Debian's python3-icalendar can be used.
inline bool HavePythonIcalendar() {
  return Shell(std::string(kDebianPython) + " -c 'import icalendar' 2>/dev/null") == 0;
}

// A VCALENDAR around `body` (lines ended by LF, turned into CR LF here).
inline std::string Calendar(const std::string& body) {
  std::string lines =
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//qdical tests//EN\n" + body + "END:VCALENDAR\n";
  std::string text;
  for (const char ch : lines) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return text;
}

// A clock standing at noon of `year`-`month`-`day`.
inline HeadlessClock ClockAt(int year, int month, int day) {
  HeadlessClock clock;
  clock.now = DateTime{year, month, day, 12, 0, 0, 0, 0};
  return clock;
}

// A scratch folder made the current one, with no data folder and the local
// time zone `tz`, for one test.
class IcalFolder {
 public:
  explicit IcalFolder(const char* tz = "UTC0")
      : tz_("TZ", std::string(tz)),
        dataFolder_("QUILL_DAYSTONE_DIR", std::nullopt),
        folder_("/tmp/qd-ical", ScratchDirectory::Enter::kYes) {}
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  ScopedEnv tz_;
  ScopedEnv dataFolder_;
  ScratchDirectory folder_;
};

}  // namespace qd::test
