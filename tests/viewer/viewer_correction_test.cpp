// The date and time correction: the choice screen, the DATE and TIME steps
// with their Y/N questions, the new pass for the corrected date, the answers
// that end the correction, and the flat stack over many rounds between the
// screens.
#include <cstdint>
#include <string>
#include <vector>

#include "host/command_interpreter.h"
#include "viewer_fixture.h"

namespace qd {
namespace {

constexpr std::string_view kDateLabel = "   1) Date -------------------> ";
constexpr std::string_view kTimeLabel = "   2) Time - (Appox. Time) ---> ";
constexpr std::string_view kInvalid = "That Is Not A Valid Entry - Please Re-Enter Your Choice.";
// The blank at the end belongs to the text: the first wrong-key line follows it on the same row,
// so a column worked out from this length must count it.
constexpr std::string_view kQuestionEnd = " ] <--- Is This Correct Now? (Y/N): ";
constexpr std::string_view kYesOrNo = "Please Enter [ Y or N ].";

class ViewerCorrectionTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check,
    // dates.qd would be written to whatever directory is current when the scratch directory could
    // not be made.
    if (HasFatalFailure()) return;
    // One reminder for each of two dates, so the listed row tells which date a pass used.
    WriteDates({"12-25-1999", "Old", "christmas", "03-05-2000", "New", "spring", "END"});
  }

  // True when the screen shows a pass for `date` waiting at the prompt.
  ::testing::AssertionResult ShowsPassFor(std::string_view date) const {
    const std::string title =
        "Please Wait While Calendar Is Checked For <" + std::string(date) + ">...";
    // Row 1 is compared by its start only, because the prompt draws the clock on the same row in
    // columns 65 to 74.
    if (Row(1).rfind("*** QUILL-DAYSTONE ***", 0) != 0 || Row(5) != title) {
      return ::testing::AssertionFailure()
             << "rows 1 and 5 read \"" << Row(1) << "\", \"" << Row(5) << "\"";
    }
    // The prompt moves down with the number of reminders listed, so it is searched for instead of
    // expected on a fixed row.
    for (int row = 6; row <= kTextRows; ++row) {
      if (Row(row) == kPromptLine1) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no prompt below the title";
  }
};

TEST_F(ViewerCorrectionTest, ChoiceScreenShowsTheCurrentValuesAndRefusesOtherKeys) {
  // "c" opens the choice screen; "x", "5" and the scan key are then three refused keys, giving the
  // three lines on rows 7 to 9. The script runs out with the screen still open, and the exit
  // status is still 0.
  rig.keys.Type("cx5");
  rig.keys.Key(ScanKey(59));

  EXPECT_EQ(RunViewer(), 0);

  const std::string invalid(kInvalid);
  test::ExpectScreen(rig.console, {{1, "What Is Incorrect: ", 14},
                                   Painted(3, {{std::string(kDateLabel), 14}, {"12-25-1999", 12}}),
                                   Painted(4, {{std::string(kTimeLabel), 14}, {"10:00:00", 12}}),
                                   {5, "   3) Both Time and Date ", 14},
                                   {6, "   4) No Changes", 14},
                                   {7, invalid, 14},
                                   {8, invalid, 14},
                                   {9, invalid, 14}});
  EXPECT_TRUE(rig.commands.commands.empty());
}

// Keys after "c" and the commands they run before the new pass.
struct ChoiceCase {
  const char* name;
  std::string keys;
  std::vector<std::string> commands;
  friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerChoiceTest : public ViewerCorrectionTest,
                         public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ViewerChoiceTest, RunsTheStepsOfTheChoiceThenStartsANewPass) {
  rig.keys.Type("c" + GetParam().keys);
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_EQ(rig.commands.commands, GetParam().commands);
  EXPECT_TRUE(ShowsPassFor("12-25-1999"));
  // The runner has no action here, so the clock keeps its date and the same reminder returns. It
  // is number 1 again because the new pass starts its list afresh.
  EXPECT_EQ(Row(9), " 1 > Old - christmas");
}

// "3nyNy" traced: "3" runs DATE, "n" runs it again, "y" moves on to TIME, "N" repeats TIME, and
// the last "y" starts the pass. In "2q7\ry" the three wrong keys run nothing, so TIME appears
// once.
INSTANTIATE_TEST_SUITE_P(
    Choices, ViewerChoiceTest,
    ::testing::Values(ChoiceCase{"NoChanges", "4", {}}, ChoiceCase{"Date", "1y", {"DATE"}},
                      ChoiceCase{"Time", "2Y", {"TIME"}},
                      ChoiceCase{"Both", "3yY", {"DATE", "TIME"}},
                      ChoiceCase{"BothAfterAWrongKey", "x3yy", {"DATE", "TIME"}},
                      ChoiceCase{"DateAgainAfterNo", "1nNy", {"DATE", "DATE", "DATE"}},
                      ChoiceCase{"BothWithNoAtEachStep", "3nyNy", {"DATE", "DATE", "TIME", "TIME"}},
                      ChoiceCase{"OtherKeysAtTheQuestion", "2q7\ry", {"TIME"}}),
    [](const auto& test) { return test.param.name; });

TEST_F(ViewerCorrectionTest, QuestionShowsTheValueReadAfterTheCommandAndInsistsOnYOrN) {
  // Each command moves the day on by one, from 25 to 26 and then 27, so a question showing a value
  // read before its command would fail.
  rig.commands.action = [this](Console&, const std::string&) { rig.clock.now.day += 1; };
  rig.keys.Type("c1");
  Snapshot();  // the first question
  rig.keys.Type("xzn");
  Snapshot();  // the question asked again after the command ran again
  rig.keys.Type("y");
  rig.keys.Idle(1);

  RunViewer();

  ASSERT_EQ(snapshots.size(), 2u);
  // The question ends in a blank, which the row text leaves out.
  const std::string first = "[ 12-26-1999" + std::string(kQuestionEnd);
  const std::string second = "[ 12-27-1999" + std::string(kQuestionEnd);
  EXPECT_EQ(RowsOf(snapshots[0], 1, 3),
            (std::vector<std::string>{"", first.substr(0, first.size() - 1), ""}));
  // This cell check includes the final blank and its colour, which the trimmed row text cannot
  // show.
  EXPECT_TRUE(ShowsIn(snapshots[0], 2, 1, first, 14));
  // "N" cleared the wrong-key lines away with the screen.
  EXPECT_EQ(RowsOf(snapshots[1], 1, 4),
            (std::vector<std::string>{"", second.substr(0, second.size() - 1), "", ""}));
  EXPECT_EQ(rig.commands.commands, (std::vector<std::string>{"DATE", "DATE"}));
}

TEST_F(ViewerCorrectionTest, WrongKeysAtTheQuestionEachAddOneLine) {
  rig.keys.Type("c2xz");

  RunViewer();

  const std::string question = "[ 10:00:00" + std::string(kQuestionEnd);
  // The question takes 46 columns, so the first "Please Enter" starts at column 47 of row 2. It
  // ends that row, and the second one stands alone on row 3.
  EXPECT_EQ(Rows(1, 4), (std::vector<std::string>{"", question + std::string(kYesOrNo),
                                                  std::string(kYesOrNo), ""}));
  EXPECT_TRUE(ShowsIn(Screen(), 2, question.size() + 1, kYesOrNo, 14));
}

TEST_F(ViewerCorrectionTest, NewPassAfterADateCorrectionListsTheRemindersOfTheNewDate) {
  rig.commands.action = [this](Console&, const std::string& command) {
    if (command == "DATE") rig.clock.now = {2000, 3, 5, 10, 0, 0, 0, 0};
  };
  rig.keys.Type("c1y");
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_TRUE(ShowsPassFor("03-05-2000"));
  EXPECT_EQ(Rows(7, 10),
            (std::vector<std::string>{"MESSAGES", "--------", " 1 > New - spring", ""}));
}

// The choice, the answers to the real DATE and TIME commands and the Y/N
// answers of one visit to the correction, and what it leaves.
struct ClockAnswerCase {
  const char* name;
  DateTime now;          // the corrected clock before; the system's own is 03-05-2000 10:00
  std::string choice;    // the key after "c"
  std::string answers;   // the keys typed to the commands and to their questions
  std::string question;  // the value the last question shows
  int sets;
  int clears;
  std::string passDate;
  friend void PrintTo(const ClockAnswerCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerClockAnswerTest : public ViewerCorrectionTest,
                              public ::testing::WithParamInterface<ClockAnswerCase> {};

// Enter alone, or the system's own date or time, is no correction: the
// correction ends and the new pass is for the system's own day.
TEST_P(ViewerClockAnswerTest, TheSystemsOwnValueOrEnterAloneEndsTheCorrection) {
  CommandInterpreter interpreter(rig.clock, "", {});
  rig.commands.action = [&interpreter](Console& console, const std::string& command) {
    interpreter.Run(console, command);
  };
  rig.clock.system = {2000, 3, 5, 10, 0, 0, 0, 0};
  rig.clock.now = GetParam().now;
  rig.keys.Type("c" + GetParam().choice + GetParam().answers);
  Snapshot();  // the last question, answered below
  rig.keys.Type("y");
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  ASSERT_EQ(snapshots.size(), 1u);
  const std::string question = "[ " + GetParam().question + std::string(kQuestionEnd);
  EXPECT_EQ(RowsOf(snapshots[0], 1, 3),
            (std::vector<std::string>{"", question.substr(0, question.size() - 1), ""}));
  EXPECT_TRUE(ShowsIn(snapshots[0], 2, 1, question, 14));
  EXPECT_EQ(rig.clock.sets, GetParam().sets);
  EXPECT_EQ(rig.clock.clears, GetParam().clears);
  EXPECT_TRUE(ShowsPassFor(GetParam().passDate));
}

const DateTime kDaysBehind{1999, 12, 25, 10, 0, 0, 0, 6};
const DateTime kDaysAndHoursBehind{1999, 12, 25, 8, 0, 0, 0, 6};

INSTANTIATE_TEST_SUITE_P(
    Answers, ViewerClockAnswerTest,
    ::testing::Values(ClockAnswerCase{"EnterAloneAtTheDate", kDaysBehind, "1", "\r", "03-05-2000",
                                      0, 1, "03-05-2000"},
                      ClockAnswerCase{"TheSystemsOwnDate", kDaysBehind, "1", "03-05-00\r",
                                      "03-05-2000", 0, 1, "03-05-2000"},
                      ClockAnswerCase{"EnterAloneAtTheTime", kDaysAndHoursBehind, "2", "\r",
                                      "10:00:00", 0, 1, "03-05-2000"},
                      // The date alone leaves the hours of the correction; the time then ends it.
                      ClockAnswerCase{"TheSystemsOwnDateThenTime", kDaysAndHoursBehind, "3",
                                      "03-05-2000\ry10:00\r", "10:00:00", 1, 1, "03-05-2000"},
                      ClockAnswerCase{"AnotherDateIsACorrection", kDaysBehind, "1", "03-06-00\r",
                                      "03-06-2000", 1, 0, "03-06-2000"}),
    [](const auto& test) { return test.param.name; });

// The frame address at the moment the script reaches this point.
void RecordDepth(std::vector<std::uintptr_t>& depths) {
  // Were the screens to call one another instead of returning, this address would shift from round
  // to round.
  depths.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
}

// Rounds between screens that the user may repeat as often as he likes.
struct RoundCase {
  const char* name;
  std::string keys;
  friend void PrintTo(const RoundCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerRoundsTest : public ViewerCorrectionTest,
                         public ::testing::WithParamInterface<RoundCase> {};

TEST_P(ViewerRoundsTest, ThousandRoundsRunAtOneStackDepth) {
  std::vector<std::uintptr_t> depths;
  for (int round = 0; round < 1000; ++round) {
    rig.keys.Then([&depths] { RecordDepth(depths); });
    rig.keys.Type(GetParam().keys);
  }
  // One more sample after the last round makes 1001, so the depth that round 1000 leaves behind is
  // checked too.
  rig.keys.Then([&depths] { RecordDepth(depths); });
  rig.keys.Type("x");

  EXPECT_EQ(RunViewer(), 0);

  ASSERT_EQ(depths.size(), 1001u);
  for (std::size_t i = 1; i < depths.size(); ++i) ASSERT_EQ(depths[i], depths[0]) << "round " << i;
  EXPECT_EQ(rig.console.CursorRow(), 25);  // ended by the key through the end sequence
}

// Each key string starts and ends at the prompt; otherwise the next round's keys would reach the
// wrong screen and the depths would not be comparable.
INSTANTIATE_TEST_SUITE_P(Rounds, ViewerRoundsTest,
                         ::testing::Values(RoundCase{"CorrectionWithoutChanges", "c4"},
                                           RoundCase{"DateCorrection", "c1y"},
                                           RoundCase{"UpcomingList", "u1"}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace qd
