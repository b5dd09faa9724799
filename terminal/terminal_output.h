// The bytes on their way to the terminal. What the terminal takes at once is
// written at once; the rest waits here, in order, and is sent on as the
// terminal takes more, so that the program can go on with other work (the
// next screen, a save on a slow disk) while the terminal catches up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace qd {

class TerminalOutput {
 public:
  // At most this much waits here; more makes Send wait for the terminal.
  static constexpr size_t kMaxWaiting = size_t{256} * 1024;

  // Writes to the terminal open as `fd`, through a non-blocking open file of
  // its own when the terminal can be opened again by name (so that `fd`, which
  // the shell shares, keeps its flags); otherwise (a redirected output, too)
  // straight to `fd`, each Send waiting until all of it is written.
  explicit TerminalOutput(int fd);
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput() = default;

  // Queues `bytes` behind those waiting and writes what the terminal takes
  // now; waits only while more than kMaxWaiting would be left. False once the
  // terminal has failed (what waits is then dropped).
  bool Send(std::string_view bytes);
  // Writes what the terminal takes now, without waiting.
  void Pump();
  // Writes everything that waits, waiting for the terminal as long as it takes.
  bool Drain();
  // The bytes not yet written.
  size_t Waiting() const { return waiting_.size() - sent_; }

 private:
  // Writes waiting bytes until the terminal takes no more or fewer than
  // `keep` wait; `wait` lets it wait for room. False when the terminal failed.
  bool WriteWaiting(size_t keep, bool wait);

  FileDescriptor own_;  // the non-blocking open file of our own, if any
  int fd_;              // own_'s, or the one given
  bool failed_ = false;
  std::string waiting_;  // bytes from sent_ on are not written yet
  size_t sent_ = 0;
};

}  // namespace qd
