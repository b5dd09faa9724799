// Where a program's keys come from: a terminal or a redirected input on
// Unix, a script in tests. Key texts are those of core/key_text.h.
#pragma once

#include <chrono>
#include <string>

namespace qd {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next waiting key text, or "" when none is waiting; never waits.
  // Sets `ended` once the input has ended for good (redirected input at its end).
  virtual std::string Poll(bool& ended) = 0;
  // Waits without using the CPU until input may be ready or `timeout` passed.
  virtual bool AwaitInput(std::chrono::milliseconds timeout) = 0;
  // Drops every key typed ahead.
  virtual void Discard() = 0;
  // True when input comes from a file or pipe rather than a terminal.
  virtual bool Redirected() const { return false; }
};

}  // namespace qd
