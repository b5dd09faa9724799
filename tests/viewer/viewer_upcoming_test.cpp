// The upcoming list: the period choice, the month and year questions with
// their retries, the month table and leap rule, the 7-entry pages, and the
// records read by position from the table the pass loaded.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace qd {
namespace {

// Drives the viewer through its upcoming list with scripted keys and checks what the screen shows.
// A test writes dates.qd, queues keys, empty polls and snapshots in the order the viewer will meet
// them, and only then calls RunViewer, which works through that script. Snapshots hold the screen
// as it stood part way; Row, Rows and Screen read it as the run left it. The parameterized suites
// repeat one script over a table of cases. ViewerMonthInfoTest alone skips files and keys and
// calls SetMonthInfo on a viewer directly.
constexpr std::string_view kMonthPrompt = "What month do you want to list? (1-12): ? ";
constexpr std::string_view kYearPrompt =
    "What year do you want to search for? (1989 - 9999 / [ENTER] this year): ? ";

// The typed answer `text` followed by Enter.
std::string Answer(std::string_view text) {
  return std::string(text) + "\r";
}

// Shared by the suites below that need a screen. ListedDates reads results back in screen order,
// so a comparison with it checks the order of the entries as well as which ones appear.
class ViewerUpcomingTest : public ViewerTest {
 protected:
  // The rows that show one of `records`' date texts, top to bottom.
  std::vector<std::string> ListedDates(const std::vector<Reminder>& records) const {
    std::set<std::string> dates;
    for (const Reminder& r : records) dates.insert(r.dateText);
    std::vector<std::string> listed;
    for (int row = 1; row <= kRows; ++row) {
      // The whole row has to equal a date text, so headings and "name - message" rows never count.
      if (dates.count(Row(row)) != 0) listed.push_back(Row(row));
    }
    return listed;
  }

  // Scripts "u", "2" and the month and year answers.
  void SelectMonth(std::string_view month, std::string_view year) {
    // "u" at the command prompt opens the choice screen and "2" picks the selected month. A month
    // answer the viewer refuses would leave the year answer to be taken as the next month answer.
    rig.keys.Type("u2");
    rig.keys.Type(Answer(month));
    rig.keys.Type(Answer(year));
  }
};

TEST_F(ViewerUpcomingTest, RestOfThisMonthListsTodayOnwardInFileOrderFromTheLoadedTable) {
  rig.clock.now = {1990, 3, 5, 9, 30, 0, 0, 1};
  // Each record tests one reason to be kept or dropped. With today at March 5, 1990, 03-04 is
  // past, 04-10 and 1991 miss the month or the year, and day 32 exceeds March's 31. 3-15-1990
  // stays in although its month has no leading zero.
  WriteDates({"03-04-1990", "A", "yesterday",   "03-31-1990", "B", "last day",     //
              "03-05-1990", "C", "today",       "04-10-1990", "D", "next month",   //
              "03-20-1991", "E", "next year",   "3-15-1990",  "F", "by position",  //
              "03-32-1990", "G", "no such day", "END"});
  // The list works on the records loaded by the pass; the file is not read again.
  rig.keys.Then([] { std::remove("dates.qd"); });
  // By the time these keys are read the file is already gone, so the list can only come from
  // memory.
  rig.keys.Type("u1");
  // One empty poll at the prompt that follows the list gets the clock drawn on row 1, which the
  // expected rows include.
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  // Each listed reminder: its date, then name, " - " and message.
  const auto entry = [](int row, std::string date, std::string name, std::string message) {
    return std::vector<test::ExpectedRow>{
        {row, std::move(date), 15},
        Painted(row + 1, {{std::move(name), 12}, {" - ", 15}, {std::move(message), 10}})};
  };
  // An entry fills two rows and leaves one empty, so the three start on rows 6, 9 and 12 and the
  // underline lands on 12 + 3 = 15.
  std::vector<test::ExpectedRow> rows = {
      ClockOver("", test::kAnyColor, "09:30:00"),
      {2, "Messages that will be coming up during the rest of March ( 1990 )...", 14},
      {4, "MESSAGES", 10},
      {5, "--------", 10}};
  for (const auto& lines :
       {entry(6, "03-31-1990", "B", "last day"), entry(9, "03-05-1990", "C", "today"),
        entry(12, "3-15-1990", "F", "by position")}) {
    rows.insert(rows.end(), lines.begin(), lines.end());
  }
  rows.insert(rows.end(),
              {{15, std::string(kUnderline77), 8},
               {17, "That is all of the messages entered for the month of March...", 15},
               {20, std::string(kPromptLine1), 9},
               {21, std::string(kPromptLine2), 9}});
  test::ExpectScreen(rig.console, rows);
  EXPECT_EQ(rig.display.bells, 0);
}

TEST_F(ViewerUpcomingTest, EmptyTableShowsTheHeadingThenNoMessagesAtOnce) {
  WriteDates({"END"});
  rig.keys.Type("u1");
  rig.keys.Idle(1);

  RunViewer();

  // Row 1 is left out because the clock is drawn there. The "MESSAGES" caption and its dashes must
  // not appear: the notice stands on row 4, where the caption would be.
  EXPECT_EQ(Rows(2, 8),
            (std::vector<std::string>{
                "Messages that will be coming up during the rest of December ( 1999 )...", "",
                "There are no messages entered for the month of December...", "", "",
                std::string(kPromptLine1), std::string(kPromptLine2)}));
  EXPECT_TRUE(
      ShowsIn(Screen(), 4, 1, "There are no messages entered for the month of December...", 15));
}

TEST_F(ViewerUpcomingTest, KeysOtherThanOneAndTwoAreIgnoredOnTheChoiceScreen) {
  WriteDates({"END"});
  rig.keys.Type("u");
  // The two snapshots enclose the ignored keys and 100 empty polls, so equality proves that none
  // of them altered the screen.
  Snapshot();
  rig.keys.Type("x3\r0");
  rig.keys.Key(ScanKey(59));
  rig.keys.Idle(100);
  Snapshot();
  rig.keys.Type("2");

  RunViewer();

  // Stops the test here if a snapshot is missing, since the lines below index into the vector.
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0], snapshots[1]);
  EXPECT_EQ(RowsOf(snapshots[1], 1, 3),
            (std::vector<std::string>{"1.> Reminders For The Rest Of This Month.",
                                      "2.> Reminders For A Selected Month.", ""}));
  EXPECT_TRUE(ShowsIn(snapshots[1], 2, 1, "2.> Reminders For A Selected Month.", 15));
  // "2" then asks for the month below an empty line; the input ends there.
  EXPECT_EQ(Rows(3, 4), (std::vector<std::string>{
                            "", std::string(kMonthPrompt.substr(0, kMonthPrompt.size() - 1))}));
}

TEST_F(ViewerUpcomingTest, MonthAndYearQuestionsComeAgainUntilTheAnswerFits) {
  // Today is set late in the month so that 03-01 separates the two kinds of list: a list from
  // today onward would leave it out.
  rig.clock.now = {1990, 3, 20, 12, 0, 0, 0, 2};
  WriteDates({"03-01-1990", "Ann", "first", "03-31-1990", "Bob", "last", "END"});
  rig.keys.Type("u2");
  // 12.5 is refused because it lies above 12, not because it is a fraction.
  for (const char* month : {"0", "13", "12.5", "3"}) rig.keys.Type(Answer(month));
  // "19.5%" cannot be converted: it counts as a year outside the range.
  for (const char* year : {"1988", "10000", "abc", "19.5%"}) rig.keys.Type(Answer(year));
  // Taken while the fifth year question is still open, because the accepted answer replaces the
  // questions with the list.
  Snapshot();
  rig.keys.Type(Answer("1990x"));  // a valid year followed by other characters
  rig.keys.Idle(1);

  EXPECT_EQ(RunViewer(), 0);

  ASSERT_EQ(snapshots.size(), 1u);
  const std::string month(kMonthPrompt);
  const std::string year(kYearPrompt);
  EXPECT_EQ(RowsOf(snapshots[0], 3, 13),
            (std::vector<std::string>{"", month + "0", month + "13", month + "12.5", month + "3",
                                      "", year + "1988", year + "10000", year + "abc",
                                      year + "19.5%", year.substr(0, year.size() - 1)}));
  // Day 1 onward of the chosen month, not from today.
  EXPECT_EQ(Row(2), "Messages that will be coming up for the month of March ( 1990 )...");
  EXPECT_EQ(ListedDates({{"03-01-1990", "", ""}, {"03-31-1990", "", ""}}),
            (std::vector<std::string>{"03-01-1990", "03-31-1990"}));
  EXPECT_EQ(rig.display.bells, 0);
}

// An empty year answer stands for this year, which may lie outside the range.
struct EmptyYearCase {
  int systemYear;
  // Typed in turn at the year question; an empty string is a bare Enter.
  std::vector<std::string> answers;
  std::string heading;
  // GoogleTest finds this by argument lookup and uses it to describe the case in failure messages.
  friend void PrintTo(const EmptyYearCase& c, std::ostream* out) {
    *out << "system year " << c.systemYear;
  }
};

// The fixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second test base.
class ViewerEmptyYearTest : public ViewerUpcomingTest,
                            public ::testing::WithParamInterface<EmptyYearCase> {};

TEST_P(ViewerEmptyYearTest, EmptyAnswerTakesTheSystemYear) {
  const EmptyYearCase& c = GetParam();
  rig.clock.now.year = c.systemYear;
  WriteDates({"END"});
  rig.keys.Type("u2");
  rig.keys.Type(Answer("5"));
  for (const std::string& answer : c.answers) rig.keys.Type(Answer(answer));
  rig.keys.Idle(1);

  RunViewer();

  EXPECT_EQ(Row(2), c.heading);
}

// In the second case the bare Enter stands for 1988, which is below 1989, so the question comes
// again and "1990" answers it. The heading shows which year was finally taken.
INSTANTIATE_TEST_SUITE_P(
    Years, ViewerEmptyYearTest,
    ::testing::Values(
        EmptyYearCase{
            1999, {""}, "Messages that will be coming up for the month of May ( 1999 )..."},
        EmptyYearCase{1988,
                      {"", "1990"},
                      "Messages that will be coming up for the month of May ( 1990 )..."}),
    [](const auto& test) { return "SystemYear" + std::to_string(test.param.systemYear); });

// A selected month and year and the dates listed for it from one file.
struct MonthCase {
  // Also the suffix of the test's name, so it may hold only letters and digits.
  const char* name;
  const char* month;
  const char* year;
  // In file order, not date order: April expects 04-30 before 04-01.
  std::vector<std::string> listed;
  friend void PrintTo(const MonthCase& c, std::ostream* out) { *out << c.name; }
};

class ViewerMonthTest : public ViewerUpcomingTest,
                        public ::testing::WithParamInterface<MonthCase> {};

TEST_P(ViewerMonthTest, ListsTheDaysTheMonthHasInTheChosenYear) {
  // All cases share this one file, so each also checks that the records meant for the other cases
  // stay out.
  const std::vector<Reminder> records = {
      {"02-28-2000", "n", "m"}, {"02-29-2000", "n", "m"}, {"02-30-2000", "n", "m"},
      {"02-29-2100", "n", "m"}, {"02-28-1990", "n", "m"}, {"02-29-1990", "n", "m"},
      {"02-29-9004", "n", "m"}, {"04-31-1990", "n", "m"}, {"04-30-1990", "n", "m"},
      {"04-01-1990", "n", "m"}, {"03-15-1991", "n", "m"}, {"3-15-1990", "n", "m"},
  };
  WriteDates(WithEnd(records));
  SelectMonth(GetParam().month, GetParam().year);
  rig.keys.Idle(1);

  RunViewer();

  EXPECT_EQ(ListedDates(records), GetParam().listed);
}

// February 2100 lists day 29 because century years count as leap years here, while 9004 lies past
// the rule's upper end, has 28 days and so lists nothing.
INSTANTIATE_TEST_SUITE_P(
    Months, ViewerMonthTest,
    ::testing::Values(MonthCase{"February2000", "2", "2000", {"02-28-2000", "02-29-2000"}},
                      MonthCase{"February2100", "2", "2100", {"02-29-2100"}},
                      MonthCase{"February1990", "2", "1990", {"02-28-1990"}},
                      MonthCase{"February9004", "2", "9004", {}},
                      MonthCase{"April1990", "4", "1990", {"04-30-1990", "04-01-1990"}},
                      MonthCase{"March1990ByPosition", "3", "1990", {"3-15-1990"}}),
    [](const auto& test) { return test.param.name; });

// SetMonthInfo's table, read directly.
struct MonthInfoCase {
  // A float, as a typed month may carry a fraction.
  float month;
  float year;
  std::string name;
  float length;
  friend void PrintTo(const MonthInfoCase& c, std::ostream* out) {
    *out << "month " << c.month << " of " << c.year;
  }
};

class ViewerMonthInfoTest : public ::testing::TestWithParam<MonthInfoCase> {};

TEST_P(ViewerMonthInfoTest, NamesTheMonthAndCountsItsDays) {
  // Declared before the viewer, which is built on its console, so that it is destroyed after it.
  HeadlessRig rig;
  Viewer viewer(rig.console);
  // SetMonthInfo takes its input from these two fields and leaves its results in monthName and
  // monthLength, so both must be set first.
  viewer.listedMonth = GetParam().month;
  viewer.listedYear = GetParam().year;

  viewer.SetMonthInfo();

  EXPECT_EQ(viewer.monthName, GetParam().name);
  EXPECT_EQ(viewer.monthLength, GetParam().length);
}

// A month that equals no whole number from 1 to 12 comes out as February, with the length still
// set by the year: 2.5 in 2000 gives 29 days, 11.5 in 1999 gives 28.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewerMonthInfoTest,
    ::testing::Values(
        MonthInfoCase{1, 1999, "January", 31}, MonthInfoCase{2, 1999, "February", 28},
        MonthInfoCase{3, 1999, "March", 31}, MonthInfoCase{4, 1999, "April", 30},
        MonthInfoCase{5, 1999, "May", 31}, MonthInfoCase{6, 1999, "June", 30},
        MonthInfoCase{7, 1999, "July", 31}, MonthInfoCase{8, 1999, "August", 31},
        MonthInfoCase{9, 1999, "September", 30}, MonthInfoCase{10, 1999, "October", 31},
        MonthInfoCase{11, 1999, "November", 30}, MonthInfoCase{12, 1999, "December", 31},
        // The leap rule: multiples of 4 from 1984 to 9000, century years included.
        MonthInfoCase{2, 1984, "February", 29}, MonthInfoCase{2, 2000, "February", 29},
        MonthInfoCase{2, 2100, "February", 29}, MonthInfoCase{2, 9000, "February", 29},
        MonthInfoCase{2, 1980, "February", 28}, MonthInfoCase{2, 1990, "February", 28},
        MonthInfoCase{2, 9004, "February", 28}, MonthInfoCase{2, 1992.5f, "February", 28},
        // A fraction that passed the range test names no other month.
        MonthInfoCase{2.5f, 2000, "February", 29}, MonthInfoCase{11.5f, 1999, "February", 28}));

// The 7-entry page of the upcoming list.
struct UpcomingPageCase {
  // At most 9, because the test builds the day as "0" plus this number.
  int count;
  std::vector<std::string> afterPause;  // rows 2 to 5 once the key has been pressed
  friend void PrintTo(const UpcomingPageCase& c, std::ostream* out) {
    *out << "entries " << c.count;
  }
};

class ViewerUpcomingPageTest : public ViewerUpcomingTest,
                               public ::testing::WithParamInterface<UpcomingPageCase> {};

TEST_P(ViewerUpcomingPageTest, PausesAfterSevenEntriesAndGoesOnWithoutANewHeading) {
  const UpcomingPageCase& c = GetParam();
  std::vector<Reminder> records;
  for (int n = 1; n <= c.count; ++n) {
    records.push_back({"03-0" + std::to_string(n) + "-1990", "Name" + std::to_string(n),
                       "Message " + std::to_string(n)});
  }
  WriteDates(WithEnd(records));
  SelectMonth("3", "1990");
  Snapshot();
  // Answers the pause. Read at the command prompt instead, a space would end the viewer.
  rig.keys.Type(" ");
  rig.keys.Idle(1);

  RunViewer();

  ASSERT_EQ(snapshots.size(), 1u);
  // The list reached row 23 with the empty line after entry 7, so the pause
  // went below it: entry 7 on rows 19 and 20, its empty line, the pause's.
  EXPECT_EQ(RowsOf(snapshots[0], 18, 24),
            (std::vector<std::string>{"", "03-07-1990", "Name7 - Message 7", "", "",
                                      "                       <Press Any Key To Continue>", ""}));
  // Entries are three rows apart, so with entry 7 on row 19 the first one stands on 19 - 6 * 3 =
  // 1: the heading has scrolled away and the whole page is still visible.
  EXPECT_EQ(RowOf(snapshots[0], 1), "03-01-1990");
  EXPECT_TRUE(ShowsIn(snapshots[0], 23, 24, "<Press Any Key To Continue>", 14));
  // Starts at row 2 because the clock covers part of row 1, where the date of entry 8 or the
  // closing underline stands.
  EXPECT_EQ(Rows(2, 5), c.afterPause);
  EXPECT_EQ(rig.keys.KeysLeft(), 0);
}

// Seven entries fill the page exactly, and the pause still comes before the closing line; the
// eighth is the first to be shown after it.
INSTANTIATE_TEST_SUITE_P(
    Counts, ViewerUpcomingPageTest,
    ::testing::Values(
        UpcomingPageCase{
            7, {"", "That is all of the messages entered for the month of March...", "", ""}},
        UpcomingPageCase{8, {"Name8 - Message 8", "", std::string(kUnderline77), ""}}),
    [](const auto& test) { return "Entries" + std::to_string(test.param.count); });

}  // namespace
}  // namespace qd
