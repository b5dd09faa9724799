// The console: what a program is written against. It is the screen model
// (ScreenModel) together with the program's runtime: its keys, its pauses,
// the date and time texts of its clock, outside commands, the fault route
// and the program's end. It meets its surroundings only through the
// interfaces it is handed: Display, Keyboard, Clock and CommandRunner.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_runner.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/screen_model.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/key_text.h"

namespace qd {

// The exit status of a program that a fault ended.
inline constexpr int kFailureStatus = 1;

class Console : public ScreenModel {
 public:
  Console(Display& display, Keyboard& keyboard, Clock& clock, CommandRunner& commands);

  // --- Start and end --------------------------------------------------------

  // Runs `program` under the fault route and returns its exit status: a fault
  // goes to the stored handler (or the fatal path), EndProgram and
  // AbortProgram end the run. The status is kFailureStatus when a fault ended
  // the program (Failure() tells which), also one that came while the program
  // was ending or when the last output was sent; otherwise 0.
  int Run(const std::function<void()>& program);
  // The first fault that ended the run, for the line left on standard error.
  const std::optional<Fault>& Failure() const { return failure_; }
  // Registers what EndProgram and AbortProgram close (the open dates file).
  void AtEnd(std::function<void()> closeFiles);

  // --- The operations the programs are written against ----------------------

  std::string PollKey();
  std::string SystemDateText();
  std::string SystemTimeText();
  // How long, by the clock now, until SystemTimeText may show another second:
  // the next half second, or midnight in the day's last half second.
  std::chrono::milliseconds UntilTimeTextMayChange();
  void RunCommand(std::string_view command);
  [[noreturn]] void EndProgram();
  void ErrorTrap(std::function<void()> handler);
  [[noreturn]] void AbortProgram();

  // --- Waiting without using the CPU ----------------------------------------

  // Sends pending output, then waits until a key may be waiting or `timeout`
  // has passed. True if input is ready. Consumes nothing.
  bool AwaitKey(std::chrono::milliseconds timeout);
  // PollKey until it gives a key, waiting on the keyboard in between.
  std::string NextKey();
  // As PollKey, but reports kUnmappableKey instead of ringing for it (for line entry).
  std::string PollEntryKey();
  // A timed pause (the programs' counting pauses); sends pending output first.
  void Pause(std::chrono::milliseconds duration);
  // Hands the output collected so far on towards the terminal without
  // waiting for it: what runs before each wait for the disk (DatesFile).
  void SendPendingOutput();

  bool InHandler() const { return inHandler_; }
  int LastFault() const { return lastFault_; }
  Keyboard& keyboard() { return keyboard_; }
  Clock& clock() { return clock_; }

 private:
  [[noreturn]] void FatalPath(const Fault& fault);
  // Keeps `fault` as the run's failure unless an earlier one is kept already.
  void NoteFailure(const Fault& fault);
  void CloseFiles();

  Keyboard& keyboard_;
  Clock& clock_;
  CommandRunner& commands_;

  // The last date SystemDateText formatted (year, month, day) and its text.
  std::array<int, 3> textDate_{};
  std::string dateText_;

  std::function<void()> handler_;
  bool inHandler_ = false;
  bool trapping_ = true;
  int lastFault_ = 0;
  std::optional<Fault> failure_;
  std::vector<std::function<void()>> closers_;
};

}  // namespace qd
