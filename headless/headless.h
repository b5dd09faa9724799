// A console that runs with no terminal at all: scripted keys, a settable
// clock, a recorded bell and recorded commands. Tests, fuzz targets and
// benchmarks run whole programs on it and read the screen model cell by cell.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

namespace qd {

// Records what a display would have been told.
class HeadlessDisplay : public Display {
 public:
  void PutCell(int row, int column, Cell cell) override;
  void ScrollUp(uint8_t attr) override;
  void Clear(uint8_t attr) override;
  void SetCursor(int row, int column, CursorShape shape) override;
  void Bell() override { ++bells; }
  void Transcript(std::string_view bytes) override;
  void Flush() override { ++flushes; }
  bool Redirected() const override { return redirected; }

  int bells = 0;
  int flushes = 0;
  int scrolls = 0;
  int clears = 0;
  CursorShape shape = CursorShape::Hidden;
  int cursorRow = 1;
  int cursorColumn = 1;
  bool redirected = false;  // make the console count columns of the transcript
  std::string transcript;   // printed bytes with CR LF line ends
};

// Keys from a script. Once the script is used up the input has ended, which
// ends the program as the end of redirected input does.
class HeadlessKeyboard : public Keyboard {
 public:
  // Each byte of `chars` is one key of one character.
  void Type(std::string_view chars);
  // One key text (a character, or ScanKey(n) for a key without one).
  void Key(std::string text);
  // `count` polls that find no key waiting.
  void Idle(int count);
  // Runs `action` when the script reaches this point (before the next key).
  void Then(std::function<void()> action);

  std::string Poll(bool& ended) override;
  bool AwaitInput(std::chrono::milliseconds timeout) override;
  void Discard() override;
  bool Redirected() const override { return redirected; }

  // Keys left in the script (idle polls not counted).
  int KeysLeft() const;
  int polls = 0;
  int waits = 0;
  int discards = 0;
  bool redirected = false;

 private:
  struct Step {
    enum Kind { kKey, kIdle, kAction } kind;
    std::string text;
    int idle = 0;
    std::function<void()> action;
  };
  std::deque<Step> script_;
};

// A clock that stands still unless set or advanced. `now` is what it reads,
// correction included; `system` is the system's own date and time beneath.
class HeadlessClock : public Clock {
 public:
  DateTime Now() override { return now; }
  void Set(const DateTime& wanted) override {
    now = wanted;
    ++sets;
  }
  DateTime Uncorrected() override { return system; }
  void ClearCorrection() override {
    now = system;
    ++clears;
  }
  void Pause(std::chrono::milliseconds duration) override;
  // Moves the clock and the system's own time on by `duration`, across
  // days, months and years.
  void Advance(std::chrono::milliseconds duration);

  DateTime now{1999, 12, 25, 10, 0, 0, 0, 6};
  DateTime system{1999, 12, 25, 10, 0, 0, 0, 6};
  int sets = 0;
  int clears = 0;
  std::chrono::milliseconds slept{0};
};

// Records each command; runs `action` for it when one is given.
class HeadlessCommandRunner : public CommandRunner {
 public:
  void Run(Console& console, const std::string& command) override;

  std::vector<std::string> commands;
  std::function<void(Console&, const std::string&)> action;
};

// Everything a headless program run needs, wired together.
struct HeadlessRig {
  HeadlessDisplay display;
  HeadlessKeyboard keys;
  HeadlessClock clock;
  HeadlessCommandRunner commands;
  Console console{display, keys, clock, commands};
};

}  // namespace qd
