// The command line of qdical: the command, its options and its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "icalendar/reminder_alarm.h"

namespace qd {

enum class IcalCommand { kHelp, kVersion, kExport, kImport, kSync };

struct IcalCommandLine {
  IcalCommand command = IcalCommand::kHelp;
  std::string output;                // export: -o FILE; empty or "-" for standard output
  std::string input;                 // import: FILE, or "-" for standard input
  std::vector<std::string> folders;  // sync: DIR..., the calendar folders, in order
  bool dryRun = false;
  bool forceDelete = false;  // sync: --force-delete, even most of a side at once
  std::optional<int> days;   // import and sync: --days N, the days from today on that it looks at
  // export and sync: --alarm HH:MM, when the events made from reminders
  // alert on their day; --alarm none: nothing, they do not.
  std::optional<ReminderAlarm> alarm = ReminderAlarm{};
};

// What is wrong with a command line, in one line without the program's name.
struct UsageError {
  std::string message;
};

// The usage lines shown with a usage error and at the top of --help.
extern const std::string_view kIcalUsage;

// Reads the arguments after the program's name. --help or --version anywhere
// before "--" decides (the first of them); otherwise the first argument is
// the command.
std::variant<IcalCommandLine, UsageError> ReadIcalCommandLine(
    const std::vector<std::string>& arguments);

}  // namespace qd
