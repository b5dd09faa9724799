#include "host/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/line_entry.h"
#include "core/characters.h"
#include "core/conversions.h"
#include "os/system_clock.h"

extern char** environ;

namespace qd {

namespace {

constexpr std::string_view kShell = "/bin/sh";
constexpr std::string_view kEditorProgram = "qddates";

// `text` without blanks at either end.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// Takes a run of 1 to `maxDigits` digits from the front of `text`; false when none is there.
bool TakeNumber(std::string_view& text, std::size_t maxDigits, int& value, std::size_t& digits) {
  value = 0;
  digits = 0;
  while (!text.empty() && IsDigit(text.front()) && digits < maxDigits) {
    value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0;
}

// Takes one of the characters of `separators` from the front of `text`.
bool TakeSeparator(std::string_view& text, std::string_view separators) {
  if (text.empty() || separators.find(text.front()) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

// Writes `text` through the console's printing rules, character by character.
void Write(Console& console, std::string_view text) {
  for (char c : text) console.WriteChar(static_cast<uint8_t>(c));
}

// Writes `text` and ends the line.
void WriteLine(Console& console, std::string_view text) {
  Write(console, text);
  console.LineEnd();
}

// `value` with leading zeros to at least `width` digits.
std::string Digits(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// Asks `question` until `apply` takes the answer, Enter alone calls `empty`,
// or Ctrl-C ends the command with nothing changed; a non-empty `argument` is
// the first answer.
void AskUntilValid(Console& console, std::string_view argument, std::string_view question,
                   std::string_view invalid, const std::function<bool(std::string_view)>& apply,
                   const std::function<void()>& empty) {
  std::string answer(argument);
  if (!answer.empty() && apply(answer)) return;
  if (!answer.empty()) WriteLine(console, invalid);
  for (;;) {
    Write(console, question);
    try {
      answer = EditLine(console);
    } catch (const LineBreak&) {
      WriteLine(console, "^C");
      return;
    }
    console.Transcript(answer);  // the line editor shows the line on screen only
    console.LineEnd();
    if (Trim(answer).empty()) {
      empty();
      return;
    }
    if (apply(answer)) return;
    WriteLine(console, invalid);
  }
}

// A local date and time as a count from 1 January 1970 on the wall clock
// (summer time not taken off), for telling how far apart two readings are.
std::chrono::milliseconds WallClockTime(const DateTime& time) {
  using std::chrono::days, std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
  return days(DaysFromCivil(time.year, time.month, time.day)) + hours(time.hour) +
         minutes(time.minute) + seconds(time.second) +
         std::chrono::milliseconds(time.hundredths * 10);
}

// True when `path` names a regular file that we may execute.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The blank-separated words of `text`.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (;;) {
    text = Trim(text);
    if (text.empty()) return words;
    std::size_t end = 0;
    while (end < text.size() && !IsSpaceOrTab(text[end])) ++end;
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

// Ignores the keyboard's interrupt signals in this process while an outside
// command runs (as system(3) does) and holds back SIGCHLD so that no handler
// reaps our child; restores everything when it goes.
class ChildWaitSignals {
 public:
  // Ignores SIGINT and SIGQUIT and blocks SIGCHLD, saving what was there.
  ChildWaitSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &savedMask_);
  }
  // Puts the saved signal handling back.
  ~ChildWaitSignals() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  ChildWaitSignals(const ChildWaitSignals&) = delete;
  ChildWaitSignals& operator=(const ChildWaitSignals&) = delete;

  // The signal mask the process had before, which the child starts with.
  const sigset_t& SavedMask() const { return savedMask_; }

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
  sigset_t savedMask_{};
};

// Starts `program` with `argv` and the program's environment, every signal at
// its default and the signal mask `mask`; returns 0 or the spawn's error number.
int Spawn(const std::string& program, const std::vector<std::string>& argv, const sigset_t& mask,
          pid_t& pid) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes); error != 0) return error;
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error =
      posix_spawn(&pid, program.c_str(), nullptr, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// Waits for `pid` to end and returns its wait status.
int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Calls a hook when one is given.
void CallHook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

std::optional<CalendarDate> ParseDateAnswer(std::string_view answer) {
  std::string_view text = Trim(answer);
  constexpr std::string_view kSeparators = "-/.";
  CalendarDate date;
  std::size_t digits = 0;
  if (!TakeNumber(text, 2, date.month, digits) || !TakeSeparator(text, kSeparators)) return {};
  if (!TakeNumber(text, 2, date.day, digits) || !TakeSeparator(text, kSeparators)) return {};
  if (!TakeNumber(text, 4, date.year, digits) || !text.empty()) return {};
  if (digits == 2) {
    date.year += date.year >= 80 ? 1900 : 2000;
  } else if (digits != 4) {
    return {};
  }
  if (date.year < 1980 || date.year > 2099) return {};
  if (date.month < 1 || date.month > 12) return {};
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) return {};
  return date;
}

std::optional<TimeOfDay> ParseTimeAnswer(std::string_view answer) {
  std::string_view text = Trim(answer);
  TimeOfDay time;
  std::size_t digits = 0;
  if (!TakeNumber(text, 2, time.hour, digits) || !TakeSeparator(text, ":")) return {};
  if (!TakeNumber(text, 2, time.minute, digits)) return {};
  if (TakeSeparator(text, ":")) {
    if (!TakeNumber(text, 2, time.second, digits)) return {};
    time.unit = std::chrono::seconds(1);
    if (TakeSeparator(text, ".")) {
      if (!TakeNumber(text, 2, time.hundredths, digits)) return {};
      time.unit = std::chrono::milliseconds(10);
      if (digits == 1) {  // a single digit is tenths
        time.hundredths *= 10;
        time.unit = std::chrono::milliseconds(100);
      }
    }
  }
  if (!text.empty()) return {};
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return {};
  return time;
}

CommandInterpreter::CommandInterpreter(Clock& clock, std::string programDir, Hooks hooks)
    : clock_(clock), programDir_(std::move(programDir)), hooks_(std::move(hooks)) {}

void CommandInterpreter::Run(Console& console, const std::string& command) {
  if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr) {
    RunProgram(console, comspec, {comspec, "/C", command});
    return;
  }
  const std::string_view text = Trim(command);
  if (text.empty()) return;
  std::size_t wordEnd = 0;
  while (wordEnd < text.size() && !IsSpaceOrTab(text[wordEnd])) ++wordEnd;
  const std::string word = UpperText(text.substr(0, wordEnd));
  const std::string_view argument = Trim(text.substr(wordEnd));

  if (word == "DATE") {
    RunDate(console, argument);
  } else if (word == "TIME") {
    RunTime(console, argument);
  } else if (word == "QDDATES") {
    const std::string editor =
        programDir_.empty() ? "" : programDir_ + "/" + std::string(kEditorProgram);
    if (!IsExecutableFile(editor)) {
      WriteLine(console, kNoEditorMessage);
      return;
    }
    std::vector<std::string> argv = Words(argument);
    argv.insert(argv.begin(), editor);
    RunProgram(console, editor, argv);
  } else {
    RunProgram(console, std::string(kShell), {"sh", "-c", command});
  }
}

void CommandInterpreter::RunDate(Console& console, std::string_view argument) {
  const DateTime now = clock_.Now();
  const std::string_view weekday = WeekdayName(WeekdayOf(now.year, now.month, now.day));
  WriteLine(console, "Current date is " + std::string(weekday) + " " + Digits(now.month, 2) + "-" +
                         Digits(now.day, 2) + "-" + Digits(now.year, 4));
  AskUntilValid(
      console, argument, "Enter new date (mm-dd-yy): ", "Invalid date",
      [this](std::string_view answer) {
        const auto date = ParseDateAnswer(answer);
        if (!date) return false;
        // The time of day goes on from the moment of the answer, not of the question.
        DateTime wanted = clock_.Now();
        wanted.year = date->year;
        wanted.month = date->month;
        wanted.day = date->day;
        wanted.weekday = WeekdayOf(date->year, date->month, date->day);
        // The time of day kept is the clock's own, which the screens show to the second.
        SetClock(wanted, std::chrono::seconds(1));
        return true;
      },
      [this] { clock_.ClearCorrection(); });
}

void CommandInterpreter::RunTime(Console& console, std::string_view argument) {
  const DateTime now = clock_.Now();
  WriteLine(console, "Current time is " + Digits(now.hour, 2) + ":" + Digits(now.minute, 2) + ":" +
                         Digits(now.second, 2) + "." + Digits(now.hundredths, 2));
  AskUntilValid(
      console, argument, "Enter new time: ", "Invalid time",
      [this](std::string_view answer) {
        const auto time = ParseTimeAnswer(answer);
        if (!time) return false;
        // The date is read again: the answer may have been typed past midnight.
        DateTime wanted = clock_.Now();
        wanted.hour = time->hour;
        wanted.minute = time->minute;
        wanted.second = time->second;
        wanted.hundredths = time->hundredths;
        SetClock(wanted, time->unit);
        return true;
      },
      [this] { clock_.ClearCorrection(); });
}

void CommandInterpreter::SetClock(const DateTime& wanted, std::chrono::milliseconds unit) {
  const std::chrono::milliseconds apart =
      WallClockTime(wanted) - WallClockTime(clock_.Uncorrected());
  if (apart > -unit && apart < unit) {
    clock_.ClearCorrection();
  } else {
    clock_.Set(wanted);
  }
}

void CommandInterpreter::RunProgram(Console& console, const std::string& program,
                                    const std::vector<std::string>& arguments) {
  // A spawned child whose exec fails shows only as status 127, so look first.
  if (!IsExecutableFile(program)) RaiseFault(kIllegalFunctionCall, "RunCommand");
  console.Flush();
  CallHook(hooks_.beforeExternal);
  int error = 0;
  {
    ChildWaitSignals signals;
    pid_t pid = 0;
    error = Spawn(program, arguments, signals.SavedMask(), pid);
    if (error == 0) lastStatus_ = WaitForChild(pid);
  }
  CallHook(hooks_.afterExternal);
  if (error == ENOMEM || error == EAGAIN) RaiseFault(kOutOfMemory, "RunCommand");
  if (error != 0) RaiseFault(kIllegalFunctionCall, "RunCommand");
}

}  // namespace qd
