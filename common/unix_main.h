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

// Runs `program` on a console set up for this process's standard input and
// output and returns the exit status.
int RunUnixProgram(int argc, char** argv, const ProgramInfo& info,
                   const std::function<void(Console&)>& program);

}  // namespace qd
