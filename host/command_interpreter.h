// The command interpreter behind RunCommand: the program named by COMSPEC
// when there is one, otherwise a small interpreter of our own that starts
// the editor, has the DATE and TIME commands built in, and hands any other
// command to the shell.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/calendar.h"

namespace qd {

// A time of day as typed to the TIME command.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  // The last unit typed: a minute for h:mm, a second for h:mm:ss, a tenth or
  // a hundredth of a second after the point.
  std::chrono::milliseconds unit = std::chrono::minutes(1);
  bool operator==(const TimeOfDay&) const = default;
};

// Reads a typed date: month, day and year separated by "-", "/" or ".";
// two-digit years 80-99 are 1980-1999 and 00-79 are 2000-2079, four-digit
// years 1980-2099; the day must exist in its month. Nothing when invalid.
std::optional<CalendarDate> ParseDateAnswer(std::string_view answer);

// Reads a typed time on the 24-hour clock: h:mm, h:mm:ss or h:mm:ss.hh
// (one digit after the point is tenths), with the unit it was typed to.
// Nothing when invalid.
std::optional<TimeOfDay> ParseTimeAnswer(std::string_view answer);

// The message for a QDDATES command when the editor is not beside the program.
inline constexpr std::string_view kNoEditorMessage = "Bad command or file name";

class CommandInterpreter : public CommandRunner {
 public:
  // Called around every outside process: give the terminal to it, take it back.
  struct Hooks {
    std::function<void()> beforeExternal;
    std::function<void()> afterExternal;
  };

  // `programDir` is where the `qddates` executable is looked for.
  CommandInterpreter(Clock& clock, std::string programDir, Hooks hooks);

  // Runs `command` and returns when it has ended (faults 5 and 7 when the
  // interpreter cannot be started).
  void Run(Console& console, const std::string& command) override;

  // The wait status of the last outside process (as waitpid gives it); -1 before any.
  int LastStatus() const { return lastStatus_; }

 private:
  // The built-in DATE command: shows the date and asks for a new one.
  void RunDate(Console& console, std::string_view argument);
  // The built-in TIME command: shows the time of day and asks for a new one.
  void RunTime(Console& console, std::string_view argument);
  // Sets the clock to `wanted`, typed to `unit`; within a unit of the
  // system's own date and time it ends the correction instead, so that an
  // answer of the system's own value leaves no offset behind.
  void SetClock(const DateTime& wanted, std::chrono::milliseconds unit);
  // Runs `program` with `arguments` (argv, its name first) between the hooks and waits for it.
  void RunProgram(Console& console, const std::string& program,
                  const std::vector<std::string>& arguments);

  Clock& clock_;
  std::string programDir_;
  Hooks hooks_;
  int lastStatus_ = -1;
};

}  // namespace qd
