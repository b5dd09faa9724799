// The clean-up: the date question, the date command, the go-on question, the
// scans with their dots, and the file afterwards.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace qd {
namespace {

using test::ExpectedRow;

const std::string kDateQuestion = " <------ Is This The Correct Date For Today? (Y/N): ";
const std::string kGoOn = "Do You Want To Continue With Reminder Clean? (Y/N): ";
const std::string kCleaned = " Your File Has Been Cleaned... Returning To Menu.";

// The device and inode of dates.qd and its modification time.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  timespec modified;
};

// Where dates.qd stands now and when it was last written.
FileIdentity IdentityOfDates() {
  struct stat info {};
  EXPECT_EQ(stat("dates.qd", &info), 0);
  return {info.st_dev, info.st_ino, info.st_mtim};
}

using EditorCleanupTest = EditorTest;

TEST_F(EditorCleanupTest, AsksWhetherTheSystemDateIsRight) {
  WriteDatesFile("END\r\n");
  LoadThenChoose("3");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {{1, "12-25-1999" + kDateQuestion, 14}});
}

TEST_F(EditorCleanupTest, OtherKeysAskTheDateQuestionAgainOnACleanScreen) {
  WriteDatesFile("END\r\n");
  LoadThenChoose("3");
  rig.keys.Type("x\r");
  EXPECT_EQ(RunEditor(), 0);
  test::ExpectScreen(rig.console, {{1, "12-25-1999" + kDateQuestion, 14}});
  EXPECT_TRUE(rig.commands.commands.empty());
}

TEST_F(EditorCleanupTest, PastFuturePastLeavesOneRecordAfterFourDots) {
  WriteDatesFile(SavedDates({{"12-24-1999", "Ann", "Past"},
                             {"12-26-1999", "Bob", "Future"},
                             {"01-01-1990", "Cy", "Old"}}));
  LoadThenChoose("3");
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), 0);

  ASSERT_EQ(rig.clock.pauses.size(), 2u);  // the title's, then the clean-up's
  const ScreenCells& done = rig.clock.pauses[1];
  EXPECT_TRUE(Shows(done, 1, 1, kGoOn + "Y", 14));
  EXPECT_TRUE(Shows(done, 2, 1, "....", 14));
  EXPECT_TRUE(Shows(done, 4, 1, kCleaned, 14));
  EXPECT_EQ(TextOf(done, 2), "....");
  EXPECT_EQ(UsedRows(done), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(rig.clock.slept, std::chrono::seconds(2));
  EXPECT_EQ(DatesFileBytes(), SavedDates({{"12-26-1999", "Bob", "Future"}}));
}

// Records past (P) and future (F) in file order, and the dots the scans print:
// every removal starts a new scan from slot 1.
struct DotsCase {
  const char* order;
  int dots;
  friend void PrintTo(const DotsCase& c, std::ostream* os) { *os << c.order; }
};

class CleanupDotsTest : public EditorTest, public ::testing::WithParamInterface<DotsCase> {};

TEST_P(CleanupDotsTest, OneDotForEachRecordExaminedInEveryScan) {
  std::vector<Reminder> records;
  std::vector<Reminder> kept;
  for (const char* c = GetParam().order; *c != '\0'; ++c) {
    const Reminder r{*c == 'P' ? "12-24-1999" : "12-26-1999", std::string(1, *c),
                     std::to_string(records.size() + 1)};
    records.push_back(r);
    if (*c == 'F') kept.push_back(r);
  }
  WriteDatesFile(SavedDates(records));
  LoadThenChoose("3");
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), 0);
  ASSERT_EQ(rig.clock.pauses.size(), 2u);
  EXPECT_EQ(TextOf(rig.clock.pauses[1], 2), std::string(GetParam().dots, '.'));
  EXPECT_EQ(DatesFileBytes(), SavedDates(kept));
}

INSTANTIATE_TEST_SUITE_P(Orders, CleanupDotsTest,
                         ::testing::Values(DotsCase{"PPF", 3}, DotsCase{"FPFP", 7},
                                           DotsCase{"FFP", 5}, DotsCase{"FFF", 3}),
                         [](const auto& test) { return std::string(test.param.order); });

// Today is 06-15-2000; the records keep their order.
TEST_F(EditorCleanupTest, RemovesExactlyTheRecordsBeforeToday) {
  rig.clock.now = {2000, 6, 15, 9, 0, 0, 0, 4};
  const std::vector<std::string> dates = {
      "06-14-2000",  // yesterday
      "06-15-2000",  // today stays
      "05-20-2000",  // an earlier month, though its day is later
      "06-16-2000",  // tomorrow
      "12-31-1999",  // last year
      "01-01-2001",  // next year, whatever its month and day
      "07-01-2000",  // next month, with an earlier day
      "06-15-abcd",  // a year that does not read as a number counts as 0
  };
  std::vector<Reminder> records;
  for (const std::string& date : dates) records.push_back({date, "N", "M " + date});
  WriteDatesFile(SavedDates(records));
  LoadThenChoose("3");
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), SavedDates({records[1], records[3], records[5], records[6]}));
}

TEST_F(EditorCleanupTest, NothingPastMakesOneDotEachAndStillSaves) {
  std::string file = SavedDates(NumberedRecords(3, "12-25-1999"));
  file.resize(file.size() - 2);  // "END" without CR LF: the save shows
  WriteDatesFile(file);
  LoadThenChoose("3");
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), 0);
  ASSERT_EQ(rig.clock.pauses.size(), 2u);
  EXPECT_EQ(TextOf(rig.clock.pauses[1], 2), "...");
  EXPECT_EQ(DatesFileBytes(), SavedDates(NumberedRecords(3, "12-25-1999")));
}

TEST_F(EditorCleanupTest, NoRecordsMakeNoDotsAndAFileOfOnlyEnd) {
  WriteDatesFile(SavedDates(NumberedRecords(2)));
  rig.keys.Type("YY3\rYY");
  EXPECT_EQ(RunEditor(), 0);
  ASSERT_EQ(rig.clock.pauses.size(), 2u);
  EXPECT_EQ(UsedRows(rig.clock.pauses[1]), (std::vector<int>{1, 4}));
  EXPECT_TRUE(Shows(rig.clock.pauses[1], 4, 1, kCleaned, 14));
  EXPECT_EQ(DatesFileBytes(), "END\r\n");
}

// The go-on question is asked again on a clean screen until Y or N.
TEST_F(EditorCleanupTest, NoAtTheGoOnQuestionLeavesTheFileUntouched) {
  const std::string file = SavedDates({{"12-24-1999", "Ann", "Past"}});
  WriteDatesFile(file);
  const FileIdentity before = IdentityOfDates();
  LoadThenChoose("3");
  rig.keys.Type("Yx");
  ExpectScreenHere({{1, kGoOn, 14}});
  rig.keys.Type("n");
  EXPECT_EQ(RunEditor(), 0);
  const FileIdentity after = IdentityOfDates();
  EXPECT_EQ(DatesFileBytes(), file);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(rig.clock.pauses.size(), 1u);  // no closing message
}

// What the date command found when it ran.
struct CommandMoment {
  int row = 0;
  int column = 0;
  int foreground = 0;
  std::string firstRow;
};

TEST_F(EditorCleanupTest, DateCommandSetsTheDateTheScanUses) {
  WriteDatesFile(SavedDates({{"01-05-2000", "Ann", "Past now"},
                             {"01-10-2000", "Bob", "Today now"},
                             {"12-26-1999", "Cy", "Past now too"}}));
  CommandMoment moment;
  rig.commands.action = [&](Console& console, const std::string&) {
    moment = {console.CursorRow(), console.CursorColumn(), console.Foreground(),
              console.RowText(1)};
    rig.clock.now = {2000, 1, 10, 12, 0, 0, 0, 1};
  };
  LoadThenChoose("3");
  rig.keys.Type("N");
  ExpectScreenHere({{1, kGoOn, 15}});
  rig.keys.Type("Y");
  EXPECT_EQ(RunEditor(), 0);

  EXPECT_EQ(rig.commands.commands, std::vector<std::string>{"Date"});
  EXPECT_EQ(Trimmed(moment.firstRow), "12-25-1999" + kDateQuestion + "N");
  EXPECT_EQ(moment.row, 3);  // below the echo and one blank row
  EXPECT_EQ(moment.column, 1);
  EXPECT_EQ(moment.foreground, 15);
  EXPECT_EQ(DatesFileBytes(), SavedDates({{"01-10-2000", "Bob", "Today now"}}));
}

TEST_F(EditorCleanupTest, NoAtTheGoOnQuestionAfterTheDateCommandWritesNothing) {
  const std::string file = SavedDates({{"12-24-1999", "Ann", "Past"}});
  WriteDatesFile(file);
  const FileIdentity before = IdentityOfDates();
  rig.commands.action = [&](Console&, const std::string&) {
    rig.clock.now = {2001, 1, 1, 12, 0, 0, 0, 1};
  };
  LoadThenChoose("3");
  rig.keys.Type("NN");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(rig.commands.commands.size(), 1u);
  EXPECT_EQ(DatesFileBytes(), file);
  EXPECT_EQ(IdentityOfDates().inode, before.inode);
}

// A stored year that makes the number reading fault ends the editor before
// anything is written.
TEST_F(EditorCleanupTest, StoredDateThatFaultsEndsInTheErrorExit) {
  const std::string file = SavedDates({{"12-25-19.%", "Ann", "Odd"}});
  WriteDatesFile(file);
  LoadThenChoose("3");
  rig.keys.Type("YY");
  EXPECT_EQ(RunEditor(), kFailureStatus);
  EXPECT_EQ(rig.display.bells, 1);
  test::ExpectScreen(rig.console, {{1, kGoOn + "Y", 14},
                                   {2, ".", 14},
                                   {3, "There Has Been An Error - Program Terminated", 12}});
  EXPECT_EQ(DatesFileBytes(), file);
}

}  // namespace
}  // namespace qd
