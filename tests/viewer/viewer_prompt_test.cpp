// The command prompt: its lines, the clock redrawn at every poll, the
// 15000-poll limit, the keys and where each leads, and the end sequence.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace qd {
namespace {

constexpr std::string_view kChoiceLine = "1.> Reminders For The Rest Of This Month.";
constexpr std::string_view kCorrectionLine = "What Is Incorrect:";  // its trailing blank trimmed

class ViewerPromptTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (HasFatalFailure()) return;
    // Rows 1-6 title, 7 "", 8 the closing line, 9 "", 10-11 the prompt.
    WriteDates({"END"});
  }

  // True when the viewer ended through its end sequence (not the end of the input).
  bool EndedBySequence() const {
    return rig.console.CursorRow() == 25 && rig.console.CursorColumn() == 1;
  }
};

TEST_F(ViewerPromptTest, ClockIsRedrawnAtEveryPollInLightMagentaOverRowOne) {
  rig.keys.Idle(2);
  rig.keys.Then([this] { rig.clock.now.second = 7; });
  rig.keys.Idle(1);  // the clock drawn after this poll shows the new second
  Snapshot();

  RunViewer();

  ASSERT_EQ(snapshots.size(), 1u);
  const ScreenCells& s = snapshots[0];
  EXPECT_TRUE(ShowsIn(s, 1, 65,
                      "\xB4"
                      "10:00:07"
                      "\xC3",
                      13));
  EXPECT_EQ(RowOf(s, 1, 75), "");
  EXPECT_TRUE(ShowsIn(s, 1, 1, "*** QUILL-DAYSTONE ***", 15));
  EXPECT_TRUE(ShowsIn(s, 10, 1, kPromptLine1, 9));
  EXPECT_TRUE(ShowsIn(s, 11, 1, kPromptLine2, 9));
  EXPECT_EQ(RowOf(s, 12), "");
  // The clock's line end leaves the cursor on row 2, column 1.
  EXPECT_EQ(rig.console.CursorRow(), 2);
  EXPECT_EQ(rig.console.CursorColumn(), 1);
}

TEST_F(ViewerPromptTest, ClockStandsOnRowOneAfterTheListHasScrolled) {
  WriteDates(WithEnd(Numbered(15, "12-25-1999")));
  rig.keys.Idle(1);

  RunViewer();

  EXPECT_TRUE(ShowsIn(Screen(), 1, 65,
                      "\xB4"
                      "10:00:00"
                      "\xC3",
                      13));
  // 31 line ends scrolled the text area eight times: the prompt ends on row 23.
  EXPECT_TRUE(ShowsIn(Screen(), 22, 1, kPromptLine1, 9));
  EXPECT_TRUE(ShowsIn(Screen(), 23, 1, kPromptLine2, 9));
}

TEST_F(ViewerPromptTest, WaitsOnTheKeyboardBetweenEmptyPollsOnly) {
  rig.keys.Idle(50);
  rig.keys.Type("x");

  RunViewer();

  EXPECT_EQ(rig.keys.polls, 51);
  // Each empty poll waits for at most the rest of its round; the key's poll does not wait.
  EXPECT_GE(rig.keys.waits, 1);
  EXPECT_LE(rig.keys.waits, 50);
}

// Keys that come at given moments, on a clock that runs only while the
// program waits: a wait that no key cuts short moves the clock on by its
// whole time-out. So the prompt's pace shows in the clock's time, as it
// would on a real terminal, without any real waiting.
class TimedKeyboard : public Keyboard {
 public:
  // `clock` moves on with the waits (unless `frozen`).
  explicit TimedKeyboard(HeadlessClock& clock) : clock_(clock) {}

  // `key` comes `at` after the start.
  void KeyAt(std::chrono::milliseconds at, std::string key) { keys_.push_back({at, key}); }

  std::string Poll(bool& ended) override {
    polls.push_back(elapsed);
    if (!keys_.empty() && keys_.front().at <= elapsed) {
      std::string key = keys_.front().key;
      keys_.erase(keys_.begin());
      taken.push_back(elapsed);
      return key;
    }
    // The input ends once every key is read and a minute more has passed.
    if (keys_.empty() && elapsed >= endAt) ended = true;
    return "";
  }

  bool AwaitInput(std::chrono::milliseconds timeout) override {
    timeouts.push_back(timeout);
    if (!keys_.empty() && keys_.front().at < elapsed + timeout) {
      MoveOn(std::max(keys_.front().at - elapsed, std::chrono::milliseconds{0}));
      return true;
    }
    MoveOn(timeout);
    return false;
  }

  void Discard() override {}

  std::chrono::milliseconds elapsed{0};
  std::chrono::milliseconds endAt{120'000};
  bool frozen = false;
  std::vector<std::chrono::milliseconds> polls;     // the moment of every poll
  std::vector<std::chrono::milliseconds> taken;     // the moment each key was read
  std::vector<std::chrono::milliseconds> timeouts;  // the time-out of every wait

 private:
  struct TimedKey {
    std::chrono::milliseconds at;
    std::string key;
  };
  void MoveOn(std::chrono::milliseconds by) {
    elapsed += by;
    if (!frozen) clock_.Advance(by);
  }
  HeadlessClock& clock_;
  std::vector<TimedKey> keys_;
};

// The viewer on the timed keyboard, from 10:00:00.00 with only END in the file.
class ViewerPaceTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (HasFatalFailure()) return;
    WriteDates({"END"});
  }

  int Run() {
    Viewer viewer(console);
    return console.Run([&viewer] { viewer.StartViewer(); });
  }

  bool EndedBySequence() const { return console.CursorRow() == 25 && console.CursorColumn() == 1; }

  HeadlessDisplay display;
  HeadlessClock clock;
  TimedKeyboard keys{clock};
  HeadlessCommandRunner commands;
  Console console{display, keys, clock, commands};
};

using std::chrono::milliseconds;

// Seconds in milliseconds, for reading the cases.
constexpr milliseconds Seconds(double s) {
  return milliseconds(static_cast<long>(s * 1000));
}

// A key at a moment of the prompt's wait, and whether it was taken.
struct PaceCase {
  const char* name;
  milliseconds at;
  bool keyTaken;
  friend void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerTimeOutTest : public ViewerPaceTest, public ::testing::WithParamInterface<PaceCase> {};

// The prompt gives up after its 15000 polls of 2 ms, about 30 seconds, and
// drops a key that comes with the last of them.
TEST_P(ViewerTimeOutTest, KeyIsTakenUntilTheWaitOfAboutThirtySecondsEnds) {
  const PaceCase& c = GetParam();
  keys.KeyAt(c.at, "u");

  EXPECT_EQ(Run(), 0);

  if (c.keyTaken) {
    EXPECT_EQ(RowOf(console.Screen(), 1), kChoiceLine);
    // The key ended the wait at once, not at the next second.
    ASSERT_EQ(keys.taken.size(), 1u);
    EXPECT_EQ(keys.taken[0], c.at);
  } else {
    EXPECT_TRUE(EndedBySequence());
    EXPECT_TRUE(ShowsIn(console.Screen(), 10, 1, kPromptLine1, 9));
    EXPECT_GE(keys.elapsed, Seconds(29.5));
    EXPECT_LE(keys.elapsed, Seconds(30.5));
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, ViewerTimeOutTest,
                         ::testing::Values(PaceCase{"KeyAtOnce", milliseconds{0}, true},
                                           PaceCase{"KeyAt12s3", Seconds(12.3), true},
                                           PaceCase{"KeyAt29s99", Seconds(29.99), true},
                                           PaceCase{"KeyWithTheLastPoll", Seconds(30), false},
                                           PaceCase{"KeyAfterTheWait", Seconds(31), false},
                                           PaceCase{"NoKeyAtAll", Seconds(100), false}),
                         [](const auto& test) { return test.param.name; });

// An idle prompt wakes when the clock shows its next second and not in
// between: the clock shows every second of the wait, each once.
TEST_F(ViewerPaceTest, IdlePromptWakesOnceForEachSecondTheClockShows) {
  Run();

  // The clock was drawn at every poll: 10:00:00 first, then one second more each time.
  ASSERT_GE(keys.polls.size(), 30u);
  ASSERT_LE(keys.polls.size(), 32u) << "more wake-ups than seconds";
  for (std::size_t i = 1; i + 1 < keys.polls.size(); ++i) {
    // SystemTimeText rounds: each wake-up comes as the text turns to its next second.
    EXPECT_EQ(keys.polls[i], milliseconds(500 + 1000 * static_cast<long>(i - 1))) << "poll " << i;
  }
  EXPECT_TRUE(ShowsIn(console.Screen(), 1, 65,
                      "\xB4"
                      "10:00:30"
                      "\xC3",
                      13));
  EXPECT_TRUE(EndedBySequence());
}

// Across midnight the clock keeps 23:59:59 for its last half second and
// shows 00:00:00 at midnight itself: the prompt wakes for that too.
TEST_F(ViewerPaceTest, AtMidnightThePromptWakesForTheNewDaysFirstSecond) {
  clock.now = DateTime{1999, 12, 31, 23, 59, 58, 60, 5};
  Run();
  // Polls at 23:59:58.60 (shows 23:59:59), 23:59:59.50 (still 23:59:59),
  // 00:00:00.00 (00:00:00) and 00:00:00.50 (00:00:01).
  ASSERT_GE(keys.polls.size(), 4u);
  EXPECT_EQ(keys.polls[1], milliseconds(900));
  EXPECT_EQ(keys.polls[2], milliseconds(1400));
  EXPECT_EQ(keys.polls[3], milliseconds(1900));
}

// A clock that stands still (a frozen fake time) cannot keep the prompt
// waiting for ever: the waits' own time-outs count the 30 seconds.
TEST_F(ViewerPaceTest, AClockThatStandsStillStillEndsTheWait) {
  keys.frozen = true;

  EXPECT_EQ(Run(), 0);

  EXPECT_TRUE(EndedBySequence());
  EXPECT_GE(keys.elapsed, Seconds(29.5));
  EXPECT_LE(keys.elapsed, Seconds(30.5));
  EXPECT_LE(keys.timeouts.size(), 61u) << "woke more than twice a second";
}

TEST_F(ViewerPaceTest, PromptAfterAnUpcomingListCountsAfresh) {
  keys.KeyAt(Seconds(20), "u");
  keys.KeyAt(Seconds(20), "1");  // the rest of this month, then the prompt again
  keys.KeyAt(Seconds(20 + 29), "U");

  Run();

  EXPECT_EQ(RowOf(console.Screen(), 1), kChoiceLine);
}

// Keys that end the viewer at once through its end sequence.
class ViewerEndingKeyTest : public ViewerPromptTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(ViewerEndingKeyTest, EndsWithTheCursorOnRow25AndTheScreenLeftAsItWas) {
  rig.keys.Idle(1);
  rig.keys.Key(GetParam());
  rig.keys.Type("u");  // never read

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_TRUE(EndedBySequence());
  EXPECT_EQ(rig.keys.KeysLeft(), 1);
  EXPECT_TRUE(rig.commands.commands.empty());
  EXPECT_EQ(Row(8), "There Are No Messages Today.");
  EXPECT_EQ(Row(10), kPromptLine1);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerEndingKeyTest,
                         ::testing::Values("\r", "\x1b", "x", "5", " ", ScanKey(59), ScanKey(72)),
                         [](const auto& test) { return "Key" + std::to_string(test.index); });

TEST_F(ViewerPromptTest, EndSequencePrintsAnEmptyLineAfterTheClockThenGoesToRow25) {
  rig.display.redirected = true;  // keeps a transcript of what is printed
  rig.keys.Type("q");

  RunViewer();

  const std::string tail = "\xC3\r\n\r\n";
  ASSERT_GE(rig.display.transcript.size(), tail.size());
  EXPECT_EQ(rig.display.transcript.substr(rig.display.transcript.size() - tail.size()), tail);
  EXPECT_TRUE(EndedBySequence());
}

TEST_F(ViewerPromptTest, StarRunsTheEditorThenEndsWithoutReadingTheFileAgain) {
  rig.commands.action = [](Console&, const std::string&) {
    // The editor leaves a file that would fault if it were read.
    std::ofstream("dates.qd", std::ios::binary | std::ios::trunc) << "12-25-1999\r\n";
  };
  rig.keys.Type("*");
  rig.keys.Type("u");  // never read

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_EQ(rig.commands.commands, std::vector<std::string>{"QDDATES"});
  EXPECT_TRUE(EndedBySequence());
  EXPECT_EQ(rig.display.bells, 0);
  EXPECT_EQ(rig.keys.KeysLeft(), 1);
  EXPECT_EQ(Row(10), kPromptLine1);
}

// Keys that lead on to another screen.
struct OnwardCase {
  std::string key;
  std::string_view firstRow;
  friend void PrintTo(const OnwardCase& c, std::ostream* out) { *out << "key " << c.key; }
};

class ViewerOnwardKeyTest : public ViewerPromptTest,
                            public ::testing::WithParamInterface<OnwardCase> {};

TEST_P(ViewerOnwardKeyTest, LetterInEitherCaseOpensItsScreen) {
  rig.keys.Type(GetParam().key);

  RunViewer();

  EXPECT_EQ(Row(1), GetParam().firstRow);
  EXPECT_TRUE(rig.commands.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerOnwardKeyTest,
                         ::testing::Values(OnwardCase{"u", kChoiceLine},
                                           OnwardCase{"U", kChoiceLine},
                                           OnwardCase{"c", kCorrectionLine},
                                           OnwardCase{"C", kCorrectionLine}),
                         [](const auto& test) { return "Key" + test.param.key; });

}  // namespace
}  // namespace qd
