// The start and end of a program on a Unix terminal: the command line, the
// start-up stops, the terminal's modes, the displays and keyboard, and the
// console that runs the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace qd {

// The most days after today that --list reaches: a year, a leap day included.
inline constexpr int kMaxListDays = 366;

struct ProgramInfo {
  std::string name;     // "qdview"
  std::string version;  // "1.4.0": kReleaseVersion
  std::string summary;  // what the program does, for --help: lines of at most 79 columns
  // Prints the reminders of today through `days` days ahead, in the data
  // folder, and returns the exit status: the program's --list [DAYS]. A
  // program without it has no --list.
  std::function<int(int days)> list = {};
  // What a signal that ends the program runs first, from its handler
  // (async-signal-safe): the editor's removes the temporary file of a save
  // in progress. Nothing when null.
  void (*signalCleanUp)() noexcept = nullptr;
};

// What the command line asks for.
struct CommandLine {
  enum class Request { kRun, kHelp, kVersion, kList, kRefused };
  Request request = Request::kRun;
  std::string refusal;  // kRefused: the one-line message that names the argument refused
  int listDays = 0;     // kList: the days after today to list
};

// Reads the command line of `program`: no argument runs it; --help,
// --version or, where the program `takesList`, --list [DAYS] (the first of
// them decides) is answered; any other option or argument is refused, and so
// is a DAYS that is not a whole number from 0 to kMaxListDays. A lone "--"
// ends the options and is taken.
CommandLine ReadCommandLine(std::string_view program, int argc, char** argv,
                            bool takesList = false);

// The text --help prints: the usage line, the summary, one line for each
// option, the environment the program reads, and its manual page.
std::string UsageText(const ProgramInfo& info);

// Why the program cannot run on this standard output, as a one-line message;
// nothing when it can. `term` is TERM's value (nullptr when unset).
std::optional<std::string> StartupStop(std::string_view program, bool outputIsTerminal,
                                       const char* term, int rows, int columns);

// The one line a program leaves on standard error when `fault` ended it:
// "qdview: " and the fault's detail, or, when it carries none, its text and
// where it came ("qdview: Input past end of file (in ReadItem)"). Control
// bytes are shown as \xNN.
std::string FailureLine(std::string_view program, const Fault& fault);

// Makes the program's object on `console` and returns its entry. The object
// must outlive the entry's run, fault handler included, so it is made before
// the run starts (faults unwind the entry before the handler runs).
using ProgramMaker = std::function<std::function<void()>(Console&)>;

// Runs the program that `makeProgram` makes on a console set up for this
// process's standard input and output, in the data folder, and returns the
// exit status: 2 for a command line refused, 1 for a start-up stop and for a
// run that a fault ended (its FailureLine then goes to standard error once
// the terminal is given back), else 0.
int RunUnixProgram(int argc, char** argv, const ProgramInfo& info, const ProgramMaker& makeProgram);

}  // namespace qd
