// The command prompt: the two prompt lines, the poll count with the clock
// redrawn at every poll, and the dispatch of the key that ends the wait.
#include <chrono>

#include "common/conversions.h"
#include "viewer/viewer.h"

namespace qd {

namespace {

constexpr float kPollLimit = 15000;
// One poll round lasts about this long, so the whole wait is about 30 seconds.
constexpr std::chrono::microseconds kPollRound{2000};

}  // namespace

void Viewer::CommandPrompt() {
  console_.PrintLine("");
  console_.SetColor(9);
  console_.PrintLine("<Press Any Key To Continue Or [*] To Edit Dates Or [U] For Upcoming Dates>");
  console_.PrintLine("          <If The Time Or Date Shown Is Incorrect Then Press [C]>");
  pollCount = 0;
  std::string key;
  // Rounds are due on a fixed schedule, so the wait's length does not depend
  // on how long a poll and a clock redraw take.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    key = console_.PollKey();
    pollCount += 1;
    DrawClock();
    if (pollCount == kPollLimit) {
      next_ = Screen::kEnd;
      return;
    }
    if (!key.empty()) break;
    due += kPollRound;
    const auto now = std::chrono::steady_clock::now();
    // A stalled round (a suspended process) is not made up by a burst of polls.
    if (due < now) due = now;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    if (rest.count() > 0) console_.AwaitKey(rest);
  }
  if (key == "*") console_.RunCommand("QDDATES");
  const std::string upper = UpperText(key);
  if (upper == "U") {
    next_ = Screen::kUpcoming;
  } else if (upper == "C") {
    next_ = Screen::kCorrection;
  } else {
    next_ = Screen::kEnd;
  }
}

void Viewer::DrawClock() {
  console_.SetColor(13);
  console_.Locate(1, 65);
  console_.PrintText(CharText(180));
  console_.PrintText(console_.SystemTimeText());
  console_.PrintLine(CharText(195));
}

}  // namespace qd
