/*
 * Stands in for the console's devices in memory, so that a program can run without a terminal. The
 * keyboard plays a queue of steps: keys, idle polls and actions are added at the back, and Poll
 * takes them from the front. The display counts or records what it is told, and pausing the clock
 * moves its times on at once instead of sleeping.
 */
#include "headless/headless.h"

#include <cstdint>

#include "core/calendar.h"

namespace qd {

// --- Display ----------------------------------------------------------------

void HeadlessDisplay::PutCell(int, int, Cell) {}

void HeadlessDisplay::ScrollUp(uint8_t) {
  ++scrolls;
}

void HeadlessDisplay::Clear(uint8_t) {
  ++clears;
}

void HeadlessDisplay::SetCursor(int row, int column, CursorShape cursorShape) {
  cursorRow = row;
  cursorColumn = column;
  shape = cursorShape;
}

void HeadlessDisplay::Transcript(std::string_view bytes) {
  transcript.append(bytes);
}

// --- Keyboard ---------------------------------------------------------------

void HeadlessKeyboard::Type(std::string_view chars) {
  for (char c : chars) Key(std::string(1, c));
}

void HeadlessKeyboard::Key(std::string text) {
  script_.push_back(Step{Step::kKey, std::move(text), 0, {}});
}

void HeadlessKeyboard::Idle(int count) {
  // A step with a count of 0 would still cost one empty poll, so none is queued.
  if (count > 0) script_.push_back(Step{Step::kIdle, {}, count, {}});
}

void HeadlessKeyboard::Then(std::function<void()> action) {
  script_.push_back(Step{Step::kAction, {}, 0, std::move(action)});
}

// Actions run on the way to the next key or idle poll; `ended` is set only once the script has run
// out.
std::string HeadlessKeyboard::Poll(bool& ended) {
  ++polls;
  while (!script_.empty()) {
    Step& step = script_.front();
    if (step.kind == Step::kAction) {
      auto action = std::move(step.action);
      // The step leaves the queue before its action runs, so the action may script further steps.
      script_.pop_front();
      action();
      continue;
    }
    if (step.kind == Step::kIdle) {
      // Idle(3) gives three empty polls, and the third removes the step.
      if (--step.idle <= 0) script_.pop_front();
      return "";
    }
    std::string text = std::move(step.text);
    script_.pop_front();
    return text;
  }
  ended = true;
  return "";
}

bool HeadlessKeyboard::AwaitInput(std::chrono::milliseconds) {
  ++waits;
  // An empty script counts as input, so that the caller goes on to Poll and learns of the end.
  return script_.empty() || script_.front().kind != Step::kIdle;
}

void HeadlessKeyboard::Discard() {
  // Keys typed ahead are those before the next pause in the script.
  ++discards;
  while (!script_.empty() && script_.front().kind == Step::kKey) script_.pop_front();
}

int HeadlessKeyboard::KeysLeft() const {
  int keys = 0;
  for (const Step& step : script_) keys += step.kind == Step::kKey;
  return keys;
}

// --- Clock ------------------------------------------------------------------

void HeadlessClock::Pause(std::chrono::milliseconds duration) {
  slept += duration;
  Advance(duration);
}

namespace {

// Moves `time` on by `duration`, across days, months and years.
void AdvanceDateTime(DateTime& time, std::chrono::milliseconds duration) {
  const int64_t dayMs = 86'400'000;
  int64_t ms = DaysFromCivil(time.year, time.month, time.day) * dayMs +
               ((time.hour * 60 + time.minute) * 60 + time.second) * int64_t{1000} +
               int64_t{time.hundredths} * 10 + duration.count();
  // Rounds down for times before 1970 too: -1 ms gives day -1 and a rest of 86,399,999 ms, which
  // is 23:59:59.99.
  int64_t days = ms >= 0 ? ms / dayMs : (ms - dayMs + 1) / dayMs;
  int64_t rest = ms - days * dayMs;
  const CalendarDate date = DateFromDays(days);
  time.year = date.year;
  time.month = date.month;
  time.day = date.day;
  time.hour = static_cast<int>(rest / 3'600'000);
  time.minute = static_cast<int>(rest / 60'000 % 60);
  time.second = static_cast<int>(rest / 1000 % 60);
  time.hundredths = static_cast<int>(rest % 1000 / 10);
  // Sunday is 0; adding 7 keeps earlier days in range, so day -1 gives 10 % 7 = 3, a Wednesday.
  time.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

void HeadlessClock::Advance(std::chrono::milliseconds duration) {
  AdvanceDateTime(now, duration);
  AdvanceDateTime(system, duration);
}

// --- Commands ---------------------------------------------------------------

void HeadlessCommandRunner::Run(Console& console, const std::string& command) {
  // Recorded first, so the action already finds its command in the list.
  commands.push_back(command);
  if (action) action(console, command);
}

}  // namespace qd
