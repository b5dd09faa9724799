// What runs the command texts of RunCommand: the command interpreter on
// Unix, a recorder in tests.
#pragma once

#include <string>

namespace qd {

class Console;

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs `command` and returns when it has ended. Raises fault 5 (or 7 for want
  // of memory) when the interpreter cannot be started; what the command itself
  // does is never a fault.
  virtual void Run(Console& console, const std::string& command) = 0;
};

}  // namespace qd
