// The list view: records three rows each, seven to a page, then the prompts.
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace qd {
namespace {

using test::ExpectedRow;

const std::string kContinue = "<Press Any Key To Continue>";
// This prompt is 33 characters long, so from column 20 it ends at column 52; kContinue has 27 and
// runs from column 23 to 49.
const std::string kReturn = "<Press Any Key To Return To Menu>";

// The two rows of record `n` of NumberedRecords, from `row` on.
std::vector<ExpectedRow> RecordRows(int row, int n) {
  const std::string name = "Name" + std::to_string(n);
  const std::string message = "Message " + std::to_string(n);
  // The colour map has one letter for each character of the row: C over the name, F over the three
  // characters of " - ", A over the message. The strings must be equally long, which is why the
  // runs are built from the sizes.
  return {ExpectedRow(row, " " + std::to_string(n) + " > 12-25-1999", 15),
          test::ColorMap(row + 1, name + " - " + message,
                         std::string(name.size(), 'C') + "FFF" + std::string(message.size(), 'A'))};
}

using EditorListTest = EditorTest;

TEST_F(EditorListTest, NoRecordsShowOnlyTheClosingPrompt) {
  // Y and Y confirm a fresh start with no records, and 2 with Enter picks the list.
  rig.keys.Type("YY2\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {{23, std::string(19, ' ') + kReturn}});
  EXPECT_TRUE(Shows(Screen(), 23, 20, kReturn, 14));
  // 19 blanks and the 33 characters of the prompt fill columns 1 to 52, so the cursor waits at 53.
  test::ExpectCursor(rig.console, 23, 53);
}

TEST_F(EditorListTest, SevenRecordsFillAPageThenTheClosingPromptStandsAlone) {
  WriteDatesFile(SavedDates(NumberedRecords(7)));
  LoadThenChoose("2");
  std::vector<ExpectedRow> page;
  for (int n = 1; n <= 7; ++n) {
    // Two rows of text and a blank one put record n at row 3n - 2: record 1 at row 1, record 2 at
    // row 4, record 7 at rows 19 and 20.
    for (ExpectedRow& row : RecordRows(3 * n - 2, n)) page.push_back(row);
  }
  page.push_back({23, std::string(22, ' ') + kContinue});
  // Checked during the run, at this place among the keys: the page must stand before "x" is read.
  ExpectScreenHere(page);
  rig.keys.Type("x");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {{23, std::string(19, ' ') + kReturn}});
}

TEST_F(EditorListTest, ThePausePromptIsYellowAtColumn23) {
  WriteDatesFile(SavedDates(NumberedRecords(7)));
  LoadThenChoose("2");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_TRUE(Shows(Screen(), 23, 23, kContinue, 14));
  EXPECT_EQ(Text(22), "");
  // Unlike the closing prompt, the pause prompt ends its line, so the cursor is on the next row.
  test::ExpectCursor(rig.console, 24, 1);
}

TEST_F(EditorListTest, EighthRecordStandsAloneOnTheSecondPage) {
  WriteDatesFile(SavedDates(NumberedRecords(8)));
  LoadThenChoose("2");
  rig.keys.Key(ScanKey(59));  // a key without a character continues too
  EXPECT_EQ(RunEditor(), 0);
  std::vector<ExpectedRow> page = RecordRows(1, 8);
  page.push_back({23, std::string(19, ' ') + kReturn});
  test::ExpectScreen(rig.console, page);
}

TEST_F(EditorListTest, ReturnKeyIsEchoedAfterThePromptAndTheMenuFollows) {
  WriteDatesFile(SavedDates(NumberedRecords(1)));
  LoadThenChoose("2");
  rig.keys.Type("q");
  ExpectScreenHere({{1, " 1.>  Enter New Reminders", 15},
                    {2, " 2.>  View Previously Entered Reminders", 15},
                    {3, " 3.>  Clean Up Reminder File", 15},
                    {4, " 4.>  Quit", 15},
                    {6, "Enter Choice: ? ", 15}});
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates(NumberedRecords(1)));
}

// Name, " - " and message past 80 columns: the message takes a row of its own.
TEST_F(EditorListTest, LongRecordTakesFourRows) {
  // 10 characters of name, 3 of separator and 70 of message make 83. The empty second record still
  // gets its date row and a bare " - ", starting at row 5 after the blank row 4.
  const std::string message(70, 'm');
  WriteDatesFile(SavedDates({{"01-02-2000", "Abcdefghij", message}, {"01-03-2000", "", ""}}));
  LoadThenChoose("2");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {{1, " 1 > 01-02-2000", 15},
                                   test::ColorMap(2, "Abcdefghij - ", "CCCCCCCCCCFFF"),
                                   {3, message, 10},
                                   {5, " 2 > 01-03-2000", 15},
                                   {6, " - ", 15},
                                   {23, std::string(19, ' ') + kReturn}});
}

// Seven records of four rows run past row 24 and scroll the page up; the
// pause prompt still goes to row 23, column 23.
TEST_F(EditorListTest, LongRecordsScrollThePageUnderThePausePrompt) {
  std::vector<Reminder> records;
  // Each message repeats a letter of its own, 'b' for record 1 up to 'h' for record 7, so a row
  // shows which record it came from.
  for (int n = 1; n <= 7; ++n)
    records.push_back({"01-02-2000", "Abcdefghij", std::string(70, 'a' + n)});
  WriteDatesFile(SavedDates(records));
  LoadThenChoose("2");
  EXPECT_EQ(RunEditor(), 0);
  // Record 1 has scrolled away, and of record 2 just the message is left: it was written at row 7
  // and moved up six rows.
  std::vector<ExpectedRow> screen = {{1, records[1].message, 10}};
  for (int n = 3; n <= 7; ++n) {
    // Without scrolling record n would start at row 4n - 3; six scrolls make that 4n - 9, so
    // record 3 starts at row 3 and record 7 at row 19.
    const int row = 4 * n - 9;
    screen.push_back({row, " " + std::to_string(n) + " > 01-02-2000", 15});
    screen.push_back(test::ColorMap(row + 1, "Abcdefghij - ", "CCCCCCCCCCFFF"));
    screen.push_back({row + 2, records[n - 1].message, 10});
  }
  screen.push_back({23, std::string(22, ' ') + kContinue});
  test::ExpectScreen(rig.console, screen);
  EXPECT_EQ(rig.display.scrolls, 6);
}

}  // namespace
}  // namespace qd
