#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace qd {

namespace {

// Formats two digits with a leading zero.
std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

// True in the last second of the day, whose time text is never rounded up,
// so that the time never runs ahead of the date.
bool LastSecondOfTheDay(const DateTime& now) {
  return now.hour == 23 && now.minute == 59 && now.second == 59;
}

constexpr std::chrono::milliseconds kAbortPause{500};
constexpr std::chrono::seconds kKeyWait{1};

}  // namespace

Console::Console(Display& display, Keyboard& keyboard, Clock& clock, CommandRunner& commands)
    : ScreenModel(display), keyboard_(keyboard), clock_(clock), commands_(commands) {}

// ---------------------------------------------------------------------------
// Start and end

void Console::AtEnd(std::function<void()> closeFiles) {
  closers_.push_back(std::move(closeFiles));
}

int Console::Run(const std::function<void()>& program) {
  int status = 0;
  try {
    try {
      try {
        program();
      } catch (const std::bad_alloc&) {
        throw Fault(kOutOfMemory, "memory");
      }
      // A program that simply returns ends as EndProgram ends it.
      EndProgram();
    } catch (const Fault& fault) {
      NoteFailure(fault);
      if (!trapping_ || !handler_ || inHandler_ || !fault.trappable()) FatalPath(fault);
      lastFault_ = fault.number();
      inHandler_ = true;
      auto handler = handler_;
      handler();
      EndProgram();
    }
  } catch (const Fault& fault) {
    // A fault while the handler ran, or while the program was ending.
    NoteFailure(fault);
    try {
      FatalPath(fault);
    } catch (const ProgramEnd&) {
    } catch (const Fault&) {
      // The fatal path's own output failed: the failure is kept already.
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  // The cursor shows again where the program left it.
  SetCursorShape(CursorShape::Underline);
  try {
    Flush();
  } catch (const Fault& fault) {
    // The last output could not be sent (a full disk, a closed pipe).
    NoteFailure(fault);
  }
  return failure_ ? kFailureStatus : status;
}

void Console::NoteFailure(const Fault& fault) {
  if (!failure_) failure_ = fault;
}

void Console::CloseFiles() {
  auto closers = std::move(closers_);
  closers_.clear();
  for (auto& close : closers) close();
}

void Console::EndProgram() {
  trapping_ = false;
  CloseFiles();
  throw ProgramEnd{0};
}

void Console::ErrorTrap(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void Console::AbortProgram() {
  trapping_ = false;
  try {
    CloseFiles();
  } catch (const Fault&) {
    // Nothing more can be done about a file that will not close here.
  }
  if (!display().Redirected() && !keyboard_.Redirected()) {
    LineEnd();
    for (char c : std::string_view("Hit any key to return to system")) WriteChar(c);
    Pause(kAbortPause);
    keyboard_.Discard();
    NextKey();
    LineEnd();
  }
  throw ProgramEnd{0};
}

void Console::FatalPath(const Fault& fault) {
  trapping_ = false;
  if (CursorColumn() != 1) LineEnd();
  std::string message = fault.text();
  if (!fault.where().empty()) message += " in " + fault.where();
  for (char c : message) WriteChar(static_cast<uint8_t>(c));
  LineEnd();
  AbortProgram();
}

// ---------------------------------------------------------------------------
// Keyboard

std::string Console::PollEntryKey() {
  bool ended = false;
  std::string key = keyboard_.Poll(ended);
  if (ended) EndProgram();
  return key;
}

std::string Console::PollKey() {
  for (;;) {
    std::string key = PollEntryKey();
    if (key != kUnmappableKey) return key;
    // A typed character that has no code page 437 code is refused, as in line entry.
    Beep();
  }
}

bool Console::AwaitKey(std::chrono::milliseconds timeout) {
  Flush();
  return keyboard_.AwaitInput(timeout);
}

std::string Console::NextKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key;
    AwaitKey(kKeyWait);
  }
}

void Console::Pause(std::chrono::milliseconds duration) {
  Flush();
  clock_.Pause(duration);
}

void Console::SendPendingOutput() {
  display().SendPending();
}

// ---------------------------------------------------------------------------
// Date, time and outside commands

std::string Console::SystemDateText() {
  // The clock is read every time; the text is made again only when the date has changed.
  const DateTime now = clock_.Now();
  const std::array<int, 3> date{now.year, now.month, now.day};
  if (dateText_.empty() || date != textDate_) {
    dateText_ = DateText({now.year, now.month, now.day});
    textDate_ = date;
  }
  return dateText_;
}

std::string Console::SystemTimeText() {
  const DateTime now = clock_.Now();
  int hour = now.hour;
  int minute = now.minute;
  int second = now.second;
  // Rounded to the nearest second, except in the last half second of the day,
  // which stays 23:59:59.
  if (now.hundredths >= 50 && !LastSecondOfTheDay(now)) {
    if (++second == 60) {
      second = 0;
      if (++minute == 60) {
        minute = 0;
        ++hour;
      }
    }
  }
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

std::chrono::milliseconds Console::UntilTimeTextMayChange() {
  const DateTime now = clock_.Now();
  // The rounded text turns at each half second; in the last half second of
  // the day it turns only at midnight.
  const int hundredths = std::clamp(now.hundredths, 0, 99);
  int left = hundredths < 50 ? 50 - hundredths : 150 - hundredths;
  if (LastSecondOfTheDay(now) && hundredths >= 50) left = 100 - hundredths;
  return std::chrono::milliseconds(left * 10);
}

void Console::RunCommand(std::string_view command) {
  if (command.size() > 124) RaiseFault(kIllegalFunctionCall, "RunCommand");
  const CursorShape shape = Shape();
  SetCursorShape(CursorShape::Underline);
  Flush();
  commands_.Run(*this, std::string(command));
  SetCursorShape(shape);
  if (auto position = display().CursorAfterCommand()) {
    MoveCursor(std::clamp(position->first, 1, kRows), std::clamp(position->second, 1, kColumns));
  }
  clock_.Reload();
  Flush();
}

}  // namespace qd
