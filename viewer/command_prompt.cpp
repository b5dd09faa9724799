// The command prompt: the two prompt lines, the poll count with the clock
// redrawn at every poll, and the dispatch of the key that ends the wait.
#include <chrono>

#include "common/conversions.h"
#include "viewer/viewer.h"

namespace qd {

namespace {

constexpr float kPollLimit = 15000;
// One poll round lasts about this long, so the whole wait is about 30 seconds.
constexpr std::chrono::milliseconds kPollRound{2};

}  // namespace

void Viewer::CommandPrompt() {
  console_.PrintLine("");
  console_.SetColor(9);
  console_.PrintLine("<Press Any Key To Continue Or [*] To Edit Dates Or [U] For Upcoming Dates>");
  console_.PrintLine("          <If The Time Or Date Shown Is Incorrect Then Press [C]>");
  pollCount = 0;
  std::string key;
  for (;;) {
    key = console_.PollKey();
    pollCount += 1;
    DrawClock();
    if (pollCount == kPollLimit) {
      next_ = Screen::kEnd;
      return;
    }
    if (!key.empty()) break;
    // The rest of the round is spent waiting on the keyboard, so a key ends
    // it at once and an idle prompt costs next to no CPU; the round's own
    // work takes microseconds. Time is measured by the wait's time-out alone,
    // never by reading a clock, so a stopped clock cannot stall the prompt.
    console_.AwaitKey(kPollRound);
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
