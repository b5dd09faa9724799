// The command prompt: the two prompt lines, the poll count with the clock
// redrawn at every poll, and the dispatch of the key that ends the wait.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/conversions.h"
#include "viewer/viewer.h"

namespace qd {

namespace {

constexpr float kPollLimit = 15000;
// A poll round stands for this long, so the whole wait is about 30 seconds.
constexpr std::chrono::milliseconds kPollRound{2};

}  // namespace

void Viewer::CommandPrompt() {
  console_.PrintLine("");
  console_.SetColor(Color::kLightBlue);
  console_.PrintLine("<Press Any Key To Continue Or [*] To Edit Dates Or [U] For Upcoming Dates>");
  console_.PrintLine("          <If The Time Or Date Shown Is Incorrect Then Press [C]>");
  pollCount = 0;
  // The rounds the wait before the next poll stood for: the first poll is one.
  float rounds = 1;
  std::string key;
  for (;;) {
    key = console_.PollKey();
    pollCount += rounds;
    DrawClock();
    if (pollCount >= kPollLimit) {
      next_ = Screen::kEnd;
      return;
    }
    if (!key.empty()) break;
    // Between polls the prompt sleeps until a key comes or the clock shows
    // its next second, so an idle prompt wakes about once a second. A wait
    // that runs out counts the rounds of its length: the time is measured by
    // the waits' time-outs, never by the clock, so a clock that stands still
    // cannot stall the prompt. A wait cut short by input counts one round.
    const auto left = std::chrono::milliseconds(
        static_cast<long>(std::ceil((kPollLimit - pollCount) * kPollRound.count())));
    const auto wait = std::min(console_.UntilTimeTextMayChange(), left);
    rounds = console_.AwaitKey(wait)
                 ? 1.0f
                 : static_cast<float>(wait.count()) / static_cast<float>(kPollRound.count());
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
  console_.SetColor(Color::kLightMagenta);
  console_.Locate(1, 65);
  console_.PrintText(CharText(180));
  console_.PrintText(console_.SystemTimeText());
  console_.PrintLine(CharText(195));
}

}  // namespace qd
