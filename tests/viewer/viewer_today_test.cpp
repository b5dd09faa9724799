// The viewer's pass: the title, today's list with its page pause and
// summary, and the error handler for a missing or cut dates file.
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace qd {
namespace {

// Row 1 holding `left` with the clock drawn over columns 65 to 74.
std::string ClockRow(std::string_view left, std::string_view time) {
  std::string row(left);
  row.resize(64, ' ');
  return row + "\xB4" + std::string(time) + "\xC3";
}

using ViewerTodayTest = ViewerTest;

// The title block for `date`, with the clock at `time` (empty: no clock drawn).
std::vector<test::ExpectedRow> TitleBlock(std::string_view date, std::string_view time) {
  return {time.empty() ? test::ExpectedRow{1, "*** QUILL-DAYSTONE ***", 15}
                       : ClockOver("*** QUILL-DAYSTONE ***", 15, time),
          {2, "By: Tobias Harrowgate", 15},
          {3, "Version 1.3", 15},
          {5, "Please Wait While Calendar Is Checked For <" + std::string(date) + ">...", 14}};
}

// `first` followed by `rest`.
std::vector<test::ExpectedRow> Then(std::vector<test::ExpectedRow> first,
                                    const std::vector<test::ExpectedRow>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

TEST_F(ViewerTodayTest, ShowsTitleTodaysRemindersInFileOrderAndBothSummaries) {
  WriteDates({"12-25-1999", "Anna", "Buy a present", "01-01-2000", "Carl", "New year", "12-25-1999",
              "Ben", "Call home", "END"});
  rig.keys.Idle(1);  // one empty poll draws the clock, then the input ends

  EXPECT_EQ(RunViewer(), 0);

  test::ExpectScreen(
      rig.console,
      Then(TitleBlock("12-25-1999", "10:00:00"),
           {{7, "MESSAGES", 10},
            {8, "--------", 10},
            Painted(9, {{" 1 > ", 15}, {"Anna", 12}, {" - ", 15}, {"Buy a present", 10}}),
            Painted(10, {{" 2 > ", 15}, {"Ben", 12}, {" - ", 15}, {"Call home", 10}}),
            {12, std::string(kUnderline77), 8},
            {14, "That Is All Of The Messages For Today.", 15},
            {17, std::string(kPromptLine1), 9},
            {18, std::string(kPromptLine2), 9}}));
  EXPECT_EQ(rig.display.bells, 0);
}

TEST_F(ViewerTodayTest, FileWithOnlyEndSaysNoMessagesWithOneEmptyLineBeforePrompt) {
  WriteDates({"END"});
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  test::ExpectScreen(rig.console, Then(TitleBlock("12-25-1999", "10:00:00"),
                                       {{8, "There Are No Messages Today.", 15},
                                        {10, std::string(kPromptLine1), 9},
                                        {11, std::string(kPromptLine2), 9}}));
}

TEST_F(ViewerTodayTest, ListsOnlyDateTextsExactlyEqualToToday) {
  rig.clock.now = {2000, 3, 5, 9, 30, 0, 0, 0};
  WriteDates({"3-5-2000", "A", "no zeros", "03-5-2000", "B", "short day", "3-05-2000", "C",
              "short month", "03-05-2000", "D", "exact", "03/05/2000", "E", "slashes", "03-05-2000",
              "F", "exact again", "END"});
  rig.keys.Idle(1);

  RunViewer();

  EXPECT_EQ(Rows(7, 11), (std::vector<std::string>{"MESSAGES", "--------", " 1 > D - exact",
                                                   " 2 > F - exact again", ""}));
}

TEST_F(ViewerTodayTest, EntryWiderThanItsRowPutsTheMessageOnTheNextRowAndCountsOnce) {
  const std::string message(70, 'm');
  WriteDates({"12-25-1999", "ABCDEFGHIJ", message, "12-25-1999", "Kim", "Next", "END"});
  rig.keys.Idle(1);

  RunViewer();

  test::ExpectRows(rig.console,
                   {Painted(9, {{" 1 > ", 15}, {"ABCDEFGHIJ", 12}, {" - ", 15}}),
                    {10, message, 10},
                    Painted(11, {{" 2 > ", 15}, {"Kim", 12}, {" - ", 15}, {"Next", 10}}),
                    {12, ""}});
}

// A clock whose date turns to the next day after a given number of readings.
class MidnightClock : public HeadlessClock {
 public:
  explicit MidnightClock(int readingsBefore) : readingsBefore_(readingsBefore) {}
  DateTime Now() override {
    return ++readings_ <= readingsBefore_ ? DateTime{1999, 12, 31, 23, 59, 59, 99, 5}
                                          : DateTime{2000, 1, 1, 0, 0, 0, 0, 6};
  }

 private:
  int readingsBefore_;
  int readings_ = 0;
};

TEST_F(ViewerTodayTest, ListRunningAcrossMidnightTestsEachRecordAgainstTheDateOfTheMoment) {
  WriteDates({"12-31-1999", "A", "old day", "01-01-2000", "B", "new day too early", "12-31-1999",
              "C", "old day too late", "01-01-2000", "D", "new day", "END"});
  rig.keys.Idle(1);
  // The date is read three times for today's parts, once for the title and
  // twice for each record: the new day comes after the second record.
  MidnightClock clock(3 + 1 + 2 * 2);
  Console console(rig.display, rig.keys, clock, rig.commands);
  Viewer viewer(console);

  EXPECT_EQ(console.Run([&viewer] { viewer.StartViewer(); }), 0);

  EXPECT_EQ(RowOf(console.Screen(), 5),
            "Please Wait While Calendar Is Checked For <12-31-1999>...");
  EXPECT_EQ(RowsOf(console.Screen(), 7, 11),
            (std::vector<std::string>{"MESSAGES", "--------", " 1 > A - old day",
                                      " 2 > D - new day", ""}));
}

TEST_F(ViewerTodayTest, LoadsAtMost1000RecordsAndReadsNothingAfterThem) {
  // Record 1001 is today's and no "END" follows: neither is ever read.
  std::vector<Reminder> records = Numbered(1000, "01-01-2000");
  records.push_back({"12-25-1999", "Late", "Never shown"});
  std::vector<std::string> lines;
  for (const Reminder& r : records) lines.insert(lines.end(), {r.dateText, r.name, r.message});
  WriteDates(lines);
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_EQ(Rows(7, 11),
            (std::vector<std::string>{"", "There Are No Messages Today.", "",
                                      std::string(kPromptLine1), std::string(kPromptLine2)}));
  EXPECT_EQ(rig.display.bells, 0);
}

// A full page of today's reminders, the pause, and what follows it.
struct PageCase {
  int count;
  std::vector<std::string> afterPause;  // rows 1 to 9 once the key has been pressed
  friend void PrintTo(const PageCase& c, std::ostream* out) { *out << "entries " << c.count; }
};

class ViewerPageTest : public ViewerTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ViewerPageTest, PausesAfterTwentyEntriesAndGoesOnAtTheTopOfTheClearedScreen) {
  const PageCase& c = GetParam();
  WriteDates(WithEnd(Numbered(c.count, "12-25-1999")));
  Snapshot();          // the pause is waiting for its key
  rig.keys.Type(" ");  // the key that ends the pause
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  ASSERT_EQ(snapshots.size(), 1u);
  const ScreenCells& paused = snapshots[0];
  // The list reached row 24, so the pause went below it and scrolled the
  // title and the heading away: entry n stands on row n + 1, entry 20 too.
  EXPECT_EQ(RowOf(paused, 1), "--------");
  EXPECT_EQ(RowOf(paused, 2), " 1 > Name1 - Message 1");
  EXPECT_EQ(RowOf(paused, 21), " 20 > Name20 - Message 20");
  EXPECT_EQ(RowOf(paused, 22), "");
  EXPECT_TRUE(ShowsIn(paused, 23, 1, "                       <Press Any Key To Continue>", 14));
  EXPECT_EQ(RowOf(paused, 23), "                       <Press Any Key To Continue>");
  EXPECT_EQ(RowOf(paused, 24), "");

  std::vector<std::string> rows = c.afterPause;
  rows[0] = ClockRow(rows[0], "10:00:00");
  EXPECT_EQ(Rows(1, 9), rows);
  EXPECT_EQ(rig.keys.KeysLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ViewerPageTest,
    ::testing::Values(PageCase{20,
                               {"", std::string(kUnderline77), "",
                                "That Is All Of The Messages For Today.", "", "",
                                std::string(kPromptLine1), std::string(kPromptLine2), ""}},
                      PageCase{21,
                               {" 21 > Name21 - Message 21", "", std::string(kUnderline77), "",
                                "That Is All Of The Messages For Today.", "", "",
                                std::string(kPromptLine1), std::string(kPromptLine2)}}),
    [](const ::testing::TestParamInfo<PageCase>& test) {
      return "Entries" + std::to_string(test.param.count);
    });

// One of today's entries as the list shows it on `row`.
test::ExpectedRow EntryRow(int row, int n) {
  const std::string number = std::to_string(n);
  return Painted(
      row,
      {{" " + number + " > ", 15}, {"Name" + number, 12}, {" - ", 15}, {"Message " + number, 10}});
}

// Every one of 25 reminders today stands on a screen at some time: page one
// shows 1 to 20 above the pause, page two 21 to 25 above the summary.
TEST_F(ViewerTodayTest, TwentyFiveRemindersTodayAllAppearOnTheirTwoPages) {
  WriteDates(WithEnd(Numbered(25, "12-25-1999")));
  std::vector<test::ExpectedRow> pageOne = {{1, "--------", 10}};
  for (int n = 1; n <= 20; ++n) pageOne.push_back(EntryRow(n + 1, n));
  pageOne.push_back({23, "                       <Press Any Key To Continue>", 14});
  int checked = 0;
  rig.keys.Then([&] {
    ++checked;
    test::ExpectScreen(rig.console, pageOne);
  });
  rig.keys.Type(" ");  // ends the pause
  rig.keys.Idle(1);    // draws the clock over page two

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_EQ(checked, 1) << "the pause never came";
  std::vector<test::ExpectedRow> pageTwo = {
      Painted(1, {{" 21 > ", 15},
                  {"Name21", 12},
                  {" - ", 15},
                  {"Message 21", 10},
                  {std::string(64 - std::string(" 21 > Name21 - Message 21").size(), ' ')},
                  {"\xB4"
                   "10:00:00"
                   "\xC3",
                   13}})};
  for (int n = 22; n <= 25; ++n) pageTwo.push_back(EntryRow(n - 20, n));
  pageTwo.push_back({7, std::string(kUnderline77), 8});
  pageTwo.push_back({9, "That Is All Of The Messages For Today.", 15});
  pageTwo.push_back({12, std::string(kPromptLine1), 9});
  pageTwo.push_back({13, std::string(kPromptLine2), 9});
  test::ExpectScreen(rig.console, pageTwo);
}

// Where the list stops short of row 22, the pause stands on rows 22 and 23
// as it always did, and nothing of the list scrolls away.
TEST_F(ViewerTodayTest, PauseOfAListThatEndsAboveRow22StandsOnRows22And23) {
  // The second page starts at row 1: its 20 entries fill rows 1 to 20.
  WriteDates(WithEnd(Numbered(40, "12-25-1999")));
  std::vector<test::ExpectedRow> pageTwo;
  for (int n = 21; n <= 40; ++n) pageTwo.push_back(EntryRow(n - 20, n));
  pageTwo.push_back({23, "                       <Press Any Key To Continue>", 14});
  int checked = 0;
  rig.keys.Type(" ");  // ends the first pause
  rig.keys.Then([&] {
    ++checked;
    test::ExpectScreen(rig.console, pageTwo);
  });
  rig.keys.Type(" ");
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  EXPECT_EQ(checked, 1) << "the second pause never came";
}

// A dates file that makes the pass fault, and the rows after the title.
struct FaultCase {
  const char* name;
  bool fileExists;
  std::string bytes;
  std::vector<std::string> rowsFrom7;
  int fault;  // the fault that ended the viewer
  friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerFaultTest : public ViewerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ViewerFaultTest, RingsAndPrintsTheErrorUnderWhatWasShownThenEndsAsAFailure) {
  const FaultCase& c = GetParam();
  if (c.fileExists) WriteRaw(c.bytes);
  rig.keys.Type("x");  // never read: the program has ended before the prompt

  EXPECT_EQ(RunViewer(), kFailureStatus);
  ASSERT_TRUE(rig.console.Failure());
  EXPECT_EQ(rig.console.Failure()->number(), c.fault);

  // The message stands under what was shown, and nothing follows it.
  std::vector<test::ExpectedRow> rows = TitleBlock("12-25-1999", "");
  for (std::size_t i = 0; i < c.rowsFrom7.size(); ++i) {
    const int row = 7 + static_cast<int>(i);
    const bool error = c.rowsFrom7[i] == kErrorLine;
    rows.push_back({row, c.rowsFrom7[i], error ? 12 : test::kAnyColor});
  }
  test::ExpectScreen(rig.console, rows);
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_EQ(rig.keys.KeysLeft(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewerFaultTest,
    ::testing::Values(
        FaultCase{"Missing", false, "", {"", std::string(kErrorLine)}, kFileNotFound},
        FaultCase{"Empty", true, "", {"", std::string(kErrorLine)}, kInputPastEndOfFile},
        FaultCase{"CutBeforeEnd",
                  true,
                  ViewerDatesLines({"12-25-1999", "Anna", "Hi", "01-01-2000", "Bo", "Later"}),
                  {"MESSAGES", "--------", " 1 > Anna - Hi", "", std::string(kErrorLine)},
                  kInputPastEndOfFile},
        FaultCase{"CutInsideARecord",
                  true,
                  ViewerDatesLines({"12-25-1999", "Anna"}),
                  {"", std::string(kErrorLine)},
                  kInputPastEndOfFile}),
    [](const ::testing::TestParamInfo<FaultCase>& test) { return test.param.name; });

}  // namespace
}  // namespace qd
