// The editor's start: the title, the first-run question, loading the dates
// file and the error exit.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "support/child_process.h"
#include "viewer/viewer.h"

namespace qd {
namespace {

using namespace std::string_literals;

const std::string kQuestion = "Is This Your First Time Running Quill-Daystone. (Y/N): ";
const std::string kWarning = "If you answer YES, then all of the previous dates will be deleted.";
const std::string kSure = " ARE YOU SURE? (Y/N): ";
const std::string kError = "There Has Been An Error - Program Terminated";
const std::string kMenuTop = " 1.>  Enter New Reminders";

using EditorStartTest = EditorTest;

TEST_F(EditorStartTest, TitleStandsForOneSecondThenTheQuestionOnACleanScreen) {
  EXPECT_EQ(RunEditor(), 0);

  ASSERT_EQ(rig.clock.pauses.size(), 1u);
  const ScreenCells& title = rig.clock.pauses[0];
  EXPECT_TRUE(Shows(title, 10, 33, "QUILL-DAYSTONE", 15));
  EXPECT_TRUE(Shows(title, 11, 34, "DATE ENTERER", 15));
  EXPECT_TRUE(Shows(title, 12, 30, "By: Tobias Harrowgate", 14));
  EXPECT_TRUE(Shows(title, 13, 34, "Version 1.1", 10));
  EXPECT_EQ(UsedRows(title), (std::vector<int>{10, 11, 12, 13}));
  EXPECT_EQ(TextOf(title, 10), std::string(32, ' ') + "QUILL-DAYSTONE");
  EXPECT_EQ(rig.clock.slept, std::chrono::seconds(1));

  // The input ended at the question, which stands alone at row 1 in colour 15.
  EXPECT_TRUE(Shows(Screen(), 1, 1, kQuestion, 15));
  EXPECT_EQ(UsedRows(Screen()), std::vector<int>{1});
}

// What the screen holds when the keys of a case are used up.
struct QuestionCase {
  const char* title;
  std::vector<std::string> keys;
  std::vector<std::string> rows;  // rows from row 1; all below are blank
  friend void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.title; }
};

class FirstRunQuestionTest : public EditorTest,
                             public ::testing::WithParamInterface<QuestionCase> {};

// With no dates file, loading is an error: the cases that load show it and
// end as a failure. Starting empty makes the file, holding END alone.
TEST_P(FirstRunQuestionTest, AnswersLeadWhereTheyShould) {
  for (const std::string& key : GetParam().keys) rig.keys.Key(key);
  const std::vector<std::string>& rows = GetParam().rows;
  const bool failed = rows.size() >= 2 && rows.back() == kError;
  const bool startedEmpty = rows.size() >= 1 && rows.front() == kMenuTop;
  EXPECT_EQ(RunEditor(), failed ? kFailureStatus : 0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(Text(i + 1), Trimmed(rows[i])) << "row " << i + 1;
  for (int row = rows.size() + 1; row <= kRows; ++row) EXPECT_EQ(Text(row), "") << "row " << row;
  EXPECT_EQ(DatesFileBytes(), startedEmpty ? "END\r\n" : "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FirstRunQuestionTest,
    ::testing::Values(
        QuestionCase{"N_Loads", {"N"}, {"", kError}},
        QuestionCase{"LowerN_Loads", {"n"}, {"", kError}},
        QuestionCase{"YY_StartsEmpty",
                     {"Y", "Y"},
                     {kMenuTop, " 2.>  View Previously Entered Reminders",
                      " 3.>  Clean Up Reminder File", " 4.>  Quit", "", "Enter Choice: ?"}},
        QuestionCase{"LowerYY_StartsEmpty",
                     {"y", "y"},
                     {kMenuTop, " 2.>  View Previously Entered Reminders",
                      " 3.>  Clean Up Reminder File", " 4.>  Quit", "", "Enter Choice: ?"}},
        QuestionCase{"YN_LoadsBelowTheQuestions",
                     {"Y", "N"},
                     {kQuestion + "Y", "", kWarning, kSure + "N", "", kError}},
        QuestionCase{"OtherKey_AsksAgainOnTheNextRow", {"X"}, {kQuestion + "X", kQuestion}},
        QuestionCase{"Enter_LeavesAnEmptyRow", {"\r"}, {kQuestion, "", kQuestion}},
        QuestionCase{
            "KeyWithoutCharacter_EchoesBothCodes", {ScanKey(59)}, {kQuestion + "\0;"s, kQuestion}},
        QuestionCase{"OtherKeyAtTheWarning_WarnsAgain",
                     {"Y", "?"},
                     {kQuestion + "Y", "", kWarning, kSure + "?", "", kWarning, kSure}}),
    [](const auto& test) { return std::string(test.param.title); });

TEST_F(EditorStartTest, QuestionsAreInColour15) {
  rig.keys.Type("Y");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_TRUE(Shows(Screen(), 1, 1, kQuestion + "Y", 15));
  EXPECT_TRUE(Shows(Screen(), 3, 1, kWarning, 15));
  EXPECT_TRUE(Shows(Screen(), 4, 1, kSure, 15));
}

TEST_F(EditorStartTest, StartingEmptyLeavesTheFileAsItWas) {
  const std::string old = SavedDates(NumberedRecords(2));
  WriteDatesFile(old);
  rig.keys.Type("YY4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), old);
}

// The copies of emptied files in `folder`, each name with its bytes.
std::map<std::string, std::string> EmptiedCopies(const std::filesystem::path& folder) {
  std::map<std::string, std::string> copies;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("dates-emptied-")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    copies[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return copies;
}

// What a first run answered Y and Y keeps of a file that its first save
// empties: a copy of the file as it stood when that save replaced it, in
// the state folder, wherever there was something to lose.
struct EmptiedCase {
  const char* title;
  std::optional<std::string> file;       // dates.qd at the start
  std::optional<std::string> meanwhile;  // what another program saves after the answer
  std::string keys;                      // after Y and Y
  std::optional<std::string> kept;       // the copy, when one is kept
  friend void PrintTo(const EmptiedCase& c, std::ostream* os) { *os << c.title; }
};

const Reminder kTyped{"01-02-2000", "Cy", "Typed after the first run"};
const std::string kTypeOne = "1\r01-02-2000\rCy\rTyped after the first run\rYMENU\r4\r";
const std::string kTwoRecords = SavedDates(NumberedRecords(2));

class EmptiedFileTest : public EditorTest, public ::testing::WithParamInterface<EmptiedCase> {};

TEST_P(EmptiedFileTest, IsKeptInTheStateFolderWhenItHadRecords) {
  const EmptiedCase& c = GetParam();
  if (c.file) WriteDatesFile(*c.file);
  rig.keys.Type("YY");
  if (c.meanwhile) rig.keys.Then([&c] { WriteDatesFile(*c.meanwhile); });
  rig.keys.Type(c.keys);
  EXPECT_EQ(RunEditor(), 0);
  const bool saved = c.keys != "4\r";
  EXPECT_EQ(DatesFileBytes(), saved ? SavedDates({kTyped}) : c.file.value_or("<missing>"));
  const auto copies = EmptiedCopies(StateDir());
  if (!c.kept) {
    EXPECT_TRUE(copies.empty());
    return;
  }
  ASSERT_EQ(copies.size(), 1u);
  const auto& [name, bytes] = *copies.begin();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(dates-emptied-\d{8}-\d{6}\.qd)"))) << name;
  EXPECT_EQ(bytes, *c.kept);
  EXPECT_EQ(std::filesystem::status(StateDir() / name).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EmptiedFileTest,
    ::testing::Values(
        EmptiedCase{"Records", kTwoRecords, std::nullopt, kTypeOne, kTwoRecords},
        EmptiedCase{"RecordsAnotherProgramAddedBeforeTheSave", kTwoRecords,
                    SavedDates(NumberedRecords(3)), kTypeOne, SavedDates(NumberedRecords(3))},
        EmptiedCase{"AFileThatDoesNotReadAsOne", DatesLines({"12-25-1999", "Ann"}), std::nullopt,
                    kTypeOne, DatesLines({"12-25-1999", "Ann"})},
        EmptiedCase{"RecordsButNoSave", kTwoRecords, std::nullopt, "4\r", std::nullopt},
        EmptiedCase{"OnlyEnd", "END\r\n", std::nullopt, kTypeOne, std::nullopt},
        EmptiedCase{"NoFile", std::nullopt, std::nullopt, kTypeOne, std::nullopt}),
    [](const auto& test) { return std::string(test.param.title); });

// Without a copy the answer is not carried out: the old reminders stay, the
// one typed after them, and a file that does not read as one is not
// replaced at all (the error exit). Here the state folder is one that its
// user may not write, and the editor runs as that user.
TEST_F(EditorStartTest, FileIsNotEmptiedWhenNoCopyCanBeKept) {
  namespace fs = std::filesystem;
  fs::create_directories(StateDir());
  fs::permissions(fs::current_path(), fs::perms::all);
  fs::permissions(StateDir().parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(StateDir().c_str(), test::kNobody, test::kNobody), 0);
  }
  fs::permissions(StateDir(), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string unreadable = DatesLines({"12-25-1999", "Ann"});
  std::vector<Reminder> both = NumberedRecords(2);
  both.push_back(kTyped);
  struct Case {
    const char* what;
    std::string file;
    int status;
    std::string after;
  };
  const Case cases[] = {
      {"records", kTwoRecords, 0, SavedDates(both)},
      {"a file that does not read as one", unreadable, kFailureStatus, unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDatesFile(c.file);
    if (geteuid() == 0) {
      ASSERT_EQ(chown("dates.qd", test::kNobody, test::kNobody), 0);
    }
    const int status = test::AsNobody([&] {
      EditorRig run;
      run.keys.Type("YY" + kTypeOne);
      Editor editor(run.console);
      _exit(run.console.Run([&editor] { editor.StartEditor(); }));
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(DatesFileBytes(), c.after);
    EXPECT_TRUE(EmptiedCopies(StateDir()).empty());
  }
  fs::permissions(StateDir(), fs::perms::owner_all);
}

// The file is found by any spelling of its name: a first run leaves it and
// makes no second one beside it.
TEST_F(EditorStartTest, FirstRunLeavesAFileOfAnotherSpellingAndMakesNone) {
  const std::string old = SavedDates(NumberedRecords(1));
  std::ofstream("DATES.QD", std::ios::binary) << old;
  rig.keys.Type("YY4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), "<missing>");
  std::ifstream in("DATES.QD", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
}

// A first run and Quit: the viewer then finds the file and no message, where
// it used to show its error until a reminder was entered.
TEST_F(EditorStartTest, FirstRunThenTheViewerShowsNoMessagesAndNoError) {
  rig.keys.Type("YY4\r");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(DatesFileBytes(), "END\r\n");

  HeadlessRig viewerRig;
  viewerRig.keys.Idle(1);
  Viewer viewer(viewerRig.console);
  EXPECT_EQ(viewerRig.console.Run([&viewer] { viewer.StartViewer(); }), 0);
  EXPECT_EQ(viewerRig.display.bells, 0);
  EXPECT_EQ(TextOf(viewerRig.console.Screen(), 8), "There Are No Messages Today.");
}

// A folder whose entries cannot be listed is a fault as any other: the first
// run ends in the error exit and makes nothing.
TEST_F(EditorStartTest, FirstRunInAFolderThatCannotBeReadEndsInTheErrorExit) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  std::filesystem::create_directory("locked");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_exec);
  ASSERT_EQ(chdir("locked"), 0);
  rig.keys.Type("YY4\r");
  const int status = RunEditor();
  ASSERT_EQ(chdir(".."), 0);
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(status, kFailureStatus);
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_FALSE(std::filesystem::exists("locked/dates.qd"));
}

TEST_F(EditorStartTest, ErrorExitRingsAndReportsBelowABlankRow) {
  const std::string truncated = DatesLines({"12-25-1999", "Ann"});
  WriteDatesFile(truncated);
  rig.keys.Type("Y");
  rig.keys.Type("N");
  EXPECT_EQ(RunEditor(), kFailureStatus);
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_EQ(Text(5), "");
  EXPECT_TRUE(Shows(Screen(), 6, 1, kError, 12));
  EXPECT_EQ(rig.console.Foreground(), 15);
  EXPECT_EQ(DatesFileBytes(), truncated);
}

// Choice 2 lists what was loaded.
TEST_F(EditorStartTest, FileOfOnlyEndLoadsNoRecords) {
  WriteDatesFile("END\r\n");
  LoadThenChoose("2");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(rig.display.bells, 0);
  EXPECT_EQ(UsedRows(Screen()), std::vector<int>{23});
  EXPECT_EQ(Text(23, 20), "<Press Any Key To Return To Menu>");
  EXPECT_EQ(DatesFileBytes(), "END\r\n");
}

TEST_F(EditorStartTest, LoadedRecordsAreListedInFileOrder) {
  const std::string file = SavedDates({{"01-02-2000", "Ann", "One"}, {"03-04-2001", "Bob", "Two"}});
  WriteDatesFile(file);
  LoadThenChoose("2");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(Text(1), " 1 > 01-02-2000");
  EXPECT_EQ(Text(2), "Ann - One");
  EXPECT_EQ(Text(4), " 2 > 03-04-2001");
  EXPECT_EQ(Text(5), "Bob - Two");
  EXPECT_EQ(DatesFileBytes(), file);
}

TEST_F(EditorStartTest, NineHundredNinetyNineRecordsWithoutEndIsAnError) {
  std::string file = SavedDates(NumberedRecords(999));
  file.resize(file.size() - 5);  // without its "END" line
  WriteDatesFile(file);
  rig.keys.Type("N4\r");
  EXPECT_EQ(RunEditor(), kFailureStatus);
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_EQ(Text(1), "");
  EXPECT_TRUE(Shows(Screen(), 2, 1, kError, 12));
  EXPECT_EQ(rig.keys.KeysLeft(), 2);  // the menu never came
  EXPECT_EQ(DatesFileBytes(), file);
}

// A file of more than 1000 records, or of 1000 without END, is saved back at
// once with the first 1000; 1000 records and END are left alone.
struct FullFileCase {
  const char* title;
  int records;
  bool endLine;  // the last line "END", without its CR LF so that the rewrite shows
  friend void PrintTo(const FullFileCase& c, std::ostream* os) { *os << c.title; }
};

class FullFileTest : public EditorTest, public ::testing::WithParamInterface<FullFileCase> {};

TEST_P(FullFileTest, IsRewrittenWithTheFirstThousandUnlessWhole) {
  std::string file = SavedDates(NumberedRecords(GetParam().records));
  file.resize(file.size() - (GetParam().endLine ? 2 : 5));
  WriteDatesFile(file);
  rig.keys.Type("N");
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_EQ(rig.display.bells, 0);
  // 1000 records and END are a whole file, left as it is.
  const bool whole = GetParam().records == 1000 && GetParam().endLine;
  EXPECT_EQ(DatesFileBytes(), whole ? file : SavedDates(NumberedRecords(1000)));
  EXPECT_EQ(Text(1), kMenuTop);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullFileTest,
                         ::testing::Values(FullFileCase{"Exactly1000", 1000, true},
                                           FullFileCase{"Exactly1000WithoutEnd", 1000, false},
                                           FullFileCase{"MoreThan1000", 1003, true}),
                         [](const auto& test) { return std::string(test.param.title); });

}  // namespace
}  // namespace qd
