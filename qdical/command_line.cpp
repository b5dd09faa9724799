/*
 * Turns the arguments after the program's name into an IcalCommandLine or a UsageError; nothing is
 * printed or opened here. ReadIcalCommandLine first looks for a request for help or the version,
 * then lets the first argument choose the reader for the rest. Each reader walks the arguments by
 * index, and an option that takes its value from the next argument moves that index on. Reading
 * stops at the first error, so a returned command line has passed every check here.
 */
#include "qdical/command_line.h"

#include "core/characters.h"
#include "core/limits.h"

namespace qd {

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this file. The last line ends in a newline because the
// help text is written straight after it.
const std::string_view kIcalUsage =
    "Usage: qdical export [-o FILE] [--alarm HH:MM|none]\n"
    "       qdical import [--dry-run] [--days N] FILE|-\n"
    "       qdical sync [--dry-run] [--force-delete] [--days N] [--alarm HH:MM|none] DIR...\n"
    "       qdical --help | --version\n";

namespace {

// The days of `--days`: a whole number from 1 to the most an import looks ahead.
std::optional<int> ReadDays(std::string_view text) {
  // Four digits at most keep the sum within 9999, so it cannot overflow an int. Leading zeros
  // count towards the length: "0030" gives 30, "00030" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int days = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    days = days * 10 + (c - '0');
  }
  if (days < 1 || days > kMaxImportDays) return std::nullopt;
  return days;
}

// The minutes from midnight of the time of day `text`, HH:MM from 00:00 to 23:59.
std::optional<int> ReadTimeOfDay(std::string_view text) {
  // The length is checked first, so the fixed positions below exist. "09:30" gives 9 * 60 + 30 =
  // 570; "9:30" is refused for its length.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  if (!IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[3]) || !IsDigit(text[4])) {
    return std::nullopt;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// Whether `argument` is the option --alarm, alone or with its value after "=".
bool IsAlarmOption(std::string_view argument) {
  // A longer word such as "--alarms" does not match and ends up as an unknown option.
  return argument == "--alarm" || argument.starts_with("--alarm=");
}

// Reads the --alarm at `arguments`[`i`] into `line`, its value there or in
// the next argument (`i` then moves on to it); `given` says whether an
// earlier one was read. A usage error when it cannot be read.
std::optional<UsageError> ReadAlarm(const std::vector<std::string>& arguments, size_t& i,
                                    bool& given, IcalCommandLine& line) {
  // A separate flag is needed because `line.alarm` holds a value from the start, and "none"
  // empties it.
  if (given) return UsageError{"--alarm is given twice"};
  given = true;
  const std::string& argument = arguments[i];
  std::string value;
  // "--alarm" has 7 characters, so a longer argument has its value from position 8, after the "=".
  // "--alarm=" gives an empty value, which is refused below rather than filled from the next
  // argument.
  if (argument.size() > 7) {
    value = argument.substr(8);
  } else if (i + 1 < arguments.size()) {
    value = arguments[++i];
  } else {
    return UsageError{"--alarm needs a time HH:MM, or none"};
  }
  if (value == "none") {
    // Empty here means no alarm; the empty result returned next means no error.
    line.alarm = std::nullopt;
    return std::nullopt;
  }
  const std::optional<int> minutes = ReadTimeOfDay(value);
  if (!minutes) {
    return UsageError{"--alarm takes a time of day from 00:00 to 23:59, or none, not '" + value +
                      "'"};
  }
  line.alarm = ReminderAlarm{*minutes};
  return std::nullopt;
}

// Whether `argument` looks like an option rather than a file ("-" alone is a file).
bool IsOption(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-';
}

// Reads the arguments of `export` from `arguments`[1] on.
std::variant<IcalCommandLine, UsageError> ReadExport(const std::vector<std::string>& arguments) {
  IcalCommandLine line;
  line.command = IcalCommand::kExport;
  bool haveOutput = false;
  bool haveAlarm = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsAlarmOption(argument)) {
      // `argument` still refers to the option itself after ReadAlarm has moved `i` to the value.
      if (auto error = ReadAlarm(arguments, i, haveAlarm, line)) return *error;
    } else if (argument == "-o" || (argument.starts_with("-o") && argument.size() > 2)) {
      if (haveOutput) return UsageError{"-o is given twice"};
      if (argument.size() > 2) {
        line.output = argument.substr(2);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: "-o --alarm" names a file "--alarm".
        line.output = arguments[++i];
      } else {
        return UsageError{"-o needs a FILE"};
      }
      // The flag, not the text of `output`, marks the option as given, since FILE may be an empty
      // string.
      haveOutput = true;
    } else if (IsOption(argument)) {
      return UsageError{"unknown option '" + argument + "'"};
    } else {
      return UsageError{"extra argument '" + argument + "'"};
    }
  }
  return line;
}

// Reads the arguments of `import` or `sync` (`command`) from `arguments`[1] on.
std::variant<IcalCommandLine, UsageError> ReadImportOrSync(
    const std::vector<std::string>& arguments, IcalCommand command) {
  IcalCommandLine line;
  line.command = command;
  bool haveInput = false;
  bool haveAlarm = false;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--dry-run") {
      line.dryRun = true;
    } else if (!optionsEnded && command == IcalCommand::kSync && argument == "--force-delete") {
      // Import does not match this branch or the next, so there both options fall through to the
      // unknown option error.
      line.forceDelete = true;
    } else if (!optionsEnded && command == IcalCommand::kSync && IsAlarmOption(argument)) {
      if (auto error = ReadAlarm(arguments, i, haveAlarm, line)) return *error;
    } else if (!optionsEnded && (argument == "--days" || argument.starts_with("--days="))) {
      // `days` has no default and a refused value ends the reading, so a value here can only come
      // from an earlier --days.
      if (line.days) return UsageError{"--days is given twice"};
      std::string value;
      if (argument.size() > 6) {
        value = argument.substr(7);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return UsageError{"--days needs a number of days"};
      }
      line.days = ReadDays(value);
      if (!line.days) {
        return UsageError{"--days takes a number of days from 1 to " +
                          std::to_string(kMaxImportDays) + ", not '" + value + "'"};
      }
    } else if (!optionsEnded && IsOption(argument)) {
      // After "--" this test is skipped, so a name that begins with "-" can be given as a file or
      // folder.
      return UsageError{"unknown option '" + argument + "'"};
    } else if (command == IcalCommand::kSync) {
      line.folders.push_back(argument);
      haveInput = true;
    } else if (haveInput) {
      return UsageError{"extra argument '" + argument + "'"};
    } else {
      line.input = argument;
      haveInput = true;
    }
  }
  if (!haveInput && command == IcalCommand::kSync) {
    return UsageError{"sync needs a calendar folder DIR"};
  }
  if (!haveInput) return UsageError{"import needs a calendar FILE, or - for standard input"};
  return line;
}

}  // namespace

std::variant<IcalCommandLine, UsageError> ReadIcalCommandLine(
    const std::vector<std::string>& arguments) {
  // This comes before any other check, so "export -o --help" shows the help instead of naming a
  // file, and a bad option elsewhere does not matter.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "--version") {
      IcalCommandLine line;
      line.command = argument == "--help" ? IcalCommand::kHelp : IcalCommand::kVersion;
      return line;
    }
  }
  if (arguments.empty()) return UsageError{"no command given"};
  const std::string& command = arguments.front();
  if (command == "export") return ReadExport(arguments);
  if (command == "import") return ReadImportOrSync(arguments, IcalCommand::kImport);
  if (command == "sync") return ReadImportOrSync(arguments, IcalCommand::kSync);
  if (IsOption(command)) return UsageError{"unknown option '" + command + "'"};
  return UsageError{"unknown command '" + command + "'"};
}

}  // namespace qd
