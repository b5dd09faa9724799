// The start and end of a program on a Unix terminal: the command line, the
// start-up stops, the terminal's modes, the displays and keyboard, and the
// console that runs the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"

namespace qd {

struct ProgramInfo {
  std::string name;     // "qdview"
  std::string version;  // "1.3"
  std::string usage;    // shown by --help, one or more lines
};

// What the command line asks for; arguments other than these are ignored.
enum class CommandLineRequest { kRun, kHelp, kVersion };

// Reads the command line: the first of --help and --version decides.
CommandLineRequest ReadCommandLine(int argc, char** argv);

// Why the program cannot run on this standard output, as a one-line message;
// nothing when it can. `term` is TERM's value (nullptr when unset).
std::optional<std::string> StartupStop(std::string_view program, bool outputIsTerminal,
                                       const char* term, int rows, int columns);

// Makes the program's object on `console` and returns its entry. The object
// must outlive the entry's run, fault handler included, so it is made before
// the run starts (faults unwind the entry before the handler runs).
using ProgramMaker = std::function<std::function<void()>(Console&)>;

// Runs the program that `makeProgram` makes on a console set up for this
// process's standard input and output and returns the exit status.
int RunUnixProgram(int argc, char** argv, const ProgramInfo& info, const ProgramMaker& makeProgram);

}  // namespace qd
