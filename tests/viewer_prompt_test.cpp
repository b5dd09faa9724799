// The command prompt: its lines, the clock redrawn at every poll, the
// 15000-poll limit, the keys and where each leads, and the end sequence.
#include <string>
#include <vector>

#include "tests/viewer_fixture.h"

namespace qd {
namespace {

constexpr int kPollLimit = 15000;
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

// A number of empty polls, then a key, and whether the key was taken.
struct LimitCase {
  const char* name;
  int idlePolls;
  bool keyTaken;
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerPollLimitTest : public ViewerPromptTest,
                            public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ViewerPollLimitTest, KeyCountsUntilThe15000thPollWhoseKeyIsDropped) {
  const LimitCase& c = GetParam();
  rig.keys.Idle(c.idlePolls);
  rig.keys.Type("u");

  EXPECT_EQ(RunViewer(), 0);

  if (c.keyTaken) {
    EXPECT_EQ(Row(1), kChoiceLine);
    EXPECT_EQ(rig.keys.polls, c.idlePolls + 2);  // the choice screen's poll ends the input
  } else {
    EXPECT_TRUE(EndedBySequence());
    EXPECT_EQ(rig.keys.polls, kPollLimit);
    EXPECT_TRUE(ShowsIn(Screen(), 10, 1, kPromptLine1, 9));
  }
}

INSTANTIATE_TEST_SUITE_P(Polls, ViewerPollLimitTest,
                         ::testing::Values(LimitCase{"KeyAtPoll14999", kPollLimit - 2, true},
                                           LimitCase{"KeyAtPoll15000", kPollLimit - 1, false},
                                           LimitCase{"NoKeyAtAll", kPollLimit + 500, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ViewerPromptTest, WaitsOnTheKeyboardBetweenEmptyPollsOnly) {
  rig.keys.Idle(50);
  rig.keys.Type("x");

  RunViewer();

  EXPECT_EQ(rig.keys.polls, 51);
  // Each empty poll waits for at most the rest of its round; the key's poll does not wait.
  EXPECT_GE(rig.keys.waits, 1);
  EXPECT_LE(rig.keys.waits, 50);
}

TEST_F(ViewerPromptTest, PromptAfterAnUpcomingListCountsAfresh) {
  rig.keys.Idle(10000);
  rig.keys.Type("u1");  // the rest of this month, then the prompt again
  rig.keys.Idle(kPollLimit - 2);
  rig.keys.Type("U");

  RunViewer();

  EXPECT_EQ(Row(1), kChoiceLine);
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
                         [](const auto& info) { return "Key" + std::to_string(info.index); });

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
                         [](const auto& info) { return "Key" + info.param.key; });

}  // namespace
}  // namespace qd
